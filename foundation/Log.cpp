#include "foundation/Log.h"

#include "foundation/DataFiles.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <system_error>
#include <vector>

namespace {

// What one thread is writing: its level, its unfinished line and its last error line.
struct ThreadLine {
    int level = Log::kInfo;
    bool holdsLineLock = false;
    std::string text;
    std::vector<std::string> errorRun; // the error lines written one after another just now
    std::ostringstream formatter;
};

ThreadLine& threadLine()
{
    thread_local ThreadLine line;
    return line;
}

using Manipulator = std::ostream& (*)(std::ostream&);
const Manipulator kEndLine = static_cast<Manipulator>(std::endl<char, std::char_traits<char>>);

} // namespace

void LogAcceptor::endLine()
{
    acceptLine(mStream.str());
    mStream.str(std::string());
    mStream.clear();
}

Log::Log() = default;

Log::~Log()
{
    if (mFile.is_open())
        mFile.close();
}

Log& Log::startLine(int level, const char* prefix)
{
    ThreadLine& line = threadLine();
    line.level = level;
    line.text.clear();
    // A line below the threshold goes nowhere: it must not wait for another thread's line to be
    // written (the game's debug lines behind a flood of lines to a slow standard error).
    if (!admits())
        return *this;
    if (!line.holdsLineLock) {
        mLineLock.lock();
        line.holdsLineLock = true;
    }
    *this << prefix;
    writeTimestamp();
    return *this;
}

Log& Log::setLevel(int level)
{
    threadLine().level = level;
    return *this;
}

int Log::currentLevel() const
{
    return threadLine().level;
}

bool Log::admits() const
{
    return threadLine().level >= mThreshold.load(std::memory_order_relaxed);
}

std::ostringstream& Log::pieceFormatter()
{
    return threadLine().formatter;
}

void Log::writeFormatted()
{
    std::ostringstream& formatter = threadLine().formatter;
    const std::string text = formatter.str();
    formatter.str(std::string());
    formatter.clear();
    if (!text.empty())
        writePiece(text);
}

// Pieces of a line are gathered and the line goes out whole at its end, in one write to
// each place. Control characters in a piece (a name, a datagram, a console line from
// outside) are escaped, so that no piece can end the line or forge another.
void Log::writePiece(const std::string& text)
{
    ThreadLine& line = threadLine();
    if (line.level != kTrace) {
        line.text += text;
        return;
    }
    const std::string escaped = escapeControlCharacters(text);
    // A trace piece never gets an end of line, so it goes out at once: into the file too, and
    // not into the stream's buffer, where it would wait for the next whole line, which may
    // never come (the last key of a session traced, then nothing but silence).
    std::lock_guard<std::recursive_mutex> guard(mLineLock);
    if (reachesStandardError())
        std::cerr << escaped;
    if (mFile.is_open()) {
        mFile << escaped;
        mFile.flush();
    }
    if (mSink)
        mSink->stream() << escaped;
}

Log& Log::operator<<(Manipulator manipulator)
{
    if (manipulator == kEndLine) {
        endLine();
        return *this;
    }
    if (admits()) {
        pieceFormatter() << manipulator;
        writeFormatted();
    }
    return *this;
}

void Log::endLine()
{
    ThreadLine& line = threadLine();
    if (admits() && line.level != kTrace) {
        std::lock_guard<std::recursive_mutex> guard(mLineLock);
        line.text = escapeControlCharacters(line.text);
        const std::string whole = line.text + "\n";
        if (reachesStandardError()) {
            std::cerr.write(whole.data(), static_cast<std::streamsize>(whole.size()));
            std::cerr.flush();
        }
        if (mFile.is_open()) {
            mFile.write(whole.data(), static_cast<std::streamsize>(whole.size()));
            mFile.flush();
        }
        if (mSink) {
            mSink->stream() << line.text;
            mSink->endLine();
        }
        if (line.level != kError)
            line.errorRun.clear();
        else if (line.errorRun.size() < 8)
            line.errorRun.push_back(line.text);
        line.text.clear();
    }
    if (line.holdsLineLock) {
        line.holdsLineLock = false;
        mLineLock.unlock();
    }
}

void Log::writeTimestamp()
{
    std::tm now{};
    if (!platform::localTime(now)) {
        const int level = currentLevel();
        setLevel(kError);
        *this << "E localtime_r failure" << std::endl;
        setLevel(level);
    }
    *this << (now.tm_year + 1900) << "-" << std::setfill('0') << std::setw(2) << (now.tm_mon + 1) << "-"
          << std::setw(2) << now.tm_mday << " " << std::setw(2) << now.tm_hour << ":" << std::setw(2)
          << now.tm_min << ":" << std::setw(2) << now.tm_sec << std::setfill(' ') << " : ";
}

std::string Log::logDirectory()
{
    if (gUserDirectory.empty() || gSettings.getBool("developer")) {
        gUserDirectory.clear();
        if (platform::makeDirectory("log"))
            return "log/";
        error() << "Error getting log directory" << std::endl;
        return std::string();
    }
    if (!platform::isDirectory(gUserDirectory)) {
        error() << "Cannot create log directory" << std::endl;
        return std::string();
    }
    return gUserDirectory;
}

void Log::openFile(const std::string& name, bool echo)
{
    std::lock_guard<std::recursive_mutex> guard(mLineLock);
    if (mFile.is_open())
        mFile.close();
    mFile.clear();
    const std::string path = logDirectory() + name;
    mFile.open(path, std::ios::out | std::ios::trunc);
    // Said on standard error too: without a file, nothing else would show it.
    if (!mFile.is_open())
        error() << "Unable to open file " << name << std::endl;
    mFileAttempted = true;
    setEcho(echo);
}

void Log::setThreshold(int threshold)
{
    mThreshold = threshold;
}

int Log::threshold() const
{
    return mThreshold;
}

void Log::setEcho(bool echo)
{
    mEcho = echo;
}

bool Log::echo() const
{
    return mEcho;
}

bool Log::reachesStandardError() const
{
    return mEcho.load(std::memory_order_relaxed) || !mFileAttempted.load(std::memory_order_relaxed);
}

void Log::setSink(LogAcceptor* sink)
{
    std::lock_guard<std::recursive_mutex> guard(mLineLock);
    mSink = sink;
}

void Log::flush()
{
    std::lock_guard<std::recursive_mutex> guard(mLineLock);
    if (mFile.is_open())
        mFile.flush();
    std::cerr.flush();
}

std::vector<std::string> Log::recentErrorLines() const
{
    return threadLine().errorRun;
}

void die()
{
    dieWithStatus(1);
}

namespace {
thread_local bool tFatalErrorTrapped = false;
} // namespace

FatalErrorTrap::FatalErrorTrap() : mOuter(tFatalErrorTrapped)
{
    tFatalErrorTrapped = true;
}

FatalErrorTrap::~FatalErrorTrap()
{
    tFatalErrorTrapped = mOuter;
}

bool FatalErrorTrap::isActive()
{
    return tFatalErrorTrapped;
}

void dieWithStatus(int status)
{
    if (tFatalErrorTrapped)
        throw FatalErrorTrapped();
    // Only the first thread to die writes and exits; any other waits here until the process ends.
    static std::mutex deathLock;
    deathLock.lock();

    const std::vector<std::string> reasons = gLog.recentErrorLines();
    gLog << "die :-(" << std::endl;
    if (!gLog.isFileOpen() && !gLog.reachesStandardError()) {
        // Nothing has shown the reason yet: say it where an operator can see it.
        for (const std::string& reason : reasons)
            std::cerr << reason << "\n";
        std::cerr << "die :-(" << "\n";
    }
    gLog.flush();
    std::cerr.flush();
    platform::exitImmediately(status);
}

void dieWithError(const char* text)
{
    if (text)
        gLog.error() << text << std::endl;
    die();
}

void dieWithError(const std::string& text)
{
    dieWithError(text.c_str());
}

void logErrno(const std::string& text)
{
    std::string description = std::error_code(errno, std::generic_category()).message();
    if (description.size() > 58)
        description.resize(58);
    gLog.error() << text << ": " << description << std::endl;
}
