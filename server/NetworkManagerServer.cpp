/*
 * Carries the game's answers, map changes and states to the clients, and holds the ORB they call
 * in on. Calls to a player go through the ClientCalls of his net data, while refused clients, who
 * have none, get a ClientCalls kept in mRefusals until it is idle. A player is opened with
 * openPlayerServer before sendConnectCallback can hand him his server reference; from then on
 * sendData serves him until a failed call drops him. Commands and collisions are left with the
 * player's net data, not sent at once.
 */
#include "server/NetworkManagerServer.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "server/ClientCalls.h"
#include "server/CollisionRecord.h"
#include "server/GameServer.h"
#include "server/PlayerNetDataServer.h"
#include "server/RemoteCallEvents.h"
#include "server/ServerServices.h"

#include <cstring>
#include <vector>

namespace {

const char* const kRefusedText = "Server is full.";

} // namespace

NetworkManagerServer::NetworkManagerServer() : NetworkManagerServer(remoteCallEvents())
{
    // The delegated constructor knows the object only as a sink; startOrb and stopOrb need it as
    // the event queue they open and close.
    mEvents = &remoteCallEvents();
}

NetworkManagerServer::NetworkManagerServer(RemoteCallSink& sink) : mSink(sink), mOrbControl(sink)
{
}

NetworkManagerServer::~NetworkManagerServer() = default;

void NetworkManagerServer::startOrb()
{
    // Packers, refusals and events are made ready before the ORB starts, since a client may call
    // as soon as it listens.
    mPackerManager.createPackers();
    mRefusing = true;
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
    // Cleared first, so that refuse sends nothing more while the waiting refusals are retired.
    mRefusing = false;
    // Moving each refusal out leaves null pointers in the list, so it must be cleared before
    // forgetSentRefusals can walk it again.
    for (std::unique_ptr<ClientCalls>& refusal : mRefusals)
        retireClientCalls(std::move(refusal));
    mRefusals.clear();
    mOrbControl.stop();
    // Calls still under way end with the ORB, or at their time-out when it runs on.
    reapClientCalls(true);
    gLog.debug() << "Orb stopped..." << std::endl;
    mPackerManager.freePackers();
}

std::unique_ptr<PlayerNetData> NetworkManagerServer::createPlayerNetData(Client_ptr client)
{
    return std::make_unique<PlayerNetDataServer>(client);
}

// False when the player does not exist or his net data is not the server's kind, besides a failed
// open. The caller learns it only from the result, as nothing is logged here.
bool NetworkManagerServer::openPlayerServer(int playerId)
{
    GameServer& server = game();
    if (!server.isValidPlayer(playerId))
        return false;
    PlayerNetDataServer* const netData = serverNetData(*server.getPlayer(playerId));
    if (!netData)
        return false;
    PortableServer::POA_var poa = mOrbControl.getPlayersPoa();
    return netData->open(server.keyOf(playerId), poa, mSink);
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
    // An id of -1 stands for a client who got no slot; the text then tells him why.
    if (playerId == -1) {
        refuse(client, text);
        return;
    }
    PlayerNetDataServer* const netData = connectedNetData(playerId);
    Server_var serverRef = netData ? netData->getServerReference() : Server::_nil();
    // Without net data the reference is nil, so the first test also keeps the second from
    // following a null pointer. The caller's text is dropped on this path: the client hears
    // kRefusedText instead.
    if (CORBA::is_nil(serverRef) || !netData->getCalls()) {
        refuseUnopenedPlayer(client, playerId);
        return;
    }
    netData->getCalls()->connectCallback(netData->getClient(), serverRef, playerId, text);
}

// False as well for a player who is gone, plays without network or has no calls, so a caller who
// waits for the answer does not wait for him.
bool NetworkManagerServer::awaitsConnectAnswer(int playerId)
{
    PlayerNetDataServer* const netData = connectedNetData(playerId);
    const ClientCalls* const calls = netData ? netData->getCalls() : nullptr;
    return calls && !calls->connectAnswered();
}

// Each refusal goes out on a send thread of its own, so that a client who does not answer
// delays no other's; beyond kMostRefusalsOnTheirWay at once, refusals are not sent at all.
void NetworkManagerServer::refuse(Client_ptr client, const std::string& text)
{
    // Finished refusals leave first, so that they do not count towards the limit tested next.
    forgetSentRefusals();
    if (!mRefusing || mRefusals.size() >= kMostRefusalsOnTheirWay) {
        gLog.debug() << "Refusal not sent: too many waiting" << std::endl;
        return;
    }
    std::unique_ptr<ClientCalls> refusal = std::make_unique<ClientCalls>();
    // A nil server and the id -1 mark the call as a refusal. Until it is in mRefusals the object
    // belongs to this function, and a failed start or call destroys it on return.
    if (!refusal->start() || !refusal->connectCallback(client, Server::_nil(), -1, text)) {
        gLog.debug() << "Refusal not sent: no thread for it" << std::endl;
        return;
    }
    mRefusals.push_back(std::move(refusal));
}

void NetworkManagerServer::forgetSentRefusals()
{
    for (auto refusal = mRefusals.begin(); refusal != mRefusals.end();) {
        if (!(*refusal)->isIdle()) {
            ++refusal;
            continue;
        }
        // Ownership passes on before the entry is erased, so erasing removes only an empty
        // pointer; erase returns the next entry, which is why the loop head does not advance.
        retireClientCalls(std::move(*refusal));
        refusal = mRefusals.erase(refusal);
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
    refuse(client, kRefusedText);
}

// Does nothing, and reports nothing, for a player who cannot be reached.
void NetworkManagerServer::sendGameInfo(const std::string& mapFile, int playerId)
{
    PlayerNetDataServer* const netData = connectedNetData(playerId);
    if (netData && netData->getCalls())
        netData->getCalls()->gameInfo(netData->getClient(), mapFile, playerId);
}

void NetworkManagerServer::sendData()
{
    forgetSentRefusals();
    reapClientCalls(false);
    // A copy: a failed call drops its player, which changes the game's lists.
    const std::vector<int> playerIds = game().getPlayerIds();
    for (const int playerId : playerIds) {
        PlayerNetDataServer* const netData = connectedNetData(playerId);
        ClientCalls* const calls = netData ? netData->getCalls() : nullptr;
        if (!calls)
            continue;
        // Tested before anything is packed, so no state is made for a lost client. The pointers
        // fetched above must not be used once connectionLost has dropped the player.
        if (calls->hasFailed()) {
            connectionLost(playerId);
            continue;
        }
        // A client still busy with his last state is skipped: what he misses comes with the
        // next state he gets, since nothing is packed for him meanwhile.
        if (calls->isStateOnItsWay())
            continue;
        // Each client gets a state of his own, because the call takes it over and may still be
        // sending it when the loop has moved on.
        std::unique_ptr<NETGameState> state = std::make_unique<NETGameState>();
        fillGameState(playerId, *state);
        calls->gameState(netData->getClient(), std::move(state), playerId);
    }
}

void NetworkManagerServer::fillGameState(int playerId, NETGameState& state)
{
    mPackerManager.packForPlayer(game(), playerId, state);
    for (const DebugBlock& block : mDebugBlocks) {
        const CORBA::ULong index = state.debugTexts.length();
        // A CORBA sequence must be lengthened before the new element is touched: a length of 0
        // gives index 0 and a new length of 1.
        state.debugTexts.length(index + 1);
        NETDebugText& record = state.debugTexts[index];
        std::memcpy(record.textBlock, block.text.data(), block.text.size());
        record.value1 = block.value1;
        record.value2 = block.value2;
    }
    // Each block travels once, with the first state filled after it was added. While no state is
    // filled, the blocks stay for a later round.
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

// The one way from an id to net data that can be sent to. The id is checked before getPlayer is
// followed, and null covers a missing player, one without network and one whose net data is not
// the server's kind, so callers must test the result.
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
    // The id is checked again so that a player who has already gone is not dropped twice.
    if (game().isValidPlayer(playerId))
        game().dropPlayer(playerId);
}
