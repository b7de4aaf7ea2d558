#include "foundation/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs env through a launch prepared before the fork and returns what it printed.
std::string environmentSeenBy(const std::vector<std::string>& extraEnvironment)
{
    const platform::ChildLaunch launch("/usr/bin/env", {}, extraEnvironment);
    int output[2];
    if (::pipe(output) != 0)
        return std::string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], 1);
        ::close(output[0]);
        ::close(output[1]);
        launch.execAsIs();
    }
    ::close(output[1]);
    std::string printed;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(output[0], buffer, sizeof buffer)) > 0)
        printed.append(buffer, static_cast<size_t>(got));
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return "\n" + printed;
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
