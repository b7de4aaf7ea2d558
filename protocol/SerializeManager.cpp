/*
 * Keeps a list of workers sorted by priority and runs them over one state; the aggregate's
 * lifetime decides what is listed.
 */
#include "protocol/SerializeManager.h"

#include <algorithm>

#include "protocol/SerializeWorker.h"

SerializeManager::~SerializeManager()
{
    // Members die in reverse order, so mWorkers would go before the aggregate, whose workers still
    // unlist themselves from it.
    destroyWorkers();
}

void SerializeManager::addWorker(SerializeWorker* worker)
{
    const auto notLower = [worker](const SerializeWorker* listed) {
        return listed->getPriority() >= worker->getPriority();
    };
    mWorkers.insert(std::find_if(mWorkers.begin(), mWorkers.end(), notLower), worker);
}

void SerializeManager::removeWorker(SerializeWorker* worker)
{
    mWorkers.remove(worker);
}

void SerializeManager::run(NETGameState& state)
{
    for (SerializeWorker* worker : mWorkers)
        worker->process(state);
}

void SerializeManager::createWorkers()
{
    destroyWorkers();
    mAggregate = createAggregate();
}

void SerializeManager::destroyWorkers()
{
    mAggregate.reset();
}
