#include "foundation/TaskManager.h"

#include "foundation/Platform.h"
#include "foundation/Settings.h"

#include <algorithm>
#include <cstdint>

// Before the first reset, a throttled cycle is measured from the manager's construction.
TaskManager::TaskManager() : mLastCycleTick(platform::ticks())
{
}

TaskManager::~TaskManager() = default;

void TaskManager::addTask(Task* task)
{
    mTasks.push_back(task);
    ++mChangeCounter;
}

void TaskManager::removeTask(Task* task)
{
    const auto found = std::find(mTasks.begin(), mTasks.end(), task);
    if (found == mTasks.end())
        return;
    mTasks.erase(found);
    ++mChangeCounter;
}

void TaskManager::resetTasks()
{
    for (Task* task : mTasks)
        task->reset();
    mLastCycleTick = readTick();
}

void TaskManager::runCycle(bool throttle)
{
    if (!updateTasks())
        return;
    if (throttle) {
        const int minDelay = gSettings.getInt("engine_mindelay");
        if (minDelay <= 0)
            return;
        waitForRestOfCycle(minDelay);
    }
    mLastCycleTick = readTick();
}

bool TaskManager::updateTasks()
{
    const int32_t changesBefore = mChangeCounter;
    // By index: a task may clear the list during its update.
    for (size_t i = 0; i < mTasks.size(); ++i) {
        mTasks[i]->update(readTick());
        if (mChangeCounter != changesBefore)
            return false;
    }
    return true;
}

void TaskManager::waitForRestOfCycle(int minDelay)
{
    const int32_t now = readTick();
    int64_t elapsed = int64_t{now} - mLastCycleTick;
    // The tick wrapped since the last cycle: the same correction as a task's.
    if (elapsed < 0)
        elapsed += kTickWrap;
    if (elapsed >= minDelay)
        return;
    sleepMilliseconds(static_cast<int>(std::min<int64_t>(minDelay - elapsed, minDelay)));
}

void TaskManager::clear()
{
    // Detached first, so that a cleanUp which removes or adds tasks cannot upset the walk.
    std::vector<Task*> cleared;
    cleared.swap(mTasks);
    for (Task* task : cleared)
        task->cleanUp();
}

void TaskManager::update(int32_t now)
{
    runCycle(false);
}

void TaskManager::onEntityAdded(WorldEntity* entity)
{
    for (size_t i = 0; i < mTasks.size(); ++i)
        mTasks[i]->onEntityAdded(entity);
}

void TaskManager::onEntityRemoved(WorldEntity* entity)
{
    for (size_t i = 0; i < mTasks.size(); ++i)
        mTasks[i]->onEntityRemoved(entity);
}

int32_t TaskManager::readTick()
{
    return platform::ticks();
}

void TaskManager::sleepMilliseconds(int milliseconds)
{
    platform::sleepMilliseconds(milliseconds);
}
