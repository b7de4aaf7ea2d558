// Computer players in the real QTV_server: added by the operator's start commands, counted
// by the address service, named from the names file, ignored by the idle-server check, and
// fighting a match against a human test client.

#include "foundation/GLVector3.h"
#include "model/GameParameters.h"
#include "model/Tank.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

// The address service's player count once it reaches the wanted one, else the last seen.
int waitForPlayerCount(const ServerProcess& server, int wanted, int timeoutMilliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaledMilliseconds(timeoutMilliseconds));
    int count = -1;
    while (std::chrono::steady_clock::now() < end) {
        count = testsupport::requestIor("127.0.0.1", server.addressPort(), 500).playerCount;
        if (count == wanted)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return count;
}

bool joinServer(const ServerProcess& server, TestClient& client, const std::string& name)
{
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    return answer.ok && client.connect(answer.ior, name);
}

bool loggedAsError(const ServerProcess& server, const std::string& text)
{
    for (const std::string& line : testsupport::readLines(server.logPath())) {
        if (line.rfind("E ", 0) == 0 && line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool isHuman(const NETNewObject& object, int humanId)
{
    return object.playerId == humanId;
}

// The longest way between two history points of one of the players' tanks.
double longestDrive(const GameStateLog& log, int humanId)
{
    double longest = 0.0;
    for (const NETNewObject& tank : log.newTanks) {
        if (isHuman(tank, humanId))
            continue;
        const auto history = log.tankHistory.find(tank.entityId);
        if (history == log.tankHistory.end())
            continue;
        const NETHistoryPoint& first = history->second.front().basePoint;
        for (const NETTankHistoryPoint& point : history->second) {
            const double way = std::hypot(point.basePoint.posX - first.posX, point.basePoint.posY - first.posY);
            longest = std::max(longest, way);
        }
    }
    return longest;
}

bool computerFired(const GameStateLog& log, int humanId)
{
    return std::any_of(log.newProjectiles.begin(), log.newProjectiles.end(),
                       [humanId](const NETNewObject& shot) { return !isHuman(shot, humanId); });
}

// Whether a projectile of a computer player met a tank.
bool computerHitATank(const GameStateLog& log, int humanId)
{
    std::set<int> tanks;
    for (const NETNewObject& tank : log.newTanks)
        tanks.insert(tank.entityId);
    std::set<int> computerShots;
    for (const NETNewObject& shot : log.newProjectiles) {
        if (!isHuman(shot, humanId))
            computerShots.insert(shot.entityId);
    }
    return std::any_of(log.collisions.begin(), log.collisions.end(), [&](const NETCollision& hit) {
        return computerShots.count(hit.projectileId) > 0 && tanks.count(hit.hitEntityId) > 0;
    });
}

bool fragScored(const GameStateLog& log)
{
    return std::any_of(log.changedPlayers.begin(), log.changedPlayers.end(),
                       [](const NETPlayer& player) { return player.kills > 0; });
}


} // namespace

TEST(ComputerPlayers, AddedByStartCommandsCountInTheAddressService)
{
    ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/addai 2"});
    ASSERT_TRUE(server.waitUntilServing());
    EXPECT_EQ(waitForPlayerCount(server, 2, 10000), 2);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
    EXPECT_EQ(server.logText().find("File with names for AI players"), std::string::npos);
}

TEST(ComputerPlayers, ServerWithOnlyComputerPlayersEndsByItself)
{
    ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/addai 2", "--max_time_without_human=2"});
    ASSERT_TRUE(server.waitUntilServing());
    EXPECT_EQ(waitForPlayerCount(server, 2, 10000), 2);
    EXPECT_EQ(server.waitForExit(30000), 0);
    EXPECT_NE(server.logText().find("The server was running without players for too long. Automatic shuitdown."),
              std::string::npos);
    const auto lines = testsupport::readLines(server.logPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("SDL exited."), std::string::npos) << lines.back();
}

TEST(ComputerPlayers, TakeTheirNamesFromTheNamesFile)
{
    const std::vector<std::string> ourNames = testsupport::readLines(testsupport::sourceDir() + "/data/names.txt");
    struct Case {
        std::string namesFile;
        std::set<std::string> allowed;
        bool reported;
    };
    const Case cases[] = {
        {"names.txt", std::set<std::string>(ourNames.begin(), ourNames.end()), false},
        // The log is open by the time the names are read, so the operator learns of it.
        {"no_such_names.txt", {"AI player"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.namesFile);
        ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/addai 3", "--names_file=" + c.namesFile});
        ASSERT_TRUE(server.waitUntilServing());
        TestClient client;
        ASSERT_TRUE(joinServer(server, client, "watcher"));
        ASSERT_TRUE(client.waitUntil([](const GameStateLog& log) { return log.newPlayers.size() >= 4; }, 10000));
        for (const auto& player : client.states().newPlayers) {
            if (player.first != client.playerId()) {
                EXPECT_EQ(c.allowed.count(player.second), 1u) << player.second;
            }
        }
        EXPECT_EQ(loggedAsError(server, "File with names for AI players not found!"), c.reported);
        server.typeLine("/quit");
        EXPECT_EQ(server.waitForExit(), 0);
    }
}

// Where the living tanks are, from the states as they arrive: enough for the human to aim.
class TankTracker {
public:
    // Called in the order the states arrive, which under load is not always the order they
    // were sent: an older point never replaces a newer one, and a deleted tank stays deleted.
    void onState(const NETGameState& state)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        for (CORBA::ULong index = 0; index < state.newObjects.newTanks.length(); ++index)
            mOwners[state.newObjects.newTanks[index].entityId] = state.newObjects.newTanks[index].playerId;
        for (CORBA::ULong index = 0; index < state.deletedObjects.length(); ++index) {
            mDeleted.insert(state.deletedObjects[index]);
            mLatest.erase(state.deletedObjects[index]);
        }
        for (CORBA::ULong index = 0; index < state.history.tankPoints.length(); ++index) {
            const NETTankHistoryPoint& point = state.history.tankPoints[index];
            const int entityId = point.basePoint.entityId;
            if (mDeleted.count(entityId) > 0)
                continue;
            const auto known = mLatest.find(entityId);
            if (known == mLatest.end() || known->second.basePoint.timeStamp <= point.basePoint.timeStamp)
                mLatest[entityId] = point;
        }
    }

    // The entity id of the human's living tank when it has shot its last round; -1 otherwise.
    int ownTankWithoutAmmo(int humanId)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        for (const auto& tank : mLatest) {
            if (mOwners[tank.first] == humanId && tank.second.hitPoints > 0 && tank.second.currentAmmo <= 0)
                return tank.first;
        }
        return -1;
    }

    // The way from the human's tank to the nearest living tank of another player; false when
    // either is missing.
    bool wayToNearestEnemy(int humanId, GLVector3<double>& way)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        const NETTankHistoryPoint* own = nullptr;
        for (const auto& tank : mLatest) {
            if (mOwners[tank.first] == humanId && tank.second.hitPoints > 0)
                own = &tank.second;
        }
        if (!own)
            return false;
        double nearest = 1e18;
        for (const auto& tank : mLatest) {
            if (mOwners[tank.first] == humanId || tank.second.hitPoints <= 0)
                continue;
            const GLVector3<double> candidate(tank.second.basePoint.posX - own->basePoint.posX,
                                              tank.second.basePoint.posY - own->basePoint.posY,
                                              tank.second.basePoint.posZ - own->basePoint.posZ);
            if (candidate.length() < nearest) {
                nearest = candidate.length();
                way = candidate;
            }
        }
        return nearest < 1e18;
    }

private:
    std::mutex mMutex;
    std::map<int, int> mOwners;
    std::map<int, NETTankHistoryPoint> mLatest;
    std::set<int> mDeleted;
};

// Puts the definitions a test loaded away however the test ends.
struct LoadedParameters {
    explicit LoadedParameters(const std::string& projectilesFile)
    {
        gGameParameters.clear();
        gGameParameters.loadProjectiles(projectilesFile);
    }
    ~LoadedParameters() { gGameParameters.clear(); }
};

// The game clock runs twice as fast as real time; the simulation steps in game time, so the
// world behaves the same, catching up as far as the machine lets it. The computer players
// think once a cycle of the game loop, so a server that falls behind (three times real time
// asked, 1.9 times kept on a busy machine) gives them fewer thoughts per game second, and a
// worse aim: the fight's budget is wall time, scaled like every deadline, not game time.
//
// The human fights back with the cannon, as a player would: computer players that have shot
// all their rounds only get new ones with a new tank. A player whose own rounds are spent
// does what a player would do and takes a new tank: else, on a loaded machine (worse aim,
// fewer weapon changes of the computer players per game second), everybody could run dry and
// no frag would ever fall.
TEST(ComputerPlayers, DriveFireAndScoreInAMatchWithAHuman)
{
    const int kGameSpeed = 2;
    ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/addai 5", "--game_speed_multiplicator=" + std::to_string(kGameSpeed)});
    ASSERT_TRUE(server.waitUntilServing());
    const LoadedParameters parameters(testsupport::sourceDir() + "/data/params/projectiles.xml");
    const float shellSpeed = static_cast<float>(gGameParameters.getProjectileParams(0).speed);
    const float gravity = 10.0f;

    // The tracker is fed from the client's receiving thread, so it must outlive the client,
    // on every way out of the test.
    TankTracker tanks;
    TestClient human;
    human.setStateObserver([&tanks](const NETGameState& state) { tanks.onState(state); });
    ASSERT_TRUE(joinServer(server, human, "human"));
    const int humanId = human.playerId();
    ASSERT_TRUE(human.sendCommand("/ready"));
    ASSERT_TRUE(human.waitUntil(
        [](const GameStateLog& log) { return log.matchStarted(); },
        10000));

    // Generous: a frag usually falls within two minutes of game time, one of real time here.
    const int kWallBudget = 240 * 1000;
    const auto fought = [humanId](const GameStateLog& log) {
        return computerFired(log, humanId) && fragScored(log) && longestDrive(log, humanId) > 30.0
            && computerHitATank(log, humanId);
    };
    const auto wallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaledMilliseconds(kWallBudget));
    bool done = false;
    int emptyTank = -1;
    for (int turn = 0; !done && std::chrono::steady_clock::now() < wallEnd; ++turn) {
        if (turn % 20 == 0) {
            human.sendCommand("/newtank 0");
            done = human.waitUntil([&fought](const GameStateLog& log) { return fought(log); }, 0);
        }
        const int spent = tanks.ownTankWithoutAmmo(humanId);
        if (spent >= 0 && spent != emptyTank) {
            emptyTank = spent;
            human.sendCommand("/suicide");
        }
        GLVector3<double> way;
        double yaw = 0.0;
        double pitch = 0.0;
        const bool aimed = tanks.wayToNearestEnemy(humanId, way) && solveBallisticPitch(way, shellSpeed, gravity, 8.0f, yaw, pitch) > 0.0;
        human.sendInputButton(kControlFire, aimed, yaw, pitch);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    const GameStateLog log = human.states();
    EXPECT_TRUE(fought(log)) << "game time seen: " << log.gameTimeSpan() << " ms";
    EXPECT_TRUE(computerFired(log, humanId));
    EXPECT_TRUE(fragScored(log));
    EXPECT_GT(longestDrive(log, humanId), 30.0) << "the computer players should drive about";
    EXPECT_TRUE(computerHitATank(log, humanId)) << "some of their shots should meet a tank";
    std::cout << "fight took " << log.gameTimeSpan() << " ms of game time" << std::endl;
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
