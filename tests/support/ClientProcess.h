#pragma once

#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Joins the server as a second player and declares him ready, so that a match starts as soon
// as the client under test is ready too.
bool joinReadyWatcher(ServerProcess& server, TestClient& watcher);

// Writes the client's start-up script into the user folder: join the server on loopback, get
// ready, take the first tank, then the further lines. With the default bindings, the script
// binds the keys as data/defaultkeybind.txt does before it joins (lines after "connect" run
// inside the game).
void writeJoiningScript(const std::string& userFolder, int addressPort, const std::string& furtherLines,
                        bool withDefaultBindings = false);

// A private X server (Xvfb) for one test, so that screenshots see only that test's windows
// and no other X server on the machine can get in the way.
class XvfbServer {
public:
    explicit XvfbServer(int width = 800, int height = 600);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !mDisplay.empty(); }
    // ":N", empty when the server did not start.
    const std::string& display() const { return mDisplay; }
    // Kills the X server at once, as a crash would end it: its clients lose their connection.
    void kill();

private:
    std::string start(const std::string& screen);

    int mPid = -1;
    std::string mDisplay;
};

// The display argument of ClientProcess that asks for an X server of its own (800 x 600).
const char* const kOwnDisplay = "";

// A real QTV_client running in the background with its own user folder, the repository as
// working directory, sound off and the given display, or an X server of its own when the
// display is empty (other programs on the machine may come and go with theirs).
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

    bool waitForLog(const std::string& text, int timeoutMilliseconds = 60000) const;
    // Waits until the program catches SIGTERM itself, so that the signal takes its quit path.
    bool waitUntilQuitSignalsHandled(int timeoutMilliseconds = 60000);
    // Sends the signal (SIGTERM, SIGINT...).
    void signal(int number);
    // Waits for the end of the program: its exit status, -1 when killed or still running.
    int waitForExit(int timeoutMilliseconds = 60000);
    bool isRunning();
    void kill();

    // The display the client runs on.
    const std::string& display() const { return mDisplay; }
    // The client's process id, -1 once it has ended.
    int pid() const { return mPid; }

private:
    TempDir mAppData;
    std::unique_ptr<XvfbServer> mOwnServer;
    std::string mDisplay;
    int mPid = -1;
    int mExitStatus = -1;
};

// The stage of the client's game tests: a real server on ports of its own with a ready
// watcher, and the real client on a display of its own joining it through its start-up
// script (the first tank taken, then the further lines). Members go in reverse order: the
// client first, the server last.
class JoinedClient;

// The servers that a client running with this user folder (its APPDATA) has started: the
// processes of the server program whose environment names the folder; zombies left out.
std::vector<int> localServersOf(const std::string& appData);

class JoinedClient {
public:
    // The client's window fills a display of width x height.
    JoinedClient(const std::string& playerName, const std::string& furtherLines, bool withDefaultBindings = false,
                 std::vector<std::string> extraArguments = {}, int width = 800, int height = 600,
                 std::vector<std::string> serverArguments = {}, std::vector<std::string> extraEnvironment = {});

    std::string clientLog() const { return readFile(user.path() + "/QTV/qtv.client.log"); }

    const int port;
    ServerProcess server;
    TestClient watcher;
    TempDir user;
    XvfbServer display;
    std::unique_ptr<ClientProcess> client;
    // Everything came up and the client was started.
    bool ready = false;
};

} // namespace testsupport
