#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where every data file is found: the user directory first, then a fixed list of
// folders below the working directory, then the working directory itself.

// Empty, or the user's own folder ending with '/'.
extern std::string gUserDirectory;

void initUserDirectory();
// The path of the first place that has the name; the name itself (after one warning) when none has.
std::string locateFile(const std::string& name);
// True only for a regular file.
bool fileExists(const std::string& path);
// True for files and directories; a relative path is taken from the working directory.
bool pathExists(const std::string& path);
bool copyUserConfig(const std::string& templateName, const std::string& fileName);
// Names of the files (not directories) of a located directory, sorted by name.
bool listFiles(const std::string& directory, std::vector<std::string>& names);
// Starts the server program for a local game with the prepared settings, as a child of this
// process; processId is its id on success. A corbaPort above 0 is the port it listens on
// (and the next one its address service), whatever its own settings say.
// On failure, problem (when given) says why.
bool spawnLocalServer(int& processId, int corbaPort = 0, std::string* problem = nullptr);

// The server program this client started for a local game: one at a time, stopped when a new
// one starts, when the player leaves the game and when the owner goes.
class LocalServer {
public:
    // A quit of the client ends it within three seconds, whatever its server does: a
    // single-player server has kOwnEndMilliseconds to end by itself after its player left, a
    // server still there kEndMilliseconds after the stop began is killed, and a stopped one at
    // once. A server told to end takes up to a second of that (measured: its address service
    // stops at its next look).
    static constexpr int kOwnEndMilliseconds = 1500;
    static constexpr int kEndMilliseconds = 2200;

    LocalServer() = default;
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // A single-player server on a pair of ports free at the time, a hosted one on the ports
    // other players ask; false when those are taken, so that we never join a server that was
    // there before. On failure, failure() says why.
    bool start();
    const std::string& failure() const { return mFailure; }
    // The text of the last error line the server wrote into its log since it was started;
    // empty when there is none (or its log is older than the start, as when it ended before
    // it opened the log).
    std::string lastErrorLine() const;
    void stop();
    bool isRunning();
    // Whether a server was started and has ended by itself; then its exit status.
    bool hasEnded(int& exitStatus);
    int processId() const { return mProcessId; }
    // Where its address service answers; 0 before a start.
    int addressPort() const { return mCorbaPort > 0 ? mCorbaPort + 1 : 0; }

private:
    int mProcessId = -1;
    int mCorbaPort = 0;
    bool mEnded = false;
    int mExitStatus = -1;
    bool mSinglePlayer = false;
    std::string mFailure;
    std::string mLogPath;
    int64_t mStartedAt = 0; // seconds since the epoch
};

// The search list, for tests and tools.
const std::vector<std::string>& dataSearchList();

// The name of the environment variable that carries the administrator password to a
// server started by the client, so that it never shows on a command line.
extern const char* const kServerPasswordEnvironment;
