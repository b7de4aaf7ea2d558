#include "server/TaskSendChanges.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "model/Game.h"
#include "server/ServerServices.h"

TaskSendChanges::TaskSendChanges(Game& game) : mGame(game)
{
}

void TaskSendChanges::reset()
{
    Task::reset();
    mElapsed = 0;
    mTransmissionsPerSecond = gSettings.getInt("network_data_transmissions");
    // A rate of none would leave no interval to wait; one send a second keeps players informed.
    if (mTransmissionsPerSecond < 1) {
        gLog.warning() << "network_data_transmissions must be at least 1; sending once a second." << std::endl;
        mTransmissionsPerSecond = 1;
    }
    mInterval = 1000 / mTransmissionsPerSecond;
    mLastMark = -1.0;
}

void TaskSendChanges::update(int32_t now)
{
    if (mCycleMark < 0.0) {
        Task::update(now);
        return;
    }
    const double elapsed = mLastMark < 0.0 ? 0.0 : mCycleMark - mLastMark;
    mLastMark = mCycleMark;
    advance(elapsed, now);
}

void TaskSendChanges::advance(double elapsed, int32_t)
{
    mElapsed += static_cast<int>(elapsed);
    if (mElapsed < mInterval)
        return;
    if (!mGame.getPlayerIds().empty()) {
        serverServices().sendData();
        ++mSendCount;
    }
    // What is left over is dropped: two sends are never closer than one interval.
    mElapsed = 0;
}
