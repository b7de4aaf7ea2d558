/*
 * Runs run() on an SDL thread, with a separate mutex for the handle and for each of two flags. The
 * running flag falls when run() returns, but the handle stays until stop() joins the thread.
 * Stopping is cooperative: stop() raises a flag and waits for run() to notice it.
 */
#include "foundation/Thread.h"

#include "foundation/Log.h"

#include <SDL.h>
#include <SDL_thread.h>

Thread::Thread() = default;

Thread::~Thread() = default;

void Thread::start()
{
    if (!tryStart())
        dieWithError("Unable to create new thread");
}

bool Thread::tryStart()
{
    // Held to the end; stop() below takes it again on this thread.
    MutexLock handleLock(mHandleMutex);
    if (!isRunning() && mHandle)
        stop();
    if (mHandle)
        dieWithError("Invalid call - thread is allready running");

    setStopRequest(false);
    // Set before the thread exists, since a short run() could otherwise clear the flag first and
    // leave it stuck at true.
    setRunning(true);
    mHandle = SDL_CreateThread(&Thread::entry, this);
    if (!mHandle) {
        setRunning(false);
        return false;
    }
    return true;
}

int Thread::stop()
{
    MutexLock handleLock(mHandleMutex);
    if (!mHandle)
        dieWithError("Invalid call");

    setStopRequest(true);
    int result = 0;
    // The handle mutex is held during this wait, so run() must not call isStarted(), or both
    // threads could wait forever.
    SDL_WaitThread(mHandle, &result);
    mHandle = nullptr;
    setStopRequest(false);
    return result;
}

bool Thread::isRunning()
{
    MutexLock lock(mRunningMutex);
    return mRunning;
}

bool Thread::isStarted()
{
    MutexLock handleLock(mHandleMutex);
    return mHandle != nullptr;
}

bool Thread::stopRequested()
{
    MutexLock lock(mStopMutex);
    return mStopRequested;
}

int Thread::entry(void* self)
{
    Thread* const thread = static_cast<Thread*>(self);
    const int result = thread->run();
    gLog.debug() << "Stopping thread." << std::endl;
    thread->setRunning(false);
    gLog.debug() << "Thread stopped" << std::endl;
    return result;
}

void Thread::setRunning(bool running)
{
    MutexLock lock(mRunningMutex);
    mRunning = running;
}

void Thread::setStopRequest(bool stop)
{
    MutexLock lock(mStopMutex);
    mStopRequested = stop;
}
