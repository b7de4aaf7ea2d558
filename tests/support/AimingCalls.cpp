/*
 * Runs a thread that sends the same aim through the client over and over, and keeps its tallies in
 * atomics so that another thread can read them while the calls go on.
 */
#include "support/AimingCalls.h"

#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>

namespace testsupport {

AimingCalls::AimingCalls(TestClient& client) : mClient(client)
{
    mThread = std::thread([this] {
        using Clock = std::chrono::steady_clock;
        while (!mStop) {
            const Clock::time_point start = Clock::now();
            if (!mClient.sendYawPitch(0.1, 0.2))
                ++mFailed;
            mLongestCallMs = std::max(mLongestCallMs.load(), wholeMilliseconds(Clock::now() - start));
            ++mCalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

void AimingCalls::stop()
{
    mStop = true;
    // A second stop, such as the destructor's after an explicit one, finds nothing left to join.
    if (mThread.joinable())
        mThread.join();
}

} // namespace testsupport
