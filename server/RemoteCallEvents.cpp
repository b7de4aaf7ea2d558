/*
 * Wraps each client call in an event and passes it to push, the one way from here to the game's
 * queue. open and close set the flag that push reads under the same mutex, so calls count only
 * between the two.
 */
#include "server/RemoteCallEvents.h"

#include "server/GameServer.h"
#include "server/ServerEvents.h"
#include "server/ServerServices.h"

void RemoteCallEvents::open()
{
    MutexLock lock(mMutex);
    mOpen = true;
}

void RemoteCallEvents::close()
{
    MutexLock lock(mMutex);
    mOpen = false;
}

void RemoteCallEvents::playerConnected(const std::string& name, Client_ptr client,
                                       std::shared_ptr<AdmissionTicket> ticket)
{
    push(std::make_unique<EvPlayerConnected>(name, client, std::move(ticket)));
}

void RemoteCallEvents::playerDisconnected(const PlayerKey& player)
{
    push(std::make_unique<EvPlayerDisconnected>(player));
}

void RemoteCallEvents::commandReceived(const std::string& command, const PlayerKey& player)
{
    push(std::make_unique<EvCommand>(command, player));
}

void RemoteCallEvents::inputReceived(int button, bool pressed, double yaw, double pitch, const PlayerKey& player)
{
    push(std::make_unique<EvInputButton>(button, pressed, yaw, pitch, player));
}

void RemoteCallEvents::gameInfoRequested(const PlayerKey& player, std::shared_ptr<QueuedCall> queued)
{
    push(std::make_unique<EvGameInfoRequest>(player, std::move(queued)));
}

void RemoteCallEvents::aimReceived(std::shared_ptr<PendingAim> aim, const PlayerKey& player)
{
    push(std::make_unique<EvYawPitch>(std::move(aim), player));
}

void RemoteCallEvents::push(std::unique_ptr<Event> event)
{
    MutexLock lock(mMutex);
    // Checked under the lock that also covers the push below, so once close has returned, no event
    // reaches the queue until the next open. A dropped event is destroyed with this call, and its
    // hold on a ticket or token moved into it ends there.
    if (!mOpen)
        return;
    serverServices().game().getEventQueue().push(std::move(event));
}

RemoteCallEvents& remoteCallEvents()
{
    // Never destroyed: see the header.
    static RemoteCallEvents* const sink = new RemoteCallEvents();
    return *sink;
}
