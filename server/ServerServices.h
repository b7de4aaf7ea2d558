#pragma once

#include "protocol/RemoteInterfaces.h"

#include <memory>
#include <string>

class GameServer;
class PlayerNetData;
struct CollisionRecord;

// What the game server, its events and its entities ask of the parts of the server around
// them: the application's map loop and command queue, and the network manager's calls to
// the clients. Everything here runs on the game thread.
//
// The server runs with the standard services, which go through the application object;
// tests install their own to watch what the game asks for.
class ServerServices {
public:
    virtual ~ServerServices();

    // The game being played; the program ends when there is none.
    virtual GameServer& game() = 0;
    // The player count and the map description for the address service.
    virtual void publishServerInfo() = 0;
    // Ends the current map and plays the next one of the cycle.
    virtual void changeMap() = 0;
    // The file name of the map being played, as the map cycle names it.
    virtual std::string currentMapFile() = 0;
    // Queues a text command for the command interpreter; -1 is the operator.
    virtual void enqueueCommand(const std::string& command, int origin) = 0;

    // Sends every connected player his game state.
    virtual void sendData() = 0;
    // The network data of a connecting client; it keeps a reference of its own to the client.
    virtual std::unique_ptr<PlayerNetData> createPlayerNetData(Client_ptr client) = 0;
    // Gives an admitted player the active Server object his client will talk to.
    virtual void openPlayerServer(int playerId) = 0;
    // Deactivates and forgets the player's Server object: every later call of that client is
    // ignored.
    virtual void closePlayerServer(int playerId) = 0;
    // Player id -1 refuses the client (no Server object is passed).
    virtual void sendConnectCallback(Client_ptr client, int playerId, const std::string& text) = 0;
    // Whether the player's client has yet to answer the connect callback that let him in.
    virtual bool awaitsConnectAnswer(int playerId) = 0;
    virtual void sendGameInfo(const std::string& mapFile, int playerId) = 0;
    // Text commands travel in each player's next game state.
    virtual void broadcastCommand(const std::string& command) = 0;
    virtual void sendCommandToPlayer(const std::string& command, int playerId) = 0;
    // Goes to every player with a connection.
    virtual void addCollision(const CollisionRecord& record) = 0;
};

ServerServices& serverServices();
// Null brings the standard services back. The services are not owned.
void setServerServices(ServerServices* services);
// The services through the application object.
ServerServices& standardServerServices();
