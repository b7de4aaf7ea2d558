#pragma once

#include "support/AimingCalls.h"
#include "support/StateGaps.h"
#include "support/TestClient.h"

#include <chrono>
#include <memory>
#include <string>

namespace testsupport {

class ServerProcess;

// An honest player beside an attack: he joins from 127.0.0.1, aims every 50 ms once asked to,
// and records the gaps between his states and his calls that failed.
class PlayingPlayer {
public:
    explicit PlayingPlayer(const ServerProcess& server);
    void startAiming();
    void stopAiming();
    // The longest gap of the game as it goes now, watched for the given time: the measure of a
    // busy machine's own gaps.
    int quietGapMs(std::chrono::seconds watch) { return mGaps.watchLongestGapMs(watch); }
    int takeLongestGapMs() { return mGaps.takeLongestGapMs(); }
    int failedCalls() const { return mAiming ? mAiming->failed() : 0; }
    int calls() const { return mAiming ? mAiming->calls() : 0; }

    TestClient client;
    std::string ior;
    bool joined = false;

private:
    StateGaps mGaps{client};
    std::unique_ptr<AimingCalls> mAiming;
};

} // namespace testsupport
