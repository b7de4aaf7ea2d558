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
#include "server/PhysicalModels.h"

#include <cstdint>
#include <new>

ApplicationServer* gAppServer = nullptr;

// The operator console's thread cannot be stopped (see ConsoleText), so its object lives as
// long as the process; held here, it is never taken for lost once the server's parts are gone.
ConsoleText* gOperatorConsole = nullptr;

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

// What the simulation, the match rules and the network need of their settings to play a
// correct game; anything else falls back to the default (see correctSettings).
const std::vector<SettingRange>& serverSettingRanges()
{
    using Kind = SettingRange::Kind;
    const double anyCount = INT32_MAX;
    static const std::vector<SettingRange> ranges = {
        {"server_simulation_tick_delay", Kind::Integer, 1, 1000},
        {"ode_step_size", Kind::Real, 0.0001, 1.0},
        {"max_step_multiply", Kind::Integer, 1, 100},
        {"max_cpu_percentage", Kind::Integer, 1, 1000},
        {"basic_tank_weight", Kind::Integer, 1, anyCount},
        {"gravity_constant", Kind::Real, 0.0, 1000.0},
        {"game_speed_multiplicator", Kind::Real, 0.01, 100.0},
        // Milliseconds of game time the clock starts at: a test starts a server where one
        // that has run for weeks would be.
        {"game_time_start", Kind::Real, 0.0, 4294967295.0},
        {"tank_wreck_last", Kind::Integer, 0, 3600},
        {"chattime", Kind::Real, 0.0, 3600.0},
        {"network_data_transmissions", Kind::Integer, 1, 1000},
        {"tmp_server_terrain_blok_shift", Kind::Integer, 0, 12},
        {"max_players", Kind::Integer, 0, anyCount},
        {"max_time_without_human", Kind::Integer, 0, anyCount},
        {"server_single_player", Kind::Bool, 0, 0},
        {"network_corba_shutdown", Kind::Bool, 0, 0},
    };
    return ranges;
}

// A server whose address answer cannot be sent runs unfindable; it had better not start.
void checkAddressAnswers(const IORTransferServer& service, const MapCycle& cycle)
{
    if (!service.answerFits(std::string()))
        dieWithError("network_welcome_message is too long: the address answer would not fit into one datagram");
    for (const auto& map : cycle.getMapNames()) {
        if (!service.answerFits(map.second))
            dieWithError("network_welcome_message is too long for map " + map.first
                         + ": with the map's name the address answer would not fit into one datagram");
    }
}

} // namespace

ApplicationServer::ApplicationServer(int argc, char** argv)
    : Application(argc, argv),
      mGameServer(createPart<GameServer>()),
      mCommander(createPart<CommanderServer>()),
      mNetworkManager(createPart<NetworkManagerServer>()),
      mMapCycle(createPart<MapCycle>())
{
    // The server sets no SDL timer: the thousand wake-ups a second of their thread were a
    // few per cent of a busy server's time.
    stopSdlTimers();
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
    initSettingsAndLog("logfile_server", "stderr_server", "Server setting and logging initialized.",
                       serverSettingRanges());
    // The game server was made before the server's own file was read and checked.
    gGameClock.setSpeed(gSettings.getFloat("game_speed_multiplicator"));
    gGameClock.setGameTime(gSettings.getFloat("game_time_start"));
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
    checkAddressAnswers(*mIORTransfer, *mMapCycle);
}

void ApplicationServer::run()
{
    gLog.info() << "Server salute you :-) - Welcome to infinite loop" << std::endl;
    mMapCycle->nextMap();
    publishServerInfo();
    mMapLoop = true;
    mGameServer->init();
    std::vector<std::string> mapFiles;
    for (const auto& map : mMapCycle->getMapNames())
        mapFiles.push_back(map.first);
    checkPhysicalModels(mapFiles);

    gLog.info() << "Starting IOR transfer server" << std::endl;
    mIORTransfer->start();
    mAddressServiceStarted = true;

    mConsole = new (std::nothrow) ConsoleText(*mCommander);
    if (!mConsole)
        dieWithError("new failed");
    mConsole->start();
    gOperatorConsole = mConsole;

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
