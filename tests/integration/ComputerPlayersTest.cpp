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

// Where the living tanks are, from the states as they arrive, and where the human's own
// rounds came down: enough for the human to aim as a player does, correcting each shot by
// where the last ones fell. Aimed from the hull's centre, a round leaves the muzzle higher
// and flies over a tank, and a hull standing on a slope turns the aim; uncorrected, such a
// human hardly ever finishes a tank, and once the computer players have spent their rounds
// (they only get new ones with a new tank) he is the only one who still can.
class TankTracker {
public:
    // Before this, no round is the human's.
    void setHuman(int humanId)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mHumanId = humanId;
    }

    // Called in the order the states arrive, which under load is not always the order they
    // were sent: an older point never replaces a newer one, and a deleted tank stays deleted.
    void onState(const NETGameState& state)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        for (CORBA::ULong index = 0; index < state.newObjects.newTanks.length(); ++index)
            mOwners[state.newObjects.newTanks[index].entityId] = state.newObjects.newTanks[index].playerId;
        for (CORBA::ULong index = 0; index < state.newObjects.newProjectiles.length(); ++index) {
            if (state.newObjects.newProjectiles[index].playerId == mHumanId)
                mOwnRounds[state.newObjects.newProjectiles[index].entityId] = Shot{mTarget, mCorrection};
        }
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
        for (CORBA::ULong index = 0; index < state.collisions.length(); ++index) {
            const NETCollision& hit = state.collisions[index];
            const auto round = mOwnRounds.find(hit.projectileId);
            if (round == mOwnRounds.end())
                continue;
            const Shot shot = round->second;
            mOwnRounds.erase(round);
            if (shot.target == mTarget)
                onOwnRoundDown(hit, shot.correction);
        }
        // Rounds that left the world without meeting anything.
        for (CORBA::ULong index = 0; index < state.deletedObjects.length(); ++index)
            mOwnRounds.erase(state.deletedObjects[index]);
    }

    // The entity id of the human's living tank when it has shot its last round; -1 otherwise.
    int ownTankWithoutAmmo()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        const NETTankHistoryPoint* const own = ownTank();
        return own && own->currentAmmo <= 0 ? own->basePoint.entityId : -1;
    }

    // The entity id of the human's living tank when another weapon than this one is in hand;
    // -1 otherwise.
    int ownTankNotArmedWith(int weaponId)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        const NETTankHistoryPoint* const own = ownTank();
        return own && own->weaponId != weaponId ? own->basePoint.entityId : -1;
    }

    // The way from the human's tank to where he aims: the nearest living tank of another
    // player that he has not given up on, ahead of it by its motion during the flight, moved
    // against where his rounds came down beside it. False when there is none.
    bool wayToAim(float speed, float gravity, GLVector3<double>& way)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        const NETTankHistoryPoint* const own = ownTank();
        if (!own)
            return false;
        if (own->basePoint.entityId != mAimingTank) {
            // A new tank stands somewhere else: what was learnt from the old one is no use.
            mAimingTank = own->basePoint.entityId;
            mGivenUp.clear();
            retarget(-1);
        }
        const GLVector3<double> from = positionOf(*own);
        int nearest = -1;
        for (int pass = 0; pass < 2 && nearest < 0; ++pass) {
            double best = 1e18;
            for (const auto& tank : mLatest) {
                if (mOwners[tank.first] == mHumanId || tank.second.hitPoints <= 0 || mGivenUp.count(tank.first) > 0)
                    continue;
                const double distance = (positionOf(tank.second) - from).length();
                if (distance < best) {
                    best = distance;
                    nearest = tank.first;
                }
            }
            // Every enemy given up on: try them all again.
            if (nearest < 0)
                mGivenUp.clear();
        }
        if (nearest < 0)
            return false;
        if (nearest != mTarget)
            retarget(nearest);
        const NETTankHistoryPoint& target = mLatest[nearest];
        const GLVector3<double> velocity(target.basePoint.velX, target.basePoint.velY, target.basePoint.velZ);
        const GLVector3<double> aimPoint = positionOf(target) + mCorrection;
        way = aimPoint - from;
        double yaw = 0.0;
        double pitch = 0.0;
        const double flightTime = solveBallisticPitch(way, speed, gravity, 8.0f, yaw, pitch);
        if (flightTime > 0.0)
            way = aimPoint + velocity * flightTime - from;
        return true;
    }

private:
    // Rounds coming down this far short of the point aimed at were stopped on the way.
    static constexpr double kShortOfAim = 25.0;
    static constexpr int kBlockedRoundsToGiveUp = 10;
    // Each miss tells what the correction of its round should have been: the correction moves
    // half the way there, and never goes beyond this in any direction. Many rounds are in the
    // air at once, so a miss is weighed against the correction its round was fired with.
    static constexpr double kCorrectionGain = 0.5;
    static constexpr double kMostCorrection = 30.0;

    static GLVector3<double> positionOf(const NETTankHistoryPoint& point)
    {
        return GLVector3<double>(point.basePoint.posX, point.basePoint.posY, point.basePoint.posZ);
    }

    const NETTankHistoryPoint* ownTank() const
    {
        for (const auto& tank : mLatest) {
            const auto owner = mOwners.find(tank.first);
            if (owner != mOwners.end() && owner->second == mHumanId && tank.second.hitPoints > 0)
                return &tank.second;
        }
        return nullptr;
    }

    void retarget(int target)
    {
        mTarget = target;
        mCorrection = GLVector3<double>();
        mBlockedRounds = 0;
    }

    // A round that met a tank needs no correction. One that came down well short of the
    // point aimed at was stopped on the way (a hill in between): after a few of those in a
    // row the human tries another target. Any other moves the aim against the miss.
    void onOwnRoundDown(const NETCollision& hit, const GLVector3<double>& firedWith)
    {
        const NETTankHistoryPoint* const own = ownTank();
        const auto target = mLatest.find(mTarget);
        if (!own || target == mLatest.end() || mOwners.count(hit.hitEntityId) > 0)
            return;
        const GLVector3<double> from = positionOf(*own);
        const GLVector3<double> impact(hit.posX, hit.posY, hit.posZ);
        const GLVector3<double> aimed = positionOf(target->second) + mCorrection - from;
        const double range = std::hypot(aimed.x, aimed.y);
        const double reached = range > 0.0 ? ((impact.x - from.x) * aimed.x + (impact.y - from.y) * aimed.y) / range : 0.0;
        if (reached < range - kShortOfAim) {
            if (++mBlockedRounds >= kBlockedRoundsToGiveUp) {
                mGivenUp.insert(mTarget);
                retarget(-1);
            }
            return;
        }
        mBlockedRounds = 0;
        const GLVector3<double> wanted = firedWith - (impact - positionOf(target->second));
        mCorrection += (wanted - mCorrection) * kCorrectionGain;
        mCorrection.x = std::clamp(mCorrection.x, -kMostCorrection, kMostCorrection);
        mCorrection.y = std::clamp(mCorrection.y, -kMostCorrection, kMostCorrection);
        mCorrection.z = std::clamp(mCorrection.z, -kMostCorrection, kMostCorrection);
    }

    std::mutex mMutex;
    int mHumanId = -1;
    std::map<int, int> mOwners;
    std::map<int, NETTankHistoryPoint> mLatest;
    std::set<int> mDeleted;
    // The human's rounds in flight, with what they were fired at.
    struct Shot {
        int target;
        GLVector3<double> correction;
    };
    std::map<int, Shot> mOwnRounds;
    int mAimingTank = -1;
    int mTarget = -1;
    std::set<int> mGivenUp;
    GLVector3<double> mCorrection;
    int mBlockedRounds = 0;
};

// Puts the definitions a test loaded away however the test ends.
struct LoadedParameters {
    explicit LoadedParameters(const std::string& folder)
    {
        gGameParameters.clear();
        gGameParameters.loadProjectiles(folder + "/projectiles.xml");
        gGameParameters.loadWeapons(folder + "/weapons.xml");
    }
    ~LoadedParameters() { gGameParameters.clear(); }
};

// The game clock runs twice as fast as real time; the simulation steps in game time, so the
// world behaves the same, catching up as far as the machine lets it. The computer players
// think once a cycle of the game loop, so a server that falls behind (three times real time
// asked, 1.9 times kept on a busy machine) gives them fewer thoughts per game second, and a
// worse aim: the fight's budget is wall time, scaled like every deadline, not game time.
//
// The human fights back, as a player would: computer players that have shot all their rounds
// only get new ones with a new tank. A player whose own rounds are spent does what a player
// would do and takes a new tank: else, on a loaded machine (worse aim, fewer weapon changes
// of the computer players per game second), everybody could run dry and no frag would ever
// fall. Once the computer players are dry, the frag is the human's to score, so he fights as
// a player would: with the machine gun, whose rounds fly flat and fast and go through armour,
// aimed by where his last rounds fell (TankTracker).
TEST(ComputerPlayers, DriveFireAndScoreInAMatchWithAHuman)
{
    const int kGameSpeed = 2;
    ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/addai 5", "--game_speed_multiplicator=" + std::to_string(kGameSpeed)});
    ASSERT_TRUE(server.waitUntilServing());
    const LoadedParameters parameters(testsupport::sourceDir() + "/data/params");
    // Every map gives a tank the machine gun.
    const int kMachineGun = 3;
    const int bullet = gGameParameters.getWeaponParams(kMachineGun).projectile;
    const float bulletSpeed = static_cast<float>(gGameParameters.getProjectileParams(bullet).speed);
    const float gravity = 10.0f;

    // The tracker is fed from the client's receiving thread, so it must outlive the client,
    // on every way out of the test.
    TankTracker tanks;
    TestClient human;
    human.setStateObserver([&tanks](const NETGameState& state) { tanks.onState(state); });
    ASSERT_TRUE(joinServer(server, human, "human"));
    const int humanId = human.playerId();
    tanks.setHuman(humanId);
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
    int armedTank = -1;
    for (int turn = 0; !done && std::chrono::steady_clock::now() < wallEnd; ++turn) {
        if (turn % 20 == 0) {
            human.sendCommand("/newtank 0");
            done = human.waitUntil([&fought](const GameStateLog& log) { return fought(log); }, 0);
        }
        const int unarmed = tanks.ownTankNotArmedWith(kMachineGun);
        if (unarmed >= 0 && unarmed != armedTank) {
            armedTank = unarmed;
            human.sendCommand("/weapon " + std::to_string(kMachineGun));
        }
        const int spent = tanks.ownTankWithoutAmmo();
        if (spent >= 0 && spent != emptyTank) {
            emptyTank = spent;
            human.sendCommand("/suicide");
        }
        GLVector3<double> way;
        double yaw = 0.0;
        double pitch = 0.0;
        const bool aimed = tanks.wayToAim(bulletSpeed, gravity, way) && solveBallisticPitch(way, bulletSpeed, gravity, 8.0f, yaw, pitch) > 0.0;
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
