#pragma once

#include "client/render/Font.h"
#include "foundation/Singleton.h"
#include "foundation/Task.h"
#include "foundation/UniversalManager.h"

#include <string>

// The cache of fonts by file name and point size, and the task that cleans every font's
// text cache every two seconds.
class FontManager : public UniversalManager<Font, FontManager>,
                    public SingletonQTV::Singleton<FontManager>,
                    public Task {
public:
    static constexpr int kCleaningPeriod = 2000;

    FontManager();
    ~FontManager() override;

    // Ends the program when the font cannot be loaded.
    ItemPtr getFont(const std::string& fileName, int size);
    // An empty reference when the font cannot be loaded (the reason is logged), so that the
    // caller can name the file it wanted.
    ItemPtr findOrLoadFont(const std::string& fileName, int size);
    void advance(double elapsed, int32_t now) override;

    static std::string makeKey(const std::string& fileName, int size);

private:
    void cleanAll();

    int mCountdown = kCleaningPeriod;
};

using FontRef = FontManager::ItemPtr;
