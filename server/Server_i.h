#pragma once

#include "protocol/RemoteInterfaces.h"
#include "server/PlayerCallRate.h"

#include <atomic>

class RemoteCallSink;

// One joined player's object, through which his client sends input, aim and commands. Once
// the player is dropped the servant stays registered with the ORB but ignores every call.
// Calls beyond the player's rate are dropped, so that one player cannot flood the others,
// the log or the game loop.
class Server_i : public POA_Server {
public:
    Server_i(int playerIndex, RemoteCallSink& sink,
             const PlayerCallRate::Limits& limits = PlayerCallRate::fromSettings());

    void disconnect() override;
    void sendCommand(const char* commandLine) override;
    // Aim values that are not finite reach the game as NaN, which the tank ignores.
    void sendInputButton(CORBA::Long button, CORBA::Boolean pressed, CORBA::Double yaw, CORBA::Double pitch) override;
    void gameInfoRequest() override;
    void sendYawPitch(CORBA::Double yaw, CORBA::Double pitch) override;

    // Called on the game thread when the player is dropped; the ORB's threads read the flag.
    void deactivate() { mActive = false; }
    bool isActive() const { return mActive; }
    int getPlayerIndex() const { return mPlayerIndex; }

private:
    const int mPlayerIndex;
    std::atomic<bool> mActive{true};
    RemoteCallSink& mSink;
    PlayerCallRate mRate;
};
