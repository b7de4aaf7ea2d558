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
    Sender sender = senderOf(origin);
    MutexLock lock(mQueueMutex);
    mQueue.push_back(Entry{command, origin, std::move(sender), depth, std::move(lineBudget)});
}

Commander::Sender Commander::senderOf(int)
{
    return Sender();
}

void Commander::senderGone(const std::string& command, int origin, const Sender&)
{
    dropped(command, origin);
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
        if (entry.sender.key == kNobody)
            dropped(entry.command, entry.origin);
        else if (senderOf(entry.origin).key == entry.sender.key)
            execute(entry.command, entry.origin);
        else
            senderGone(entry.command, entry.origin, entry.sender);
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
