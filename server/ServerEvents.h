#pragma once

#include "model/EventQueue.h"
#include "model/Player.h"
#include "protocol/RemoteInterfaces.h"

#include <memory>
#include <string>

class AdmissionTicket;
class PendingAim;
struct QueuedCall;

// What the clients' remote calls bring to the game thread. Each is made on an ORB thread
// from the call's arguments and applied on the game thread; an event of a player who has
// been dropped meanwhile, or whose slot another has taken since, does nothing.

// A client asks to join.
class EvPlayerConnected : public Event {
public:
    // The event keeps its own reference of the client; an admitted player keeps the ticket.
    EvPlayerConnected(const std::string& playerName, Client_ptr client,
                      std::shared_ptr<AdmissionTicket> ticket = nullptr);
    void apply() override;

private:
    std::string mPlayerName;
    Client_var mClient;
    std::shared_ptr<AdmissionTicket> mTicket;
};

// A text command of a player, run by the command interpreter later in the same cycle.
class EvCommand : public Event {
public:
    EvCommand(const std::string& command, const PlayerKey& sender);
    void apply() override;

private:
    std::string mCommand;
    PlayerKey mSender;
};

// A steering button pressed or released, with the aim at that moment (degrees).
class EvInputButton : public Event {
public:
    EvInputButton(int button, bool pressed, double yaw, double pitch, const PlayerKey& player);
    void apply() override;

private:
    int mButton;
    bool mPressed;
    double mYaw;
    double mPitch;
    PlayerKey mPlayer;
};

// The aim alone (degrees): the player's newest when the event is applied.
class EvYawPitch : public Event {
public:
    EvYawPitch(double yaw, double pitch, const PlayerKey& player);
    EvYawPitch(std::shared_ptr<PendingAim> aim, const PlayerKey& player);
    void apply() override;

private:
    std::shared_ptr<PendingAim> mAim;
    PlayerKey mPlayer;
};

// The client wants to know which map to load. The token stands for the player's requests
// made while this one waits, which the one answer serves.
class EvGameInfoRequest : public Event {
public:
    explicit EvGameInfoRequest(const PlayerKey& player, std::shared_ptr<QueuedCall> queued = nullptr);
    void apply() override;

private:
    PlayerKey mPlayer;
    std::shared_ptr<QueuedCall> mQueued;
};

class EvPlayerDisconnected : public Event {
public:
    explicit EvPlayerDisconnected(const PlayerKey& player);
    void apply() override;

private:
    PlayerKey mPlayer;
};
