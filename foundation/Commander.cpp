#include "foundation/Commander.h"

#include <utility>

Commander::Commander() = default;

Commander::~Commander() = default;

void Commander::enqueue(const std::string& command, int origin)
{
    enqueueNested(command, origin, 0);
}

void Commander::enqueueNested(const std::string& command, int origin, int depth, std::shared_ptr<long> lineBudget)
{
    if (command.empty())
        return;
    // Asked before the lock is taken: the answer may come from the rest of the program.
    const uint64_t sender = senderOf(origin);
    MutexLock lock(mQueueMutex);
    mQueue.push_back(Entry{command, origin, sender, depth, std::move(lineBudget)});
}

uint64_t Commander::senderOf(int)
{
    return 0;
}

void Commander::dropped(const std::string&, int)
{
}

void Commander::process()
{
    // No lock is held while a command runs, so its handler may queue further commands
    // (they run in this same call) and take other locks freely.
    mQueueMutex.lock();
    while (!mQueue.empty()) {
        Entry entry = std::move(mQueue.front());
        mQueue.pop_front();
        mQueueMutex.unlock();
        mRunningDepth = entry.depth;
        mRunningBudget = std::move(entry.lineBudget);
        if (entry.sender != kNobody && senderOf(entry.origin) == entry.sender)
            execute(entry.command, entry.origin);
        else
            dropped(entry.command, entry.origin);
        mRunningDepth = 0;
        mRunningBudget.reset();
        mQueueMutex.lock();
    }
    mQueueMutex.unlock();
}

void Commander::update(int32_t now)
{
    process();
}
