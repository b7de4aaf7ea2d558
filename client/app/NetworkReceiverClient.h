#pragma once

#include "foundation/Mutex.h"
#include "protocol/RemoteInterfaces.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

class EventQueue;
class UnpackerManager;

// Puts the received game states in the order of their numbers and turns each into events.
// States that come early wait in a list until the gap before them is filled; a state whose
// number was processed already is dropped at once, so it can never hold up later ones.
class NetworkReceiverClient {
public:
    // Early states beyond this many are dropped: a gap that large never closes.
    static constexpr size_t kMaxEarlyStates = 512;

    NetworkReceiverClient(UnpackerManager& unpackers, EventQueue& queue);
    NetworkReceiverClient(const NetworkReceiverClient&) = delete;
    NetworkReceiverClient& operator=(const NetworkReceiverClient&) = delete;

    // A new connection expects the number 0 first and nothing of the old one.
    void reset();
    void receiveGameState(const NETGameState& state);

    int lastProcessed() const;
    // Tick of the last state that arrived (or of the last reset).
    int32_t lastArrivalTick() const { return mLastArrival; }
    size_t earlyStateCount() const;

private:
    // Unpacks the state under the queue's mutex, closed by the end-of-update event, so the
    // main thread sees its events together.
    void processGameState(NETGameState& state);

    UnpackerManager& mUnpackers;
    EventQueue& mQueue;
    // The ORB may hand two states of one connection to two threads; the whole receive runs
    // under this lock, taken before the queue's.
    mutable Mutex mMutex;
    std::list<std::unique_ptr<NETGameState>> mEarlyStates;
    int mLastProcessed = -1;
    std::atomic<int32_t> mLastArrival{0};
};
