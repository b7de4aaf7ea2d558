/*
 * Runs the real client, and where needed an X server for it, as child processes, and follows them
 * from outside through a pipe, /proc, exit statuses and the log file. A JoinedClient brings its
 * stage up in order: the server must serve and the watcher be ready before the start-up script is
 * written, and the script must be there before the client starts, since it makes the client join.
 * Process ids double as state: a positive one is a child still to be reaped, and -1 means there is
 * none.
 */
#include "support/ClientProcess.h"

#include "support/ServerProcess.h"
#include "support/TestClient.h"

#include "foundation/Platform.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <csignal>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Kills and reaps the child, then sets the id to -1, so that a second call does nothing and no
// signal can reach an unrelated process that was later given the same number.
void stopChild(int& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace

// Starts Xvfb on a display number it chooses itself among the free ones (a number guessed
// here could be taken by another X server between the guess and the start); the display
// once it accepts clients, else empty.
std::string XvfbServer::start(const std::string& screen)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return std::string();
    // The write end is opened without close-on-exec, so it survives the exec under the same
    // number, which Xvfb is told as text.
    const std::string fd = std::to_string(ready[1]);
    mPid = ::fork();
    if (mPid == 0) {
        ::close(ready[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    // With the parent's copy of the write end closed, the child holds the last one: if it dies
    // early, the read below returns 0 at once instead of the loop waiting out its minute.
    if (mPid < 0) {
        ::close(ready[0]);
        return std::string();
    }
    // Xvfb writes its display number and a new line once it accepts clients.
    std::string written;
    pollfd wait = {ready[0], POLLIN, 0};
    // The poll wakes every 200 ms so that this deadline is checked even when Xvfb stays silent.
    const auto end = Clock::now() + scaledDuration(std::chrono::seconds(60));
    while (Clock::now() < end && ::poll(&wait, 1, 200) >= 0) {
        if (!(wait.revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[16];
        const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        // The number may arrive in pieces, so they are gathered until the new line shows that it
        // is complete.
        written.append(buffer, size_t(got));
        if (written.find('\n') != std::string::npos)
            break;
    }
    ::close(ready[0]);
    const size_t newLine = written.find('\n');
    // Only digits followed by a new line count: "99\n" has its first other character at 2, where
    // the new line is, and gives ":99"; a lone new line or a cut-off "9" is refused.
    if (newLine == std::string::npos || newLine == 0 ||
        written.find_first_not_of("0123456789") != newLine) {
        // The failed server is reaped here, because the next attempt overwrites mPid.
        stopChild(mPid);
        return std::string();
    }
    return ":" + written.substr(0, newLine);
}

XvfbServer::XvfbServer(int width, int height)
{
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    for (int attempt = 0; attempt < 3 && mDisplay.empty(); ++attempt)
        mDisplay = start(screen);
    // On a loaded machine the server may announce itself a while before it serves clients
    // reliably: a first client of our own tells.
    const bool serving = !mDisplay.empty() && waitUntil(
                                                  [this] {
                                                      // Dumping the root window makes xwd connect, ask and
                                                      // get an answer, so an exit status of 0 shows that
                                                      // the display really serves clients.
                                                      return runProgram("/usr/bin/xwd",
                                                                        {"-root", "-silent", "-out", "/dev/null"},
                                                                        {"DISPLAY=" + mDisplay, "XAUTHORITY=/dev/null"},
                                                                        std::string())
                                                                 .exitStatus == 0;
                                                  },
                                                  60000);
    // An empty display is what ok() reports as failure; a process that did start keeps its id and
    // is ended by the destructor.
    if (!serving)
        mDisplay.clear();
}

XvfbServer::~XvfbServer()
{
    // SIGTERM lets the X server shut down by itself, and the wait reaps it. After kill() the id is
    // -1 and there is nothing to do.
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }
}

void XvfbServer::kill()
{
    stopChild(mPid);
}

ClientProcess::ClientProcess(const std::string& display, std::vector<std::string> extraArguments,
                             std::vector<std::string> extraEnvironment, const std::string& workingDirectory)
    : mDisplay(display)
{
    if (mDisplay.empty()) {
        mOwnServer.reset(new XvfbServer(800, 600));
        mDisplay = mOwnServer->display();
    }
    std::vector<std::string> arguments = {"--fullscreen=false"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<std::string> environment = {"APPDATA=" + mAppData.path(), "DISPLAY=" + mDisplay,
                                            "SDL_VIDEODRIVER=x11",           "SDL_AUDIODRIVER=dummy",
                                            "ALSOFT_DRIVERS=null",           "OMNIORB_USEHOSTNAME=127.0.0.1"};
    // A private server takes no cookie and would refuse another server's; any other display
    // is reached with this process's own.
    if (mOwnServer)
        environment.push_back("XAUTHORITY=/dev/null");
    const std::vector<std::string> drawing = drawingEnvironment();
    environment.insert(environment.end(), drawing.begin(), drawing.end());
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Put together before the fork: in a process with several threads, the child may only make
    // async-signal-safe calls until its exec, which building strings is not.
    const platform::ChildLaunch launch(programDir() + "/QTV_client", arguments, environment);
    mPid = ::fork();
    if (mPid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        // The directory is changed in the child alone, so the test keeps its own. Status 126 tells
        // this failure from an exit of the client itself.
        if (::chdir(workingDirectory.c_str()) != 0)
            ::_exit(126);
        launch.execAsIs();
    }
}

ClientProcess::~ClientProcess()
{
    if (isRunning())
        kill();
}

bool ClientProcess::waitForLog(const std::string& text, int timeoutMilliseconds) const
{
    // The whole log is read anew at each look, so a text written before the call counts as well.
    if (waitUntil([this, &text] { return logText().find(text) != std::string::npos; }, timeoutMilliseconds))
        return true;
    const std::string path = userFile("qtv.client.log");
    std::fprintf(stderr, "Waited %d ms for \"%s\" in the client's log %s; its last lines:\n%s",
                 scaledMilliseconds(timeoutMilliseconds), text.c_str(), path.c_str(), lastLines(path).c_str());
    return false;
}

bool ClientProcess::waitUntilQuitSignalsHandled(int timeoutMilliseconds)
{
    const std::string statusPath = "/proc/" + std::to_string(mPid) + "/status";
    return waitUntil(
        [&statusPath] {
            for (const std::string& line : readLines(statusPath)) {
                if (line.rfind("SigCgt:", 0) != 0)
                    continue;
                // The mask is hexadecimal with signal n at bit n - 1: SIGTERM is 15, so a mask of
                // 4000 has it caught. The seven characters skipped are "SigCgt:", and stoull
                // passes over the blank after them.
                const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                return (caught & (1ull << (SIGTERM - 1))) != 0;
            }
            return false;
        },
        timeoutMilliseconds);
}

void ClientProcess::signal(int number)
{
    if (mPid > 0)
        ::kill(mPid, number);
}

bool ClientProcess::isRunning()
{
    return childRunning(mPid, mExitStatus);
}

int ClientProcess::waitForExit(int timeoutMilliseconds)
{
    waitUntil([this] { return !isRunning(); }, timeoutMilliseconds);
    // Asked once more instead of trusting the wait's result, so a client that ended right at the
    // time limit still gives its status.
    return isRunning() ? -1 : mExitStatus;
}

void ClientProcess::kill()
{
    stopChild(mPid);
    // A killed client reports -1, the same as one that has not ended.
    mExitStatus = -1;
}

} // namespace testsupport

namespace testsupport {

std::vector<int> localServersOf(const std::string& appData)
{
    std::vector<int> found;
    DIR* const proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only the entries of /proc named by a number are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string status = readFile("/proc/" + pid + "/stat");
        // The program's name stands in parentheses and may itself hold spaces or a ")", so the
        // last one is searched for: in "12 (a) b) S 1" the state S stands two characters after it.
        const size_t close = status.rfind(')');
        if (close == std::string::npos || status.substr(close + 2, 1) == "Z")
            continue;
        const std::string command = readFile("/proc/" + pid + "/cmdline");
        const std::string environment = readFile("/proc/" + pid + "/environ");
        // Entries of environ end in a null character. Matching it too keeps the folder /tmp/a from
        // also finding the servers of /tmp/ab.
        if (command.find("qtv_server") != std::string::npos &&
            environment.find("APPDATA=" + appData + '\0') != std::string::npos)
            found.push_back(std::stoi(pid));
    }
    ::closedir(proc);
    return found;
}

bool joinReadyWatcher(ServerProcess& server, TestClient& watcher)
{
    // A server that has just answered may still be slow to answer again on a busy machine:
    // a datagram unanswered within its wait is asked again.
    IorAnswer answer;
    for (int attempt = 0; attempt < 3 && !answer.ok; ++attempt)
        answer = requestIor("127.0.0.1", server.addressPort());
    // The steps run in this order and stop at the first that fails, whose name is kept for the
    // message; a null pointer means that all three went through.
    const char* failed = !answer.ok                              ? "asking for its reference"
                         : !watcher.connect(answer.ior, "watcher") ? "joining"
                         : !watcher.sendCommand("/ready")        ? "saying ready"
                                                                 : nullptr;
    if (!failed)
        return true;
    std::fprintf(stderr, "The watcher could not join the server on port %d: %s failed (%s); the server's last lines:\n%s",
                 server.addressPort(), failed, answer.ok ? watcher.lastError().c_str() : answer.error.c_str(),
                 lastLines(server.logPath()).c_str());
    return false;
}

void writeJoiningScript(const std::string& userFolder, int addressPort, const std::string& furtherLines,
                        bool withDefaultBindings)
{
    std::filesystem::create_directories(userFolder + "/QTV");
    // The added new line keeps "connect" on a line of its own even when the bindings do not end
    // with one.
    const std::string bindings = withDefaultBindings ? readFile(sourceDir() + "/data/defaultkeybind.txt") + "\n" : "";
    writeFile(userFolder + "/QTV/defaultkeybind.txt", bindings + "connect 127.0.0.1 " + std::to_string(addressPort) +
                                                          "\n/ready\nsleep 1000\n/newtank 0\n" + furtherLines);
}

JoinedClient::JoinedClient(const std::string& playerName, const std::string& furtherLines, bool withDefaultBindings,
                           std::vector<std::string> extraArguments, int width, int height,
                           std::vector<std::string> serverArguments, std::vector<std::string> extraEnvironment)
    : port(freePortPair()), server(port, std::move(serverArguments)), display(width, height)
{
    // Each early return leaves ready false and client null, so a test has to check ready before it
    // uses the client.
    if (port <= 0 || !server.waitUntilServing() || !joinReadyWatcher(server, watcher))
        return;
    if (!display.ok()) {
        std::fprintf(stderr, "The X server for the client did not start\n");
        return;
    }
    writeJoiningScript(user.path(), server.addressPort(), furtherLines, withDefaultBindings);
    const std::string resolution = std::to_string(width) + "x" + std::to_string(height);
    extraArguments.insert(extraArguments.begin(), {"--resolution=" + resolution, "--player_name=" + playerName});
    // This entry takes the place of the folder ClientProcess makes for itself, so that the client
    // finds the script written above. Its log lands there too, which is why clientLog() reads from
    // user. Put first, it still comes before the caller's own entries.
    extraEnvironment.insert(extraEnvironment.begin(), "APPDATA=" + user.path());
    client = std::make_unique<ClientProcess>(display.display(), extraArguments, extraEnvironment);
    // Says only that the client was launched; whether it has joined the game is for the test to
    // wait for, for instance in the log.
    ready = true;
}

} // namespace testsupport
