#pragma once

#include "foundation/Mutex.h"

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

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

// Runs the jobs of its queue one after another: the calls to one client (ClientCalls). The game
// thread starts one for each player who joins, many a second under a flood of joins, and must
// wait for none of them. So the threads are kept and handed from player to player: starting one
// takes a thread that waits for its next player, made beforehand off the game thread, and only
// when none waits is one created, without waiting for it to run (a newborn thread may wait long
// for a processor, and mapping the stack of a new one while hundreds of threads fault theirs in
// took the game thread seconds). A thread that has served its player goes back to wait, or ends
// by itself, letting go of its own stack, when enough wait already or none was wanted a while.
class SendThread {
public:
    explicit SendThread(JobQueue& queue);
    // Stops the thread when it still serves.
    ~SendThread();
    SendThread(const SendThread&) = delete;
    SendThread& operator=(const SendThread&) = delete;

    // False when the system cannot create the thread.
    bool startServing();
    // Wakes the thread and waits until it has served its last job; jobs still queued are not run.
    void stopServing();
    // From the start until the thread has left the queue (once the queue is closed, at the end
    // of the job it may be running); after that it touches nothing of this object.
    bool isRunning() const { return mRunning; }

    // Send threads started and not yet stopped, in the whole program.
    static int servingCount();

private:
    JobQueue& mQueue;
    bool mStarted = false;
    std::atomic<bool> mRunning{false};
    static std::atomic<int> sServing;
};
