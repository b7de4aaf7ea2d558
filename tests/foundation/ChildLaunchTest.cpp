#include "foundation/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Runs env (through a launch prepared before the fork) and returns what it printed.
std::string environmentSeenBy(const std::vector<std::string>& extraEnvironment)
{
    const testsupport::ProgramResult result = testsupport::runProgram("/usr/bin/env", {}, extraEnvironment, "");
    EXPECT_EQ(result.exitStatus, 0);
    return "\n" + result.standardOutput;
}

} // namespace

TEST(ChildLaunch, TheChildGetsThisEnvironmentWithTheExtraEntriesAndTheLastOfOneNameWins)
{
    ::setenv("QTV_LAUNCH_KEPT", "inherited", 1);
    ::setenv("QTV_LAUNCH_REPLACED", "inherited", 1);
    ::setenv("QTV_LAUNCH_REMOVED", "inherited", 1);
    const std::string seen = environmentSeenBy({"QTV_LAUNCH_REPLACED=given", "QTV_LAUNCH_TWICE=first",
                                                "QTV_LAUNCH_TWICE=second", "QTV_LAUNCH_REMOVED"});
    ::unsetenv("QTV_LAUNCH_KEPT");
    ::unsetenv("QTV_LAUNCH_REPLACED");
    ::unsetenv("QTV_LAUNCH_REMOVED");
    EXPECT_EQ(seen.find("QTV_LAUNCH_REMOVED"), std::string::npos) << "a bare name removes the variable: " << seen;

    EXPECT_NE(seen.find("\nQTV_LAUNCH_KEPT=inherited\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nQTV_LAUNCH_REPLACED=given\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("QTV_LAUNCH_REPLACED=inherited"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nQTV_LAUNCH_TWICE=second\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("QTV_LAUNCH_TWICE=first"), std::string::npos) << seen;
}

// A descriptor this process left open, at the highest number its limit allows, does not reach
// the program it starts: the child closes every one, however high the limit.
TEST(ChildLaunch, TheChildClosesEveryInheritedDescriptorUpToTheLimit)
{
    rlimit limit{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
    const rlimit saved = limit;
    if (limit.rlim_max != RLIM_INFINITY)
        limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
    const int highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20) - 1);
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 0);
    ASSERT_EQ(highest, ::dup2(open, highest)) << "no descriptor " << highest;
    ::close(open);

    testsupport::TempDir folder;
    const std::string listing = folder.file("fds");
    int errorNumber = 0;
    int child = -1;
    const bool started = platform::spawnChild("/bin/sh", {"-c", "ls /proc/self/fd > " + listing}, {}, errorNumber, child);
    ::close(highest);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(started) << errorNumber;
    int status = 0;
    EXPECT_TRUE(testsupport::waitUntil([&] { return !platform::childRunning(child, status); }, 10000));
    EXPECT_EQ(0, status);
    const std::vector<std::string> descriptors = testsupport::readLines(listing);
    ASSERT_FALSE(descriptors.empty());
    for (const std::string& descriptor : descriptors)
        EXPECT_LE(std::stoi(descriptor), 3) << "descriptor " << descriptor << " reached the child";
}

namespace {

// A child in the shape of a server: it notes that it is ready, then runs until it ends by
// itself (after endsAfter seconds; never when empty), or on SIGTERM as onTerm says.
struct EndingCase {
    const char* what;
    const char* endsAfter;
    const char* onTerm; // the shell's trap for TERM: "exit 7", or "" to ignore it
    bool stopped;       // stopped with SIGSTOP before it is ended
    int ownEnd;
    int end;
    platform::ChildEnd how;
    int exitStatus;
};

} // namespace

// However the child behaves, it is gone within the bound and reaped (a zombie still takes a
// signal, a reaped child does not); a child that ends by itself or when asked is not killed.
TEST(ChildEnd, EndsEveryChildWithinTheBoundAndReapsIt)
{
    const EndingCase cases[] = {
        {"ends by itself in its time", "0.2", "exit 7", false, 5000, 8000, platform::ChildEnd::kByItself, 0},
        {"told at once, ends in its own way", "", "exit 7", false, 0, 8000, platform::ChildEnd::kAsked, 7},
        {"runs on although told", "", "", false, 300, 800, platform::ChildEnd::kKilled, -1},
        {"stopped: killed without waiting for its own end or the bound", "", "exit 7", true, 5000, 8000,
         platform::ChildEnd::kKilled, -1},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir folder;
        const std::string ready = folder.file("ready");
        const std::string loop = std::string(c.endsAfter).empty() ? "while :; do sleep 0.05; done"
                                                                  : std::string("sleep ") + c.endsAfter;
        const std::string script = "trap '" + std::string(c.onTerm) + "' TERM; : > " + ready + "; " + loop;
        int errorNumber = 0;
        int child = -1;
        ASSERT_TRUE(platform::spawnChild("/bin/sh", {"-c", script}, {}, errorNumber, child)) << errorNumber;
        ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(ready); }, 10000));
        if (c.stopped) {
            ASSERT_EQ(0, ::kill(child, SIGSTOP));
            ASSERT_TRUE(testsupport::waitUntil([&] { return platform::processStopped(child); }, 10000));
        }
        const platform::ChildEnding ending = platform::endChild(child, c.ownEnd, c.end);
        EXPECT_EQ(c.how, ending.how);
        EXPECT_EQ(c.exitStatus, ending.exitStatus);
        EXPECT_LE(ending.milliseconds, c.end + testsupport::scaledMilliseconds(500));
        EXPECT_EQ(c.stopped, ending.wasStopped);
        if (c.stopped) {
            EXPECT_LT(ending.milliseconds, testsupport::scaledMilliseconds(1000)) << "a stopped child was waited for";
        }
        EXPECT_NE(0, ::kill(child, 0)) << "the child is left as a zombie";
        EXPECT_EQ(ESRCH, errno);
    }
}
