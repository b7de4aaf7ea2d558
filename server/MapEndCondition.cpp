#include "server/MapEndCondition.h"

#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "model/Game.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Shorter limits are taken for no limit at all.
const int kShortestTimeLimit = 1000;

// The limit in milliseconds, kept in an int: a map or a command may ask for any number of
// minutes, NaN included.
int limitMs(double minutes)
{
    const double ms = minutes * 60.0 * 1000.0;
    if (!(ms > 0.0))
        return 0;
    return static_cast<int>(std::min(ms, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

MapEndCondition::MapEndCondition(const std::string& name, int limit) : mName(name), mLimit(limit)
{
}

MapEndCondition::~MapEndCondition() = default;

int MapEndCondition::getLimit()
{
    return mLimit;
}

int MapEndCondition::getCurrent()
{
    return mCurrent;
}

void MapEndCondition::shiftByPause(int32_t, int32_t)
{
}

FragLimit::FragLimit(const Game& game, int frags) : MapEndCondition("fraglimit", frags), mGame(game)
{
}

bool FragLimit::isMet()
{
    if (mLimit <= 0)
        return false;
    for (const Player* player : mGame.getPlayers()) {
        if (player->kills > mCurrent)
            mCurrent = player->kills;
        if (player->kills >= mLimit)
            return true;
    }
    return false;
}

void FragLimit::reset()
{
    mCurrent = 0;
}

TimeLimit::TimeLimit(double minutes) : TimeLimit(minutes, platform::ticks)
{
}

TimeLimit::TimeLimit(double minutes, TickSource ticks)
    : MapEndCondition("timelimit", limitMs(minutes)), mTicks(std::move(ticks))
{
}

void TimeLimit::catchUp()
{
    const int32_t now = mTicks();
    // The rules read the limit every tenth of a second, so no span comes near a whole wrap.
    mElapsed += tickSpan(mLastTick, now);
    mLastTick = now;
}

bool TimeLimit::isMet()
{
    if (mLimit < kShortestTimeLimit || !mStarted)
        return false;
    if (gGameClock.isPaused())
        return false;
    catchUp();
    return mElapsed >= mLimit;
}

int TimeLimit::getCurrent()
{
    // Before the match starts the limit has not begun to run.
    if (!mStarted)
        return 0;
    catchUp();
    mCurrent = static_cast<int>(std::clamp<int64_t>(mElapsed, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
    return mCurrent;
}

void TimeLimit::shiftByPause(int32_t pauseStart, int32_t pauseEnd)
{
    mElapsed -= tickSpan(pauseStart, pauseEnd);
}

void TimeLimit::reset()
{
    mStarted = true;
    mLastTick = mTicks();
    mElapsed = 0;
    mCurrent = 0;
}
