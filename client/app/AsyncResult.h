#pragma once

#include "foundation/Mutex.h"

#include <memory>
#include <utility>

// A one-shot reply slot: the main thread waits for it, an ORB thread fills it. Handles are
// shared, so the network manager and the waiter may let go of theirs in any order.
//
// Only the first answer counts: a late or repeated one is ignored, so a waiter never sees
// its payload change under it.
template <typename Payload>
class AsyncResult {
public:
    // An empty handle, holding no reply.
    AsyncResult() = default;

    // A new reply: not ready, no payload.
    static AsyncResult create()
    {
        AsyncResult result;
        result.mState = std::make_shared<State>();
        return result;
    }

    bool isValid() const { return mState != nullptr; }
    void release() { mState.reset(); }

    // Stores the payload and wakes every waiter; false (the payload dropped) when the reply
    // was set before.
    bool set(Payload payload) const
    {
        MutexLock lock(mState->mutex);
        if (mState->ready)
            return false;
        mState->payload.reset(new Payload(std::move(payload)));
        mState->ready = true;
        mState->condition.broadcast();
        return true;
    }

    void wait() const
    {
        MutexLock lock(mState->mutex);
        while (!mState->ready)
            mState->condition.wait(mState->mutex);
    }

    // As wait, but at most the given milliseconds; false when no answer came in time.
    bool waitFor(int milliseconds) const
    {
        MutexLock lock(mState->mutex);
        // A wake-up without the answer waits again for the whole span; the span only bounds
        // a wait for an answer that never comes.
        while (!mState->ready) {
            if (!mState->condition.waitTimeout(mState->mutex, milliseconds))
                return mState->ready;
        }
        return true;
    }

    bool isReady() const
    {
        MutexLock lock(mState->mutex);
        return mState->ready;
    }

    // Moves the payload out; null when there is none (not set yet, or taken before).
    std::unique_ptr<Payload> take() const
    {
        MutexLock lock(mState->mutex);
        return std::move(mState->payload);
    }

private:
    struct State {
        Mutex mutex;
        Condition condition;
        bool ready = false;
        std::unique_ptr<Payload> payload;
    };

    std::shared_ptr<State> mState;
};
