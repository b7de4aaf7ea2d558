// What happens before a map's first step (a tank made by a command queued across the map
// change, a map started paused) takes its "now" from the simulation's reset: the game time,
// whatever it is, also on a server that has run for weeks.

#include "SimulationFixture.h"

#include "foundation/GameClock.h"
#include "model/Tank.h"
#include "model/GameParameters.h"
#include "server/TaskSimulationServer.h"

#include <cstdint>

class SimulationResetTime : public SimulationFixture {};

TEST_F(SimulationResetTime, ATankMadeBeforeTheMapsFirstStepFiresWithinItsWeaponsTimes)
{
    const struct {
        const char* name;
        uint32_t gameTime;
    } cases[] = {
        // Stamps turned negative; one far from 0; the last seconds before they come back to 0.
        {"2^31 + 5 s", 2147483648u + 5000u},
        {"3.3e9 ms", 3300000000u},
        {"2^32 - 5 s", 4294967295u - 4999u},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        // The game clock stands there when the map starts.
        time = static_cast<int32_t>(sample.gameTime);
        loadMap(flatMap());
        // The clock may have moved on by a millisecond meanwhile.
        time = simulation().simulatedTime();
        EXPECT_LE(gameTimeSpan(static_cast<int32_t>(sample.gameTime), time), 100);
        EXPECT_EQ(time, gGameClock.simulationTime) << "now, before the first step";

        Tank& tank = addTank(addPlayer("early"), 60, 128, 0, 2.5);
        const WeaponParams& cannon = gGameParameters.getWeaponParams(tank.getCurrentWeapon());
        const size_t projectile = static_cast<size_t>(cannon.projectile);
        const int shells = tank.getAmmunition()[projectile];
        tank.setControl(kControlFire, true);
        // The weapon is brought in, then loaded: the first shot leaves one tick after both.
        const int due = cannon.change_in_time + static_cast<int>(cannon.reload_time) + 2 * simulation().currentTick();
        int waited = 0;
        while (waited <= due && tank.getAmmunition()[projectile] == shells) {
            run(simulation().currentTick());
            waited += simulation().currentTick();
        }
        EXPECT_EQ(shells - 1, tank.getAmmunition()[projectile]) << "no shot within " << due << " ms";
        tank.setControl(kControlFire, false);
    }
}
