#pragma once

#include "protocol/RemoteInterfaces.h"
#include "server/OrbControl.h"
#include "server/PackerManager.h"

#include <array>
#include <list>
#include <memory>
#include <string>

class ClientCalls;
class GameServer;
class PlayerNetData;
class PlayerNetDataServer;
class RemoteCallEvents;
class RemoteCallSink;
struct CollisionRecord;

// The server's side of the remote interfaces: runs the ORB with the Connector and the
// players' Server objects, and has every call to the clients (connect and game-information
// answers, game states) made on the player's own send thread, never on the game thread.
// What clients ask reaches the game only as events (RemoteCallEvents). A call to a client
// that fails drops that player at the next sending.
class NetworkManagerServer {
public:
    // A block of diagnostic text for the next game states.
    struct DebugBlock {
        std::array<char, 1024> text{};
        int value1 = 0;
        int value2 = 0;
    };

    // Clients' calls become events on the running game's queue.
    NetworkManagerServer();
    // Clients' calls go to the sink, which must outlive the ORB.
    explicit NetworkManagerServer(RemoteCallSink& sink);
    virtual ~NetworkManagerServer();
    NetworkManagerServer(const NetworkManagerServer&) = delete;
    NetworkManagerServer& operator=(const NetworkManagerServer&) = delete;

    // Builds the packers and starts the ORB thread on network_corba_listen_port.
    void startOrb();
    // Stops the ORB (when network_corba_shutdown says so) and frees the packers.
    void stopOrb();
    OrbControl& getOrbControl() { return mOrbControl; }

    // The network data of a connecting client. No thread runs for it until the player is
    // admitted (openPlayerServer), so a refused client leaves nothing behind.
    std::unique_ptr<PlayerNetData> createPlayerNetData(Client_ptr client);
    // Starts the admitted player's send thread and activates his Server object. False when
    // either cannot be done; sendConnectCallback then refuses the client.
    bool openPlayerServer(int playerId);
    void closePlayerServer(int playerId);

    // Id -1 refuses the client. An admitted player whose Server object could not be opened
    // is refused as well, and dropped.
    void sendConnectCallback(Client_ptr client, int playerId, const std::string& text);
    // Whether the player's client has yet to answer the connect callback that let him in.
    bool awaitsConnectAnswer(int playerId);
    void sendGameInfo(const std::string& mapFile, int playerId);
    // Every connected player's game state; a player whose call fails is dropped and the
    // others still get theirs.
    void sendData();
    void fillGameState(int playerId, NETGameState& state);
    void broadcastCommand(const std::string& text);
    // The caller passes a valid player.
    void sendCommandToPlayer(const std::string& text, int playerId);
    void addCollision(const CollisionRecord& record);

    PackerManager& getPackerManager() { return mPackerManager; }

private:
    GameServer& game();
    // The connected player's network data, or null for a player who gets no calls.
    PlayerNetDataServer* connectedNetData(int playerId);
    void connectionLost(int playerId);
    void refuseUnopenedPlayer(Client_ptr client, int playerId);
    void refuse(Client_ptr client, const std::string& text);
    // Lets go of the refusals that have been sent or have failed.
    void forgetSentRefusals();

    static constexpr size_t kMostRefusalsOnTheirWay = 64;

    RemoteCallSink& mSink;
    // The program's own sink, opened while the ORB runs; null with a sink of the caller's.
    RemoteCallEvents* mEvents = nullptr;
    std::list<DebugBlock> mDebugBlocks;
    // The refusals of clients who get no player on their way, while the ORB runs.
    std::list<std::unique_ptr<ClientCalls>> mRefusals;
    bool mRefusing = false;
    PackerManager mPackerManager;
    OrbControl mOrbControl;
};
