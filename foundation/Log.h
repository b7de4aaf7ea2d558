#pragma once

#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Receiver of complete log lines (the client's console is one).
class LogAcceptor {
public:
    virtual ~LogAcceptor() = default;
    // Hands the text gathered so far to acceptLine and empties the stream.
    virtual void endLine();
    virtual void acceptLine(const std::string& line) = 0;
    std::ostringstream& stream() { return mStream; }

protected:
    std::ostringstream mStream;
};

// The one level-filtered text stream of a program.
//
// A line is written as one chain: a starter (debug/info/warning/error), pieces, std::endl.
// The starter of a line the threshold admits takes the line lock and the end of line gives it
// back, so lines written by several threads never interleave; one below the threshold takes
// nothing. Trace pieces (level -1, set with setLevel) never end a
// line, so they take the lock piece by piece. The current level belongs to each thread.
class Log {
public:
    static constexpr int kTrace = -1;
    static constexpr int kDebug = 1;
    static constexpr int kInfo = 2;
    static constexpr int kWarning = 3;
    static constexpr int kError = 4;

    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    Log& debug() { return startLine(kDebug, "D "); }
    Log& info() { return startLine(kInfo, "I "); }
    Log& warning() { return startLine(kWarning, "W "); }
    Log& error() { return startLine(kError, "E "); }

    // Sets the current level of this thread without starting a line (trace pieces use -1).
    Log& setLevel(int level);
    int currentLevel() const;

    template <typename T>
    Log& operator<<(const T& value)
    {
        if (!admits())
            return *this;
        pieceFormatter() << value;
        writeFormatted();
        return *this;
    }
    Log& operator<<(std::ostream& (*manipulator)(std::ostream&));

    void openFile(const std::string& name, bool echo);
    void writeTimestamp();
    bool isFileOpen() const { return mFile.is_open(); }
    void flush();

    void setThreshold(int threshold);
    int threshold() const;
    void setEcho(bool echo);
    bool echo() const;
    // Until the first openFile every line also goes to standard error: nothing else would
    // show what went wrong before the log file exists (a broken settings file, say).
    bool reachesStandardError() const;
    void setSink(LogAcceptor* sink);
    LogAcceptor* sink() const { return mSink; }

    // Directory the log file goes to (see openFile); exposed for tests and tools.
    std::string logDirectory();

    // The error lines this thread wrote one after another just now: the reason of a fatal error.
    std::vector<std::string> recentErrorLines() const;

private:
    Log& startLine(int level, const char* prefix);
    bool admits() const;
    std::ostringstream& pieceFormatter();
    void writeFormatted();
    void writePiece(const std::string& text);
    void endLine();

    std::recursive_mutex mLineLock;
    LogAcceptor* mSink = nullptr;
    std::ofstream mFile;
    std::atomic<int> mThreshold{2};
    std::atomic<bool> mEcho{false};
    std::atomic<bool> mFileAttempted{false};
};

extern Log gLog;

// Ends the program after a fatal error: "die :-(", the log flushed, exit status 1.
// Runs once even when several threads die together; no static destructor runs.
[[noreturn]] void die();
// The same with another exit status (the client's window failures end with 2).
[[noreturn]] void dieWithStatus(int status);
// An error line with the text (when not null), then die.
[[noreturn]] void dieWithError(const char* text);
[[noreturn]] void dieWithError(const std::string& text);
// While one is alive on a thread, a fatal error on that thread throws FatalErrorTrapped
// instead of ending the program (its error lines are written all the same). For loading
// what another party chose, such as the map a server names: the caller refuses it and goes
// on. Traps nest; errors on other threads still end the program.
class FatalErrorTrap {
public:
    FatalErrorTrap();
    ~FatalErrorTrap();
    FatalErrorTrap(const FatalErrorTrap&) = delete;
    FatalErrorTrap& operator=(const FatalErrorTrap&) = delete;
    static bool isActive();

private:
    bool mOuter;
};

class FatalErrorTrapped : public std::exception {
public:
    const char* what() const noexcept override { return "fatal error trapped"; }
};

// An error line: the text, ": " and the description of errno, cut to 58 characters.
void logErrno(const std::string& text);
