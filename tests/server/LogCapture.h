/*
 * Keeps the lines gLog hands to its sink in a list behind a mutex, so a test can search them while
 * other threads go on logging.
 */
#pragma once

#include "foundation/Log.h"
#include "foundation/Platform.h"

#include <mutex>
#include <string>
#include <vector>

// Collects the log lines of every thread while it exists.
class LogCapture : public LogAcceptor {
public:
    LogCapture() { gLog.setSink(this); }
    // Clears the sink instead of putting an earlier one back, so two captures must not overlap.
    ~LogCapture() override { gLog.setSink(nullptr); }

    void acceptLine(const std::string& line) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mLines.push_back(line);
    }

    bool has(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        for (const std::string& line : mLines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // For lines another thread writes.
    bool waitFor(const std::string& text, int milliseconds = 2000)
    {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            if (has(text))
                return true;
            platform::sleepMilliseconds(10);
        }
        // One last look catches a line that came during the final sleep.
        return has(text);
    }

    std::vector<std::string> lines()
    {
        // The copy is made under the lock, so callers can walk it freely.
        std::lock_guard<std::mutex> guard(mMutex);
        return mLines;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};
