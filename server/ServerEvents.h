#pragma once

#include "model/EventQueue.h"
#include "protocol/RemoteInterfaces.h"

#include <memory>
#include <string>

class AdmissionTicket;

// What the clients' remote calls bring to the game thread. Each is made on an ORB thread
// from the call's arguments and applied on the game thread; a player index that no longer
// names a player makes an event do nothing.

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
    EvCommand(const std::string& command, int origin);
    void apply() override;

private:
    std::string mCommand;
    int mOrigin;
};

// A steering button pressed or released, with the aim at that moment (degrees).
class EvInputButton : public Event {
public:
    EvInputButton(int button, bool pressed, double yaw, double pitch, int playerIndex);
    void apply() override;

private:
    int mButton;
    bool mPressed;
    double mYaw;
    double mPitch;
    int mPlayerIndex;
};

// The aim alone (degrees).
class EvYawPitch : public Event {
public:
    EvYawPitch(double yaw, double pitch, int playerIndex);
    void apply() override;

private:
    double mYaw;
    double mPitch;
    int mPlayerIndex;
};

// The client wants to know which map to load.
class EvGameInfoRequest : public Event {
public:
    explicit EvGameInfoRequest(int playerIndex);
    void apply() override;

private:
    int mPlayerIndex;
};

class EvPlayerDisconnected : public Event {
public:
    explicit EvPlayerDisconnected(int playerIndex);
    void apply() override;

private:
    int mPlayerIndex;
};
