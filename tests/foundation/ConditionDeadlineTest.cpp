#include "foundation/Mutex.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>

#include <chrono>

namespace {

// The microseconds the next reading of the wall clock on this thread gives (-1: the real ones).
thread_local long tNextMicroseconds = -1;

} // namespace

// This program's wall clock: the real one, except for a reading a test has set. SDL reads
// the clock here to build the deadline of a timed wait.
extern "C" int gettimeofday(struct timeval* __restrict value, void* __restrict) noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    value->tv_sec = now.tv_sec;
    value->tv_usec = now.tv_nsec / 1000;
    if (tNextMicroseconds >= 0) {
        value->tv_usec = tNextMicroseconds;
        tNextMicroseconds = -1;
    }
    return 0;
}

// A timed wait begun when the clock's microseconds and the wait add up to exactly one second:
// SDL's deadline then has a nanosecond field of one second, which the system refuses. Such a
// wait once ended the program ("Couldn't wait on condition variable") about once in a million.
TEST(ConditionTest, ATimedWaitWhoseDeadlineFallsOnAWholeSecondWaitsAndTimesOut)
{
    struct Case {
        int milliseconds;
        long microseconds;
    };
    for (const Case& c : {Case{100, 900000}, Case{5, 995000}, Case{1999, 1000}}) {
        Mutex mutex;
        Condition condition;
        MutexLock lock(mutex);
        tNextMicroseconds = c.microseconds;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(condition.waitTimeout(mutex, c.milliseconds)) << c.milliseconds << " ms";
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.milliseconds) - std::chrono::milliseconds(1))
            << c.milliseconds << " ms";
        EXPECT_EQ(mutex.holdCount(), 1);
        EXPECT_EQ(tNextMicroseconds, -1) << "the wait read the clock";
    }
}
