#pragma once

#include <cstdint>

#include "protocol/RemoteInterfaces.h"

class SerializeManager;

// One part of the work of filling (server) or reading (client) a NETGameState.
class SerializeWorker {
public:
    static constexpr int32_t kDefaultPriority = 200;

    // A worker that someone else lists with a manager.
    explicit SerializeWorker(int32_t priority = kDefaultPriority);
    // A worker that lists itself with the manager for the whole of its life, so that building
    // the aggregate of a program lists every worker and deleting it unlists them.
    explicit SerializeWorker(SerializeManager& manager, int32_t priority = kDefaultPriority);
    virtual ~SerializeWorker();
    SerializeWorker(const SerializeWorker&) = delete;
    SerializeWorker& operator=(const SerializeWorker&) = delete;

    // Unpackers only read the state. The client hands them the state of an upcall, which the
    // skeleton owns as a modifiable object, so it may cast the constness away.
    virtual void process(NETGameState& state) = 0;

    // Lower runs earlier.
    int32_t getPriority() const { return mPriority; }

private:
    const int32_t mPriority;
    SerializeManager* mListedIn = nullptr;
};
