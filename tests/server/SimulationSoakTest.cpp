// Two tanks fighting on the main map for several game minutes, the simulation stepped
// directly. Run in the sanitizer build too, where any memory fault ends the test.

#include "SimulationFixture.h"

#include "model/Player.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/GamePlaySettings.h"
#include "server/TaskSimulationServer.h"

class SimulationSoak : public SimulationFixture {
protected:
    // The player's tank, or a new one at the spot when the old one was removed.
    Tank& tankOf(int playerId, double x, double y, double heading)
    {
        Player* const player = game.getPlayer(playerId);
        if (player->tank)
            return *player->tank;
        return addTank(playerId, x, y, heading);
    }
};

TEST_F(SimulationSoak, TwoTanksFightForMinutesWithoutFault)
{
    loadDataMap("green_valley.xml");
    const int first = addPlayer("first");
    const int second = addPlayer("second");
    for (Player* player : game.getPlayers())
        player->ready = true;
    game.getGamePlaySettings()->tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, game.getGamePlaySettings()->getState());

    const int kGameMinutes = 4;
    size_t mostEntities = 0;
    for (int second_ = 0; second_ < kGameMinutes * 60; ++second_) {
        Tank& a = tankOf(first, 420, 512, 0);
        Tank& b = tankOf(second, 600, 512, 180);
        // Aim at each other every second and keep the triggers down; drive now and then so
        // the tanks climb, turn and slide over the terrain as well.
        if (a.getHitPoints() > 0 && b.getHitPoints() > 0) {
            a.aimAt(b.getPosition());
            b.aimAt(a.getPosition());
        }
        a.setControl(kControlFire, true);
        b.setControl(kControlFire, true);
        // Short of the other tank: driven into it, the two wedge together with their guns
        // past each other, and may stay so for minutes.
        a.setControl(kControlForward, second_ % 20 < 5 && (b.getPosition() - a.getPosition()).length() > 40.0);
        b.setControl(kControlLeft, second_ % 30 < 3);
        run(1000);
        mostEntities = std::max(mostEntities, game.getWorld()->getEntities().size());
    }

    const Player& one = *game.getPlayer(first);
    const Player& two = *game.getPlayer(second);
    // A tank may also die of its own shell's blast, which scores no kill: a death shows the
    // shots land either way.
    EXPECT_GT(one.deaths + two.deaths, 0) << "minutes of fire at close range should kill someone";
    EXPECT_LT(mostEntities, 200u) << "finished projectiles and wrecks must leave the world";
}
