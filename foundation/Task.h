#pragma once

#include <cstdint>

class WorldEntity;

// Periodic work, updated with the current tick by a TaskManager.
// Override tick() for fixed-period work, advance() to see every elapsed span, or update()
// for work with its own timing.
class Task {
public:
    Task() = default;
    virtual ~Task() = 0;

    virtual void reset();
    virtual void cleanUp();
    virtual void update(int32_t now);
    virtual void advance(double elapsed, int32_t now);
    virtual void tick();
    virtual void onEntityAdded(WorldEntity* entity);
    virtual void onEntityRemoved(WorldEntity* entity);

    double period() const { return mPeriod; }
    // Milliseconds; a period below 1 is taken as 1, so a task can never tick without end.
    void setPeriod(double period);
    int32_t lastTick() const { return mLastTick; }
    double accumulator() const { return mAccumulator; }

protected:
    // The period advance() uses: mPeriod, but never below 1.
    double effectivePeriod() const;

    int32_t mLastTick = -1;
    double mAccumulator = 0.0;
    double mPeriod = 1000.0;
};

// Ticks wrap at this value; a task that sees the tick fall back corrects by it.
constexpr int32_t kTickWrap = 0x7fffffff;

// Milliseconds from one tick to a later one, across one wrap of the count.
inline int64_t tickSpan(int32_t from, int32_t to)
{
    const int64_t span = int64_t{to} - from;
    return span < 0 ? span + kTickWrap : span;
}
