#pragma once

#include "foundation/Mutex.h"
#include "foundation/Thread.h"

#include <atomic>
#include <deque>
#include <memory>

// Work for a player's send thread.
class SendJob {
public:
    virtual ~SendJob();
    virtual void run() = 0;
};

// Wakes the send thread without giving it anything to do; queued when the thread is to stop.
class NopJob : public SendJob {
public:
    void run() override;
};

// The jobs waiting for one send thread, oldest first.
class JobQueue {
public:
    JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void push(std::unique_ptr<SendJob> job);
    // Waits while the queue is empty.
    std::unique_ptr<SendJob> pop();
    // From now on the thread is to stop: it is woken by a NopJob and runs nothing more.
    void close();
    bool isClosed();
    // Deletes every job left without running it.
    void discardAll();

private:
    Mutex mMutex;
    Condition mJobArrived;
    std::deque<std::unique_ptr<SendJob>> mJobs;
    bool mClosed = false;
};

// Runs the jobs of its queue one after another: the calls to one client (ClientCalls).
class SendThread : public Thread {
public:
    explicit SendThread(JobQueue& queue);
    // Stops the thread when it still serves.
    ~SendThread() override;

    // False when the system cannot create the thread.
    bool startServing();
    // Wakes the thread, lets it end and waits for it; jobs still queued are not run.
    void stopServing();

    int run() override;

    // Send threads started and not yet stopped, in the whole program.
    static int servingCount();

private:
    JobQueue& mQueue;
    bool mServing = false;
    static std::atomic<int> sServing;
};
