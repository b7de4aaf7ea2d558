/*
 * Keeps one shared table from requested sound names to themed ones, filled from XML. load()
 * replaces the table as a whole and map() only reads it, so a theme change affects later lookups,
 * not sounds already loaded.
 */
#include "client/sound/SoundTheme.h"

#include "foundation/Log.h"

#include <tinyxml.h>

#include <memory>

namespace {

std::unique_ptr<SoundTheme> gSoundTheme;

} // namespace

void logUnloadableSoundFile(const std::string& name)
{
    gLog.error() << "Unable to load " << name << " Probably file not exist or isn't a valid XML file" << std::endl;
}

SoundTheme* SoundTheme::getInstance()
{
    if (!gSoundTheme)
        gSoundTheme.reset(new SoundTheme());
    return gSoundTheme.get();
}

void SoundTheme::deleteInstance()
{
    // The next getInstance() makes an empty theme, which maps each name to itself until load()
    // runs.
    gSoundTheme.reset();
}

bool SoundTheme::load(const std::string& path)
{
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        logUnloadableSoundFile(path);
        return false;
    }
    mItems.clear();
    const TiXmlElement* const root = document.RootElement();
    const TiXmlElement* item = root ? root->FirstChildElement("item") : nullptr;
    // Every element from the first item on is an item, whatever its name.
    for (; item; item = item->NextSiblingElement()) {
        const char* const original = item->Attribute("original");
        const char* const themed = item->Attribute("in_theme");
        // An item needs both attributes; an incomplete one is skipped and the rest still load.
        if (!original || !themed)
            continue;
        // When an original name occurs twice, the later item wins.
        mItems[original] = themed;
        gLog.setLevel(Log::kTrace) << "Loaded item of theme '" << original << "' =  '" << themed << "'";
    }
    return true;
}

std::string SoundTheme::map(const std::string& name) const
{
    const auto found = mItems.find(name);
    const std::string& themed = found == mItems.end() ? name : found->second;
    gLog.setLevel(Log::kTrace) << "theme: " << name << " -> " << themed;
    return themed;
}
