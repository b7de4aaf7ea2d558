#pragma once

#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace testsupport {

// A real QTV_server running in the background for one test: its own user folder, its own
// ports, the repository as working directory, a pipe to its operator console, and its standard
// output and error kept in files of the test's folder. Unless the test asks otherwise, its log
// is not echoed to standard error, where then only what bypasses the log shows.
class ServerProcess {
public:
    // corbaPort and the address-service port (corbaPort + 1) must be free and the test's own.
    // A descriptorLimit above 0 starts the server with that many descriptors at most, its
    // soft and hard limits both, as a system's default could leave it.
    ServerProcess(int corbaPort, std::vector<std::string> extraArguments = {},
                  std::vector<std::string> extraEnvironment = {}, int descriptorLimit = 0);
    // Kills the server when it is still running.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int corbaPort() const { return mCorbaPort; }
    // The server's process id, -1 once it has ended.
    int pid() const { return mPid; }
    int addressPort() const { return mCorbaPort + 1; }
    const TempDir& userFolder() const { return mAppData; }
    std::string logPath() const { return mAppData.path() + "/QTV/qtv.server.log"; }
    std::string logText() const { return readFile(logPath()); }
    std::string standardErrorPath() const { return mAppData.file("stderr.txt"); }
    std::string standardErrorText() const { return readFile(standardErrorPath()); }

    // Waits until the address service answers; false when the server ended or time ran out.
    bool waitUntilServing(int timeoutMilliseconds = 10000);
    // Waits until the log holds the text.
    bool waitForLog(const std::string& text, int timeoutMilliseconds = 10000) const;
    // Types a line on the operator console.
    void typeLine(const std::string& line);
    // Waits for the end of the program: its exit status, -1 when killed or still running.
    int waitForExit(int timeoutMilliseconds = 10000);
    bool isRunning();
    void kill();

private:
    TempDir mAppData;
    int mCorbaPort;
    int mPid = -1;
    int mConsole = -1;
    int mExitStatus = -1;
};

} // namespace testsupport
