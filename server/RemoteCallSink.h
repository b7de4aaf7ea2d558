#pragma once

#include "model/Player.h"
#include "protocol/RemoteInterfaces.h"

#include <memory>
#include <string>

class AdmissionTicket;
class PendingAim;
struct QueuedCall;

// Where the servants hand what clients ask of the server. They run on the ORB's threads and
// must not touch the game: the server's sink turns every call into an event that the game
// thread applies (RemoteCallEvents), and tests give sinks of their own.
class RemoteCallSink {
public:
    virtual ~RemoteCallSink();

    // The client reference belongs to the caller; a sink that keeps it duplicates it. The
    // ticket is the slot the caller was admitted to; it goes back when the last holder lets go.
    virtual void playerConnected(const std::string& name, Client_ptr client,
                                 std::shared_ptr<AdmissionTicket> ticket) = 0;
    // The calls of a joined player name him by his key: by the time the game applies one, his
    // slot may be another's.
    virtual void playerDisconnected(const PlayerKey& player) = 0;
    virtual void commandReceived(const std::string& command, const PlayerKey& player) = 0;
    virtual void inputReceived(int button, bool pressed, double yaw, double pitch, const PlayerKey& player) = 0;
    // The request stands for the player's later ones for as long as the sink holds the token.
    virtual void gameInfoRequested(const PlayerKey& player, std::shared_ptr<QueuedCall> queued) = 0;
    // The player's newer aims replace this one until the game takes it.
    virtual void aimReceived(std::shared_ptr<PendingAim> aim, const PlayerKey& player) = 0;
};
