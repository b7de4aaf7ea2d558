#include "foundation/GameClock.h"

#include "foundation/Platform.h"
#include "foundation/Task.h"

#include <cmath>
#include <utility>

namespace {

const double kStampRange = 4294967296.0;

// The time modulo 2^32, in [0, 2^32); a value that is no number leaves the time as it was.
double wrapped(double milliseconds, double previous)
{
    if (!std::isfinite(milliseconds))
        return previous;
    double time = std::fmod(milliseconds, kStampRange);
    if (time < 0.0)
        time += kStampRange;
    // fmod of a tiny negative value plus the range may round up to the range itself.
    return time < kStampRange ? time : 0.0;
}

} // namespace

GameClock::GameClock() : GameClock(platform::ticks)
{
}

GameClock::GameClock(TickSource tickSource) : mTickSource(std::move(tickSource))
{
}

int32_t GameClock::getTime()
{
    MutexLock lock(mMutex);
    catchUp();
    // Truncated towards zero; the two's complement bits of the time modulo 2^32.
    return static_cast<int32_t>(static_cast<uint32_t>(mGameTime));
}

void GameClock::catchUp()
{
    const int32_t now = mTickSource();
    if (mLastTick < 0) {
        mLastTick = now;
        return;
    }
    if (now == mLastTick)
        return;
    // A tick below the last one means the counter wrapped: the same correction as a task's.
    int64_t elapsed = int64_t{now} - mLastTick;
    if (elapsed < 0)
        elapsed += kTickWrap;
    if (!(mPaused && mInGame))
        mGameTime = wrapped(mGameTime + static_cast<double>(elapsed) * mSpeed, mGameTime);
    mLastTick = now;
}

void GameClock::setPause(bool paused)
{
    MutexLock lock(mMutex);
    if (paused == mPaused)
        return;
    catchUp();
    if (paused) {
        mPauseMutex.lock();
        mPaused = true;
    } else {
        mPauseMutex.unlock();
        mPaused = false;
    }
}

void GameClock::togglePause()
{
    MutexLock lock(mMutex);
    setPause(!mPaused);
}

bool GameClock::isPaused()
{
    MutexLock lock(mMutex);
    return mPaused && mInGame;
}

void GameClock::setSpeed(double speed)
{
    MutexLock lock(mMutex);
    mSpeed = speed;
}

double GameClock::speed()
{
    MutexLock lock(mMutex);
    return mSpeed;
}

void GameClock::setInGame(bool inGame)
{
    MutexLock lock(mMutex);
    mInGame = inGame;
}

bool GameClock::inGame()
{
    MutexLock lock(mMutex);
    return mInGame;
}

void GameClock::setGameTime(double milliseconds)
{
    MutexLock lock(mMutex);
    mGameTime = wrapped(milliseconds, mGameTime);
}
