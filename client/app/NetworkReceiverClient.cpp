/*
 * Puts numbered game states into order and turns them into events for the main thread. A state
 * enters through receiveGameStateFrom, which drops those of a former connection, and
 * receiveGameState then processes it, keeps it for later or drops it as old. Processing the
 * missing number also drains the waiting list as far as the numbers run on. The first broken bound
 * is kept in mFault, which refuses further states until reset clears it. The receiver's own mutex
 * is taken before the queue's, an order that new code must follow.
 */
#include "client/app/NetworkReceiverClient.h"

#include "client/app/Events.h"
#include "client/app/ServerInput.h"
#include "client/app/Unpackers.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "model/EventQueue.h"

#include <algorithm>
#include <new>

NetworkReceiverClient::NetworkReceiverClient(UnpackerManager& unpackers, EventQueue& queue)
    : mUnpackers(unpackers), mQueue(queue)
{
}

void NetworkReceiverClient::reset(const void* sender)
{
    MutexLock lock(mMutex);
    mSender = sender;
    // Changes of the last game must not reach the next one.
    mQueue.clear();
    // With -1 as the last number, state 0 is the next one in order.
    mLastProcessed = -1;
    mEarlyStates.clear();
    mEarlyBytes = 0;
    mFault.clear();
    mLastArrival = platform::ticks();
    mLastProgress = platform::ticks();
}

void NetworkReceiverClient::restartProgressClock()
{
    mLastProgress = platform::ticks();
}

int NetworkReceiverClient::lastProcessed() const
{
    MutexLock lock(mMutex);
    return mLastProcessed;
}

size_t NetworkReceiverClient::earlyStateCount() const
{
    MutexLock lock(mMutex);
    return mEarlyStates.size();
}

std::string NetworkReceiverClient::fault() const
{
    MutexLock lock(mMutex);
    return mFault;
}

// The first reason stays, later ones are ignored. Returning false lets a caller end with this
// call's result; the waiting states are freed since they can no longer be used.
bool NetworkReceiverClient::giveUp(const std::string& why)
{
    if (mFault.empty()) {
        mFault = why;
        gLog.error() << "Taking nothing more from the server: " << why << std::endl;
    }
    mEarlyStates.clear();
    mEarlyBytes = 0;
    return false;
}

bool NetworkReceiverClient::receiveGameStateFrom(const void* sender, const NETGameState& state)
{
    MutexLock lock(mMutex);
    // A state of an old connection is no fault of the current server, so it is ignored with true.
    if (sender != mSender)
        return true;
    // receiveGameState locks mMutex again on this thread, so the mutex must be recursive.
    return receiveGameState(state);
}

bool NetworkReceiverClient::receiveGameState(const NETGameState& state)
{
    MutexLock lock(mMutex);
    if (!mFault.empty())
        return false;
    // Set before the number is looked at: old and early states also show that the server is alive,
    // while mLastProgress needs a state in order.
    mLastArrival = platform::ticks();
    const int number = state.gameStateNumber;
    if (number <= mLastProcessed) {
        gLog.debug() << "Dropping game state " << number << ", already processed up to " << mLastProcessed
                     << std::endl;
        return true;
    }
    const size_t records = recordCount(state);
    if (records > kMaxRecordsPerState)
        return giveUp("game state " + std::to_string(number) + " holds " + std::to_string(records) + " records");
    if (number != mLastProcessed + 1)
        return keepEarly(state);

    // The skeleton owns the upcall's argument and lets it be read through a copy-free
    // modifiable view; the unpackers only read it.
    if (!processGameState(const_cast<NETGameState&>(state)))
        return false;
    mLastProcessed = number;
    // With 4 processed and 6, 7 and 9 waiting, the arrival of 5 processes 5, 6 and 7 and leaves 9
    // in the list.
    while (!mEarlyStates.empty() && mEarlyStates.front()->gameStateNumber <= mLastProcessed + 1) {
        // Taken out of the list before processing, because giveUp clears the list and would
        // destroy the state still in use.
        std::unique_ptr<NETGameState> next = std::move(mEarlyStates.front());
        mEarlyStates.pop_front();
        // The minimum keeps the unsigned total from wrapping below zero.
        mEarlyBytes -= std::min(mEarlyBytes, stateBytes(*next));
        // A second copy of a number already waiting is dropped with it.
        if (next->gameStateNumber <= mLastProcessed)
            continue;
        if (!processGameState(*next))
            return false;
        mLastProcessed = next->gameStateNumber;
    }
    mLastProgress = platform::ticks();
    return true;
}

bool NetworkReceiverClient::keepEarly(const NETGameState& state)
{
    const int number = state.gameStateNumber;
    auto position = mEarlyStates.begin();
    // The list stays sorted by number, which lets the drain look at its front alone.
    while (position != mEarlyStates.end() && (*position)->gameStateNumber < number)
        ++position;
    if (position != mEarlyStates.end() && (*position)->gameStateNumber == number) {
        gLog.debug() << "Dropping repeated early game state " << number << std::endl;
        return true;
    }
    const size_t bytes = stateBytes(state);
    // A gap this wide never closes: waiting on would only fill memory.
    if (mEarlyStates.size() >= kMaxEarlyStates || mEarlyBytes + bytes > kMaxEarlyStateBytes)
        return giveUp("too many game states out of order while waiting for state " +
                      std::to_string(mLastProcessed + 1));
    std::unique_ptr<NETGameState> copy(new (std::nothrow) NETGameState(state));
    if (!copy)
        dieWithError("new failed");
    mEarlyStates.insert(position, std::move(copy));
    mEarlyBytes += bytes;
    return true;
}

bool NetworkReceiverClient::processGameState(NETGameState& state)
{
    MutexLock lock(mQueue.getMutex());
    // Counts what waits before this state is unpacked, so one state may still carry the queue past
    // the limit.
    if (mQueue.getEvents().size() > kMaxQueuedEvents)
        return giveUp("more than " + std::to_string(kMaxQueuedEvents) + " changes wait to be applied");
    mUnpackers.processState(state);
    ClientEventTarget& target = mUnpackers.target();
    for (CORBA::ULong index = 0; index < state.debugTexts.length(); ++index) {
        const NETDebugText& text = state.debugTexts[index];
        mQueue.push(std::unique_ptr<Event>(
            new EvDebugData(target, reinterpret_cast<const char*>(text.textBlock), text.value1, text.value2)));
    }
    // Pushed last, after the debug texts, and also for a state that brought no changes.
    mQueue.push(std::unique_ptr<Event>(new EvWorldUpdateEnd(target)));
    return true;
}
