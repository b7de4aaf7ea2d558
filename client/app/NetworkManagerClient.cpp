#include "client/app/NetworkManagerClient.h"

#include "client/app/Client_i.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "protocol/OrbSetup.h"
#include "protocol/RemoteFailure.h"

#include <new>

namespace {

// The server calls us back over the connection we opened, so our own listening endpoint
// is never used from outside: it stays on loopback.
const char* const kLoopbackEndpoint = "giop:tcp:127.0.0.1:";

} // namespace

NetworkManagerClient::NetworkManagerClient(EventQueue& queue, ClientEventTarget& target)
    : mUnpackers(queue, target), mReceiver(mUnpackers, queue)
{
}

NetworkManagerClient::~NetworkManagerClient()
{
    mConnectReply.release();
    mGameInfoReply.release();
    if (mServant) {
        // Without a POA (start failed or never ran) the servant was never activated.
        mServant->_remove_ref();
        mServant = nullptr;
    }
}

void NetworkManagerClient::start()
{
    mUnpackers.createUnpackers();
    try {
        std::vector<std::string> arguments = clientOrbArguments(gSettings.getInt("network_corba_trace_level"));
        arguments.push_back("-ORBendPoint");
        arguments.push_back(kLoopbackEndpoint);
        mOrb = initOrb(arguments);
        omniORB::setClientCallTimeout(kCallTimeoutMilliseconds);
        omniORB::setClientConnectTimeout(kCallTimeoutMilliseconds);
        PortableServer::POA_var rootPoa = resolveRootPoa(mOrb);
        PortableServer::POAManager_var manager = rootPoa->the_POAManager();
        manager->activate();
        // A program that starts its network part twice (tests) finds the POA made before.
        try {
            mPoa = rootPoa->find_POA(kBidirPoaName, false);
        } catch (const PortableServer::POA::AdapterNonExistent&) {
            mPoa = createBidirPoa(rootPoa);
        }
    } catch (...) {
        reportRemoteFailure("Corba start failed");
        die();
    }
    mStarted = true;
}

void NetworkManagerClient::shutdown()
{
    if (isConnected())
        disconnect();
    {
        MutexLock lock(mMutex);
        releaseServant();
    }
    if (mStarted && gSettings.getBool("network_corba_shutdown")) {
        try {
            mOrb->shutdown(false);
            mOrb->destroy();
        } catch (...) {
            reportRemoteFailure("Corba shutdown failed");
            die();
        }
    }
    mStarted = false;
    mUnpackers.freeUnpackers();
}

int NetworkManagerClient::getConnectionId()
{
    MutexLock lock(mMutex);
    return mConnectionId;
}

void NetworkManagerClient::releaseServant()
{
    if (!mServant)
        return;
    mServant->disable();
    try {
        if (!CORBA::is_nil(mPoa) && !CORBA::is_nil(mClientRef)) {
            PortableServer::ObjectId_var id = mPoa->reference_to_id(mClientRef);
            mPoa->deactivate_object(id);
        }
    } catch (...) {
        reportRemoteFailure("Can't disable client's object");
        die();
    }
    mClientRef = Client::_nil();
    // Our own reference goes last: the POA lets go of its reference once the object's
    // calls are over.
    mServant->_remove_ref();
    mServant = nullptr;
}

AsyncResult<ConnectReply> NetworkManagerClient::connect(const std::string& ior, const std::string& playerName)
{
    if (isConnected())
        disconnect();
    Connector_var connector;
    {
        MutexLock lock(mMutex);
        mConnectionId = -1;
        mServer = Server::_nil();
        releaseServant();
        mReceiver.reset();
        mConnectReply = AsyncResult<ConnectReply>::create();
        try {
            mServant = new Client_i(*this);
            PortableServer::ObjectId_var id = mPoa->activate_object(mServant);
            CORBA::Object_var object = mPoa->id_to_reference(id);
            mClientRef = Client::_narrow(object);
            CORBA::Object_var server = mOrb->string_to_object(ior.c_str());
            connector = Connector::_narrow(server);
        } catch (...) {
            reportRemoteFailure("Can't prepare connect");
        }
    }
    AsyncResult<ConnectReply> reply = mConnectReply;

    if (CORBA::is_nil(connector)) {
        gLog.error() << "Can't narrow server reference from IOR(or it was nil)." << std::endl;
        refuseConnect("Corba error!");
        return reply;
    }
    try {
        connector->connect(playerName.c_str(), mClientRef);
    } catch (...) {
        reportRemoteFailure("Can't connect");
        refuseConnect("Corba error!");
    }
    return reply;
}

void NetworkManagerClient::refuseConnect(const std::string& text)
{
    Client_i* servant = nullptr;
    {
        MutexLock lock(mMutex);
        servant = mServant;
    }
    completeConnect(servant, Server::_nil(), -1, text);
}

void NetworkManagerClient::abandonConnect()
{
    {
        MutexLock lock(mMutex);
        releaseServant();
        mServer = Server::_nil();
        mConnectionId = -1;
    }
    // A waiter that comes later learns of the refusal instead of waiting.
    if (mConnectReply.isValid())
        mConnectReply.set(ConnectReply{-1, "No answer from the server."});
}

void NetworkManagerClient::completeConnect(Client_i* servant, Server_ptr server, int connectionId,
                                           const std::string& text)
{
    {
        MutexLock lock(mMutex);
        // Only the first answer to our current connect counts.
        if (servant != mServant || !mConnectReply.isValid() || mConnectReply.isReady()) {
            gLog.warning() << "Ignoring a connect answer that came late or twice." << std::endl;
            return;
        }
        // An accepted connect needs both a slot and the server's object.
        const bool accepted = connectionId >= 0 && !CORBA::is_nil(server);
        mServer = accepted ? Server::_duplicate(server) : Server::_nil();
        mConnectionId = accepted ? connectionId : -1;
        mConnectReply.set(ConnectReply{mConnectionId, text});
        // A refused client's object has nothing more to hear.
        if (!accepted)
            releaseServant();
    }
    connected(text);
}

void NetworkManagerClient::connected(const std::string& message)
{
    if (getConnectionId() != -1)
        gLog.info() << "Client was connected to server." << std::endl;
    else
        gLog.info() << "Client wasn't connected to server with message: " << message << std::endl;
}

void NetworkManagerClient::disconnected(int, const std::string&)
{
    gLog.info() << "Client was disconnected from server." << std::endl;
}

AsyncResult<std::string> NetworkManagerClient::requestGameInfo()
{
    Server_var server;
    AsyncResult<std::string> reply;
    {
        MutexLock lock(mMutex);
        server = Server::_duplicate(mServer);
        mGameInfoReply = AsyncResult<std::string>::create();
        reply = mGameInfoReply;
    }
    if (CORBA::is_nil(server)) {
        reply.set(std::string());
        return reply;
    }
    try {
        server->gameInfoRequest();
    } catch (...) {
        reportRemoteFailure("Can't get game info");
        gLog.info() << "Connection problem." << std::endl;
        disconnect();
        reply.set(std::string());
    }
    return reply;
}

void NetworkManagerClient::receiveGameInfo(Client_i* servant, const std::string& mapName)
{
    AsyncResult<std::string> reply;
    {
        MutexLock lock(mMutex);
        if (servant != mServant)
            return;
        reply = mGameInfoReply;
    }
    if (!reply.isValid() || !reply.set(mapName))
        gLog.warning() << "Ignoring game information nobody asked for." << std::endl;
}

void NetworkManagerClient::receiveGameState(Client_i* servant, const NETGameState& state)
{
    {
        MutexLock lock(mMutex);
        if (servant != mServant)
            return;
    }
    // The queue's mutex is never held together with ours.
    mReceiver.receiveGameState(state);
}

void NetworkManagerClient::disconnect()
{
    {
        MutexLock lock(mMutex);
        if (!CORBA::is_nil(mServer)) {
            try {
                mServer->disconnect();
            } catch (const omniORB::fatalException&) {
                reportRemoteFailure("Can't disconnect");
            } catch (...) {
                // The server may be gone already; we leave it either way.
            }
        }
        releaseServant();
        mServer = Server::_nil();
        mConnectionId = -1;
    }
    disconnected(10, "Client calls disconnect from server.");
}

void NetworkManagerClient::callFailed(const char* text)
{
    reportRemoteFailure(text);
    gLog.info() << "Connection problem." << std::endl;
    disconnect();
}

void NetworkManagerClient::sendCommand(const std::string& line)
{
    MutexLock lock(mMutex);
    if (CORBA::is_nil(mServer))
        return;
    try {
        mServer->sendCommand(line.c_str());
    } catch (...) {
        callFailed("Can't send command");
    }
}

void NetworkManagerClient::sendInputButton(int action, bool pressed, double yaw, double pitch)
{
    MutexLock lock(mMutex);
    if (CORBA::is_nil(mServer))
        return;
    try {
        mServer->sendInputButton(action, pressed, yaw, pitch);
    } catch (...) {
        callFailed("Can't send input");
    }
}

void NetworkManagerClient::sendYawPitch(double yaw, double pitch)
{
    MutexLock lock(mMutex);
    if (CORBA::is_nil(mServer))
        return;
    try {
        mServer->sendYawPitch(yaw, pitch);
    } catch (...) {
        callFailed("Can't send yaw/pitch");
    }
}

void NetworkManagerClient::checkServer()
{
    MutexLock lock(mMutex);
    if (CORBA::is_nil(mServer))
        return;
    try {
        if (!mServer->_non_existent())
            return;
        gLog.error() << "The server's object is gone." << std::endl;
        gLog.info() << "Connection problem." << std::endl;
        disconnect();
    } catch (...) {
        callFailed("Can't reach the server");
    }
}
