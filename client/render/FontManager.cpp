#include "client/render/FontManager.h"

#include "client/render/FontTTF.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"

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
    const std::string key = makeKey(fileName, size);
    if (ManagedItem* const item = findItem(key))
        return FontRef(item);
    const std::string path = locateFile(fileName);
    if (!fileExists(path)) {
        gLog.error() << "Loading font failed!" << std::endl;
        die();
    }
    return FontRef(registerItem(key, new FontTTF(path, size)));
}

void FontManager::advance(double elapsed, int32_t now)
{
    mCountdown -= static_cast<int>(elapsed);
    if (mCountdown > 0)
        return;
    gLog.setLevel(Log::kTrace) << "Cleaning font chache";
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
