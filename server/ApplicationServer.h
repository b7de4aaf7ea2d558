#pragma once

#include "foundation/Application.h"

#include <memory>

class CommanderServer;
class ConsoleText;
class GameServer;
class IORTransferServer;
class MapCycle;
class NetworkManagerServer;

// The dedicated server's application object: owns the game, the command interpreter, the
// network manager, the map cycle and the address service, and plays one map after another.
class ApplicationServer : public Application {
public:
    ApplicationServer(int argc, char** argv);
    ~ApplicationServer() override;

    void init() override;
    void run() override;
    void shutdown() override;
    // Ends the program after the current map.
    void requestQuit() override;
    Game* getGame() override;
    Commander* getCommander() override;

    // Ends the current map and plays the next one of the cycle.
    void changeMap();
    // Copies the player count and the map description into the address service.
    void publishServerInfo();

    GameServer* getGameServer() { return mGameServer.get(); }
    CommanderServer* getCommanderServer() { return mCommander.get(); }
    NetworkManagerServer* getNetworkManager() { return mNetworkManager.get(); }
    MapCycle* getMapCycle() { return mMapCycle.get(); }
    IORTransferServer* getIORTransferServer() { return mIORTransfer.get(); }

private:
    void stopAddressService();

    std::unique_ptr<GameServer> mGameServer;
    std::unique_ptr<CommanderServer> mCommander;
    std::unique_ptr<NetworkManagerServer> mNetworkManager;
    std::unique_ptr<MapCycle> mMapCycle;
    std::unique_ptr<IORTransferServer> mIORTransfer;
    // The console thread stays blocked in its read until the process ends, so its object is
    // never deleted.
    ConsoleText* mConsole = nullptr;
    bool mAddressServiceStarted = false;
    bool mMapLoop = false;
};

extern ApplicationServer* gAppServer;
// The running server application; ends the program when there is none yet.
ApplicationServer* getAppServer();
