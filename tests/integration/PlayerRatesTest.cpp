// The real QTV_server and the rates of its players: a player whose client sends its aim on
// every frame still gets his fire button's release through, one who leaves and joins again
// gets no more chat through than one who stays, the players behind one address each have
// their own rates and all play beside a flooder, and a line sent just before leaving arrives
// under its sender's name and never speaks for anybody else.

#include "foundation/Platform.h"
#include "support/AimingCalls.h"
#include "support/HelperProcess.h"
#include "support/ServerProcess.h"
#include "support/StateGaps.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kForwardButton = 2;
constexpr int kBackButton = 3;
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

namespace {

// A LAN party: players on machines of their own behind one router, so one address
// (127.0.0.2) and a connection each. Each runs in a process of its own
// (PlayerRatesHelper.DISABLED_LanPlayer). They meet through files in a folder: each says when
// it has joined and when the tank the server gave it has landed, and waits for the word to
// start and the word to stop.
//
// An honest one plays rounds at a person's pace, one every 6 s: a chat line, back (in the next
// round forward) held for a second, fire pressed and held for a second, a weapon key and another a second later, and
// his aim ten times a second (fifty while fire is held) as the client sends it. A flooder sends
// what a broken or hostile client might, until told to stop: 200 button changes a second,
// /nextweapon 10 times, chat 10 times.
constexpr int kLanRounds = 2;
constexpr int kRoundMs = 6000;
// A new tank's cannon loads for a while: the first press comes well after it is ready.
constexpr int kDriveAtMs = 500;
constexpr int kDriveOffAtMs = 1500;
// Units a tank drives at the least for a second's drive (some 35 on the map's meadows).
constexpr double kLeastDrive = 2.0;
// Units a tank may slide while it lands on its point; one made on another is thrown tens.
constexpr double kMostShift = 4.0;
constexpr int kFireAtMs = 2500;
constexpr int kReleaseAtMs = 3500;
constexpr int kWeaponKeyAtMs = 4000;
constexpr int kWeaponBackAtMs = 5000;
// Shells fired this steeply land beyond the map: no tank is hit, so every press fires.
constexpr double kFirePitch = 45.0;
const char* const kLanAddress = "127.0.0.2";

bool fileThere(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::string chatLineOf(const std::string& name, int round)
{
    return "round " + std::to_string(round) + " from " + name;
}

// The player's latest tank; -1 when he never had one.
int tankEntityOf(const GameStateLog& log, int playerId)
{
    int entity = -1;
    for (const NETNewObject& tank : log.newTanks) {
        if (tank.playerId == playerId)
            entity = tank.entityId;
    }
    return entity;
}

bool deleted(const GameStateLog& log, int entity)
{
    return std::find(log.deletedObjects.begin(), log.deletedObjects.end(), entity) != log.deletedObjects.end();
}

// The tank's latest point; null without one, or once it is gone.
const NETTankHistoryPoint* latestPoint(const GameStateLog& log, int entity)
{
    const auto points = log.tankHistory.find(entity);
    if (points == log.tankHistory.end() || points->second.empty() || deleted(log, entity))
        return nullptr;
    return &points->second.back();
}

// Makes the player's tank and says ready once it has landed, until the test says go (true) or
// stop. The tank stays where the server put it: it must be able to play there.
bool takeATankUntilGo(TestClient& client, int id, const std::string& folder, const std::string& name)
{
    // Made in the air above its point, it has landed once it stands still.
    const auto landed = [id](const GameStateLog& log) {
        const NETTankHistoryPoint* const point = latestPoint(log, tankEntityOf(log, id));
        return point && std::hypot(point->basePoint.velX, point->basePoint.velY, point->basePoint.velZ) < 0.5;
    };
    if (!client.sendCommand("/newtank 0") || !client.waitUntil(landed, 20000))
        return false;
    testsupport::writeFile(folder + "/" + name + ".ready", "");
    return testsupport::waitUntil([&folder] { return fileThere(folder + "/go") || fileThere(folder + "/stop"); },
                                  60000) &&
        fileThere(folder + "/go");
}

// The horizontal distance the player's tank has come from where it stood; -1 without a tank.
double distanceFrom(const GameStateLog& log, int playerId, double x, double y)
{
    const NETTankHistoryPoint* const point = latestPoint(log, tankEntityOf(log, playerId));
    if (!point)
        return -1.0;
    return std::hypot(point->basePoint.posX - x, point->basePoint.posY - y);
}

// The player's tank as the states showed it, for a message.
std::string tankStory(const GameStateLog& log, int playerId)
{
    const int tanks = static_cast<int>(std::count_if(log.newTanks.begin(), log.newTanks.end(),
                                                     [playerId](const NETNewObject& tank) { return tank.playerId == playerId; }));
    std::string story = std::to_string(tanks) + " tank(s)";
    const auto points = log.tankHistory.find(tankEntityOf(log, playerId));
    if (points == log.tankHistory.end())
        return story + ", no points";
    std::string last;
    for (const NETTankHistoryPoint& point : points->second) {
        const std::string now = " [" + std::to_string(point.basePoint.timeStamp) + " ms: weapon " +
                                std::to_string(point.weaponId) + ", hit points " + std::to_string(point.hitPoints) +
                                ", ammunition " + std::to_string(point.currentAmmo) + "]";
        if (now.substr(now.find(':')) != (last.empty() ? std::string() : last.substr(last.find(':'))))
            story += now;
        last = now;
    }
    return story;
}

// How often the tank's weapon changed, as the states showed it (no weapon while changing).
int weaponChangesOf(const GameStateLog& log, int playerId)
{
    const auto points = log.tankHistory.find(tankEntityOf(log, playerId));
    if (points == log.tankHistory.end())
        return 0;
    int changes = 0;
    int weapon = -1;
    for (const NETTankHistoryPoint& point : points->second) {
        if (point.weaponId < 0 || point.weaponId == weapon)
            continue;
        changes += weapon >= 0 ? 1 : 0;
        weapon = point.weaponId;
    }
    return changes;
}

class LanPlayerProcess : public testsupport::HelperProcess {
public:
    LanPlayerProcess(const std::string& ior, const std::string& name, bool floods, const std::string& folder)
        : HelperProcess("PlayerRatesHelper.DISABLED_LanPlayer",
                        {"QTV_TEST_IOR=" + ior, "QTV_TEST_NAME=" + name, std::string("QTV_TEST_FLOODS=") + (floods ? "1" : "0"),
                         "QTV_TEST_MEETING=" + folder, "LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM,
                         std::string("QTV_TEST_SOURCE_ADDRESS=") + kLanAddress})
    {
    }
};

// What an honest player's tank did, for his report.
struct Drives {
    // How far the tank stood from where it entered the map when the rounds began: a tank made
    // on another is thrown far.
    double shifted = -1.0;
    // How far each round's held drive took it.
    std::vector<double> distances;

    std::string text() const
    {
        std::string text = " shifted " + std::to_string(shifted);
        for (const double distance : distances)
            text += " moved " + std::to_string(distance);
        return text;
    }
};

// Where the player's tank entered the map.
NETNewObject entryOf(const GameStateLog& log, int playerId)
{
    const int entity = tankEntityOf(log, playerId);
    for (const NETNewObject& tank : log.newTanks) {
        if (tank.entityId == entity)
            return tank;
    }
    return NETNewObject();
}

// The honest player's rounds, each call at its time, with the aim between.
int playRounds(TestClient& client, int id, const std::string& name, Drives& drives)
{
    struct Step {
        int atMs;
        std::function<bool()> call;
    };
    std::vector<Step> steps;
    bool fireHeld = false;
    NETHistoryPoint from{};
    for (int round = 0; round < kLanRounds; ++round) {
        const int start = round * kRoundMs;
        steps.push_back({start, [&client, &name, round] { return client.sendCommand("/chat " + chatLineOf(name, round)); }});
        // Back, then forward the way it came: one spawn point of the map faces a rock close
        // ahead, and none has one close behind.
        const int driveButton = round % 2 == 0 ? kBackButton : kForwardButton;
        steps.push_back({start + kDriveAtMs, [&client, id, driveButton, &from, &drives] {
                             const GameStateLog log = client.states();
                             const NETTankHistoryPoint* const point = latestPoint(log, tankEntityOf(log, id));
                             from = point ? point->basePoint : NETHistoryPoint();
                             if (drives.shifted < 0.0) {
                                 const NETNewObject entry = entryOf(log, id);
                                 drives.shifted = std::hypot(from.posX - entry.posX, from.posY - entry.posY);
                             }
                             return client.sendInputButton(driveButton, true, 0.0, kFirePitch);
                         }});
        steps.push_back({start + kDriveOffAtMs, [&client, driveButton] {
                             return client.sendInputButton(driveButton, false, 0.0, kFirePitch);
                         }});
        // A second after the release the tank has rolled out.
        steps.push_back({start + kFireAtMs, [&client, id, &from, &drives] {
                             drives.distances.push_back(distanceFrom(client.states(), id, from.posX, from.posY));
                             return true;
                         }});
        steps.push_back({start + kFireAtMs, [&client, &fireHeld] {
                             fireHeld = true;
                             return client.sendInputButton(kFireButton, true, 0.0, kFirePitch);
                         }});
        steps.push_back({start + kReleaseAtMs, [&client, &fireHeld] {
                             fireHeld = false;
                             return client.sendInputButton(kFireButton, false, 0.0, kFirePitch);
                         }});
        steps.push_back({start + kWeaponKeyAtMs, [&client] { return client.sendCommand("/nextweapon"); }});
        steps.push_back({start + kWeaponBackAtMs, [&client] { return client.sendCommand("/nextweapon"); }});
    }
    int failed = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point nextAim = start;
    for (const Step& step : steps) {
        const Clock::time_point due = start + std::chrono::milliseconds(step.atMs);
        while (nextAim < due) {
            std::this_thread::sleep_until(nextAim);
            failed += client.sendYawPitch(0.0, kFirePitch) ? 0 : 1;
            nextAim += std::chrono::milliseconds(fireHeld ? 20 : 100);
        }
        std::this_thread::sleep_until(due);
        failed += step.call() ? 0 : 1;
    }
    return failed;
}

// Sends as fast as the flood's rates say until the stop file is there; the failed calls.
int flood(TestClient& client, const std::string& stopFile)
{
    int failed = 0;
    const Clock::time_point start = Clock::now();
    for (int ms = 0; ms % 100 != 0 || !fileThere(stopFile); ++ms) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
        if (ms % 5 == 0)
            failed += client.sendInputButton(0, ms % 10 == 0, 0.0, 0.0) ? 0 : 1;
        if (ms % 100 == 0)
            failed += client.sendCommand("/nextweapon") ? 0 : 1;
        if (ms % 100 == 50)
            failed += client.sendCommand("/chat flood " + std::to_string(ms)) ? 0 : 1;
    }
    return failed;
}

} // namespace

TEST(PlayerRatesHelper, DISABLED_LanPlayer)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    const char* const name = std::getenv("QTV_TEST_NAME");
    const char* const floodsSetting = std::getenv("QTV_TEST_FLOODS");
    const char* const meeting = std::getenv("QTV_TEST_MEETING");
    if (!ior || !name || !floodsSetting || !meeting)
        GTEST_SKIP();
    const std::string folder = meeting;
    const auto report = [](const std::string& text) {
        std::printf("report %s\n", text.c_str());
        std::fflush(stdout);
        std::_Exit(0);
    };
    // A player who is refused does not try again, as a first join of the client does not.
    TestClient client;
    if (!client.connect(ior, name) || client.playerId() < 0)
        report("refused " + client.connectText() + client.lastError());
    const int id = client.playerId();
    testsupport::writeFile(folder + "/" + name + ".joined", "");
    if (!client.sendCommand("/ready") ||
        !client.waitUntil([](const GameStateLog& log) { return log.matchStarted(); }, 30000))
        report("no match " + client.lastError());
    const bool floods = std::string(floodsSetting) == "1";
    // The test says stop without go when the others did not all get in.
    if (!takeATankUntilGo(client, id, folder, name))
        report("no start " + client.lastError());
    Drives drives;
    const int failed = floods ? flood(client, folder + "/stop") : playRounds(client, id, name, drives);
    testsupport::writeFile(folder + "/" + name + ".done", "");
    // Stays, so that a release the server lost shows as shots after it.
    testsupport::waitUntil([&folder] { return fileThere(folder + "/stop"); }, 60000);
    report("joined " + std::to_string(id) + (floods ? std::string() : drives.text()) + " failed " +
           std::to_string(failed));
}

namespace {

// The numbers that follow the word in the player's line of the reports.
std::vector<double> reportedValues(const std::string& reports, const std::string& name, const std::string& key)
{
    const size_t start = reports.find(name + ": joined ");
    if (start == std::string::npos)
        return {};
    std::istringstream words(reports.substr(start, reports.find('\n', start) - start));
    std::vector<double> values;
    std::string word;
    while (words >> word) {
        double value = 0.0;
        if (word == key && words >> value)
            values.push_back(value);
    }
    return values;
}

} // namespace

struct LanCase {
    const char* name;
    bool withFlooder;
};

void PrintTo(const LanCase& lanCase, std::ostream* out)
{
    *out << lanCase.name;
}

class LanParty : public ::testing::TestWithParam<LanCase> {
};

// Six players of one address, each at a person's pace, beside a player of another address:
// every line, every press and release and every weapon key of the honest ones reaches the
// game, also while one of the six floods; refusals name the flooder only.
TEST_P(LanParty, EveryHonestLineButtonAndKeyArrives)
{
    const bool withFlooder = GetParam().withFlooder;
    // A tank given up is gone at once, so that its player's next one is made at once.
    ServerProcess server(testsupport::freePortPair(), {"--network_max_slots_per_address=6", "--tank_wreck_last=0"});
    ASSERT_TRUE(server.waitUntilServing());
    TestClient listener;
    ASSERT_TRUE(joinAsPlayer(server, listener, "listener"));
    testsupport::StateGaps gaps(listener);
    testsupport::AimingCalls aiming(listener);
    ASSERT_TRUE(listener.sendCommand("/ready"));
    const std::string ior = testsupport::requestIor("127.0.0.1", server.addressPort()).ior;

    testsupport::TempDir meeting;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<LanPlayerProcess>> players;
    for (int index = 0; index < 6; ++index) {
        names.push_back("lan" + std::to_string(index + 1));
        players.push_back(std::make_unique<LanPlayerProcess>(ior, names.back(), withFlooder && index == 5, meeting.path()));
    }
    const std::vector<std::string> honest(names.begin(), names.end() - (withFlooder ? 1 : 0));
    const auto allThere = [&meeting, &names](const std::string& mark) {
        return std::all_of(names.begin(), names.end(),
                           [&](const std::string& name) { return fileThere(meeting.file(name + mark)); });
    };
    const auto stopAndReport = [&] {
        testsupport::writeFile(meeting.file("stop"), "");
        std::string reports;
        for (size_t index = 0; index < players.size(); ++index)
            reports += names[index] + ": " + players[index]->report() + "\n";
        return reports;
    };
    // The gaps of this machine's game while the players come in and wait, over as long as
    // their rounds take: the measure for the gaps beside the rounds.
    const int quietGapMs = gaps.watchLongestGapMs(std::chrono::milliseconds(kLanRounds * kRoundMs));
    if (!testsupport::waitUntil([&] { return allThere(".ready"); }, 60000))
        FAIL() << "not every player of the address got in and got his tank:\n" << stopAndReport() << server.logText();

    gaps.takeLongestGapMs();
    testsupport::writeFile(meeting.file("go"), "");
    const std::vector<std::string> honestNames = honest;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return std::all_of(honestNames.begin(), honestNames.end(),
                               [&](const std::string& name) { return fileThere(meeting.file(name + ".done")); });
        },
        60000));
    // Two reloads of game time more: a lost release fires again within them.
    const int later = listener.states().lastNumber() + 2 * kCannonReloadMs / 10;
    ASSERT_TRUE(listener.waitUntil([later](const GameStateLog& log) { return log.lastNumber() > later; }, 20000));
    const int longestGapMs = gaps.takeLongestGapMs();
    aiming.stop();
    const std::string reports = stopAndReport();

    const GameStateLog log = listener.states();
    std::map<std::string, int> ids;
    for (const auto& player : log.newPlayers)
        ids[player.second] = player.first;
    int linesArrived = 0;
    int shotsAfterRelease = 0;
    int pressesLost = 0;
    int weaponKeysLost = 0;
    int drivesLost = 0;
    int tanksThrown = 0;
    const std::string serverLog = server.logText();
    for (const std::string& name : honest) {
        ASSERT_EQ(1u, ids.count(name)) << reports;
        const int id = ids[name];
        for (int round = 0; round < kLanRounds; ++round) {
            const std::string line = "chatmessage #" + name + ": " + chatLineOf(name, round);
            const bool arrived = std::count(log.commands.begin(), log.commands.end(), line) == 1;
            EXPECT_TRUE(arrived) << line;
            linesArrived += arrived ? 1 : 0;
        }
        // Each press fires once: the cannon is ready again long before the next one.
        const int shots = shotsOf(log, id);
        EXPECT_EQ(kLanRounds, shots) << name << "'s presses and releases: " << tankStory(log, id) << "\n" << reports;
        shotsAfterRelease += std::max(0, shots - kLanRounds);
        pressesLost += std::max(0, kLanRounds - shots);
        // Each tank stands where it entered, and each held drive moves it: a tank that
        // cannot move rolls a fraction of a unit.
        const std::vector<double> shifted = reportedValues(reports, name, "shifted");
        ASSERT_EQ(1u, shifted.size()) << reports;
        EXPECT_LT(shifted[0], kMostShift) << name << "'s tank was thrown from where it entered the map";
        tanksThrown += shifted[0] < kMostShift ? 0 : 1;
        const std::vector<double> moved = reportedValues(reports, name, "moved");
        EXPECT_EQ(static_cast<size_t>(kLanRounds), moved.size()) << reports;
        for (size_t round = 0; round < moved.size(); ++round) {
            EXPECT_GE(moved[round], kLeastDrive) << name << "'s tank in round " << round << ": " << tankStory(log, id);
            drivesLost += moved[round] < kLeastDrive ? 1 : 0;
        }
        const int changes = weaponChangesOf(log, id);
        EXPECT_EQ(2 * kLanRounds, changes) << name << "'s weapon keys: " << tankStory(log, id);
        weaponKeysLost += std::max(0, 2 * kLanRounds - changes);
        EXPECT_EQ(serverLog.find("Player " + std::to_string(id) + " of"), std::string::npos)
            << name << " was refused a call";
    }
    if (withFlooder) {
        EXPECT_NE(serverLog.find("Player " + std::to_string(ids["lan6"]) + " of 127.0.0.2 sends chat lines faster"),
                  std::string::npos)
            << "the flooder is refused";
    }
    for (const std::string& command : log.commands)
        EXPECT_EQ(command.find("Operator"), std::string::npos) << command;
    for (const std::string& name : names) {
        const size_t report = reports.find(name + ": joined ");
        EXPECT_NE(report, std::string::npos) << reports;
        EXPECT_EQ(report == std::string::npos ? report : reports.find(" failed 0\n", report),
                  reports.find('\n', report) - std::string(" failed 0").size())
            << name << "'s calls all succeed:\n" << reports;
    }
    EXPECT_EQ(0, aiming.failed());
    // Half a second (in the suite's time), or twice the gaps of this machine's game before.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    RecordProperty("chat_lines_arrived", linesArrived);
    RecordProperty("chat_lines_sent", static_cast<int>(honest.size()) * kLanRounds);
    RecordProperty("shots_after_release", shotsAfterRelease);
    RecordProperty("presses_lost", pressesLost);
    RecordProperty("weapon_keys_lost", weaponKeysLost);
    RecordProperty("drives_lost", drivesLost);
    RecordProperty("tanks_thrown", tanksThrown);
    RecordProperty("longest_gap_ms", longestGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    std::printf("%d of %d lines, %d tanks thrown, %d shots after release, %d presses, %d drives and %d weapon keys "
                "lost, gaps up to %d ms (%d before)\n%s",
                linesArrived, static_cast<int>(honest.size()) * kLanRounds, tanksThrown, shotsAfterRelease, pressesLost,
                drivesLost, weaponKeysLost, longestGapMs, quietGapMs, reports.c_str());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Addresses, LanParty,
                         ::testing::Values(LanCase{"SixAtAPersonsPace", false}, LanCase{"FiveBesideAFlooder", true}),
                         [](const ::testing::TestParamInfo<LanCase>& info) { return std::string(info.param.name); });

// A client that sends chat lines and leaves at once: the leave comes to the game in the same
// cycle as the lines. They reach the others under his name, in the order sent; nobody reads
// them as the operator's, nor as those of the next leaver in his slot.
TEST(PlayerRates, ChatLinesSentJustBeforeLeavingArriveUnderTheSendersName)
{
    // Room for every line: the leavers' host keeps one chat bucket between them.
    ServerProcess server(testsupport::freePortPair(), {"--network_player_chat_burst=20"});
    ASSERT_TRUE(server.waitUntilServing());
    TestClient listener;
    ASSERT_TRUE(joinAsPlayer(server, listener, "listener"));
    testsupport::StateGaps gaps(listener);
    const int quietGapMs = gaps.watchLongestGapMs(std::chrono::seconds(2));
    // Four leavers: with the listener, as many joins as one address may make at once.
    constexpr int kLeavers = 4;
    constexpr int kLinesEach = 3;
    std::vector<std::string> sent;
    for (int leave = 0; leave < kLeavers; ++leave) {
        const std::string name = "leaver" + std::to_string(leave);
        TestClient leaver;
        ASSERT_TRUE(joinAsPlayer(server, leaver, name));
        const int id = leaver.playerId();
        // Known to the listener, so that he is told when the leaver goes.
        ASSERT_TRUE(listener.waitUntil([id](const GameStateLog& log) { return log.presentPlayers.count(id) > 0; },
                                       10000));
        for (int line = 0; line < kLinesEach; ++line) {
            const std::string text = "bye " + std::to_string(leave) + "." + std::to_string(line);
            ASSERT_TRUE(leaver.sendCommand("/chat " + text)) << leaver.lastError();
            sent.push_back("chatmessage #" + name + ": " + text);
        }
        ASSERT_TRUE(leaver.disconnect()) << leaver.lastError();
        // His slot is free again once the others are told he has gone.
        ASSERT_TRUE(listener.waitUntil(
            [id](const GameStateLog& log) {
                return std::count(log.deletedPlayers.begin(), log.deletedPlayers.end(), id) > 0 &&
                       log.presentPlayers.count(id) == 0;
            },
            10000));
    }
    // The last lines run after the state that tells of their sender's leave.
    const auto linesArrived = [](const GameStateLog& log) {
        std::vector<std::string> lines;
        for (const std::string& command : log.commands) {
            if (command.find(": bye ") != std::string::npos)
                lines.push_back(command);
        }
        return lines;
    };
    const size_t expected = sent.size();
    listener.waitUntil([&](const GameStateLog& log) { return linesArrived(log).size() >= expected; }, 10000);
    const std::vector<std::string> arrived = linesArrived(listener.states());
    RecordProperty("lines_sent", static_cast<int>(sent.size()));
    RecordProperty("lines_arrived", static_cast<int>(arrived.size()));
    std::printf("%d of %d lines arrived under their senders' names\n",
                static_cast<int>(std::count_if(arrived.begin(), arrived.end(),
                                               [](const std::string& line) { return line.find("#leaver") != std::string::npos; })),
                static_cast<int>(sent.size()));
    EXPECT_EQ(sent, arrived);
    EXPECT_LT(gaps.takeLongestGapMs(), std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(listener.sendCommand("/ready")) << listener.lastError();
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
