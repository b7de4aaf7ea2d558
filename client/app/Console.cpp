#include "client/app/Console.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

Console::Console()
{
    const int lines = gSettings.getInt("console_lines");
    mMaxLines = lines > 0 ? static_cast<size_t>(lines) : 1;
}

void Console::printLine(const std::string& line)
{
    gLog.info() << "Console: " << line << std::endl;
    MutexLock lock(mMutex);
    mLines.push_back(line);
    while (mLines.size() > mMaxLines)
        mLines.pop_front();
}

void Console::setErrorMessage(const std::string& text)
{
    gLog.info() << "Console error message: " << text << std::endl;
    MutexLock lock(mMutex);
    mErrorMessage = text;
    mErrorTick = static_cast<uint32_t>(platform::ticks());
}

std::string Console::getErrorMessage()
{
    MutexLock lock(mMutex);
    return mErrorMessage;
}

std::deque<std::string> Console::getLines()
{
    MutexLock lock(mMutex);
    return mLines;
}

void Console::shutdown()
{
}
