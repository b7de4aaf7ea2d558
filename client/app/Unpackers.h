#pragma once

#include "protocol/SerializeManager.h"
#include "protocol/SerializeWorker.h"

#include <memory>

class ClientEventTarget;
class Event;
class EventQueue;

// Turns each received NETGameState into events on the game's queue, one unpacker for each
// part of the state, run in priority order: new players before their tanks, new entities
// before the hits and points that refer to them, deletions last.
class UnpackerManager : public SerializeManager {
public:
    UnpackerManager(EventQueue& queue, ClientEventTarget& target);
    ~UnpackerManager() override;

    void createUnpackers() { createWorkers(); }
    void freeUnpackers() { destroyWorkers(); }
    // Runs every unpacker on the state; the caller holds the queue's mutex.
    void processState(NETGameState& state) { run(state); }

    void push(std::unique_ptr<Event> event);
    ClientEventTarget& target() { return mTarget; }

protected:
    std::unique_ptr<SerializeWorker> createAggregate() override;

private:
    EventQueue& mQueue;
    ClientEventTarget& mTarget;
};

// An unpacker lists itself with its manager for its whole life.
class UnpackerWorker : public SerializeWorker {
public:
    explicit UnpackerWorker(UnpackerManager& manager, int32_t priority = kDefaultPriority)
        : SerializeWorker(manager, priority), mManager(manager)
    {
    }

protected:
    UnpackerManager& mManager;
};
