// The standard services of the game server: the application's parts, reached through the
// application object.

#include "server/ServerServices.h"

#include "foundation/Commander.h"
#include "foundation/Log.h"
#include "model/Player.h"
#include "server/ApplicationServer.h"
#include "server/CollisionRecord.h"
#include "server/MapCycle.h"
#include "server/NetworkManagerServer.h"
#include "server/PlayerNetDataServer.h"

#include <memory>

namespace {

// Null once the application is gone: a game destroyed after it has nobody left to call.
NetworkManagerServer* network()
{
    // Asked anew by each forwarding method and never stored, so no caller is left holding a
    // manager the application has since given up.
    return gAppServer ? gAppServer->getNetworkManager() : nullptr;
}

// Has no fields of its own: whatever it needs is looked up from the globals during the call. That
// lets one object serve for the whole run, before, during and after the application's life.
class StandardServerServices : public ServerServices {
public:
    GameServer& game() override
    {
        // A reference cannot stand for "no game", so this call has no quiet way out like its
        // neighbours: a null game has to end the program before the dereference below.
        GameServer* const game = getAppServer()->getGameServer();
        if (!game)
            dieWithError("The server has no game.");
        return *game;
    }

    // The application may be gone already when a game is destroyed: nothing is left to tell.
    void publishServerInfo() override
    {
        if (gAppServer)
            gAppServer->publishServerInfo();
    }

    void changeMap() override
    {
        if (gAppServer)
            gAppServer->changeMap();
    }

    std::string currentMapFile() override
    {
        // No application and no map cycle give the same empty name, so a caller cannot tell the
        // two apart.
        if (!gAppServer || !gAppServer->getMapCycle())
            return std::string();
        return gAppServer->getMapCycle()->getCurrentMap();
    }

    void enqueueCommand(const std::string& command, int origin) override
    {
        // The command queue hangs on gApplication, not on gAppServer as the other parts do.
        // Without a commander the command is dropped and the caller is not told.
        if (gApplication && gApplication->getCommander())
            gApplication->getCommander()->enqueue(command, origin);
    }

    void sendData() override
    {
        if (NetworkManagerServer* const manager = network())
            manager->sendData();
    }

    std::unique_ptr<PlayerNetData> createPlayerNetData(Client_ptr client) override
    {
        // Made without asking network(), so the caller gets and owns an object even when there is
        // no network manager.
        return std::make_unique<PlayerNetDataServer>(client);
    }

    void openPlayerServer(int playerId) override
    {
        if (NetworkManagerServer* const manager = network())
            manager->openPlayerServer(playerId);
    }

    // Without the application the player's network data closes his Server object itself
    // when his record goes.
    void closePlayerServer(int playerId) override
    {
        if (NetworkManagerServer* const manager = network())
            manager->closePlayerServer(playerId);
    }

    void sendConnectCallback(Client_ptr client, int playerId, const std::string& text) override
    {
        // Without a manager nothing is sent, and the caller gets no sign of it.
        if (NetworkManagerServer* const manager = network())
            manager->sendConnectCallback(client, playerId, text);
    }

    bool awaitsConnectAnswer(int playerId) override
    {
        NetworkManagerServer* const manager = network();
        // Without a manager the answer is false, that is, no client is being waited for. The order
        // of the test matters: the manager is only asked once it is known to exist.
        return manager && manager->awaitsConnectAnswer(playerId);
    }

    void sendGameInfo(const std::string& mapFile, int playerId) override
    {
        if (NetworkManagerServer* const manager = network())
            manager->sendGameInfo(mapFile, playerId);
    }

    void broadcastCommand(const std::string& command) override
    {
        if (NetworkManagerServer* const manager = network())
            manager->broadcastCommand(command);
    }

    void sendCommandToPlayer(const std::string& command, int playerId) override
    {
        if (NetworkManagerServer* const manager = network())
            manager->sendCommandToPlayer(command, playerId);
    }

    void addCollision(const CollisionRecord& record) override
    {
        if (NetworkManagerServer* const manager = network())
            manager->addCollision(record);
    }
};

} // namespace

ServerServices& standardServerServices()
{
    // Built at the first call and kept until the program ends, so the reference stays good while
    // the game runs and callers must not delete it.
    static StandardServerServices services;
    return services;
}
