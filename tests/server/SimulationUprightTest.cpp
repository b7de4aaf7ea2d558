// Tanks driven over the main map for minutes of game time, the way players and computer
// players drive them: they must stay on their tracks. The simulation is stepped directly,
// many times faster than the game clock would.

#include "SimulationFixture.h"

#include "foundation/Platform.h"
#include "model/Landscape.h"
#include "model/LandscapeEntity.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"
#include "server/AI.h"
#include "server/EntitiesServer.h"
#include "server/GameServer.h"
#include "server/TaskSimulationServer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Up axis this low (tilted by more than about 75 degrees): the tank lies on its side or roof.
const double kOverturnedUpZ = 0.25;
// Game milliseconds a tank may lie so before it counts: a tank that rolls back is no loss.
const int kOverturnedFor = 2000;
// Within this many units of a landscape object or of another tank in the seconds before, an
// overturn counts as against an obstacle or as a collision of tanks.
const double kNearObstacle = 17.0;
const double kNearTank = 12.0;
// Game milliseconds of the tank's recent past that are looked at, sampled every 100.
const int kRecentPast = 5000;

double uprightness(const WorldEntity& entity)
{
    return entity.getOrientation().rotate(GLVector3<double>(0, 0, 1)).z;
}

// How a tank is driven between steps.
enum class Driver {
    // The computer player's own driving (its shots fall on empty guns).
    Computer,
    // A player: full throttle, with hard turns of a second or two at speed, away from edges.
    Player,
};

struct DrivenTank {
    int playerId;
    Driver driver;
    std::unique_ptr<AI> ai;
    // Game time since which the tank has lain over; -1 while it stands.
    int overturnedSince = -1;
    // Its distances to the nearest landscape object and to the nearest tank, recently.
    std::deque<std::pair<double, double>> recentDistances;
};

} // namespace

struct Overturns;

class SimulationUpright : public SimulationFixture {
protected:
    Overturns driveOverMainMap(int seed);

    double distanceToNearestObstacle(const GLVector3<double>& position) const
    {
        double nearest = 1e9;
        for (const LandscapeEntity* object : game.getWorld()->getLandscape()->getEntities()) {
            GLVector3<double> offset = object->getPosition() - position;
            offset.z = 0.0;
            nearest = std::min(nearest, offset.length());
        }
        return nearest;
    }

    double distanceToNearestTank(const Tank& tank) const
    {
        double nearest = 1e9;
        for (const WorldEntity* entity : game.getWorld()->getEntities()) {
            if (entity != &tank && entity->getTypeCode() == kEntityTank)
                nearest = std::min(nearest, (entity->getPosition() - tank.getPosition()).length());
        }
        return nearest;
    }

    // A new tank for the player somewhere inside the map, away from its edges.
    void placeTank(const DrivenTank& driven)
    {
        const GLVector3<double> extents = getTerrainExtents(game.getWorld()->getLandscape()->getTerrain());
        const double x = (0.15 + 0.7 * platform::randomUnit()) * extents.x;
        const double y = (0.15 + 0.7 * platform::randomUnit()) * extents.y;
        Tank& tank = addTank(driven.playerId, x, y, 360.0 * platform::randomUnit(), 2.5, driven.playerId % 2);
        // Empty guns: these tanks only drive.
        for (size_t projectile = 0; projectile < tank.getAmmunition().size(); ++projectile)
            tank.addAmmo(static_cast<int>(projectile), -100000);
    }

    void drivePlayer(Tank& tank, int second)
    {
        const GLVector3<double> extents = getTerrainExtents(game.getWorld()->getLandscape()->getTerrain());
        const GLVector3<double>& at = tank.getPosition();
        const EdgeState edge = edgeStateAt(at.x, at.y, headingDegrees(tank), extents.x, extents.y);
        tank.setControl(kControlForward, true);
        if (edge == kEdgeTurnAway) {
            tank.setControl(kControlLeft, true);
            tank.setControl(kControlRight, false);
            return;
        }
        // Turns of two seconds at full speed, now left, now right.
        const int phase = (second + tank.getId()) % 8;
        tank.setControl(kControlLeft, phase < 2);
        tank.setControl(kControlRight, phase >= 4 && phase < 6);
    }
};

// What one drive of twelve tanks over the main map came to.
struct Overturns {
    int onOpenGround = 0;
    int againstObstacles = 0;
    int inCollisions = 0;
    std::string where;
};

Overturns SimulationUpright::driveOverMainMap(int seed)
{
    game.removeAllPlayers();
    loadDataMap("green_valley.xml");
    // The game's and the physics' own random numbers, so that each drive is the same whatever
    // ran before it in this program.
    platform::seedRandom(seed);
    dRandSetSeed(static_cast<unsigned long>(seed));
    std::vector<DrivenTank> tanks;
    for (int i = 0; i < 12; ++i) {
        DrivenTank driven{addPlayer(), i % 2 == 0 ? Driver::Computer : Driver::Player, nullptr, -1, {}};
        if (driven.driver == Driver::Computer)
            driven.ai.reset(new AI(driven.playerId, game.getAIManager()));
        placeTank(driven);
        tanks.push_back(std::move(driven));
    }

    const int kGameSeconds = 240;
    const int tick = simulation().currentTick();
    int onOpenGround = 0;
    int againstObstacles = 0;
    int inCollisions = 0;
    std::ostringstream where;
    for (int elapsed = 0; elapsed < kGameSeconds * 1000; elapsed += tick) {
        for (DrivenTank& driven : tanks) {
            Player* const player = game.getPlayer(driven.playerId);
            if (!player->tank) {
                // Driven off the map: it starts again elsewhere.
                driven.recentDistances.clear();
                placeTank(driven);
                continue;
            }
            Tank& tank = *player->tank;
            // The game loop runs several cycles for every step.
            if (driven.driver == Driver::Computer) {
                for (int cycle = 0; cycle < 4; ++cycle)
                    driven.ai->drive(tank);
            } else if (elapsed % 1000 == 0) {
                drivePlayer(tank, elapsed / 1000);
            }

            if (elapsed % 100 == 0) {
                driven.recentDistances.emplace_back(distanceToNearestObstacle(tank.getPosition()),
                                                    distanceToNearestTank(tank));
                if (driven.recentDistances.size() > kRecentPast / 100)
                    driven.recentDistances.pop_front();
            }
            if (uprightness(tank) >= kOverturnedUpZ) {
                driven.overturnedSince = -1;
            } else if (driven.overturnedSince < 0) {
                driven.overturnedSince = time;
            } else if (time - driven.overturnedSince >= kOverturnedFor) {
                double obstacle = 1e9;
                double otherTank = 1e9;
                for (const std::pair<double, double>& distances : driven.recentDistances) {
                    obstacle = std::min(obstacle, distances.first);
                    otherTank = std::min(otherTank, distances.second);
                }
                if (otherTank < kNearTank)
                    ++inCollisions;
                else if (obstacle < kNearObstacle)
                    ++againstObstacles;
                else
                    ++onOpenGround;
                where << " (" << tank.getPosition().x << ", " << tank.getPosition().y << ": object " << obstacle
                      << " and tank " << otherTank << " away, "
                      << (driven.driver == Driver::Computer ? "computer" : "player") << ")";
                driven.overturnedSince = -1;
                driven.recentDistances.clear();
                game.getWorld()->deleteObject(tank.getId());
                placeTank(driven);
            }
        }
        run(tick);
    }

    tanks.clear();
    return Overturns{onOpenGround, againstObstacles, inCollisions, where.str()};
}

class SimulationUprightDrive : public SimulationUpright, public ::testing::WithParamInterface<int> {};

// Overturns are rare events of chaotic drives: one drive more or less is chance. Twelve tanks
// drive for four minutes (some 48 minutes of driving); on open ground a tank overturns about
// once in ten such drives, by obstacles and in collisions of tanks about twice a drive each.
// Each seed is a case of its own, so that ctest runs the drives side by side; the limits are a
// third of those the three drives once shared (1 on open ground, 12 against obstacles, 15 in
// collisions), the one on open ground rounded up: a second overturn there in one drive fails.
TEST_P(SimulationUprightDrive, DrivenTanksStayOnTheirTracksOverTheMainMap)
{
    const int seed = GetParam();
    const Overturns drive = driveOverMainMap(seed);
    std::cout << "drive " << seed << ": overturned " << drive.onOpenGround << " on open ground, "
              << drive.againstObstacles << " against obstacles, " << drive.inCollisions
              << " in collisions of tanks;" << drive.where << std::endl;
    EXPECT_LE(drive.onOpenGround, 1) << drive.where;
    EXPECT_LE(drive.againstObstacles, 4) << drive.where;
    EXPECT_LE(drive.inCollisions, 5) << drive.where;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimulationUprightDrive, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "seed" + std::to_string(info.param); });
