#pragma once

#include "support/TestSupport.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"

#include <SDL/SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace soundtest {

// Collects the log lines written while it lives, at every level from debug up.
class LogLines : public LogAcceptor {
public:
    LogLines() : mPrevious(gLog.sink()), mThreshold(gLog.threshold())
    {
        gLog.setSink(this);
        gLog.setThreshold(Log::kDebug);
    }
    ~LogLines() override
    {
        gLog.setSink(mPrevious);
        gLog.setThreshold(mThreshold);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    void acceptLine(const std::string& line) override { mLines.push_back(line); }
    int count(const std::string& text) const
    {
        int found = 0;
        for (const std::string& line : mLines)
            found += line.find(text) != std::string::npos;
        return found;
    }
    const std::vector<std::string>& lines() const { return mLines; }

private:
    LogAcceptor* mPrevious;
    int mThreshold;
    std::vector<std::string> mLines;
};

// Sets settings for one test and puts the old values back.
class SettingsOverride {
public:
    SettingsOverride(const std::string& key, const std::string& value)
        : SettingsOverride(std::vector<std::pair<std::string, std::string>>{{key, value}})
    {
    }
    explicit SettingsOverride(std::vector<std::pair<std::string, std::string>> values)
    {
        for (auto& [key, value] : values) {
            mOld.emplace_back(key, gSettings.getString(key));
            gSettings.set(key, value);
        }
    }
    SettingsOverride(const SettingsOverride&) = delete;
    SettingsOverride& operator=(const SettingsOverride&) = delete;
    ~SettingsOverride()
    {
        for (const auto& [key, value] : mOld)
            gSettings.set(key, value);
    }

private:
    std::vector<std::pair<std::string, std::string>> mOld;
};

// Runs step until done holds or the time is over (generous: the machine may be loaded).
inline bool waitFor(const std::function<bool()>& done, const std::function<void()>& step = [] {},
                    double seconds = 10.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * testsupport::timeScale());
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The test programs run without a sound card: SDL's silent driver still plays in real time.
inline void useSilentAudioDrivers()
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
}

} // namespace soundtest
