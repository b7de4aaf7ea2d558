#include "client/app/NetworkReceiverClient.h"

#include "client/app/Events.h"
#include "client/app/Unpackers.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "model/EventQueue.h"

#include <new>

NetworkReceiverClient::NetworkReceiverClient(UnpackerManager& unpackers, EventQueue& queue)
    : mUnpackers(unpackers), mQueue(queue)
{
}

void NetworkReceiverClient::reset()
{
    MutexLock lock(mMutex);
    mLastProcessed = -1;
    mEarlyStates.clear();
    mLastArrival = platform::ticks();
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

void NetworkReceiverClient::receiveGameState(const NETGameState& state)
{
    MutexLock lock(mMutex);
    mLastArrival = platform::ticks();
    const int number = state.gameStateNumber;
    if (number <= mLastProcessed) {
        gLog.debug() << "Dropping game state " << number << ", already processed up to " << mLastProcessed
                     << std::endl;
        return;
    }
    if (number == mLastProcessed + 1) {
        // The skeleton owns the upcall's argument and lets it be read through a copy-free
        // modifiable view; the unpackers only read it.
        processGameState(const_cast<NETGameState&>(state));
        mLastProcessed = number;
        while (!mEarlyStates.empty() && mEarlyStates.front()->gameStateNumber <= mLastProcessed + 1) {
            std::unique_ptr<NETGameState> next = std::move(mEarlyStates.front());
            mEarlyStates.pop_front();
            // A second copy of a number already waiting is dropped with it.
            if (next->gameStateNumber <= mLastProcessed)
                continue;
            processGameState(*next);
            mLastProcessed = next->gameStateNumber;
        }
        return;
    }

    auto position = mEarlyStates.begin();
    while (position != mEarlyStates.end() && (*position)->gameStateNumber < number)
        ++position;
    if (position != mEarlyStates.end() && (*position)->gameStateNumber == number) {
        gLog.debug() << "Dropping repeated early game state " << number << std::endl;
        return;
    }
    if (mEarlyStates.size() >= kMaxEarlyStates) {
        gLog.warning() << "Too many game states out of order; dropping state " << number << std::endl;
        return;
    }
    std::unique_ptr<NETGameState> copy(new (std::nothrow) NETGameState(state));
    if (!copy)
        dieWithError("new failed");
    mEarlyStates.insert(position, std::move(copy));
}

void NetworkReceiverClient::processGameState(NETGameState& state)
{
    MutexLock lock(mQueue.getMutex());
    mUnpackers.processState(state);
    ClientEventTarget& target = mUnpackers.target();
    for (CORBA::ULong index = 0; index < state.debugTexts.length(); ++index) {
        const NETDebugText& text = state.debugTexts[index];
        mQueue.push(std::unique_ptr<Event>(new EvDebugData(target, reinterpret_cast<const char*>(text.textBlock), text.value1, text.value2)));
    }
    mQueue.push(std::unique_ptr<Event>(new EvWorldUpdateEnd(target)));
}
