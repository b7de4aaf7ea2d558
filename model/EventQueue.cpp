/*
 * Passes events on in first-in, first-out order, holding the mutex during each push, pop and
 * clear.
 */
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

std::unique_ptr<Event> EventQueue::pop()
{
    MutexLock lock(mMutex);
    if (mEvents.empty())
        return nullptr;
    // Ownership moves out first, because pop_front() destroys the queue's pointer.
    std::unique_ptr<Event> event = std::move(mEvents.front());
    mEvents.pop_front();
    return event;
}

void EventQueue::clear()
{
    MutexLock lock(mMutex);
    while (!mEvents.empty())
        mEvents.pop_front();
}
