#pragma once

#include "foundation/Mutex.h"

#include <deque>
#include <memory>

// A change made on another thread (a remote call, a received game state) and applied on the
// main thread.
class Event {
public:
    virtual ~Event();
    virtual void apply() = 0;
};

// The game's queue of events. Network threads push, the main thread takes one event at a
// time and applies it outside the lock. Queued events belong to the queue.
//
// The mutex may be taken again by its holder, so a producer may hold it across the pushes
// of one game state, making the main thread see them together.
class EventQueue {
public:
    EventQueue() = default;
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void push(std::unique_ptr<Event> event);
    // The front event, or null without waiting when the queue is empty.
    std::unique_ptr<Event> pop();
    // Deletes every queued event without applying it.
    void clear();

    Mutex& getMutex() { return mMutex; }
    // For callers that take the front event themselves; they hold the mutex meanwhile.
    std::deque<std::unique_ptr<Event>>& getEvents() { return mEvents; }

private:
    std::deque<std::unique_ptr<Event>> mEvents;
    Mutex mMutex;
};
