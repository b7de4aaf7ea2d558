#pragma once

#include <chrono>
#include <mutex>

namespace testsupport {

class TestClient;

// The longest time between two states a test client got: the measure of how steadily a player
// is sent the game while something else goes on.
class StateGaps {
public:
    // Watches the client's states from now on.
    explicit StateGaps(TestClient& client);
    // The observer runs under the client's lock: once it is withdrawn, none runs any more.
    ~StateGaps();
    StateGaps(const StateGaps&) = delete;
    StateGaps& operator=(const StateGaps&) = delete;

    // The longest time between two states since the last call, the time since the last state
    // included.
    int takeLongestGapMs();
    // The longest time between two states over the given time from now. The longest of a busy
    // machine's gaps grows with the time it is looked for: a measure for another watch is taken
    // over about as long as that one.
    int watchLongestGapMs(std::chrono::milliseconds watch);

private:
    using Clock = std::chrono::steady_clock;

    TestClient& mClient;
    std::mutex mMutex;
    Clock::time_point mLast;
    Clock::duration mLongestGap = Clock::duration::zero();
};

} // namespace testsupport
