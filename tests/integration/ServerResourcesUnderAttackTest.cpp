// The real QTV_server's descriptors and threads under attacks that aim at them rather than at
// its connections' count: dripped messages from many addresses, and a loop that connects and
// resets as fast as it can against a server with few descriptors. Beside each, a player plays
// on and newcomers join at their first try, each from a process of its own, as a real client
// joins with its own first connection.

#include "support/AttackSockets.h"
#include "support/HeldConnectionsAttack.h"
#include "support/HelperProcess.h"
#include "support/PlayingPlayer.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::ConnectResetLoop;
using testsupport::HeldConnectionsAttack;
using testsupport::PlayingPlayer;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::wholeMilliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// One join from a process of its own (this program started again, FirstJoinHelper below), so
// that its call goes over a connection of its own, opened for it: "OK <ms>" when the server
// let the player in, else what went wrong.
std::string firstJoin(const std::string& ior)
{
    const std::string report =
        testsupport::HelperProcess("FirstJoinHelper.DISABLED_Run", {"QTV_TEST_IOR=" + ior}).report();
    return report.empty() ? "no report" : report;
}

// Processor time of each of the process's threads, in seconds.
std::map<int, double> threadCpuSeconds(int pid)
{
    std::map<int, double> seconds;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* const tasks = ::opendir(folder.c_str());
    if (!tasks)
        return seconds;
    while (const dirent* const entry = ::readdir(tasks)) {
        const int thread = std::atoi(entry->d_name);
        if (thread <= 0)
            continue;
        // The fields after the name: the state is the third field, user and system time the
        // 14th and 15th, in clock ticks.
        const std::string line = testsupport::readFile(folder + "/" + entry->d_name + "/stat");
        const size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(line.substr(nameEnd + 2));
        std::string field;
        double ticks = 0;
        for (int number = 3; number <= 15 && fields >> field; ++number) {
            if (number >= 14)
                ticks += std::stod(field);
        }
        seconds[thread] = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    ::closedir(tasks);
    return seconds;
}

// The largest share of one processor any thread of the process used over the interval.
double busiestThreadShare(int pid, std::chrono::milliseconds interval)
{
    const std::map<int, double> before = threadCpuSeconds(pid);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(interval);
    const std::map<int, double> after = threadCpuSeconds(pid);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    double busiest = 0.0;
    for (const auto& thread : after) {
        const auto earlier = before.find(thread.first);
        const double used = thread.second - (earlier == before.end() ? 0.0 : earlier->second);
        busiest = std::max(busiest, used / elapsed);
    }
    return busiest;
}

int openDescriptors(int pid)
{
    int count = 0;
    DIR* const folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!folder)
        return -1;
    while (const dirent* const entry = ::readdir(folder))
        count += entry->d_name[0] != '.';
    ::closedir(folder);
    return count;
}

size_t logLineCount(const ServerProcess& server, const std::string& text)
{
    const std::vector<std::string> lines = testsupport::readLines(server.logPath());
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

} // namespace

// The joining side of firstJoin, in a process of its own.
TEST(FirstJoinHelper, DISABLED_Run)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    if (!ior)
        GTEST_SKIP();
    const Clock::time_point start = Clock::now();
    {
        TestClient client;
        const bool answered = client.connect(ior, "newcomer");
        const int joinMs = wholeMilliseconds(Clock::now() - start);
        if (answered && client.connectText() == "OK")
            std::printf("report OK %d\n", joinMs);
        else
            std::printf("report %s\n", answered ? client.connectText().c_str() : client.lastError().c_str());
        std::fflush(stdout);
    }
    std::_Exit(0);
}

TEST(ServerResourcesUnderAttack, ThirtyTwoAddressesDrippingMessagesLetEveryFirstJoinIn)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    const int quietGapMs = steady.quietGapMs(std::chrono::seconds(5));
    const int threadsAtStart = testsupport::threadCount(server.pid());

    std::vector<std::string> joins;
    int peakThreads = 0;
    int longestGapMs = 0;
    {
        HeldConnectionsAttack attack(port, 32, 8, HeldConnectionsAttack::Style::DripAfterHeader);
        steady.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allOpenedOnce(); }, 20000));
        steady.takeLongestGapMs();
        // Ten newcomers one after another, across rounds of the attack's connections being
        // ended for their unfinished messages and opened again; as far apart as the server
        // lets one address join again after a burst.
        for (int index = 0; index < 10; ++index) {
            const Clock::time_point next = Clock::now() + std::chrono::milliseconds(1200);
            joins.push_back(firstJoin(steady.ior));
            peakThreads = std::max(peakThreads, testsupport::threadCount(server.pid()));
            std::this_thread::sleep_until(next);
        }
        longestGapMs = steady.takeLongestGapMs();
        steady.stopAiming();
    }
    int succeeded = 0;
    int longestJoinMs = 0;
    std::string failures;
    for (const std::string& join : joins) {
        const int joinMs = join.rfind("OK ", 0) == 0 ? std::atoi(join.c_str() + 3) : -1;
        longestJoinMs = std::max(longestJoinMs, joinMs);
        if (joinMs >= 0 && joinMs < testsupport::scaledMilliseconds(5000))
            ++succeeded;
        else
            failures += join + "\n";
    }
    RecordProperty("longest_join_ms", longestJoinMs);
    RecordProperty("first_joins_succeeded", succeeded);
    RecordProperty("threads_at_start", threadsAtStart);
    RecordProperty("peak_threads", peakThreads);
    RecordProperty("longest_gap_ms", longestGapMs);
    EXPECT_EQ(succeeded, 10) << failures;
    EXPECT_EQ(steady.failedCalls(), 0);
    // Half a second, or twice the gaps of this machine's quiet game just before where a busy
    // machine's own are longer than a quarter of that.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(ServerResourcesUnderAttack, AConnectAndResetLoopAtADescriptorLimitNeitherSpinsNorKeepsAPlayerOut)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {}, {}, 1024);
    ASSERT_TRUE(server.waitUntilServing());
    EXPECT_TRUE(server.waitForLog("Open descriptors: at most 1024"));
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    const int quietGapMs = steady.quietGapMs(std::chrono::seconds(5));

    std::vector<std::string> joins;
    double busiestShare = 0.0;
    int longestGapMs = 0;
    int connections = 0;
    int peakDescriptors = 0;
    {
        ConnectResetLoop loop(port, "127.0.0.2");
        steady.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&loop] { return loop.connections() >= 2000; }, 10000));
        steady.takeLongestGapMs();
        busiestShare = busiestThreadShare(server.pid(), std::chrono::milliseconds(2000));
        for (int index = 0; index < 3; ++index) {
            const Clock::time_point next = Clock::now() + std::chrono::milliseconds(1200);
            joins.push_back(firstJoin(steady.ior));
            peakDescriptors = std::max(peakDescriptors, openDescriptors(server.pid()));
            std::this_thread::sleep_until(next);
        }
        longestGapMs = steady.takeLongestGapMs();
        steady.stopAiming();
        connections = loop.connections();
    }
    RecordProperty("connections", connections);
    RecordProperty("busiest_thread_percent", static_cast<int>(busiestShare * 100));
    RecordProperty("peak_descriptors", peakDescriptors);
    for (const std::string& join : joins) {
        ASSERT_EQ(join.rfind("OK ", 0), 0u) << join;
        EXPECT_LT(std::atoi(join.c_str() + 3), testsupport::scaledMilliseconds(1000)) << join;
    }
    RecordProperty("longest_gap_ms", longestGapMs);
    EXPECT_LT(busiestShare, 0.5);
    EXPECT_EQ(steady.failedCalls(), 0);
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    // A connection reset before the server took it has no peer address to be counted under.
    EXPECT_EQ(logLineCount(server, "255.255.255.255"), 0u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(ServerResourcesUnderAttack, ThreadsComeBackWithinAMinuteOfTwoHundredFiftySixAddressesHoldingConnections)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    const int threadsAtStart = testsupport::threadCount(server.pid());
    const long residentAtStart = testsupport::residentKilobytes(server.pid());

    int peakThreads = 0;
    long peakResident = 0;
    {
        HeldConnectionsAttack attack(port, 256, 8, HeldConnectionsAttack::Style::HalfOpen);
        const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            peakThreads = std::max(peakThreads, testsupport::threadCount(server.pid()));
            peakResident = std::max(peakResident, testsupport::residentKilobytes(server.pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_GT(attack.opened(), 256 * 8 / 2);
    }
    const Clock::time_point end = Clock::now();
    // The player's connection and the game's threads stay; those that served the attack go
    // once they have been idle a while.
    int threadsNow = 0;
    const bool back = testsupport::waitUntil(
        [&] { return (threadsNow = testsupport::threadCount(server.pid())) <= threadsAtStart + 4; }, 60000);
    RecordProperty("threads_at_start", threadsAtStart);
    RecordProperty("peak_threads", peakThreads);
    RecordProperty("peak_resident_kb_more", static_cast<int>(peakResident - residentAtStart));
    RecordProperty("seconds_until_back", wholeMilliseconds(Clock::now() - end) / 1000);
    EXPECT_TRUE(back) << threadsNow << " threads a minute after the attack, " << threadsAtStart << " before it";
    EXPECT_TRUE(steady.client.waitForStates(steady.client.states().lastNumber() + 10, 5000));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
