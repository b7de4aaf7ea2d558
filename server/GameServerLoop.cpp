// How the game server plays one map: preparing it, and the game loop that runs until the
// map ends.

#include "foundation/Application.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"
#include "model/Landscape.h"
#include "model/World.h"
#include "server/AIManager.h"
#include "server/GamePlaySettings.h"
#include "server/GameServer.h"
#include "server/LoopLog.h"
#include "server/LoopPacer.h"
#include "server/PhysicalTerrain.h"
#include "server/ServerServices.h"
#include "server/TaskApplyClientsInput.h"
#include "server/TaskSendChanges.h"
#include "server/TaskServerKiller.h"
#include "server/TaskSimulationServer.h"

void GameServer::prepareMap(const std::string& mapFile)
{
    gLog.info() << "Loading map: " << mapFile << std::endl;
    loadMap(mapFile);
    // Objects given without a height stand on the terrain, so it comes first.
    Landscape& landscape = *mWorld->getLandscape();
    preparePhysicalTerrain(landscape, mMapParams);
    landscape.loadStaticObjects(mMapPath);
    serverServices().publishServerInfo();
    clearPlayerFlags();
    setupMatchRules();
}

// The loop's own four tasks live for this one map; the application's command queue, the
// computer players and the match rules are lent to it. Events still queued when the map
// ends wait for the next one.
void GameServer::run()
{
    setMapEnded(false);

    TaskApplyClientsInput applyClientsInput(*this);
    TaskSimulationServer simulation(*this, getBonusOccurrences());
    TaskSendChanges sendChanges(*this);
    TaskServerKiller serverKiller(*this);
    mTaskManager.addTask(&applyClientsInput);
    mTaskManager.addTask(&simulation);
    mTaskManager.addTask(&sendChanges);
    mTaskManager.addTask(&serverKiller);
    mTaskManager.resetTasks();

    TaskManager* const applicationTasks = gApplication ? gApplication->getTaskManager() : nullptr;
    if (applicationTasks)
        mTaskManager.addTask(applicationTasks);
    mTaskManager.addTask(mAIManager.get());
    if (mGamePlaySettings)
        mTaskManager.addTask(mGamePlaySettings.get());

    {
        MutexLock lock(mMutex);
        mRunning = 1;
    }
    gGameClock.setInGame(true);

    LoopPacer pacer;
    LoopLog loopLog;
    pacer.start();
    while (!isMapEnded()) {
        // SIGTERM or SIGINT: the same orderly end as the operator's quit (settings saved,
        // log closed), asked for once.
        if (platform::quitSignalReceived() && !mQuitSignalHandled) {
            mQuitSignalHandled = true;
            gLog.info() << "Quit signal received" << std::endl;
            serverServices().enqueueCommand("/quit", -1);
        }
        loopLog.beginCycle();
        sendChanges.markCycle(pacer.cycleBeginning());
        const int sendsBefore = sendChanges.getSendCount();
        mTaskManager.runCycle(false);
        loopLog.endTasks();
        pacer.pace(gSettings.getInt("engine_mindelay"));
        loopLog.endCycle(sendChanges.getSendCount() != sendsBefore);
    }

    gGameClock.setInGame(false);
    unloadMap();
    mWorld->cleanUp();

    if (mGamePlaySettings)
        mTaskManager.removeTask(mGamePlaySettings.get());
    mTaskManager.removeTask(mAIManager.get());
    if (applicationTasks)
        mTaskManager.removeTask(applicationTasks);
    mTaskManager.clear();
}
