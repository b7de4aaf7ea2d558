// The real QTV_server's log and standard error beside joins from 200 addresses that are all
// refused, each address again every second: the flood makes a few lines a while with counts,
// and the refusal of another host's join is logged all the same, while a player plays on.

#include "support/HelperProcess.h"
#include "support/JoinFlood.h"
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
#include <regex>
#include <string>
#include <thread>

using testsupport::OutputGrowth;
using testsupport::PlayingPlayer;
using testsupport::ServerProcess;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kHonestAddress = "127.0.200.1";

bool logHas(const ServerProcess& server, const std::regex& pattern)
{
    for (const std::string& line : testsupport::readLines(server.logPath())) {
        if (std::regex_search(line, pattern))
            return true;
    }
    return false;
}

} // namespace

// The other host's side, in a process of its own from its own address: a join naming a Client
// the server could reach only over a connection of its own, which the server refuses. Reports
// what the join was told.
TEST(RefusedHost, DISABLED_Run)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    if (!ior)
        GTEST_SKIP();
    const std::string told =
        testsupport::TestClient::connectWithReference(ior, std::string("corbaloc::") + kHonestAddress + ":1/Client");
    std::printf("report %s\n", told.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

TEST(RefusalsInTheLog, AnotherHostsRefusalIsLoggedBesideAFloodOfRefusals)
{
    const int port = testsupport::freePortPair();
    // Its log echoed to standard error, as a server runs unless told otherwise.
    ServerProcess server(port, {"--stderr_server=true"});
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    constexpr std::chrono::seconds kWatch(10);
    const int quietGapMs = steady.quietGapMs(std::chrono::seconds(3));

    constexpr int kAddresses = 200;
    testsupport::JoinFlood flood(port, steady.ior, kAddresses, testsupport::JoinFlood::Style::Unreachable);
    ASSERT_TRUE(flood.keyFound());
    steady.startAiming();
    // The flood's first lines take what a while has for its kind; the next, a while later, tells
    // the count of those left out. By then every address of the flood has been refused.
    const std::regex counted(R"(Connect refused: .*not logged)");
    ASSERT_TRUE(testsupport::waitUntil([&] { return flood.refused() >= kAddresses && logHas(server, counted); }, 30000))
        << flood.refused() << " refused\n"
        << testsupport::lastLines(server.logPath());
    steady.takeLongestGapMs();
    OutputGrowth standardErrorGrowth(server.standardErrorPath());
    OutputGrowth logGrowth(server.logPath());
    const Clock::time_point watchStart = Clock::now();

    testsupport::HelperProcess other("RefusedHost.DISABLED_Run",
                                     {"QTV_TEST_IOR=" + steady.ior, "LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM,
                                      std::string("QTV_TEST_SOURCE_ADDRESS=") + kHonestAddress});
    EXPECT_EQ("BAD_PARAM", other.report());
    EXPECT_TRUE(server.waitForLog(std::string("Connect refused: ") + kHonestAddress + " names a Client object"))
        << testsupport::lastLines(server.logPath());
    EXPECT_NE(std::string::npos, server.standardErrorText().find(std::string("Connect refused: ") + kHonestAddress));

    const Clock::duration watched = Clock::now() - watchStart;
    if (watched < kWatch)
        std::this_thread::sleep_for(kWatch - watched);
    const OutputGrowth::Measure standardError = standardErrorGrowth.measure();
    const OutputGrowth::Measure log = logGrowth.measure();
    const int longestGapMs = steady.takeLongestGapMs();
    steady.stopAiming();
    RecordProperty("flood_refused", flood.refused());
    RecordProperty("log_lines", static_cast<int>(log.lines));
    RecordProperty("longest_gap_ms", longestGapMs);
    EXPECT_GT(flood.refused(), 5 * kAddresses) << "the flood went on";
    flood.stop();
    for (const OutputGrowth::Measure* const growth : {&standardError, &log}) {
        EXPECT_LE(growth->mostOfOneKind(), 5) << growth->describe();
        EXPECT_LE(growth->lines, 20u) << growth->describe();
    }
    EXPECT_EQ(steady.failedCalls(), 0) << "of " << steady.calls();
    // Half a second (in the suite's time), or twice the gaps of this machine's quiet game just
    // before where a busy machine's own are longer than a quarter of that.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
