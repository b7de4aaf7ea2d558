#pragma once

#include "foundation/Mutex.h"

#include <cstdint>
#include <functional>

// Game time stamps are 32-bit milliseconds that wrap around: after 2^31 ms (24.9 days) of game
// time they turn negative, after 2^32 ms they are back at 0, and a server runs on for months.
// Stamps are therefore only ever compared or subtracted through these two, which are right
// across the wrap for any two stamps less than 2^31 ms apart (serial-number arithmetic).
// Milliseconds from one stamp to another: negative when "to" lies before "from".
inline int32_t gameTimeSpan(int32_t from, int32_t to)
{
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// The stamp milliseconds after (or, when negative, before) the given one.
inline int32_t gameTimeAfter(int32_t time, int64_t milliseconds)
{
    return static_cast<int32_t>(static_cast<uint32_t>(time) + static_cast<uint32_t>(milliseconds));
}

// The one game time in milliseconds, scaled by a speed factor, standing still while the
// game is paused and running. Brought up to date only when read, so a change of speed
// applies to the whole span since the last reading.
class GameClock {
public:
    // Milliseconds that wrap at kTickWrap, like platform::ticks.
    using TickSource = std::function<int32_t()>;

    GameClock();
    // For tests: a clock driven by other ticks than the platform's.
    explicit GameClock(TickSource tickSource);

    // The game time as a stamp: wraps from 2^31 - 1 to -2^31 and goes on (see gameTimeSpan).
    int32_t getTime();
    // Pause and resume must come from the same thread: it holds the pause mutex meanwhile.
    void setPause(bool paused);
    void togglePause();
    // Paused and in game, read together under the lock.
    bool isPaused();

    void setSpeed(double speed);
    double speed();
    void setInGame(bool inGame);
    bool inGame();
    // Sets the game time directly (the server's simulation when it gives up catching up; a
    // start other than 0). Any value, stamps included, is taken modulo 2^32.
    void setGameTime(double milliseconds);

    // The time of the simulation step being run; the server's game thread only, no lock.
    int32_t simulationTime = 0;

private:
    // Brings the game time up to the current tick; the caller holds mMutex.
    void catchUp();

    TickSource mTickSource;
    // Recursive: setPause and togglePause read the time while they hold it.
    Mutex mMutex;
    // Held by the pausing thread for exactly as long as the game stays paused.
    Mutex mPauseMutex;
    double mSpeed = 1.0;
    // Kept within [0, 2^32): the stamp's bits, with the fraction of a millisecond the speed
    // leaves; a double that grew without end would lose that fraction, and the conversion to a
    // stamp would overflow.
    double mGameTime = 0.0;
    int32_t mLastTick = -1;
    bool mPaused = false;
    bool mInGame = false;
};

extern GameClock gGameClock;
