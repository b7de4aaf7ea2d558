#pragma once

#include "foundation/Mutex.h"

#include <cstdint>
#include <deque>
#include <string>

// The client's console: the lines command handlers print and the short-lived error message.
// Lines may come from any thread.
class Console {
public:
    Console();

    void printLine(const std::string& line);
    // Shown for a while in the middle of the screen; the tick is when it was set.
    void setErrorMessage(const std::string& text);
    std::string getErrorMessage();
    std::deque<std::string> getLines();
    void shutdown();

private:
    Mutex mMutex;
    std::deque<std::string> mLines;
    size_t mMaxLines;
    std::string mErrorMessage;
    uint32_t mErrorTick = 0;
};
