#include "server/PlayerNetDataServer.h"

#include "foundation/Log.h"
#include "foundation/SecureRandom.h"
#include "protocol/RemoteFailure.h"
#include "server/defence/Admission.h"
#include "server/defence/ConnectionGate.h"
#include "server/Server_i.h"

#include <cstring>
#include <iterator>
#include <string>

KnownEntity* KnownEntities::find(int id)
{
    const auto found = mIndex.find(id);
    return found == mIndex.end() ? nullptr : &*found->second;
}

KnownEntity& KnownEntities::add(int id, std::unique_ptr<HistoryPoint> point)
{
    mList.push_back(KnownEntity{id, std::move(point)});
    const List::iterator entry = std::prev(mList.end());
    mIndex[id] = entry;
    return *entry;
}

PlayerNetDataServer::PlayerNetDataServer(Client_ptr client) : mClient(Client::_duplicate(client))
{
}

// A call still under way to the client is left to end by itself: the game thread does not
// wait for it.
PlayerNetDataServer::~PlayerNetDataServer()
{
    closeServer();
    retireClientCalls(std::move(mCalls));
}

bool PlayerNetDataServer::open(const PlayerKey& player, PortableServer::POA_ptr poa, RemoteCallSink& sink)
{
    if (!startSendThread(player.index))
        return false;
    if (!activateServant(player, poa, sink)) {
        stopSendThread();
        return false;
    }
    return true;
}

void PlayerNetDataServer::closeServer()
{
    if (mTicket) {
        mTicket->releaseConnection();
        // Dropped before his client answered the call that let him in: that answer is no longer
        // awaited, and his connection may make room for another's.
        if (mCalls && !mCalls->connectAnswered())
            connectionGate().replyCame(mTicket->caller().connection);
    }
    if (!mServant)
        return;
    mServant->deactivate();
    // Out of the POA as well, or every player who ever joined would stay in it.
    try {
        if (!CORBA::is_nil(mPoa))
            mPoa->deactivate_object(mServantId);
    } catch (...) {
        // The ORB has gone already, and the POA with it.
    }
    mServant->_remove_ref();
    mServant = nullptr;
    mServerReference = Server::_nil();
    mPoa = PortableServer::POA::_nil();
}

std::string PlayerNetDataServer::peerHost() const
{
    return mTicket ? mTicket->caller().host : std::string();
}

Server_ptr PlayerNetDataServer::getServerReference() const
{
    return Server::_duplicate(mServerReference);
}

std::vector<std::string> PlayerNetDataServer::takeCommands()
{
    std::vector<std::string> commands;
    commands.swap(mCommands);
    return commands;
}

std::vector<CollisionRecord> PlayerNetDataServer::takeCollisions()
{
    std::vector<CollisionRecord> collisions;
    collisions.swap(mCollisions);
    return collisions;
}

bool PlayerNetDataServer::startSendThread(int playerIndex)
{
    if (mCalls)
        return true;
    mCalls = std::make_unique<ClientCalls>(peerHost());
    if (mCalls->start())
        return true;
    gLog.error() << "Can't start the send thread of player " << playerIndex << "(player id)" << std::endl;
    mCalls.reset();
    return false;
}

void PlayerNetDataServer::stopSendThread()
{
    mCalls.reset();
}

bool PlayerNetDataServer::activateServant(const PlayerKey& player, PortableServer::POA_ptr poa, RemoteCallSink& sink)
{
    const std::string prefix = "Can't activate the server object of player " + std::to_string(player.index) + "(player id)";
    if (CORBA::is_nil(poa)) {
        gLog.error() << prefix << ": the ORB is not running" << std::endl;
        return false;
    }
    // Whoever can name the object can act as the player, so its key must not be guessable.
    const std::string key = secureRandomString(kServerKeyBytes);
    if (key.empty()) {
        gLog.error() << prefix << ": no random key" << std::endl;
        return false;
    }
    PortableServer::ObjectId id;
    id.length(static_cast<CORBA::ULong>(key.size()));
    std::memcpy(id.get_buffer(), key.data(), key.size());

    // The player's rates are kept by his host when he goes, so that joining again refills none.
    Server_i* const servant =
        new Server_i(player, sink, hostCallRates().join(peerHost(), PlayerCallRate::fromSettings()));
    try {
        poa->activate_object_with_id(id, servant);
        CORBA::Object_var object = poa->id_to_reference(id);
        mServerReference = Server::_narrow(object);
        mPoa = PortableServer::POA::_duplicate(poa);
        mServantId = id;
    } catch (...) {
        reportRemoteFailure(prefix);
        try {
            poa->deactivate_object(id);
        } catch (...) {
            // It never became active.
        }
        servant->deactivate();
        servant->_remove_ref();
        mServerReference = Server::_nil();
        return false;
    }
    mServant = servant;
    return true;
}

PlayerNetDataServer* serverNetData(const Player& player)
{
    return dynamic_cast<PlayerNetDataServer*>(player.netData.get());
}
