#pragma once

#include <list>
#include <memory>

#include "protocol/RemoteInterfaces.h"

class SerializeWorker;

// Runs a program's workers over one NETGameState in priority order.
//
// The list changes only while the aggregate is built or destroyed, on the thread that owns
// the manager, so it has no lock of its own.
class SerializeManager {
public:
    SerializeManager() = default;
    // Derived managers whose workers reach back into them destroy the workers first.
    virtual ~SerializeManager();
    SerializeManager(const SerializeManager&) = delete;
    SerializeManager& operator=(const SerializeManager&) = delete;

    // Inserts the worker before the first listed one whose priority is not lower, so the
    // list ascends by priority and, among equal priorities, the worker added last runs first.
    void addWorker(SerializeWorker* worker);
    // Removes every entry of the worker; one that was never listed changes nothing.
    void removeWorker(SerializeWorker* worker);

    void run(NETGameState& state);

    // Builds the aggregate worker (replacing one built before); its construction lists
    // every worker of the program.
    void createWorkers();
    // Deletes the aggregate, which unlists every worker it holds.
    void destroyWorkers();
    bool hasWorkers() const { return mAggregate != nullptr; }

    const std::list<SerializeWorker*>& workers() const { return mWorkers; }

protected:
    // The one worker object that holds all others of the program as members.
    virtual std::unique_ptr<SerializeWorker> createAggregate() = 0;

private:
    std::unique_ptr<SerializeWorker> mAggregate;
    std::list<SerializeWorker*> mWorkers;
};
