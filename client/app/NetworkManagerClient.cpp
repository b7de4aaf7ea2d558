#include "client/app/NetworkManagerClient.h"

#include "client/app/Client_i.h"
#include "client/app/ServerInput.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "foundation/Thread.h"
#include "model/Game.h"
#include "protocol/OrbSetup.h"
#include "protocol/RemoteFailure.h"

#include <cctype>
#include <new>

namespace {

// The server calls us back over the connection we opened, so our own listening endpoint
// is never used from outside: it stays on loopback.
const char* const kLoopbackEndpoint = "giop:tcp:127.0.0.1:";

// How long the call thread sleeps when there is nothing to call, between looks at its stop flag.
constexpr int kIdleWaitMilliseconds = 100;

} // namespace

class NetworkManagerClient::CallThread : public Thread {
public:
    explicit CallThread(NetworkManagerClient& manager) : mManager(manager) {}

    int run() override
    {
        while (!stopRequested() && !mManager.callsEnded())
            mManager.runNextCall();
        return 0;
    }

private:
    NetworkManagerClient& mManager;
};

NetworkManagerClient::NetworkManagerClient(EventQueue& queue, ClientEventTarget& target)
    : mUnpackers(queue, target), mReceiver(mUnpackers, queue)
{
}

NetworkManagerClient::~NetworkManagerClient()
{
    if (mCallThread && mCallThread->isStarted())
        mCallThread->stop();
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
        omniORB::setClientConnectTimeout(kConnectTimeoutMilliseconds);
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
    mQuitting = false;
    mCallThread.reset(new (std::nothrow) CallThread(*this));
    if (!mCallThread)
        dieWithError("new failed");
    mCallThread->start();
    mStarted = true;
}

void NetworkManagerClient::shutdown()
{
    if (isConnected())
        disconnect();
    if (mCallThread && mCallThread->isStarted()) {
        // One bound for the whole leaving, whoever makes it.
        const int32_t start = platform::ticks();
        const auto millisecondsLeft = [start] {
            return static_cast<int>(kLeaveTimeoutMilliseconds) - static_cast<int>(tickSpan(start, platform::ticks()));
        };
        std::deque<Leave> leaves;
        {
            MutexLock lock(mMutex);
            mQuitting = true;
            // The server is left anyway: what still waits for it would only hold the player.
            if (!mCalls.empty())
                gLog.info() << "Dropping " << mCalls.size() << " calls to the server at shutdown." << std::endl;
            mCalls.clear();
            leaves.swap(mLeaves);
            mCallsChanged.broadcast();
            // A leave the call thread is making already has the same bound.
            while (mLeaveRunning && millisecondsLeft() > 0)
                mCallsChanged.waitTimeout(mMutex, millisecondsLeft());
        }
        for (const Leave& leave : leaves) {
            const int left = millisecondsLeft();
            if (left <= 0) {
                gLog.warning() << "No time left to tell the server that we leave." << std::endl;
                break;
            }
            tellServerWeLeave(leave, static_cast<unsigned>(left));
        }
        // A call of the game that is still under way is given what is left of the bound (a
        // server that answers at all answers within it); one the server holds up is left behind.
        {
            MutexLock lock(mMutex);
            while (mCallRunning && millisecondsLeft() > 0)
                mCallsChanged.waitTimeout(mMutex, millisecondsLeft());
            mCallAbandoned = mCallRunning;
        }
        if (mCallAbandoned)
            gLog.warning() << "A call to the server is still under way at shutdown; it is not waited for."
                           << std::endl;
        else
            mCallThread->stop();
    }
    {
        MutexLock lock(mMutex);
        releaseServant();
    }
    // The ORB stays with a call still under way: it would wait for that call.
    if (mStarted && !mCallAbandoned && gSettings.getBool("network_corba_shutdown")) {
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

bool NetworkManagerClient::hasAbandonedCall()
{
    MutexLock lock(mMutex);
    return mCallAbandoned;
}

void NetworkManagerClient::joinCallThreadIfEnded()
{
    if (mCallThread && mCallThread->isStarted() && !mCallThread->isRunning())
        mCallThread->stop();
}

bool NetworkManagerClient::callsEnded()
{
    MutexLock lock(mMutex);
    return mQuitting;
}

int NetworkManagerClient::getConnectionId()
{
    MutexLock lock(mMutex);
    return mConnectionId;
}

bool NetworkManagerClient::isCurrentConnection(unsigned connection)
{
    MutexLock lock(mMutex);
    return connection == mConnection && mLostConnection != connection;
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

void NetworkManagerClient::forgetConnection()
{
    releaseServant();
    mServer = Server::_nil();
    mConnectionId = -1;
    ++mConnection;
}

namespace {

// A reference from the wire is taken only as a stringified IOR, which the ORB reads locally.
// Every other form (corbaname:, corbaloc:, file:, ...) would have the ORB resolve it there
// and then, over the network or the disk, on the main thread.
bool isIorText(const std::string& text)
{
    static const char kPrefix[] = "IOR:";
    if (text.size() <= sizeof(kPrefix) - 1)
        return false;
    for (size_t index = 0; index < sizeof(kPrefix) - 1; ++index) {
        if (std::toupper(static_cast<unsigned char>(text[index])) != kPrefix[index])
            return false;
    }
    return true;
}

} // namespace

AsyncResult<ConnectReply> NetworkManagerClient::connect(const std::string& ior, const std::string& playerName)
{
    if (isConnected())
        disconnect();
    // Read before the lock: no work on what a server sent is done while holding it.
    CORBA::Object_var server;
    if (!isIorText(ior)) {
        gLog.error() << "Can't prepare connect: the server's reference is no IOR." << std::endl;
    } else {
        try {
            server = mOrb->string_to_object(ior.c_str());
        } catch (...) {
            reportRemoteFailure("Can't prepare connect");
        }
    }
    Connector_var connector;
    Client_var clientRef;
    unsigned connection = 0;
    AsyncResult<ConnectReply> reply;
    {
        MutexLock lock(mMutex);
        forgetConnection();
        connection = mConnection;
        mConnectReply = AsyncResult<ConnectReply>::create();
        reply = mConnectReply;
        try {
            mServant = new Client_i(*this);
            PortableServer::ObjectId_var id = mPoa->activate_object(mServant);
            CORBA::Object_var object = mPoa->id_to_reference(id);
            mClientRef = Client::_narrow(object);
            clientRef = Client::_duplicate(mClientRef);
            // Unchecked: a checked narrow might ask the server, and no remote call may hold
            // the main thread. A reference of another kind fails at the call instead.
            if (!CORBA::is_nil(server))
                connector = Connector::_unchecked_narrow(server);
        } catch (...) {
            reportRemoteFailure("Can't prepare connect");
        }
        // States of an earlier connection that are still on their way are no longer ours.
        mReceiver.reset(mServant);
    }

    if (CORBA::is_nil(connector)) {
        gLog.error() << "Can't narrow server reference from IOR(or it was nil)." << std::endl;
        refuseConnect(connection, "Corba error!");
        return reply;
    }
    const std::string name = playerName;
    queueCall(Call{connection, [this, connection, connector, clientRef, name]() {
                       try {
                           connector->connect(name.c_str(), clientRef);
                       } catch (...) {
                           reportRemoteFailure("Can't connect");
                           refuseConnect(connection, "Corba error!");
                       }
                   }});
    return reply;
}

void NetworkManagerClient::refuseConnect(unsigned connection, const std::string& text)
{
    Client_i* servant = nullptr;
    {
        MutexLock lock(mMutex);
        if (connection != mConnection)
            return;
        servant = mServant;
    }
    completeConnect(servant, Server::_nil(), -1, text);
}

void NetworkManagerClient::abandonConnect()
{
    AsyncResult<ConnectReply> reply;
    {
        MutexLock lock(mMutex);
        forgetConnection();
        reply = mConnectReply;
    }
    // A waiter that comes later learns of the refusal instead of waiting.
    if (reply.isValid())
        reply.set(ConnectReply{-1, "No answer from the server."});
}

void NetworkManagerClient::completeConnect(Client_i* servant, Server_ptr server, int connectionId,
                                           const std::string& text)
{
    const std::string answer = cleanServerText(text, kMaxServerTextBytes);
    {
        MutexLock lock(mMutex);
        // Only the first answer to our current connect counts.
        if (servant != mServant || !mConnectReply.isValid() || mConnectReply.isReady()) {
            int notLogged = 0;
            if (admitServerFault("late connect answer", notLogged))
                gLog.warning() << "Ignoring a connect answer that came late or twice." << notLoggedNote(notLogged)
                               << std::endl;
            return;
        }
        // An accepted connect needs both a slot and the server's object.
        const bool accepted = connectionId >= 0 && connectionId <= Game::kMaxPlayerId && !CORBA::is_nil(server);
        mServer = accepted ? Server::_duplicate(server) : Server::_nil();
        mConnectionId = accepted ? connectionId : -1;
        // A refused client's object has nothing more to hear.
        if (!accepted)
            releaseServant();
        // Logged before the waiter wakes, so the log tells the outcome before anything else.
        connected(answer);
        mConnectReply.set(ConnectReply{mConnectionId, answer});
    }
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
    unsigned connection = 0;
    {
        MutexLock lock(mMutex);
        server = Server::_duplicate(mServer);
        connection = mConnection;
        mGameInfoReply = AsyncResult<std::string>::create();
        reply = mGameInfoReply;
    }
    if (CORBA::is_nil(server)) {
        reply.set(std::string());
        return reply;
    }
    queueCall(Call{connection, [this, connection, server, reply]() {
                       try {
                           server->gameInfoRequest();
                       } catch (...) {
                           callFailed(connection, "Can't get game info");
                           reply.set(std::string());
                       }
                   }});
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
    if (!reply.isValid() || !reply.set(mapName)) {
        int notLogged = 0;
        if (admitServerFault("unasked game information", notLogged))
            gLog.warning() << "Ignoring game information nobody asked for." << notLoggedNote(notLogged) << std::endl;
    }
}

bool NetworkManagerClient::receiveGameState(Client_i* servant, const NETGameState& state)
{
    // The receiver checks under its own lock that the servant is still the one it serves:
    // the queue's mutex is never held together with ours.
    return mReceiver.receiveGameStateFrom(servant, state);
}

void NetworkManagerClient::disconnect()
{
    bool tellServer = false;
    {
        MutexLock lock(mMutex);
        tellServer = !CORBA::is_nil(mServer) && mLostConnection != mConnection;
        // Made even though the connection ends here; skipped when an earlier call of it fails
        // meanwhile.
        if (tellServer)
            mLeaves.push_back(Leave{Server::_duplicate(mServer), mConnection});
        forgetConnection();
    }
    if (tellServer)
        queueCall(Call{0, [this]() { makeWaitingLeave(); }});
    disconnected(10, "Client calls disconnect from server.");
}

void NetworkManagerClient::makeWaitingLeave()
{
    Leave leave;
    {
        MutexLock lock(mMutex);
        // Made at shutdown already.
        if (mLeaves.empty())
            return;
        leave = mLeaves.front();
        mLeaves.pop_front();
        mLeaveRunning = true;
    }
    tellServerWeLeave(leave, kLeaveTimeoutMilliseconds);
    MutexLock lock(mMutex);
    mLeaveRunning = false;
    mCallsChanged.broadcast();
}

void NetworkManagerClient::tellServerWeLeave(const Leave& leave, unsigned milliseconds)
{
    {
        MutexLock lock(mMutex);
        if (mLostConnection == leave.connection)
            return;
    }
    try {
        // The reference is this connection's alone, and nothing else is called on it any more.
        omniORB::setClientCallTimeout(leave.server.in(), milliseconds);
        leave.server->disconnect();
    } catch (const omniORB::fatalException&) {
        reportRemoteFailure("Can't disconnect");
    } catch (...) {
        // The server may be gone already; we leave it either way.
    }
}

void NetworkManagerClient::dropConnection(const std::string& why)
{
    {
        MutexLock lock(mMutex);
        if (mConnectionId == -1 && CORBA::is_nil(mServer))
            return;
        mLostConnection = mConnection;
        forgetConnection();
    }
    gLog.error() << "Leaving the server: " << why << std::endl;
    gLog.info() << "Connection problem." << std::endl;
    disconnected(11, why);
}

void NetworkManagerClient::callFailed(unsigned connection, const char* text)
{
    {
        MutexLock lock(mMutex);
        // A call left behind at shutdown fails as expected; the program is ending.
        if (mQuitting)
            return;
    }
    reportRemoteFailure(text);
    gLog.info() << "Connection problem." << std::endl;
    bool current = false;
    {
        MutexLock lock(mMutex);
        current = connection == mConnection;
        // Whatever of that connection is still queued would only time out again.
        mLostConnection = connection;
        if (current)
            forgetConnection();
    }
    if (current)
        disconnected(11, text);
}

void NetworkManagerClient::queueServerCall(const char* failureText, CallKind kind,
                                           std::function<void(Server_ptr)> call)
{
    Server_var server;
    unsigned connection = 0;
    {
        MutexLock lock(mMutex);
        if (CORBA::is_nil(mServer))
            return;
        server = Server::_duplicate(mServer);
        connection = mConnection;
    }
    queueCall(Call{connection,
                   [this, server, connection, failureText, call]() {
                       try {
                           call(server.in());
                       } catch (...) {
                           callFailed(connection, failureText);
                       }
                   },
                   kind});
}

void NetworkManagerClient::queueCall(Call call)
{
    {
        MutexLock lock(mMutex);
        if (mQuitting)
            return;
        // The newest aim is all the server needs: one still waiting is replaced, by a newer aim
        // or by a button change, which brings the aim along. What comes after it is newer still,
        // so the server never gets an aim older than one it already has.
        if (call.kind != CallKind::Other) {
            for (auto waiting = mCalls.begin(); waiting != mCalls.end(); ++waiting) {
                if (waiting->kind == CallKind::Aim) {
                    mCalls.erase(waiting);
                    break;
                }
            }
        }
        if (mCalls.size() < kMaxPendingCalls) {
            mCalls.push_back(std::move(call));
            mCallsChanged.broadcast();
            return;
        }
        if (call.kind != CallKind::Button) {
            int notLogged = 0;
            if (admitServerFault("calls pending", notLogged))
                gLog.warning() << "The server is slow to take our calls; dropping one." << notLoggedNote(notLogged)
                               << std::endl;
            return;
        }
    }
    // A lost button change would leave the tank driving or firing against the player's will.
    dropConnection("the server let " + std::to_string(kMaxPendingCalls) + " of our calls wait.");
}

bool NetworkManagerClient::runNextCall()
{
    Call call;
    {
        MutexLock lock(mMutex);
        if (mCalls.empty()) {
            mCallsChanged.waitTimeout(mMutex, kIdleWaitMilliseconds);
            if (mCalls.empty())
                return false;
        }
        call = std::move(mCalls.front());
        mCalls.pop_front();
        // Calls of a connection that has ended are not made; connection 0 is every one's.
        if (call.connection != 0 && (call.connection != mConnection || call.connection == mLostConnection)) {
            mCallsChanged.broadcast();
            return true;
        }
        mCallRunning = true;
    }
    call.run();
    MutexLock lock(mMutex);
    mCallRunning = false;
    mCallsChanged.broadcast();
    return true;
}

size_t NetworkManagerClient::pendingCalls()
{
    MutexLock lock(mMutex);
    return mCalls.size();
}

bool NetworkManagerClient::flushCalls(int milliseconds)
{
    const int32_t start = platform::ticks();
    MutexLock lock(mMutex);
    while (!mCalls.empty() || mCallRunning) {
        const int left = milliseconds - static_cast<int>(tickSpan(start, platform::ticks()));
        if (left <= 0)
            return false;
        mCallsChanged.waitTimeout(mMutex, left);
    }
    return true;
}

void NetworkManagerClient::sendCommand(const std::string& line)
{
    const std::string text = line;
    queueServerCall("Can't send command", CallKind::Other,
                    [text](Server_ptr server) { server->sendCommand(text.c_str()); });
}

void NetworkManagerClient::sendInputButton(int action, bool pressed, double yaw, double pitch)
{
    queueServerCall("Can't send input", CallKind::Button, [action, pressed, yaw, pitch](Server_ptr server) {
        server->sendInputButton(action, pressed, yaw, pitch);
    });
}

void NetworkManagerClient::sendYawPitch(double yaw, double pitch)
{
    queueServerCall("Can't send yaw/pitch", CallKind::Aim,
                    [yaw, pitch](Server_ptr server) { server->sendYawPitch(yaw, pitch); });
}
