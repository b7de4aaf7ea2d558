/*
 * Drives threads, mutexes and conditions through normal use and through misuse. Small Thread
 * subclasses report what they saw as the result of run(), and stop() hands that number back to the
 * test. CountingThread shares its progress through atomics, while Handover keeps plain fields that
 * are used under its mutex. Misuse is expected to end the process with status 1, so those calls
 * run in death-test children with the log echoed for matching.
 */
#include "foundation/Log.h"
#include "foundation/Mutex.h"
#include "foundation/Platform.h"
#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs until asked to stop, or returns at once when told to; counts its runs.
class CountingThread : public Thread {
public:
    int run() override
    {
        // Counted before the flag is set, so whoever sees started also sees this run in runs.
        ++runs;
        started = true;
        while (!returnAtOnce && !stopRequested())
            platform::sleepMilliseconds(1);
        // The first run gives 41 and the second 42, so a result left over from an earlier run
        // would show.
        return 40 + runs;
    }

    void waitUntilStarted()
    {
        while (!started)
            platform::sleepMilliseconds(1);
    }

    void waitUntilFinished()
    {
        while (isRunning())
            platform::sleepMilliseconds(1);
    }

    std::atomic<int> runs{0};
    std::atomic<bool> started{false};
    std::atomic<bool> returnAtOnce{false};
};

} // namespace

TEST(ThreadTest, StopReturnsTheResultOfRunAndTheThreadCanStartAgain)
{
    CountingThread thread;
    thread.start();
    thread.waitUntilStarted();
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.stop(), 41);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.stopRequested()) << "a stopped thread starts without a pending request";

    // No wait is needed here: run() counts itself before it looks at the stop request, so even an
    // immediate stop gives 40 + 2.
    thread.start();
    EXPECT_EQ(thread.stop(), 42);
}

TEST(ThreadTest, StartCollectsAThreadWhoseRunReturnedByItself)
{
    CountingThread thread;
    thread.returnAtOnce = true;
    thread.start();
    thread.waitUntilFinished();

    thread.returnAtOnce = false;
    // Still true from the first run; left so, waitUntilStarted() could return before the second
    // run had counted itself.
    thread.started = false;
    thread.start();
    thread.waitUntilStarted();
    EXPECT_EQ(thread.runs, 2);
    EXPECT_EQ(thread.stop(), 42);
}

TEST(ThreadDeathTest, MisuseEndsTheProgram)
{
    // This style runs the test binary afresh for the child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The trailing newline keeps this pattern from matching the longer message expected below.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            CountingThread thread;
            thread.stop();
        },
        ::testing::ExitedWithCode(1), "Invalid call\n");
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            CountingThread thread;
            thread.start();
            thread.waitUntilStarted();
            thread.start();
        },
        ::testing::ExitedWithCode(1), "Invalid call - thread is allready running");
}

TEST(MutexTest, IsRecursiveAndKnowsItsHolder)
{
    Mutex mutex;
    mutex.lock();
    mutex.lock();
    EXPECT_EQ(mutex.holdCount(), 2);

    // holdCount() answers for the calling thread, so a second thread has to ask while this one
    // holds the mutex twice.
    class Observer : public Thread {
    public:
        explicit Observer(Mutex& mutex) : mMutex(mutex) {}
        int run() override { return mMutex.holdCount(); }
        Mutex& mMutex;
    } observer(mutex);
    observer.start();
    EXPECT_EQ(observer.stop(), 0) << "another thread holds it, not the observer";

    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(mutex.holdCount(), 0);
}

TEST(MutexDeathTest, MisuseEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            Mutex mutex;
            mutex.unlock();
        },
        ::testing::ExitedWithCode(1), "Couldn't unlock mutex");
    // A recursive hold would never be released by the wait.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            Mutex mutex;
            Condition condition;
            mutex.lock();
            mutex.lock();
            condition.wait(mutex);
        },
        ::testing::ExitedWithCode(1), "exactly once");
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            Mutex mutex;
            Condition condition;
            condition.wait(mutex);
        },
        ::testing::ExitedWithCode(1), "exactly once");
}

namespace {

// Hands one value to a waiting thread, the way a reply slot does.
struct Handover {
    Mutex mutex;
    Condition condition;
    bool ready = false;
    int value = 0;
};

class Waiter : public Thread {
public:
    explicit Waiter(Handover& handover) : mHandover(handover) {}
    int run() override
    {
        MutexLock lock(mHandover.mutex);
        // The flag is tested under the mutex and again after a wake-up, so a signal sent before
        // the wait is not missed and an early wake-up does no harm.
        while (!mHandover.ready)
            mHandover.condition.wait(mHandover.mutex);
        // The wait gave the mutex back to this thread, held once.
        return mHandover.mutex.holdCount() == 1 ? mHandover.value : -1;
    }

private:
    Handover& mHandover;
};

} // namespace

TEST(ConditionTest, WakesTheWaiterWithItsMutexHeldOnce)
{
    for (const bool useBroadcast : {false, true}) {
        Handover handover;
        Waiter waiter(handover);
        waiter.start();
        platform::sleepMilliseconds(5);
        {
            // This block must end before stop(): the waiter needs the mutex to leave its wait and
            // return.
            MutexLock lock(handover.mutex);
            handover.value = 7;
            handover.ready = true;
            if (useBroadcast)
                handover.condition.broadcast();
            else
                handover.condition.signal();
        }
        EXPECT_EQ(waiter.stop(), 7) << (useBroadcast ? "broadcast" : "signal");
    }
}
