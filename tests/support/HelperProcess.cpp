#include "support/HelperProcess.h"

#include "foundation/Platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

HelperProcess::HelperProcess(const std::string& testName, const std::vector<std::string>& environment)
{
    // Not handed down to another helper started while this one runs.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return;
    // Built before the fork: the child of a threaded process may only exec.
    const platform::ChildLaunch launch(
        "/proc/self/exe", {"--gtest_filter=" + testName, "--gtest_also_run_disabled_tests"}, environment);
    mPid = ::fork();
    if (mPid == 0) {
        ::dup2(output[1], 1);
        launch.execAsIs();
    }
    ::close(output[1]);
    mOutput = output[0];
}

HelperProcess::~HelperProcess()
{
    if (mPid > 0) {
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
    }
    if (mOutput >= 0)
        ::close(mOutput);
}

std::string HelperProcess::report()
{
    if (mOutput < 0)
        return std::string();
    std::string text;
    char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(mOutput, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(length));
    if (mPid > 0)
        ::waitpid(mPid, nullptr, 0);
    mPid = -1;
    const size_t start = text.find("report ");
    return start == std::string::npos ? std::string() : text.substr(start + 7, text.find('\n', start) - start - 7);
}

} // namespace testsupport
