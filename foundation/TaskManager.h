#pragma once

#include "foundation/Task.h"

#include <vector>

// An ordered list of tasks run one after another in each cycle. Tasks are not owned.
// Being a task itself, a manager nests inside another one's cycle.
class TaskManager : public Task {
public:
    TaskManager();
    ~TaskManager() override;

    void addTask(Task* task);
    void removeTask(Task* task);
    void resetTasks();
    // One cycle; with throttle the cycle is stretched to engine_mindelay milliseconds.
    void runCycle(bool throttle);
    void clear();

    void update(int32_t now) override;
    void onEntityAdded(WorldEntity* entity) override;
    void onEntityRemoved(WorldEntity* entity) override;

    const std::vector<Task*>& tasks() const { return mTasks; }
    int32_t lastCycleTick() const { return mLastCycleTick; }

protected:
    // The clock and the sleep of the cycle; tests replace them.
    virtual int32_t readTick();
    virtual void sleepMilliseconds(int milliseconds);

private:
    // False when a task changed the list, which ends the cycle at once.
    bool updateTasks();
    // Sleeps for what is missing of minDelay since the last cycle, never longer than minDelay.
    void waitForRestOfCycle(int minDelay);

    std::vector<Task*> mTasks;
    int32_t mLastCycleTick;
    int32_t mChangeCounter = 0;
};
