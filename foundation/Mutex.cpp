#include "foundation/Mutex.h"

#include "foundation/Log.h"

#include <SDL.h>
#include <SDL_thread.h>

static unsigned long callingThread()
{
    return SDL_ThreadID();
}

Mutex::Mutex()
{
    mMutex = SDL_CreateMutex();
    if (!mMutex)
        dieWithError("Unable to create mutex");
}

Mutex::~Mutex()
{
    destroy();
}

void Mutex::lock()
{
    if (SDL_mutexP(mMutex) != 0)
        dieWithError("Couldn't lock mutex");
    // Only the holder writes the owner and depth, so they need no further guard.
    mOwner = callingThread();
    ++mDepth;
}

void Mutex::unlock()
{
    if (mOwner != callingThread() || mDepth <= 0)
        dieWithError("Couldn't unlock mutex");
    --mDepth;
    if (mDepth == 0)
        mOwner = 0;
    if (SDL_mutexV(mMutex) != 0)
        dieWithError("Couldn't unlock mutex");
}

void Mutex::destroy()
{
    if (!mMutex)
        return;
    SDL_DestroyMutex(mMutex);
    mMutex = nullptr;
}

int Mutex::holdCount() const
{
    if (mOwner != callingThread())
        return 0;
    return mDepth;
}

Condition::Condition()
{
    mCondition = SDL_CreateCond();
    if (!mCondition)
        dieWithError("Unable to create condition variable");
}

Condition::~Condition()
{
    if (mCondition)
        SDL_DestroyCond(mCondition);
}

void Condition::wait(Mutex& mutex)
{
    // The wait releases one level of a recursive hold; with more than one the waker could
    // never take the mutex, and with none the wait has nothing to release.
    if (mutex.holdCount() != 1)
        dieWithError("Couldn't wait on condition variable - the waiting thread must hold its mutex exactly once");
    mutex.mOwner = 0;
    mutex.mDepth = 0;
    const int result = SDL_CondWait(mCondition, mutex.mMutex);
    mutex.mOwner = callingThread();
    mutex.mDepth = 1;
    if (result != 0)
        dieWithError("Couldn't wait on condition variable");
}

bool Condition::waitTimeout(Mutex& mutex, int milliseconds)
{
    if (mutex.holdCount() != 1)
        dieWithError("Couldn't wait on condition variable - the waiting thread must hold its mutex exactly once");
    mutex.mOwner = 0;
    mutex.mDepth = 0;
    // SDL builds the wait's deadline from the wall clock's microseconds, and when they and the
    // wait's milliseconds add up to a whole second (once in a million waits of a length that
    // is not whole seconds) its nanoseconds come out at exactly one second. The system refuses
    // that deadline at once, before it lets the mutex go, and SDL reports a failure. The wait
    // is asked again then: the clock has moved on, and the refusal took no time.
    const Uint32 wait = static_cast<Uint32>(milliseconds < 0 ? 0 : milliseconds);
    int result = SDL_CondWaitTimeout(mCondition, mutex.mMutex, wait);
    for (int again = 0; result < 0 && again < 2; ++again)
        result = SDL_CondWaitTimeout(mCondition, mutex.mMutex, wait);
    mutex.mOwner = callingThread();
    mutex.mDepth = 1;
    if (result < 0)
        dieWithError("Couldn't wait on condition variable");
    return result == 0;
}

void Condition::broadcast()
{
    if (SDL_CondBroadcast(mCondition) != 0)
        dieWithError("Couldn't broadcast condition variable");
}

void Condition::signal()
{
    if (SDL_CondSignal(mCondition) != 0)
        dieWithError("Couldn't signal condition variable");
}
