/*
 * Adds up the time the loop passes in while no human plays and queues a quit command once it
 * exceeds the limit; a human's presence restarts the count.
 */
#include "server/TaskServerKiller.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "server/GameServer.h"
#include "server/ServerServices.h"

TaskServerKiller::TaskServerKiller(GameServer& game) : mGame(game)
{
}

void TaskServerKiller::reset()
{
    Task::reset();
    mTimeWithoutHuman = 0;
}

void TaskServerKiller::advance(double elapsed, int32_t)
{
    if (mGame.countHumanPlayers() > 0) {
        mTimeWithoutHuman = 0;
        return;
    }
    mTimeWithoutHuman += static_cast<int64_t>(elapsed);
    // Read every turn without humans, so a changed limit also judges time already counted.
    const int limit = gSettings.getInt("max_time_without_human");
    if (limit == 0)
        return;
    // Widened first, as limits above 2147483 seconds would overflow 32 bits; 60 triggers from
    // 60001 ms.
    if (mTimeWithoutHuman > int64_t{limit} * 1000) {
        gLog.warning() << "The server was running without players for too long. Automatic shuitdown." << std::endl;
        // Runs later in this same cycle, with the application's command queue.
        serverServices().enqueueCommand("/quit", -1);
    }
}
