// A server left running for weeks: its game time passes 2^31 ms (24.9 days), where the 32-bit
// stamps of the game states turn negative, and 2^32 ms (49.7 days), where they come back to 0.
// The real QTV_server starts just before either (game_time_start) and must play on.

#include "foundation/GameClock.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

const int kGameSpeed = 2;
// Game time from the start to the boundary (the server's start-up and the watcher's join
// take some of it), and how far past it the server is watched.
const int kBeforeBoundaryMs = 20000;
const int kPastBoundaryMs = 8000;

// The earliest or the latest stamp of any tank point, measured from the start's stamp; -1
// without any.
int64_t sinceStart(const GameStateLog& log, int32_t start, bool latest)
{
    int64_t found = -1;
    for (const auto& entity : log.tankHistory) {
        for (const NETTankHistoryPoint& point : entity.second) {
            const int64_t since = gameTimeSpan(start, point.basePoint.timeStamp);
            if (found < 0 || (latest ? since > found : since < found))
                found = since;
        }
    }
    return found;
}

// Every tank's points, in the order they came, go forward, and never by more than the whole
// watch. A stamp that wraps wrongly goes back, or jumps by weeks; how far apart two right ones
// are depends on the tank (a tank at rest sends no points) and on how busy the machine is.
std::string firstBreakInHistory(const GameStateLog& log)
{
    for (const auto& entity : log.tankHistory) {
        const std::vector<NETTankHistoryPoint>& points = entity.second;
        for (size_t i = 1; i < points.size(); ++i) {
            const int32_t step = gameTimeSpan(points[i - 1].basePoint.timeStamp, points[i].basePoint.timeStamp);
            if (step <= 0 || step > kBeforeBoundaryMs + kPastBoundaryMs) {
                return "tank " + std::to_string(entity.first) + ": " + std::to_string(points[i - 1].basePoint.timeStamp)
                     + " then " + std::to_string(points[i].basePoint.timeStamp);
            }
        }
    }
    return std::string();
}

} // namespace

TEST(LongRunningServer, PlaysOnAcrossTheWrapOfTheGameTime)
{
    struct OrbShutdown {
        ~OrbShutdown() { TestClient::shutdownOrb(); }
    } orbShutdown;
    for (const int64_t boundary : {int64_t{1} << 31, int64_t{1} << 32}) {
        SCOPED_TRACE(boundary);
        const int64_t startMs = boundary - kBeforeBoundaryMs;
        const int32_t start = static_cast<int32_t>(static_cast<uint32_t>(startMs));
        ServerProcess server(testsupport::freePortPair(),
                             {"--game_init_commands=/addai 4", "--game_time_start=" + std::to_string(startMs),
                              "--game_speed_multiplicator=" + std::to_string(kGameSpeed)});
        ASSERT_TRUE(server.waitUntilServing());
        const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort(), 2000);
        ASSERT_TRUE(answer.ok) << answer.error;
        TestClient watcher;
        ASSERT_TRUE(watcher.connect(answer.ior, "watcher"));

        // Tank points from before the boundary, then from well past it.
        ASSERT_TRUE(watcher.waitUntil([](const GameStateLog& log) { return !log.tankHistory.empty(); }, 20000));
        EXPECT_LT(sinceStart(watcher.states(), start, false), kBeforeBoundaryMs);
        ASSERT_TRUE(watcher.waitUntil(
            [start](const GameStateLog& log) { return sinceStart(log, start, true) >= kBeforeBoundaryMs; },
            2 * kBeforeBoundaryMs / kGameSpeed + 20000));
        const size_t shotsBefore = watcher.states().newProjectiles.size();
        ASSERT_TRUE(watcher.waitUntil(
            [start](const GameStateLog& log) {
                return sinceStart(log, start, true) >= kBeforeBoundaryMs + kPastBoundaryMs;
            },
            2 * kPastBoundaryMs / kGameSpeed + 20000))
            << "game time past the boundary; seen up to " << sinceStart(watcher.states(), start, true);
        // The computer players fight on: new shots after the boundary.
        EXPECT_TRUE(watcher.waitUntil(
            [shotsBefore](const GameStateLog& log) { return log.newProjectiles.size() > shotsBefore + 5; }, 30000));

        const GameStateLog log = watcher.states();
        EXPECT_TRUE(log.appliedInOrder());
        EXPECT_EQ("", firstBreakInHistory(log)) << "every tank's points go on across the boundary";
        EXPECT_GE(log.gameTimeSpan(), kPastBoundaryMs);
        watcher.disconnect();
        server.typeLine("/quit");
        EXPECT_EQ(0, server.waitForExit(30000));
        EXPECT_EQ(std::string::npos, server.logText().find("die :-("));
    }
}
