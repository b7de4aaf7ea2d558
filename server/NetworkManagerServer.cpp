#include "server/NetworkManagerServer.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "protocol/RemoteFailure.h"
#include "server/CollisionRecord.h"
#include "server/GameServer.h"
#include "server/PlayerNetDataServer.h"
#include "server/RemoteCallEvents.h"
#include "server/ServerServices.h"

#include <cstring>
#include <vector>

namespace {

const char* const kRefusedText = "Server is full.";

std::string playerPrefix(const char* text, int playerId)
{
    return text + std::to_string(playerId) + "(player id)";
}

} // namespace

NetworkManagerServer::NetworkManagerServer() : NetworkManagerServer(remoteCallEvents())
{
    mEvents = &remoteCallEvents();
}

NetworkManagerServer::NetworkManagerServer(RemoteCallSink& sink) : mSink(sink), mOrbControl(sink)
{
}

NetworkManagerServer::~NetworkManagerServer() = default;

void NetworkManagerServer::startOrb()
{
    mPackerManager.createPackers();
    if (mEvents)
        mEvents->open();
    gLog.debug() << "Starting orb..." << std::endl;
    mOrbControl.start(gSettings.getInt("network_corba_listen_port"));
}

void NetworkManagerServer::stopOrb()
{
    gLog.debug() << "Stopping orb..." << std::endl;
    // No game loop is left to apply what clients still send.
    if (mEvents)
        mEvents->close();
    mOrbControl.stop();
    gLog.debug() << "Orb stopped..." << std::endl;
    mPackerManager.freePackers();
}

std::unique_ptr<PlayerNetData> NetworkManagerServer::createPlayerNetData(Client_ptr client)
{
    return std::make_unique<PlayerNetDataServer>(client);
}

bool NetworkManagerServer::openPlayerServer(int playerId)
{
    GameServer& server = game();
    if (!server.isValidPlayer(playerId))
        return false;
    PlayerNetDataServer* const netData = serverNetData(*server.getPlayer(playerId));
    if (!netData)
        return false;
    PortableServer::POA_var poa = mOrbControl.getPlayersPoa();
    return netData->open(playerId, poa, mSink);
}

void NetworkManagerServer::closePlayerServer(int playerId)
{
    GameServer& server = game();
    if (!server.isValidPlayer(playerId))
        return;
    PlayerNetDataServer* const netData = serverNetData(*server.getPlayer(playerId));
    if (netData)
        netData->closeServer();
}

void NetworkManagerServer::sendConnectCallback(Client_ptr client, int playerId, const std::string& text)
{
    Server_var serverRef = Server::_nil();
    if (playerId != -1) {
        PlayerNetDataServer* const netData = connectedNetData(playerId);
        if (netData)
            serverRef = netData->getServerReference();
        if (CORBA::is_nil(serverRef)) {
            refuseUnopenedPlayer(client, playerId);
            return;
        }
    }
    try {
        client->connectCallback(serverRef, playerId, text.c_str());
    } catch (...) {
        reportRemoteFailure(playerPrefix("Can't send connect callback to player ", playerId));
        if (playerId != -1)
            connectionLost(playerId);
    }
}

// The player's slot was taken but he cannot be served: he hears the same refusal as when
// the server is full, and his slot goes with the next simulation step.
void NetworkManagerServer::refuseUnopenedPlayer(Client_ptr client, int playerId)
{
    gLog.error() << "Refusing player " << playerId << "(player id): his connection could not be opened"
                 << std::endl;
    if (game().isValidPlayer(playerId))
        game().dropPlayer(playerId);
    try {
        client->connectCallback(Server::_nil(), -1, kRefusedText);
    } catch (...) {
        reportRemoteFailure(playerPrefix("Can't send connect callback to player ", -1));
    }
}

void NetworkManagerServer::sendGameInfo(const std::string& mapFile, int playerId)
{
    PlayerNetDataServer* const netData = connectedNetData(playerId);
    if (!netData)
        return;
    NETGameInfo info;
    info.mapName = mapFile.c_str();
    try {
        netData->getClient()->gameInfoCallback(info);
    } catch (...) {
        reportRemoteFailure(playerPrefix("Can't send game info callback to player ", playerId),
                            playerPrefix("Can't game info connect callback to player ", playerId));
        connectionLost(playerId);
    }
}

void NetworkManagerServer::sendData()
{
    // A copy: a failed call drops its player, which changes the game's lists.
    const std::vector<int> playerIds = game().getPlayerIds();
    for (const int playerId : playerIds) {
        PlayerNetDataServer* const netData = connectedNetData(playerId);
        if (!netData)
            continue;
        NETGameState state;
        fillGameState(playerId, state);
        try {
            netData->getClient()->sendGameState(state);
        } catch (...) {
            reportRemoteFailure(playerPrefix("Can't send data to player ", playerId));
            connectionLost(playerId);
        }
    }
}

void NetworkManagerServer::fillGameState(int playerId, NETGameState& state)
{
    mPackerManager.packForPlayer(game(), playerId, state);
    for (const DebugBlock& block : mDebugBlocks) {
        const CORBA::ULong index = state.debugTexts.length();
        state.debugTexts.length(index + 1);
        NETDebugText& record = state.debugTexts[index];
        std::memcpy(record.textBlock, block.text.data(), block.text.size());
        record.value1 = block.value1;
        record.value2 = block.value2;
    }
    mDebugBlocks.clear();
}

void NetworkManagerServer::broadcastCommand(const std::string& text)
{
    const std::vector<int> playerIds = game().getPlayerIds();
    for (const int playerId : playerIds) {
        PlayerNetDataServer* const netData = connectedNetData(playerId);
        if (netData)
            netData->addCommand(text);
    }
}

void NetworkManagerServer::sendCommandToPlayer(const std::string& text, int playerId)
{
    PlayerNetDataServer* const netData = connectedNetData(playerId);
    if (netData)
        netData->addCommand(text);
}

void NetworkManagerServer::addCollision(const CollisionRecord& record)
{
    for (const int playerId : game().getPlayerIds()) {
        PlayerNetDataServer* const netData = connectedNetData(playerId);
        if (netData)
            netData->addCollision(record);
    }
}

GameServer& NetworkManagerServer::game()
{
    return serverServices().game();
}

PlayerNetDataServer* NetworkManagerServer::connectedNetData(int playerId)
{
    GameServer& server = game();
    if (!server.isValidPlayer(playerId))
        return nullptr;
    const Player& player = *server.getPlayer(playerId);
    if (player.withoutNetwork)
        return nullptr;
    return serverNetData(player);
}

void NetworkManagerServer::connectionLost(int playerId)
{
    gLog.debug() << "Connection lost with player " << playerId << "(player id)." << std::endl;
    if (game().isValidPlayer(playerId))
        game().dropPlayer(playerId);
}
