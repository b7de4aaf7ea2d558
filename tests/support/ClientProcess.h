#pragma once

#include "support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A private X server (Xvfb) for one test, so that screenshots see only that test's windows
// even when tests run side by side. The display number is the one Xvfb picked itself.
class XvfbServer {
public:
    explicit XvfbServer(int width = 800, int height = 600);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !mDisplay.empty(); }
    // ":N", empty when the server did not start.
    const std::string& display() const { return mDisplay; }

private:
    int mPid = -1;
    std::string mDisplay;
};

// A real QTV_client running in the background with its own user folder, the repository as
// working directory, sound off and the given display.
class ClientProcess {
public:
    // Extra environment entries win over the defaults (APPDATA among them).
    ClientProcess(const std::string& display, std::vector<std::string> extraArguments = {},
                  std::vector<std::string> extraEnvironment = {}, const std::string& workingDirectory = sourceDir());
    // Kills the client when it is still running.
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    const TempDir& userFolder() const { return mAppData; }
    std::string userFile(const std::string& name) const { return mAppData.path() + "/QTV/" + name; }
    std::string logText() const { return readFile(userFile("qtv.client.log")); }

    bool waitForLog(const std::string& text, int timeoutMilliseconds = 20000) const;
    // Waits until the program catches SIGTERM itself, so that the signal takes its quit path.
    bool waitUntilQuitSignalsHandled(int timeoutMilliseconds = 20000);
    // Sends the signal (SIGTERM, SIGINT...).
    void signal(int number);
    // Waits for the end of the program: its exit status, -1 when killed or still running.
    int waitForExit(int timeoutMilliseconds = 20000);
    bool isRunning();
    void kill();

private:
    TempDir mAppData;
    int mPid = -1;
    int mExitStatus = -1;
};

// Waits until the condition holds, polling; false when time ran out.
bool waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds);

} // namespace testsupport
