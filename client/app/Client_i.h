#pragma once

#include "protocol/RemoteInterfaces.h"

#include <atomic>

class NetworkManagerClient;

// The client's object that the server calls back: game states, the answer to the connect
// and the game information. The calls arrive on the ORB's threads.
//
// Disabled at disconnect, so that a late call of a server we left changes nothing.
class Client_i : public POA_Client {
public:
    explicit Client_i(NetworkManagerClient& manager) : mManager(manager) {}

    void sendGameState(const NETGameState& gameState) override;
    void connectCallback(Server_ptr serverRef, CORBA::Long playerId, const char* resultText) override;
    void gameInfoCallback(const NETGameInfo& info) override;

    bool isEnabled() const { return mEnabled; }
    void disable() { mEnabled = false; }

private:
    NetworkManagerClient& mManager;
    std::atomic<bool> mEnabled{true};
};
