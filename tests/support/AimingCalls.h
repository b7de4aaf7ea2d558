#pragma once

#include <atomic>
#include <thread>

namespace testsupport {

class TestClient;

// Calls the server as a playing client does, its aim every 50 ms, from the moment it is made
// until it is stopped, and counts the calls and those that failed.
class AimingCalls {
public:
    explicit AimingCalls(TestClient& client);
    ~AimingCalls() { stop(); }
    AimingCalls(const AimingCalls&) = delete;
    AimingCalls& operator=(const AimingCalls&) = delete;
    void stop();

    int calls() const { return mCalls; }
    int failed() const { return mFailed; }
    int longestCallMs() const { return mLongestCallMs; }

private:
    TestClient& mClient;
    std::atomic<bool> mStop{false};
    std::atomic<int> mCalls{0};
    std::atomic<int> mFailed{0};
    std::atomic<int> mLongestCallMs{0};
    std::thread mThread;
};

} // namespace testsupport
