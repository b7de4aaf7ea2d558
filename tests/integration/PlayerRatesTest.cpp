// The real QTV_server and the rates of its players: a player whose client sends its aim on
// every frame still gets his fire button's release through, and one who leaves and joins again
// gets no more chat through than one who stays.

#include "foundation/Platform.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFireButton = 4;
// The cannon's reload time, in milliseconds of game time.
constexpr int kCannonReloadMs = 1500;

bool joinAsPlayer(const ServerProcess& server, TestClient& client, const std::string& name)
{
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    return answer.ok && client.connect(answer.ior, name) && client.playerId() >= 0;
}

int shotsOf(const GameStateLog& log, int playerId)
{
    return static_cast<int>(std::count_if(log.newProjectiles.begin(), log.newProjectiles.end(),
                                          [playerId](const NETNewObject& shot) { return shot.playerId == playerId; }));
}

bool hasTank(const GameStateLog& log, int playerId)
{
    return std::any_of(log.newTanks.begin(), log.newTanks.end(),
                       [playerId](const NETNewObject& tank) { return tank.playerId == playerId; });
}

// Sends the aim 200 times a second, as a client drawing a frame every 5 ms does while fire is
// held, until the test has seen what it waits for.
class AimingThread {
public:
    explicit AimingThread(TestClient& client) : mThread([this, &client] { run(client); }) {}
    ~AimingThread()
    {
        mStop = true;
        mThread.join();
    }
    bool failed() const { return mFailed; }
    int sent() const { return mSent; }

private:
    void run(TestClient& client)
    {
        Clock::time_point next = Clock::now();
        while (!mStop) {
            if (!client.sendYawPitch(0.0, 10.0))
                mFailed = true;
            ++mSent;
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> mStop{false};
    std::atomic<bool> mFailed{false};
    std::atomic<int> mSent{0};
    std::thread mThread;
};

} // namespace

TEST(PlayerRates, TheReleaseOfFireGetsThroughBesideTwoHundredAimsASecond)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing());
    TestClient gunner;
    ASSERT_TRUE(joinAsPlayer(server, gunner, "gunner"));
    const int id = gunner.playerId();
    ASSERT_TRUE(gunner.sendCommand("/ready"));
    ASSERT_TRUE(gunner.waitUntil([](const GameStateLog& log) { return log.matchStarted(); }, 10000));
    ASSERT_TRUE(gunner.sendCommand("/newtank 0"));
    ASSERT_TRUE(gunner.waitUntil([id](const GameStateLog& log) { return hasTank(log, id); }, 10000));

    const Clock::time_point start = Clock::now();
    int shotsAtRelease = 0;
    int aimsSent = 0;
    {
        AimingThread aiming(gunner);
        // A second of aims, then fire held for three (two reloads and more), then released.
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
        ASSERT_TRUE(gunner.sendInputButton(kFireButton, true, 0.0, 10.0)) << gunner.lastError();
        ASSERT_TRUE(gunner.waitUntil([id](const GameStateLog& log) { return shotsOf(log, id) >= 2; }, 10000))
            << "the held fire button fires";
        std::this_thread::sleep_until(std::max(Clock::now(), start + std::chrono::seconds(4)));
        ASSERT_TRUE(gunner.sendInputButton(kFireButton, false, 0.0, 10.0)) << gunner.lastError();
        // The release is in the game's queue when the call returns; it is applied before the
        // simulation of the next cycle, whose shots the states after it would carry. Two more
        // states: the release has been applied.
        ASSERT_TRUE(gunner.waitForNextState(5000));
        ASSERT_TRUE(gunner.waitForNextState(5000));
        shotsAtRelease = shotsOf(gunner.states(), id);
        // Two reloads of game time more, with the aims still coming.
        const int later = gunner.states().lastNumber() + 2 * kCannonReloadMs / 10;
        ASSERT_TRUE(gunner.waitUntil([later](const GameStateLog& log) { return log.lastNumber() > later; }, 20000));
        EXPECT_FALSE(aiming.failed()) << gunner.lastError();
        aimsSent = aiming.sent();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int shotsAfterRelease = shotsOf(gunner.states(), id) - shotsAtRelease;
    RecordProperty("aims_per_second", static_cast<int>(aimsSent / seconds));
    RecordProperty("shots_after_release", shotsAfterRelease);
    EXPECT_EQ(0, shotsAfterRelease) << "the tank fired on after its fire button was released";
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

// Weapon keys send commands; a player who used up his commands' rate with them still learns
// which map to load after a map change.
TEST(PlayerRates, AGameInformationRequestIsAnsweredWhenTheCommandsAreSpent)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing());
    TestClient player;
    ASSERT_TRUE(joinAsPlayer(server, player, "switcher"));
    for (int key = 0; key < 60; ++key)
        ASSERT_TRUE(player.sendCommand("/weapon " + std::to_string(key % 4))) << player.lastError();
    ASSERT_TRUE(server.waitForLog("sends commands faster than a player may")) << "the commands' rate was spent";
    EXPECT_EQ("green_valley.xml", player.requestGameInfo());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

namespace {

// This test program started again, connecting from another loopback address, to run the
// player who rejoins (PlayerRatesHelper below).
class RejoiningHelper {
public:
    RejoiningHelper(const std::string& ior, int joins)
    {
        const platform::ChildLaunch launch(
            "/proc/self/exe", {"--gtest_filter=PlayerRatesHelper.DISABLED_Rejoin", "--gtest_also_run_disabled_tests"},
            {"QTV_TEST_IOR=" + ior, "QTV_TEST_JOINS=" + std::to_string(joins), "LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM,
             "QTV_TEST_SOURCE_ADDRESS=127.0.0.2"});
        mPid = ::fork();
        if (mPid == 0)
            launch.execAsIs();
    }
    ~RejoiningHelper()
    {
        if (mPid > 0) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
    }
    // The helper's exit status: the number of joins that failed; -1 when it did not end.
    int wait()
    {
        int status = 0;
        if (mPid <= 0 || ::waitpid(mPid, &status, 0) != mPid)
            return -1;
        mPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t mPid = -1;
};

constexpr int kChatBurst = 5;
constexpr double kChatPerSecond = 0.5;
constexpr int kLinesPerJoin = 10;

} // namespace

TEST(PlayerRatesHelper, DISABLED_Rejoin)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    const char* const joins = std::getenv("QTV_TEST_JOINS");
    if (!ior || !joins)
        GTEST_SKIP();
    // Joins once a second, each time chatting more lines than the burst, then leaves once they
    // have been run.
    int failed = 0;
    const Clock::time_point start = Clock::now();
    for (int join = 0; join < std::atoi(joins); ++join) {
        std::this_thread::sleep_until(start + std::chrono::seconds(join));
        TestClient client;
        if (!client.connect(ior, "rejoiner") || client.playerId() < 0) {
            ++failed;
            continue;
        }
        for (int line = 0; line < kLinesPerJoin; ++line)
            client.sendCommand("/chat again " + std::to_string(join) + "." + std::to_string(line));
        // The lines let through are run before the player leaves.
        client.waitForStates(client.states().lastNumber() + 10, 2000);
        client.disconnect();
    }
    std::_Exit(std::min(failed, 100));
}

TEST(PlayerRates, LeavingAndJoiningAgainGetsNoMoreChatThrough)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing());
    TestClient listener;
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    ASSERT_TRUE(answer.ok);
    ASSERT_TRUE(listener.connect(answer.ior, "listener"));
    ASSERT_TRUE(listener.waitForStates(10, 10000));
    const auto chatLines = [&listener] {
        const GameStateLog log = listener.states();
        return static_cast<int>(std::count_if(log.commands.begin(), log.commands.end(), [](const std::string& line) {
            return line.rfind("chatmessage #", 0) == 0 && line.find("rejoiner: again ") != std::string::npos;
        }));
    };

    const int joins = 12;
    const Clock::time_point start = Clock::now();
    RejoiningHelper rejoiner(answer.ior, joins);
    const int failedJoins = rejoiner.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The last lines let through are on their way in the next states.
    ASSERT_TRUE(listener.waitForStates(listener.states().lastNumber() + 20, 5000));
    RecordProperty("chat_lines_received", chatLines());
    RecordProperty("seconds", static_cast<int>(seconds));
    EXPECT_EQ(0, failedJoins) << "each join of the rejoiner was admitted";
    EXPECT_GE(chatLines(), kChatBurst);
    EXPECT_LE(chatLines(), kChatBurst + static_cast<int>(kChatPerSecond * seconds) + 1)
        << "in " << seconds << " s of " << joins << " joins";
    EXPECT_TRUE(listener.sendCommand("/ready")) << "the listener's own calls go through";
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
