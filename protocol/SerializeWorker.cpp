/*
 * Ties a worker's place in a manager's list to its own lifetime, so the manager must outlive a
 * self-listed worker.
 */
#include "protocol/SerializeWorker.h"

#include "protocol/SerializeManager.h"

SerializeWorker::SerializeWorker(int32_t priority) : mPriority(priority)
{
}

SerializeWorker::SerializeWorker(SerializeManager& manager, int32_t priority)
    : mPriority(priority), mListedIn(&manager)
{
    manager.addWorker(this);
}

SerializeWorker::~SerializeWorker()
{
    if (mListedIn)
        mListedIn->removeWorker(this);
}
