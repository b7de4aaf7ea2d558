#pragma once

#include "foundation/Mutex.h"

struct SDL_Thread;

// Start and stop wrapper around one SDL thread. run() returns when it sees stopRequested().
// The owner stops the thread before destroying the object.
class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual int run() = 0;

    void start();
    // As start, but a thread the system cannot create is reported (false) instead of fatal.
    bool tryStart();
    int stop();
    bool isRunning();
    // Whether a thread was started and not yet stopped: one that has ended by itself still
    // has to be stopped to be joined.
    bool isStarted();
    bool stopRequested();

private:
    static int entry(void* self);
    void setRunning(bool running);
    void setStopRequest(bool stop);

    Mutex mStopMutex;
    Mutex mRunningMutex;
    Mutex mHandleMutex;
    bool mStopRequested = false;
    bool mRunning = false;
    SDL_Thread* mHandle = nullptr;
};
