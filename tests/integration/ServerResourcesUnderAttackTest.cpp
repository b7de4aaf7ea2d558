// The real QTV_server's connections, threads and descriptors under attacks that hold or churn
// more connections than it keeps: many addresses whose connections speak (at any rate, once, or
// with requests that never end), half-open connections from hundreds or thousands of addresses
// opened again as soon as the server closes them, and a loop that connects and resets as fast
// as it can against a server with few descriptors. Beside each, a player plays on and newcomers
// join at their first try, each from a process of its own, as a real client joins with its own
// first connection.

#include "support/AttackSockets.h"
#include "support/ClientProcess.h"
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
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// The most of one processor a thread of the server may take under an attack: one that spun
// took all of it. The pacer gives refusing a share of the accepting thread's time; the rest of
// its work, instrumented, costs two to three times as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kBusiestShareBound = 0.75;
#else
constexpr double kBusiestShareBound = 0.5;
#endif

// The largest share of one processor any thread of the process used over the interval.
double busiestThreadShare(int pid, std::chrono::milliseconds interval)
{
    const std::map<int, double> before = testsupport::threadCpuSeconds(pid);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(interval);
    const std::map<int, double> after = testsupport::threadCpuSeconds(pid);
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

// The most threads and descriptors the process had, sampled from now until the object goes.
class ResourcePeaks {
public:
    explicit ResourcePeaks(int pid) : mPid(pid)
    {
        mThread = std::thread([this] {
            while (!mStop) {
                mThreads = std::max(mThreads.load(), testsupport::threadCount(mPid));
                mDescriptors = std::max(mDescriptors.load(), openDescriptors(mPid));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~ResourcePeaks()
    {
        mStop = true;
        mThread.join();
    }
    int threads() const { return mThreads; }
    int descriptors() const { return mDescriptors; }

private:
    const int mPid;
    std::atomic<bool> mStop{false};
    std::atomic<int> mThreads{0};
    std::atomic<int> mDescriptors{0};
    std::thread mThread;
};

// Newcomers one after another, each from a process of his own: what firstJoin reported for each.
std::vector<std::string> firstJoins(const std::string& ior, int count)
{
    std::vector<std::string> joins;
    for (int index = 0; index < count; ++index) {
        const Clock::time_point next = Clock::now() + std::chrono::milliseconds(300);
        joins.push_back(firstJoin(ior));
        std::this_thread::sleep_until(next);
    }
    return joins;
}

// The milliseconds of a join that got in, -1 for one that did not.
int joinMs(const std::string& join)
{
    return join.rfind("OK ", 0) == 0 ? std::atoi(join.c_str() + 3) : -1;
}

// Ten newcomers of one address in a few seconds ask to join more often, and hold more player
// slots while the server drops those gone before, than one address may: not what is tested.
const std::vector<std::string> kManyNewcomers = {"--network_connect_burst=16", "--network_max_slots_per_address=16"};

// The most connections the server keeps, and what the ORB holds beyond them at most: those it
// closed and is still ending, or took and has not yet handed on (server/defence/OrbConnections.h).
constexpr int kMaxConnections = 256;
constexpr int kHeldBound = 2 * kMaxConnections + 32;

} // namespace

// The joining side of firstJoin, in a process of its own.
TEST(FirstJoinHelper, DISABLED_Run)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    if (!ior)
        GTEST_SKIP();
    const Clock::time_point start = Clock::now();
    try {
        TestClient client;
        const bool answered = client.connect(ior, "newcomer");
        const int joinMs = wholeMilliseconds(Clock::now() - start);
        if (answered && client.connectText() == "OK")
            std::printf("report OK %d\n", joinMs);
        else
            std::printf("report %s\n", answered ? client.connectText().c_str() : client.lastError().c_str());
    } catch (const CORBA::Exception& exception) {
        // The client's own ORB could not start (no port for its endpoint, say).
        std::printf("report %s before joining\n", exception._name());
    }
    std::fflush(stdout);
    std::_Exit(0);
}

namespace {

struct SpeakingAttack {
    const char* name;
    HeldConnectionsAttack::Style style;
    std::chrono::milliseconds speakEvery;
};

std::string attackName(const ::testing::TestParamInfo<SpeakingAttack>& info)
{
    return info.param.name;
}

} // namespace

// 32 addresses hold 8 connections each, as many as the server keeps, and open one again as soon
// as the server closes it; each speaks in its way. Those that speak behave better than a
// newcomer's connection, which has said nothing yet when the server takes it: the server makes
// room for him by address, so that every first join gets in.
class HeldConnectionsThatSpeak : public ::testing::TestWithParam<SpeakingAttack> {
};

TEST_P(HeldConnectionsThatSpeak, LetEveryFirstJoinIn)
{
    const SpeakingAttack attackCase = GetParam();
    const int port = testsupport::freePortPair();
    ServerProcess server(port, kManyNewcomers);
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    const int quietGapMs = steady.quietGapMs(std::chrono::seconds(3));

    std::vector<std::string> joins;
    int longestGapMs = 0;
    int requests = 0;
    int closed = 0;
    {
        HeldConnectionsAttack attack(port, 32, 8, attackCase.style, HeldConnectionsAttack::Reopen::AtOnce,
                                     attackCase.speakEvery);
        steady.startAiming();
        // The steady player holds one of the connections the server keeps: the attack has one
        // more than fit, and the server closes or refuses its connections from then on.
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allOpenedOnce() && attack.closedByTheServer() > 0; },
                                           20000));
        steady.takeLongestGapMs();
        joins = firstJoins(steady.ior, 10);
        longestGapMs = steady.takeLongestGapMs();
        steady.stopAiming();
        requests = attack.requests();
        closed = attack.closedByTheServer();
    }
    int succeeded = 0;
    int longestJoinMs = 0;
    std::string failures;
    for (const std::string& join : joins) {
        longestJoinMs = std::max(longestJoinMs, joinMs(join));
        if (joinMs(join) >= 0 && joinMs(join) < testsupport::scaledMilliseconds(5000))
            ++succeeded;
        else
            failures += join + "\n";
    }
    RecordProperty("longest_join_ms", longestJoinMs);
    RecordProperty("first_joins_succeeded", succeeded);
    RecordProperty("longest_gap_ms", longestGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    RecordProperty("attack_requests", requests);
    RecordProperty("closed_by_the_server", closed);
    EXPECT_EQ(succeeded, 10) << failures << testsupport::lastLines(server.logPath());
    if (attackCase.style != HeldConnectionsAttack::Style::DripAfterHeader) {
        EXPECT_GT(requests, 256) << "the attack's connections spoke";
    }
    EXPECT_EQ(steady.failedCalls(), 0);
    // Half a second, or twice the gaps of this machine's quiet game just before where a busy
    // machine's own are longer than a quarter of that.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    // The newcomers' address was never refused a join.
    EXPECT_EQ(logLineCount(server, "Connect refused: 127.0.0.1"), 0u);
    // The attack met the server's limits: it made room, or refused.
    EXPECT_GE(logLineCount(server, "closed to make room")
                  + logLineCount(server, "CORBA connection refused: the server has as many connections open as it keeps"),
              1u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HeldConnectionsThatSpeak,
    ::testing::Values(
        SpeakingAttack{"EverySecond", HeldConnectionsAttack::Style::Speaking, std::chrono::seconds(1)},
        SpeakingAttack{"EveryTenMilliseconds", HeldConnectionsAttack::Style::Speaking, std::chrono::milliseconds(10)},
        SpeakingAttack{"OnceThenSilent", HeldConnectionsAttack::Style::SpeakingOnce, std::chrono::seconds(1)},
        // A join request of 9000 bytes whose headers come at once: the server reads that much,
        // and the rest comes four bytes a second.
        SpeakingAttack{"BigRequestsWhoseHeaderComesWhole", HeldConnectionsAttack::Style::DripAfterHeader,
                       std::chrono::seconds(1)}),
    attackName);

// The real client's console join, which does not try again, beside the fastest of them.
TEST(ServerResourcesUnderAttack, TheRealClientJoinsBesideConnectionsThatSpeakEveryTenMilliseconds)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));

    HeldConnectionsAttack attack(port, 32, 8, HeldConnectionsAttack::Style::Speaking,
                                 HeldConnectionsAttack::Reopen::AtOnce, std::chrono::milliseconds(10));
    steady.startAiming();
    ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allOpenedOnce() && attack.closedByTheServer() > 0; },
                                       20000));
    testsupport::TempDir user;
    testsupport::writeJoiningScript(user.path(), server.addressPort(), "");
    testsupport::ClientProcess client(testsupport::kOwnDisplay, {"--resolution=640x480", "--player_name=newcomer"},
                                      {"APPDATA=" + user.path()});
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };
    EXPECT_TRUE(testsupport::waitUntil(
        [&clientLog] {
            const std::string log = clientLog();
            return log.find("Client was connected to server.") != std::string::npos
                   || log.find("Connection to the server failed.") != std::string::npos;
        },
        60000));
    EXPECT_NE(clientLog().find("Client was connected to server."), std::string::npos) << clientLog();
    EXPECT_EQ(clientLog().find("Connection to the server failed."), std::string::npos);
    steady.stopAiming();
    EXPECT_EQ(steady.failedCalls(), 0);
    EXPECT_GT(attack.requests(), 256);
    // The other player sees him come.
    EXPECT_TRUE(steady.client.waitUntil(
        [](const testsupport::GameStateLog& log) {
            return std::any_of(log.newPlayers.begin(), log.newPlayers.end(),
                               [](const std::pair<const int, std::string>& player) { return player.second == "newcomer"; });
        },
        10000));
    attack.stop();
    if (client.waitUntilQuitSignalsHandled()) {
        client.signal(SIGTERM);
        EXPECT_EQ(client.waitForExit(), 0) << clientLog();
    }
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

namespace {

struct HalfOpenAttack {
    const char* name;
    int addresses;
    int perAddress;
    // The server's limit of open descriptors; 0 for the system's.
    int descriptorLimit;
    int newcomers;
    // The longest a newcomer's join may take; 0 for none beyond his client's own wait. Beside
    // thousands of addresses the time is a figure of the benchmark (bench/join_bench.cpp).
    int joinBoundMs;
};

std::string halfOpenName(const ::testing::TestParamInfo<HalfOpenAttack>& info)
{
    return info.param.name;
}

} // namespace

// Half-open connections, opened again as soon as the server closes them, from more addresses or
// sockets than the server keeps connections: the attacker holds as many of his sockets inside
// the server as it lets him. The server holds no more than twice the connections it keeps, and
// a margin, with a thread and a descriptor each; no thread of it runs flat out, and newcomers
// join within half a second.
class HalfOpenConnectionsReopenedAtOnce : public ::testing::TestWithParam<HalfOpenAttack> {
};

TEST_P(HalfOpenConnectionsReopenedAtOnce, KeepThreadsAndDescriptorsBoundedAndLetJoinsIn)
{
    const HalfOpenAttack attackCase = GetParam();
    const int port = testsupport::freePortPair();
    ServerProcess server(port, kManyNewcomers, {}, attackCase.descriptorLimit);
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    const int quietGapMs = steady.quietGapMs(std::chrono::seconds(3));
    const int threadsAtStart = testsupport::threadCount(server.pid());
    const int descriptorsAtStart = openDescriptors(server.pid());

    std::vector<std::string> joins;
    double busiestShare = 0.0;
    int longestGapMs = 0;
    int peakThreads = 0;
    int peakDescriptors = 0;
    int opened = 0;
    {
        ResourcePeaks peaks(server.pid());
        HeldConnectionsAttack attack(port, attackCase.addresses, attackCase.perAddress,
                                     HeldConnectionsAttack::Style::HalfOpen, HeldConnectionsAttack::Reopen::AtOnce);
        steady.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allOpenedOnce(); }, 20000));
        steady.takeLongestGapMs();
        busiestShare = busiestThreadShare(server.pid(), std::chrono::milliseconds(2000));
        joins = firstJoins(steady.ior, attackCase.newcomers);
        longestGapMs = steady.takeLongestGapMs();
        steady.stopAiming();
        opened = attack.opened();
        peakThreads = peaks.threads();
        peakDescriptors = peaks.descriptors();
    }
    RecordProperty("connections_opened", opened);
    RecordProperty("threads_at_start", threadsAtStart);
    RecordProperty("peak_threads", peakThreads);
    RecordProperty("descriptors_at_start", descriptorsAtStart);
    RecordProperty("peak_descriptors", peakDescriptors);
    RecordProperty("busiest_thread_percent", static_cast<int>(busiestShare * 100));
    RecordProperty("longest_gap_ms", longestGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    int longestJoinMs = 0;
    std::string joinTimes;
    for (const std::string& join : joins) {
        longestJoinMs = std::max(longestJoinMs, joinMs(join));
        joinTimes += (joinTimes.empty() ? "" : " ") + std::to_string(joinMs(join));
    }
    RecordProperty("longest_join_ms", longestJoinMs);
    RecordProperty("join_ms", joinTimes);
    for (const std::string& join : joins) {
        EXPECT_GE(joinMs(join), 0) << join;
        if (attackCase.joinBoundMs > 0) {
            EXPECT_LT(joinMs(join), testsupport::scaledMilliseconds(attackCase.joinBoundMs)) << join;
        }
    }
    // Each connection the ORB holds has a thread and a descriptor; on top of them, the server's
    // own and the steady player's.
    EXPECT_LT(peakThreads, threadsAtStart + kHeldBound);
    EXPECT_LT(peakDescriptors, descriptorsAtStart + kHeldBound);
    EXPECT_LT(busiestShare, kBusiestShareBound);
    EXPECT_EQ(steady.failedCalls(), 0);
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    // The reserve of descriptors was never what refused a newcomer: the gate made room first.
    EXPECT_EQ(logLineCount(server, "descriptors are free and every connection is held"), 0u);
    EXPECT_EQ(logLineCount(server, "Connect refused: 127.0.0.1"), 0u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HalfOpenConnectionsReopenedAtOnce,
    ::testing::Values(HalfOpenAttack{"TwoHundredFiftySixAddressesOfEight", 256, 8, 0, 5, 500},
                      HalfOpenAttack{"FourThousandAddressesOfOne", 4000, 1, 0, 5, 500},
                      HalfOpenAttack{"TwoHundredFortyNineAddressesOfEightAtADescriptorLimit", 249, 8, 1024, 5, 500},
                      // More connections than the server's listening queue holds.
                      HalfOpenAttack{"TenThousandFiveHundredAddressesOfOne", 10500, 1, 0, 10, 0},
                      HalfOpenAttack{"TenThousandAddressesOfTwo", 10000, 2, 0, 10, 0}),
    halfOpenName);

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
    EXPECT_LT(busiestShare, kBusiestShareBound);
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
