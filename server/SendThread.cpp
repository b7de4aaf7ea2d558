#include "server/SendThread.h"

#include <system_error>

std::atomic<int> SendThread::sServing{0};

SendJob::~SendJob() = default;

void NopJob::run()
{
}

void JobQueue::push(std::unique_ptr<SendJob> job)
{
    MutexLock lock(mMutex);
    mJobs.push_back(std::move(job));
    mJobArrived.signal();
}

std::unique_ptr<SendJob> JobQueue::pop()
{
    MutexLock lock(mMutex);
    while (mJobs.empty())
        mJobArrived.wait(mMutex);
    std::unique_ptr<SendJob> job = std::move(mJobs.front());
    mJobs.pop_front();
    return job;
}

void JobQueue::close()
{
    MutexLock lock(mMutex);
    mClosed = true;
    // The wake-up goes in under the same lock as the flag, so the thread cannot go back to
    // sleep between seeing the queue open and the stop.
    mJobs.push_back(std::make_unique<NopJob>());
    mJobArrived.signal();
}

bool JobQueue::isClosed()
{
    MutexLock lock(mMutex);
    return mClosed;
}

void JobQueue::discardAll()
{
    MutexLock lock(mMutex);
    mJobs.clear();
}

SendThread::SendThread(JobQueue& queue) : mQueue(queue)
{
}

SendThread::~SendThread()
{
    stopServing();
}

bool SendThread::startServing()
{
    if (mThread.joinable())
        return true;
    mRunning = true;
    try {
        mThread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        mRunning = false;
        return false;
    }
    ++sServing;
    return true;
}

void SendThread::stopServing()
{
    if (!mThread.joinable())
        return;
    mQueue.close();
    mThread.join();
    --sServing;
}

void SendThread::run()
{
    while (!mQueue.isClosed()) {
        std::unique_ptr<SendJob> job = mQueue.pop();
        if (mQueue.isClosed())
            break;
        job->run();
    }
    mQueue.discardAll();
    mRunning = false;
}

int SendThread::servingCount()
{
    return sServing;
}
