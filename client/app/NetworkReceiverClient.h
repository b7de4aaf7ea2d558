#pragma once

#include "foundation/Mutex.h"
#include "protocol/RemoteInterfaces.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class EventQueue;
class UnpackerManager;

// Puts the received game states in the order of their numbers and turns each into events.
// States that come early wait in a list until the gap before them is filled; a state whose
// number was processed already is dropped at once, so it can never hold up later ones.
//
// A server that breaks a bound (a state too big, too many states out of order, more events
// than the frames can apply) is given up on: from then on nothing it sends is taken, and the
// game leaves it as a lost connection.
class NetworkReceiverClient {
public:
    // Early states beyond this many are not kept: a gap that large never closes.
    static constexpr size_t kMaxEarlyStates = 512;

    NetworkReceiverClient(UnpackerManager& unpackers, EventQueue& queue);
    NetworkReceiverClient(const NetworkReceiverClient&) = delete;
    NetworkReceiverClient& operator=(const NetworkReceiverClient&) = delete;

    // A new connection expects the number 0 first and nothing of the old one. Only states
    // from the given sender (our object of that connection) are taken from then on.
    void reset(const void* sender = nullptr);
    // False once the server has broken a bound (this state or an earlier one).
    bool receiveGameState(const NETGameState& state);
    // The same for a state that came through the sender: ignored unless it is the current one.
    bool receiveGameStateFrom(const void* sender, const NETGameState& state);

    int lastProcessed() const;
    // Tick of the last state that arrived (or of the last reset).
    int32_t lastArrivalTick() const { return mLastArrival; }
    // Tick at which the last state was processed in order (or of the last reset or restart).
    int32_t lastProgressTick() const { return mLastProgress; }
    // A new map starts the wait for progress afresh: loading it took its own time.
    void restartProgressClock();
    size_t earlyStateCount() const;
    // Why the server was given up on; empty while it keeps to the bounds.
    std::string fault() const;

private:
    // Unpacks the state under the queue's mutex, closed by the end-of-update event, so the
    // main thread sees its events together. False when the main thread is too far behind.
    bool processGameState(NETGameState& state);
    bool keepEarly(const NETGameState& state);
    // Records why and refuses everything from now on; the caller holds the mutex.
    bool giveUp(const std::string& why);

    UnpackerManager& mUnpackers;
    EventQueue& mQueue;
    // The ORB may hand two states of one connection to two threads; the whole receive runs
    // under this lock, taken before the queue's.
    mutable Mutex mMutex;
    std::list<std::unique_ptr<NETGameState>> mEarlyStates;
    size_t mEarlyBytes = 0;
    int mLastProcessed = -1;
    std::string mFault;
    const void* mSender = nullptr;
    std::atomic<int32_t> mLastArrival{0};
    std::atomic<int32_t> mLastProgress{0};
};
