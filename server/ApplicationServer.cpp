#include "server/ApplicationServer.h"

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"
#include "server/CommanderServer.h"
#include "server/ConsoleText.h"
#include "server/GameServer.h"
#include "server/IORTransferServer.h"
#include "server/MapCycle.h"
#include "server/NetworkManagerServer.h"
#include "server/OrbControl.h"

#include <new>

ApplicationServer* gAppServer = nullptr;

ApplicationServer* getAppServer()
{
    if (!gAppServer)
        dieWithError("gAppServer is NULL. You probably try to get gAppServer  in (sub) constructor of ApplicationServer");
    return gAppServer;
}

namespace {

template <typename T, typename... Arguments>
std::unique_ptr<T> createPart(Arguments&&... arguments)
{
    std::unique_ptr<T> part(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
    if (!part)
        dieWithError("new failed");
    return part;
}

// The address service's port is a 16-bit port number; anything else cannot be served.
uint16_t addressServicePort()
{
    const int port = gSettings.getInt("network_IOR_transfer_port");
    if (port < 1 || port > 65535)
        dieWithError("Invalid network_IOR_transfer_port: " + std::to_string(port));
    return static_cast<uint16_t>(port);
}

} // namespace

ApplicationServer::ApplicationServer(int argc, char** argv)
    : Application(argc, argv),
      mGameServer(createPart<GameServer>()),
      mCommander(createPart<CommanderServer>()),
      mNetworkManager(createPart<NetworkManagerServer>()),
      mMapCycle(createPart<MapCycle>())
{
}

ApplicationServer::~ApplicationServer()
{
    // The game goes before the network manager: dropping its players still asks the network.
    mGameServer.reset();
    mCommander.reset();
    mNetworkManager.reset();
    mMapCycle.reset();
    mIORTransfer.reset();
}

void ApplicationServer::init()
{
    initSettingsAndLog("logfile_server", "stderr_server", "Server setting and logging initialized.");
    getTaskManager()->addTask(mCommander.get());

    mNetworkManager->startOrb();
    const uint16_t port = addressServicePort();
    const std::string welcome = gSettings.getString("network_welcome_message");
    OrbControl& orb = mNetworkManager->getOrbControl();
    orb.waitForStart();
    if (!orb.isOk())
        dieWithError("CORBA start failed. Please start server again and cross your fingers.");

    const std::string ior = orb.getIOR();
    gLog.info() << "server IOR:" << ior << std::endl;
    mIORTransfer = createPart<IORTransferServer>(port, ior, welcome);
    mMapCycle->load();
}

void ApplicationServer::run()
{
    gLog.info() << "Server salute you :-) - Welcome to infinite loop" << std::endl;
    mMapCycle->nextMap();
    publishServerInfo();
    mMapLoop = true;
    mGameServer->init();

    gLog.info() << "Starting IOR transfer server" << std::endl;
    mIORTransfer->start();
    mAddressServiceStarted = true;

    mConsole = new (std::nothrow) ConsoleText(*mCommander);
    if (!mConsole)
        dieWithError("new failed");
    mConsole->start();

    while (mMapLoop) {
        mMapLoop = false;
        mGameServer->prepareMap(mMapCycle->getCurrentMap());
        publishServerInfo();
        mGameServer->run();
    }
    mGameServer->shutdown();
}

void ApplicationServer::stopAddressService()
{
    if (!mAddressServiceStarted)
        return;
    mIORTransfer->stop();
    mAddressServiceStarted = false;
}

void ApplicationServer::shutdown()
{
    stopAddressService();
    mNetworkManager->stopOrb();
    saveConfigFile();
}

void ApplicationServer::requestQuit()
{
    mGameServer->endMap();
}

void ApplicationServer::changeMap()
{
    gGameClock.setInGame(false);
    mMapCycle->nextMap();
    mMapLoop = true;
    publishServerInfo();
    mNetworkManager->broadcastCommand("reconnect");
    mGameServer->endMap();
    gGameClock.setPause(false);
}

void ApplicationServer::publishServerInfo()
{
    if (!mIORTransfer)
        return;
    mIORTransfer->publish(static_cast<int>(mGameServer->getPlayerIds().size()), mMapCycle->getMapParams().name);
}

Game* ApplicationServer::getGame()
{
    return mGameServer.get();
}

Commander* ApplicationServer::getCommander()
{
    return mCommander.get();
}
