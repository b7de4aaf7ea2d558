/*
 * Hands out fonts by file name and size, loading one when none held matches. Between requests,
 * advance counts elapsed time down and, at zero, has every held font drop its stale texts.
 */
#include "client/render/FontManager.h"

#include "client/render/FontTTF.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"

#include <memory>

FontManager::FontManager()
{
    setPeriod(kCleaningPeriod);
}

FontManager::~FontManager()
{
    releaseAllItems();
}

std::string FontManager::makeKey(const std::string& fileName, int size)
{
    return fileName + ":" + std::to_string(size);
}

FontRef FontManager::getFont(const std::string& fileName, int size)
{
    FontRef font = findOrLoadFont(fileName, size);
    if (!font) {
        gLog.error() << "Loading font failed!" << std::endl;
        die();
    }
    return font;
}

FontRef FontManager::findOrLoadFont(const std::string& fileName, int size)
{
    const std::string key = makeKey(fileName, size);
    if (ManagedItem* const item = findItem(key))
        return FontRef(item);
    // SDL_ttf says why a font cannot be opened (a missing file among the reasons).
    auto font = std::make_unique<FontTTF>(locateFile(fileName), size);
    // A font that did not open is destroyed here and never registered, so the next request tries
    // the file again.
    if (!font->isOpen())
        return FontRef();
    return FontRef(registerItem(key, font.release()));
}

void FontManager::advance(double elapsed, int32_t now)
{
    mCountdown -= static_cast<int>(elapsed);
    if (mCountdown > 0)
        return;
    gLog.setLevel(Log::kTrace) << "Cleaning font chache";
    // The count restarts from the full period; an overshoot is not carried over. With 10 left and
    // 50 elapsed, the next cleaning is still 2000 away.
    mCountdown = kCleaningPeriod;
    cleanAll();
}

void FontManager::cleanAll()
{
    forEachItem([](ManagedItem& item) {
        if (Font* const font = item.getPayload())
            font->cleanCache();
    });
}
