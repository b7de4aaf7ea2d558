#pragma once

#include "foundation/Mutex.h"

#include <memory>

// Calls of a player of which the game needs only the newest, or only one: while one waits in
// the game's queue, the player's later ones are merged into it instead of queued behind it, so
// a client that calls faster than the game runs costs the game no more than one that does not.

// A player's newest aim that the game has not applied yet. The player's servant replaces it
// while it waits; the game takes it once, and a later aim then needs a new one.
class PendingAim {
public:
    PendingAim(double yaw, double pitch) : mYaw(yaw), mPitch(pitch) {}

    // False once the game has taken the aim.
    bool replace(double yaw, double pitch)
    {
        MutexLock lock(mMutex);
        if (mTaken)
            return false;
        mYaw = yaw;
        mPitch = pitch;
        return true;
    }
    void take(double& yaw, double& pitch)
    {
        MutexLock lock(mMutex);
        mTaken = true;
        yaw = mYaw;
        pitch = mPitch;
    }

private:
    Mutex mMutex;
    double mYaw;
    double mPitch;
    bool mTaken = false;
};

// Held by the one queued call of its kind of a player, and let go with it, applied or not:
// while it is held, the player's further calls of that kind are merged into the queued one.
struct QueuedCall {};
