// The real QTV_server beside addresses that each ask to join once a second with a Client that
// never answers its connect callback: every such join makes a player whose callback times out.
// Beside them a player plays on without a long gap, every newcomer's first join is answered
// and lets him in, and the log and standard error grow by a few lines of each kind in 10 s. On
// a full server, where each such join is refused, a newcomer's refusal reaches him all the same.

#include "support/JoinFlood.h"
#include "support/HelperProcess.h"
#include "support/OutputGrowth.h"
#include "support/PlayingPlayer.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::OutputGrowth;
using testsupport::PlayingPlayer;
using testsupport::ServerProcess;
using testsupport::TestClient;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNewcomers = 10;

// The newcomers come from addresses of their own, none of the attack's.
std::string newcomerAddress(int index)
{
    return "127.0.200." + std::to_string(index + 1);
}

struct NewcomerJoin {
    bool answered = false;
    int playerId = -1;
    int milliseconds = -1;
    std::string text;
};

// One newcomer's first join, made by a process of his own (a process's ORB has one connection
// to the server) from his own address.
NewcomerJoin joinAsNewcomer(const std::string& ior, int index)
{
    testsupport::HelperProcess helper("HangingJoinsNewcomer.DISABLED_Run",
                                      {"QTV_TEST_IOR=" + ior, "LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM,
                                       "QTV_TEST_SOURCE_ADDRESS=" + newcomerAddress(index)});
    std::istringstream report(helper.report());
    NewcomerJoin join;
    int answered = 0;
    report >> answered >> join.playerId >> join.milliseconds;
    std::getline(report, join.text);
    join.answered = answered == 1;
    if (!join.text.empty() && join.text[0] == ' ')
        join.text.erase(0, 1);
    return join;
}

struct HangingCase {
    const char* name;
    int addresses;
};

void PrintTo(const HangingCase& hangingCase, std::ostream* stream)
{
    *stream << hangingCase.name;
}

std::string caseName(const ::testing::TestParamInfo<HangingCase>& info)
{
    return info.param.name;
}

} // namespace

// The newcomer's side: one join, without a retry; reports whether the server answered it, the
// player id and the time it took, and what the answer said; then leaves.
TEST(HangingJoinsNewcomer, DISABLED_Run)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    if (!ior)
        GTEST_SKIP();
    TestClient client;
    const Clock::time_point start = Clock::now();
    const bool answered = client.connect(ior, "newcomer", 5000);
    const int milliseconds = testsupport::wholeMilliseconds(Clock::now() - start);
    std::printf("report %d %d %d %s\n", answered ? 1 : 0, client.playerId(), milliseconds,
                (client.connectText() + " " + client.lastError()).c_str());
    std::fflush(stdout);
    if (client.playerId() >= 0)
        client.disconnect();
    std::_Exit(0);
}

class HangingJoins : public ::testing::TestWithParam<HangingCase> {
};

TEST_P(HangingJoins, CostAThrottledLineEachAndStallNeitherThePlayersNorTheNewcomers)
{
    const HangingCase& hangingCase = GetParam();
    const int port = testsupport::freePortPair();
    // Its log echoed to standard error, as a server runs unless told otherwise.
    ServerProcess server(port, {"--stderr_server=true"});
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    constexpr std::chrono::seconds kWatch(10);
    const int quietGapMs = steady.quietGapMs(std::chrono::seconds(3));

    testsupport::JoinFlood attack(port, steady.ior, hangingCase.addresses, testsupport::JoinFlood::Style::Hanging);
    ASSERT_TRUE(attack.keyFound());
    steady.startAiming();
    // Under way once the server has called back as many joins as there are addresses.
    ASSERT_TRUE(testsupport::waitUntil([&] { return attack.callbacks() >= hangingCase.addresses; }, 30000))
        << attack.joins() << " joins, " << attack.callbacks() << " callbacks\n"
        << testsupport::lastLines(server.logPath());
    steady.takeLongestGapMs();

    // The newcomers join one after another while the log is watched for ten seconds.
    std::vector<NewcomerJoin> joins;
    std::thread newcomers([&steady, &joins] {
        for (int index = 0; index < kNewcomers; ++index)
            joins.push_back(joinAsNewcomer(steady.ior, index));
    });
    OutputGrowth standardErrorGrowth(server.standardErrorPath());
    OutputGrowth logGrowth(server.logPath());
    std::this_thread::sleep_for(kWatch);
    const OutputGrowth::Measure standardError = standardErrorGrowth.measure();
    const OutputGrowth::Measure log = logGrowth.measure();
    newcomers.join();
    const int longestGapMs = steady.takeLongestGapMs();
    const int callbacks = attack.callbacks();
    steady.stopAiming();
    attack.stop();

    for (int index = 0; index < kNewcomers; ++index) {
        const NewcomerJoin& join = joins.at(static_cast<size_t>(index));
        EXPECT_TRUE(join.answered && join.playerId >= 0)
            << "newcomer " << index << " (" << join.milliseconds << " ms): " << join.text;
        RecordProperty("newcomer_" + std::to_string(index) + "_ms", join.milliseconds);
    }
    RecordProperty("hanging_callbacks", callbacks);
    RecordProperty("stderr_lines", static_cast<int>(standardError.lines));
    RecordProperty("log_lines", static_cast<int>(log.lines));
    RecordProperty("longest_gap_ms", longestGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    EXPECT_GT(callbacks, 2 * hangingCase.addresses) << "the joins went on hanging";
    // A line of each kind a while per address at most, and a few of all addresses.
    for (const OutputGrowth::Measure* const growth : {&standardError, &log}) {
        EXPECT_LE(growth->mostOfOneKind(), 5) << growth->describe();
        EXPECT_LE(growth->lines, 20u) << growth->describe();
    }
    EXPECT_FALSE(server.logText().find("Can't send connect callback to player ") == std::string::npos)
        << "a join whose callback timed out is told";
    EXPECT_EQ(steady.failedCalls(), 0) << "of " << steady.calls();
    // Half a second (in the suite's time), or twice the gaps of this machine's quiet game just
    // before where a busy machine's own are longer than a quarter of that.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Attacks, HangingJoins,
                         ::testing::Values(HangingCase{"SixtyFourAddresses", 64},
                                           HangingCase{"OneHundredTwentyEightAddresses", 128}),
                         caseName);

// A full server refuses every join; the flood's Clients never answer their refusals, and a
// newcomer, refused too, is told so without waiting behind them.
TEST(HangingJoins, ARefusedNewcomerIsToldBesideRefusalsThatNeverReturn)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--max_players=1"});
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));

    constexpr int kAddresses = 16;
    testsupport::JoinFlood attack(port, steady.ior, kAddresses, testsupport::JoinFlood::Style::Hanging);
    // Under way once the flood has asked twice from each address and a refusal has come.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return attack.joins() >= 2 * kAddresses && attack.callbacks() > 0; }, 30000))
        << attack.joins() << " joins, " << attack.callbacks() << " callbacks";
    for (int index = 0; index < 3; ++index) {
        const NewcomerJoin join = joinAsNewcomer(steady.ior, index);
        EXPECT_TRUE(join.answered && join.playerId == -1 && join.text.rfind("Server is full", 0) == 0)
            << "newcomer " << index << " (" << join.milliseconds << " ms): " << join.text;
    }
    attack.stop();
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
