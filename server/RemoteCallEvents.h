#pragma once

#include "foundation/Mutex.h"
#include "server/RemoteCallSink.h"

#include <memory>

class Event;

// The server's sink: every call of a client becomes an event on the running game's queue,
// which the game thread applies (ServerEvents). Calls that come while it is closed (before
// the ORB starts, after it stops) are dropped: no game loop is left to apply them.
class RemoteCallEvents : public RemoteCallSink {
public:
    void open();
    // Waits for a push under way.
    void close();

    void playerConnected(const std::string& name, Client_ptr client, std::shared_ptr<AdmissionTicket> ticket) override;
    void playerDisconnected(const PlayerKey& player) override;
    void commandReceived(const std::string& command, const PlayerKey& player) override;
    void inputReceived(int button, bool pressed, double yaw, double pitch, const PlayerKey& player) override;
    void gameInfoRequested(const PlayerKey& player, std::shared_ptr<QueuedCall> queued) override;
    void aimReceived(std::shared_ptr<PendingAim> aim, const PlayerKey& player) override;

private:
    void push(std::unique_ptr<Event> event);

    // Held across each push, so that closing waits for it.
    Mutex mMutex;
    bool mOpen = false;
};

// The program's one sink. It lives to the end of the process, since servants that an ORB
// left running at exit may still call it.
RemoteCallEvents& remoteCallEvents();
