/*
 * Starts QTV_server as a child process, with its standard input on a pipe and its output in files,
 * and lets a test drive and watch it. The constructor returns right after the fork, so
 * waitUntilServing has to succeed before a test can count on an answer. The waits look again and
 * again at the process, its log or its address port, and a failed wait for service or log text
 * prints the last lines to standard error.
 */
#include "support/ServerProcess.h"

#include "support/TestClient.h"

#include "foundation/Platform.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ServerProcess::ServerProcess(int corbaPort, std::vector<std::string> extraArguments,
                             std::vector<std::string> extraEnvironment, int descriptorLimit)
    : mCorbaPort(corbaPort)
{
    std::vector<std::string> arguments = {
        "--network_corba_listen_port=" + std::to_string(corbaPort),
        "--network_IOR_transfer_port=" + std::to_string(corbaPort + 1),
        "--stderr_server=false",
    };
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());

    std::vector<std::string> environment = {"APPDATA=" + mAppData.path(), "OMNIORB_USEHOSTNAME=127.0.0.1"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Built before the fork: the child of a threaded process may only exec.
    const platform::ChildLaunch launch(programDir() + "/QTV_server", arguments, environment);

    int console[2];
    // On failure mPid and mConsole stay -1, so kill does nothing and the destructor closes no
    // descriptor.
    if (::pipe(console) != 0)
        return;
    // These strings are also made before the fork: in the child, another thread's hold on the heap
    // lock would never be released, so nothing there may allocate.
    const std::string workingDirectory = sourceDir();
    const std::string outputPath = mAppData.file("stdout.txt");
    const std::string errorPath = standardErrorPath();
    mPid = ::fork();
    if (mPid == 0) {
        ::dup2(console[0], 0);
        ::close(console[0]);
        ::close(console[1]);
        // O_CLOEXEC closes these descriptors at exec, while their copies on 1 and 2 stay open.
        const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int error = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test program.
        if (output < 0 || error < 0)
            ::_exit(126);
        ::dup2(output, 1);
        ::dup2(error, 2);
        if (::chdir(workingDirectory.c_str()) != 0)
            ::_exit(126);
        // Set after the files are open, so that a low limit cannot make those opens fail.
        if (descriptorLimit > 0) {
            const rlimit files{static_cast<rlim_t>(descriptorLimit), static_cast<rlim_t>(descriptorLimit)};
            if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
                ::_exit(126);
        }
        launch.execAsIs();
    }
    ::close(console[0]);
    // With SIGPIPE ignored for the whole test program, typing to an ended server makes write fail
    // instead of ending the tests.
    mConsole = console[1];
    ::signal(SIGPIPE, SIG_IGN);
}

ServerProcess::~ServerProcess()
{
    if (isRunning())
        kill();
    if (mConsole >= 0)
        ::close(mConsole);
}

bool ServerProcess::waitUntilServing(int timeoutMilliseconds)
{
    // The end of the server also ends the wait, so a crash at start is reported early; isRunning
    // then tells the two outcomes apart.
    if (waitUntil([this] { return !isRunning() || requestIor("127.0.0.1", addressPort(), 200).ok; },
                  timeoutMilliseconds) &&
        isRunning())
        return true;
    std::fprintf(stderr,
                 "Waited %d ms for the server to answer on port %d (%s); its log's last lines:\n%s"
                 "and its standard error's:\n%s",
                 scaledMilliseconds(timeoutMilliseconds), addressPort(), isRunning() ? "running" : "ended",
                 lastLines(logPath()).c_str(), lastLines(standardErrorPath()).c_str());
    return false;
}

bool ServerProcess::waitForLog(const std::string& text, int timeoutMilliseconds) const
{
    if (waitUntil([this, &text] { return logText().find(text) != std::string::npos; }, timeoutMilliseconds))
        return true;
    std::fprintf(stderr, "Waited %d ms for \"%s\" in the server's log %s; its last lines:\n%s",
                 scaledMilliseconds(timeoutMilliseconds), text.c_str(), logPath().c_str(), lastLines(logPath()).c_str());
    return false;
}

void ServerProcess::typeLine(const std::string& line)
{
    const std::string text = line + "\n";
    ssize_t written = ::write(mConsole, text.data(), text.size());
    (void)written;
}

bool ServerProcess::isRunning()
{
    return childRunning(mPid, mExitStatus);
}

int ServerProcess::waitForExit(int timeoutMilliseconds)
{
    waitUntil([this] { return !isRunning(); }, timeoutMilliseconds);
    return isRunning() ? -1 : mExitStatus;
}

void ServerProcess::kill()
{
    // The system call would take -1 as every process it may signal, and 0 as the caller's own
    // group.
    if (mPid <= 0)
        return;
    ::kill(mPid, SIGKILL);
    // Waiting reaps the child, so no zombie stays behind.
    int status = 0;
    ::waitpid(mPid, &status, 0);
    mPid = -1;
    mExitStatus = -1;
}

} // namespace testsupport
