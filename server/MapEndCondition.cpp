#include "server/MapEndCondition.h"

#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "model/Game.h"

#include <algorithm>
#include <limits>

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

TimeLimit::TimeLimit(double minutes) : MapEndCondition("timelimit", limitMs(minutes))
{
    mCurrent = -1;
}

bool TimeLimit::isMet()
{
    if (mLimit < kShortestTimeLimit)
        return false;
    if (gGameClock.isPaused())
        return false;
    mCurrent = platform::ticks();
    return int64_t{mCurrent} >= int64_t{mStart} + mLimit;
}

int TimeLimit::getCurrent()
{
    // Before the match starts the limit has not begun to run; the elapsed time is 0, not
    // the tick count itself.
    if (mStart < 0)
        return 0;
    mCurrent = platform::ticks();
    return mCurrent - mStart;
}

void TimeLimit::shiftByPause(int32_t pauseStart, int32_t pauseEnd)
{
    mStart += pauseEnd - pauseStart;
}

void TimeLimit::reset()
{
    mStart = platform::ticks();
    mCurrent = mStart;
}
