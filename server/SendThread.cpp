#include "server/SendThread.h"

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
    if (mServing)
        return true;
    if (!tryStart())
        return false;
    mServing = true;
    ++sServing;
    return true;
}

void SendThread::stopServing()
{
    if (!mServing)
        return;
    mQueue.close();
    stop();
    mServing = false;
    --sServing;
}

int SendThread::run()
{
    while (!stopRequested() && !mQueue.isClosed()) {
        std::unique_ptr<SendJob> job = mQueue.pop();
        if (mQueue.isClosed())
            break;
        job->run();
    }
    mQueue.discardAll();
    return 0;
}

int SendThread::servingCount()
{
    return sServing;
}
