#pragma once

#include <atomic>

struct SDL_mutex;
struct SDL_cond;

// One SDL mutex. The thread that holds it may lock it again; every failure is fatal.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();
    void destroy();
    // How often the calling thread holds this mutex (0 when another thread or nobody does).
    int holdCount() const;

private:
    friend class Condition;
    SDL_mutex* mMutex = nullptr;
    std::atomic<unsigned long> mOwner{0};
    int mDepth = 0;
};

// Holds a Mutex for the life of a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mMutex(mutex) { mMutex.lock(); }
    ~MutexLock() { mMutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mMutex;
};

// One SDL condition variable, used with a Mutex held exactly once by the waiter:
// a recursive hold would never be released by the wait.
class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void wait(Mutex& mutex);
    // As wait, but gives up after the given milliseconds; false when the time ran out.
    bool waitTimeout(Mutex& mutex, int milliseconds);
    void broadcast();
    void signal();

private:
    SDL_cond* mCondition = nullptr;
};
