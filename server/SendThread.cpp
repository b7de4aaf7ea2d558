#include "server/SendThread.h"

#include "foundation/Platform.h"
#include "foundation/Task.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// The threads of the send threads, each serving one queue at a time. While players join faster
// than threads come back, spares are made by a thread of the pool's own, as many as the joins of
// the last second that found none waiting, so that the next join finds one; a thread that has
// waited a while without a player ends, so that after a flood of joins the threads go as they
// came, and a server whose players come one by one keeps none.
class SendThreadPool {
public:
    // Hands the queue to a waiting thread, or to a new one; false when none can be created.
    bool serve(JobQueue& queue, std::atomic<bool>& running)
    {
        running = true;
        std::unique_lock<std::mutex> lock(mMutex);
        forgetThreadsOfParent();
        const int32_t now = platform::ticks();
        while (!mMisses.empty() && tickSpan(mMisses.front(), now) >= kMissMemoryMs)
            mMisses.pop_front();
        if (!mWaiting.empty()) {
            Worker* const worker = mWaiting.back();
            mWaiting.pop_back();
            worker->queue = &queue;
            worker->running = &running;
            worker->assigned.notify_one();
            wantSpares();
            return true;
        }
        if (mMisses.size() < kMostSpares)
            mMisses.push_back(now);
        lock.unlock();
        const bool started = startWorker(&queue, &running);
        lock.lock();
        if (!started) {
            running = false;
            return false;
        }
        wantSpares();
        return true;
    }

private:
    static constexpr size_t kMostSpares = 16;
    static constexpr int64_t kMissMemoryMs = 1000;
    static constexpr size_t kMostWaiting = 16;
    static constexpr std::chrono::seconds kMostIdle{10};

    struct Worker {
        std::condition_variable assigned;
        JobQueue* queue = nullptr;
        std::atomic<bool>* running = nullptr;
    };

    // Under the mutex. A forked child has none of its parent's threads.
    void forgetThreadsOfParent()
    {
        if (mProcess == platform::currentProcessId())
            return;
        mProcess = platform::currentProcessId();
        mWaiting.clear();
        mMisses.clear();
        mStarting = 0;
        mMakerStarted = false;
    }

    // Under the mutex. Joins that come one by one find a thread quickly enough without spares.
    void wantSpares()
    {
        if (mMisses.size() < 2)
            return;
        mSparesWanted = true;
        if (mMakerStarted) {
            mSparesNeeded.notify_one();
            return;
        }
        try {
            std::thread([this] { makeSpares(); }).detach();
            mMakerStarted = true;
        } catch (const std::system_error&) {
            // The joins make their own threads.
        }
    }

    bool startWorker(JobQueue* queue, std::atomic<bool>* running)
    {
        std::unique_ptr<Worker> worker = std::make_unique<Worker>();
        worker->queue = queue;
        worker->running = running;
        try {
            std::thread([this, worker = worker.get()] { work(worker); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        worker.release();
        return true;
    }

    void makeSpares()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mSparesNeeded.wait(lock, [this] { return mSparesWanted && mWaiting.size() + mStarting < mMisses.size(); });
            ++mStarting;
            lock.unlock();
            const bool started = startWorker(nullptr, nullptr);
            lock.lock();
            if (!started) {
                --mStarting;
                // Until the next join asks again.
                mSparesWanted = false;
            }
        }
    }

    void work(Worker* worker)
    {
        bool spare = worker->queue == nullptr;
        for (;;) {
            if (worker->queue) {
                serveUntilClosed(*worker->queue);
                // The last touch of the send thread's objects: its owner may destroy them now.
                worker->running->store(false);
            }
            std::unique_lock<std::mutex> lock(mMutex);
            if (spare) {
                --mStarting;
                spare = false;
            }
            if (mWaiting.size() >= kMostWaiting)
                break;
            worker->queue = nullptr;
            mWaiting.push_back(worker);
            if (!worker->assigned.wait_for(lock, kMostIdle, [worker] { return worker->queue != nullptr; })) {
                mWaiting.erase(std::find(mWaiting.begin(), mWaiting.end(), worker));
                if (mWaiting.empty())
                    mSparesWanted = false;
                break;
            }
        }
        delete worker;
    }

    static void serveUntilClosed(JobQueue& queue)
    {
        while (!queue.isClosed()) {
            std::unique_ptr<SendJob> job = queue.pop();
            if (queue.isClosed())
                break;
            job->run();
        }
        queue.discardAll();
    }

    std::mutex mMutex;
    std::condition_variable mSparesNeeded;
    std::vector<Worker*> mWaiting;
    // When joins of the last second found no thread waiting, oldest first.
    std::deque<int32_t> mMisses;
    // Spares made and not yet waiting.
    size_t mStarting = 0;
    bool mSparesWanted = false;
    bool mMakerStarted = false;
    int mProcess = platform::currentProcessId();
};

SendThreadPool& pool()
{
    // Never destroyed: its threads may outlive every other object.
    static SendThreadPool* const threads = new SendThreadPool();
    return *threads;
}

} // namespace

SendThread::SendThread(JobQueue& queue) : mQueue(queue)
{
}

SendThread::~SendThread()
{
    stopServing();
}

bool SendThread::startServing()
{
    if (mStarted)
        return true;
    if (!pool().serve(mQueue, mRunning))
        return false;
    mStarted = true;
    ++sServing;
    return true;
}

void SendThread::stopServing()
{
    if (!mStarted)
        return;
    mQueue.close();
    // Only until the end of a call under way, at most its time-out.
    while (mRunning)
        platform::sleepMilliseconds(1);
    mStarted = false;
    --sServing;
}

int SendThread::servingCount()
{
    return sServing;
}
