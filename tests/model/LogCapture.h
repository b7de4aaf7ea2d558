#pragma once

#include "foundation/Log.h"

#include <string>
#include <vector>

// Collects the log lines written while it lives, so that a test can look for warnings.
class LogCapture : public LogAcceptor {
public:
    LogCapture() : mPrevious(gLog.sink()) { gLog.setSink(this); }
    ~LogCapture() override { gLog.setSink(mPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void acceptLine(const std::string& line) override { mLines.push_back(line); }
    const std::vector<std::string>& lines() const { return mLines; }

    // Lines of level W or E.
    std::vector<std::string> problems() const
    {
        std::vector<std::string> found;
        for (const std::string& line : mLines) {
            if (line.rfind("W ", 0) == 0 || line.rfind("E ", 0) == 0)
                found.push_back(line);
        }
        return found;
    }
    int countContaining(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : mLines)
            count += line.find(text) != std::string::npos;
        return count;
    }

private:
    LogAcceptor* mPrevious;
    std::vector<std::string> mLines;
};
