#pragma once

#include "foundation/Mutex.h"

#include <cstdint>
#include <functional>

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
    // Sets the game time directly (the server's simulation when it gives up catching up).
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
    double mGameTime = 0.0;
    int32_t mLastTick = -1;
    bool mPaused = false;
    bool mInGame = false;
};

extern GameClock gGameClock;
