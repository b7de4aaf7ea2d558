/*
 * Measures the longest pause between game states by timing a test client's state observer, with a
 * mutex between the recording and the asking thread.
 */
#include "support/StateGaps.h"

#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <thread>

namespace testsupport {

StateGaps::StateGaps(TestClient& client) : mClient(client)
{
    mClient.setStateObserver([this](const NETGameState&) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> guard(mMutex);
        // A zero mLast means no state has come yet, so the first has no gap.
        if (mLast != Clock::time_point())
            mLongestGap = std::max(mLongestGap, now - mLast);
        mLast = now;
    });
}

StateGaps::~StateGaps() { mClient.setStateObserver(nullptr); }

int StateGaps::takeLongestGapMs()
{
    std::lock_guard<std::mutex> guard(mMutex);
    const int gap = wholeMilliseconds(std::max(mLongestGap, Clock::now() - mLast));
    // mLast stays, so a pause under way counts in full next time too.
    mLongestGap = Clock::duration::zero();
    return gap;
}

int StateGaps::watchLongestGapMs(std::chrono::milliseconds watch)
{
    takeLongestGapMs();
    std::this_thread::sleep_for(watch);
    return takeLongestGapMs();
}

} // namespace testsupport
