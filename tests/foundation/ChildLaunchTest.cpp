#include "foundation/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
    const std::string seen =
        environmentSeenBy({"QTV_LAUNCH_REPLACED=given", "QTV_LAUNCH_TWICE=first", "QTV_LAUNCH_TWICE=second"});
    ::unsetenv("QTV_LAUNCH_KEPT");
    ::unsetenv("QTV_LAUNCH_REPLACED");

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
