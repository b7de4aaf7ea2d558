#include "server/AI.h"

#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "model/GameParameters.h"
#include "model/Landscape.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"
#include "server/AIManager.h"
#include "server/EntitiesServer.h"
#include "server/GamePlaySettings.h"
#include "server/GameServer.h"
#include "server/ServerServices.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// World units from an edge within which a tank looks where it is going.
const double kEdgeMargin = 100.0;
// Squared distance: enemies farther than its root are not seen.
const double kSightLimit = 1e9;
// One chance in the given number.
bool chance(int oneIn)
{
    return platform::random15() % oneIn == 0;
}

} // namespace

// Low edges: a tank facing the edge turns, one facing away goes straight on, and the later
// checks may still overrule that. High edges are read the same way, so that a tank in a
// corner drives on only when it faces away from both edges; taking "away from one" for
// enough would drive it straight over the other.
EdgeState edgeStateAt(double x, double y, double heading, double extentX, double extentY)
{
    EdgeState state = kEdgeRoam;
    if (y < kEdgeMargin) {
        if (!(20.0 < heading && heading < 160.0))
            return kEdgeTurnAway;
        state = kEdgeStraightOn;
    }
    if (x < kEdgeMargin) {
        if (70.0 <= heading && heading <= 290.0)
            return kEdgeTurnAway;
        state = kEdgeStraightOn;
    }
    if (extentY - y < kEdgeMargin) {
        if (!(200.0 < heading && heading < 340.0))
            return kEdgeTurnAway;
        state = kEdgeStraightOn;
    }
    if (extentX - x < kEdgeMargin) {
        if (!(110.0 <= heading && heading <= 250.0))
            return kEdgeTurnAway;
        state = kEdgeStraightOn;
    }
    return state;
}

AI::AI(int playerId, AIManager& manager) : mPlayerId(playerId), mManager(manager)
{
}

AI::~AI() = default;

void AI::think()
{
    GameServer& game = mManager.getGame();
    Player* const player = game.getPlayer(mPlayerId);
    const GamePlaySettings* const rules = game.getGamePlaySettings();
    if (rules && rules->getState() == GamePlaySettings::kWaitingForPlayers)
        player->ready = true;

    if (player->tank) {
        drive(*player->tank);
        return;
    }
    // The tank comes as a human's does, through the command, so it gets the same rules.
    // Only ids the table really defines: it may have gaps, or no tank at all.
    std::vector<int> tankIds;
    const std::vector<TankParams>& tanks = gGameParameters.tanks();
    for (size_t id = 0; id < tanks.size(); ++id) {
        if (tanks[id].valid)
            tankIds.push_back(static_cast<int>(id));
    }
    if (tankIds.empty())
        return;
    const std::string command = "/newtank " + std::to_string(tankIds[platform::random15() % tankIds.size()]);
    queueCommand(command.c_str());
}

void AI::drive(Tank& tank)
{
    steer(tank, edgeState(tank));
    if (chance(3000))
        queueCommand("/nextweapon");
    engageNearestEnemy(tank);
    wanderAimError();
}

EdgeState AI::edgeState(const Tank& tank) const
{
    const World* const world = mManager.getGame().getWorld();
    const TerrainBase* const terrain = world && world->getLandscape() ? world->getLandscape()->getTerrain() : nullptr;
    const GLVector3<double>& position = tank.getPosition();
    // Without a terrain there are only the low edges.
    const GLVector3<double> extents = terrain ? getTerrainExtents(terrain) : position;
    return edgeStateAt(position.x, position.y, headingDegrees(tank), extents.x, extents.y);
}

void AI::steer(Tank& tank, EdgeState state) const
{
    switch (state) {
    case kEdgeTurnAway: {
        tank.setControl(kControlForward, false);
        tank.setControl(kControlBack, false);
        // A turn in progress keeps its direction.
        if (!tank.isControlActive(kControlLeft) && !tank.isControlActive(kControlRight)) {
            if (platform::random15() % 2 == 1)
                tank.setControl(kControlLeft, true);
            else
                tank.setControl(kControlRight, true);
        }
        tank.setControl(kControlLeft, !tank.isControlActive(kControlRight));
        break;
    }
    case kEdgeStraightOn:
        tank.setControl(kControlForward, true);
        tank.setControl(kControlBack, false);
        tank.setControl(kControlLeft, false);
        tank.setControl(kControlRight, false);
        break;
    case kEdgeRoam:
        if (chance(100))
            tank.setControl(kControlForward, true);
        if (chance(500))
            tank.setControl(kControlForward, false);
        if (chance(500))
            tank.setControl(kControlLeft, true);
        if (chance(500))
            tank.setControl(kControlLeft, false);
        if (chance(500))
            tank.setControl(kControlRight, true);
        if (chance(500))
            tank.setControl(kControlRight, false);
        break;
    }
}

// Fire goes off and on at random while a target is seen: bursts, not a stream.
void AI::engageNearestEnemy(Tank& tank)
{
    const Tank* const target = mManager.nearestEnemyOf(mPlayerId, tank.getPosition(), kSightLimit);
    if (!target) {
        tank.setControl(kControlFire, false);
        return;
    }
    // The tanks move only in the simulation's steps, and the game loop turns several times a
    // step: the aim (a ballistic solution) is worked out once per step and per target.
    const int32_t now = gGameClock.simulationTime;
    if (now != mAimedAt || tank.getId() != mAimingTank || target->getId() != mAimedTarget) {
        tank.aimAt(target->getPosition() + mAimError);
        mAimedAt = now;
        mAimingTank = tank.getId();
        mAimedTarget = target->getId();
    }
    if (chance(10))
        tank.setControl(kControlFire, false);
    if (chance(10))
        tank.setControl(kControlFire, true);
}

// Each step moves by at most 2 units across and 1 unit up or down.
void AI::wanderAimError()
{
    mAimError.x = std::clamp(mAimError.x + 2.0 - (platform::random15() % 1000) / 250.0, -kMaxAimErrorXY, kMaxAimErrorXY);
    mAimError.y = std::clamp(mAimError.y + 2.0 - (platform::random15() % 1000) / 250.0, -kMaxAimErrorXY, kMaxAimErrorXY);
    mAimError.z = std::clamp(mAimError.z + 1.0 - (platform::random15() % 1000) / 500.0, -kMaxAimErrorZ, kMaxAimErrorZ);
}

void AI::queueCommand(const char* command) const
{
    serverServices().enqueueCommand(command, mPlayerId);
}
