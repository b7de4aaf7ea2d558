#include "foundation/Task.h"

#include "foundation/Log.h"

#include <cstdint>

Task::~Task() = default;

void Task::reset()
{
    mLastTick = -1;
}

void Task::cleanUp()
{
}

void Task::update(int32_t now)
{
    if (mLastTick < 0) {
        advance(0.0, now);
    } else if (now < mLastTick) {
        gLog.warning() << "Time wrapped around." << std::endl;
        advance(static_cast<double>(int64_t{now} - mLastTick + kTickWrap), now);
    } else {
        advance(static_cast<double>(now - mLastTick), now);
    }
    mLastTick = now;
}

void Task::advance(double elapsed, int32_t now)
{
    mAccumulator += elapsed;
    // The period is read again after every tick: tick() may change it.
    for (double period = effectivePeriod(); mAccumulator >= period; period = effectivePeriod()) {
        tick();
        mAccumulator -= period;
    }
}

void Task::tick()
{
}

void Task::onEntityAdded(WorldEntity* entity)
{
}

void Task::onEntityRemoved(WorldEntity* entity)
{
}

void Task::setPeriod(double period)
{
    mPeriod = period >= 1.0 ? period : 1.0;
}

double Task::effectivePeriod() const
{
    // Subclasses may write mPeriod directly; a period of zero or less would tick without end.
    return mPeriod >= 1.0 ? mPeriod : 1.0;
}
