#include "model/EventQueue.h"

#include <utility>

Event::~Event() = default;

EventQueue::~EventQueue()
{
    clear();
}

void EventQueue::push(std::unique_ptr<Event> event)
{
    MutexLock lock(mMutex);
    mEvents.push_back(std::move(event));
}

void EventQueue::clear()
{
    MutexLock lock(mMutex);
    while (!mEvents.empty())
        mEvents.pop_front();
}
