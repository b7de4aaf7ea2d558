#pragma once

#include "client/app/AsyncResult.h"
#include "client/app/NetworkReceiverClient.h"
#include "client/app/Unpackers.h"
#include "foundation/Mutex.h"
#include "protocol/RemoteInterfaces.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

class Client_i;
class ClientEventTarget;
class EventQueue;

// The server's answer to a connect: the player slot it gave us, or -1 and why not.
struct ConnectReply {
    int connectionId = -1;
    std::string text;
};

// The client's side of the remote interfaces: the ORB with bidirectional GIOP, the
// connection to one server, the calls of its Server object and the Client object it calls
// back. The server's calls arrive on the ORB's threads.
//
// Our calls to the server are made in order on a thread of their own, never on the main
// thread, so a server that stalls or vanishes can never hold the frames. A call that fails or
// times out ends the connection as lost, without telling the server (it would only time out
// again). The mutex guards the connection id, the server reference and the call queue; it is
// never held across a remote call.
//
// Our leaving has a short bound of its own: at quit what still waits is dropped, the leave is
// made at once, and a call that the server holds up is left behind, so that a server that
// stopped answering keeps no player from quitting.
//
// Each call waits for its reply, so a server slower than our frames would build a backlog of
// aims in front of the player's buttons. The queue therefore holds at most one aim: a newer aim
// replaces the one still waiting, and a button change, which carries the aim of its moment,
// replaces it too. Button changes and commands are never dropped and keep their order.
class NetworkManagerClient {
public:
    // A call to a server that stopped answering gives up after this long, the grace a server
    // that sends no state is given (TaskWatchServer); the connection then counts as lost.
    static constexpr unsigned kCallTimeoutMilliseconds = 6000;
    // Opening the connection to a server that is not there gives up sooner.
    static constexpr unsigned kConnectTimeoutMilliseconds = 3000;
    // Telling the server that we leave: a player who quits waits no longer for it.
    static constexpr unsigned kLeaveTimeoutMilliseconds = 1000;
    // Calls waiting for the call thread. A command that finds the queue full is dropped; a
    // button change is never dropped: a server that lets this many wait is left instead.
    static constexpr size_t kMaxPendingCalls = 256;

    NetworkManagerClient(EventQueue& queue, ClientEventTarget& target);
    virtual ~NetworkManagerClient();
    NetworkManagerClient(const NetworkManagerClient&) = delete;
    NetworkManagerClient& operator=(const NetworkManagerClient&) = delete;

    // The unpackers, the ORB, the POA "bidir" and the call thread; any failure is fatal.
    void start();
    // Leaves the server (bounded by kLeaveTimeoutMilliseconds) and drops every other call
    // still waiting. A call the server still holds up is not waited for: then
    // hasAbandonedCall() tells so, and the program must end without destroying the manager.
    void shutdown();
    // A call to the server was still under way at shutdown: its thread could not be ended.
    bool hasAbandonedCall();
    // The call left behind may have come back since: then its thread has ended and is joined
    // here, so that the program does not end with an ended thread nobody joined. One still in
    // the call is left as it is.
    void joinCallThreadIfEnded();

    // Prepares our Client object and queues Connector::connect; the reply comes with the
    // server's connect callback, or as refused when the call cannot be made or fails.
    AsyncResult<ConnectReply> connect(const std::string& ior, const std::string& playerName);
    // Gives up on a connect whose answer did not come: a late answer is then ignored.
    void abandonConnect();
    // The map to load comes with the server's game-information callback; a failed request
    // completes the reply with an empty text.
    AsyncResult<std::string> requestGameInfo();
    // Leaves the server; it is told so (on the call thread) unless the connection was lost.
    void disconnect();
    // Leaves the server without telling it: it stopped answering or broke a bound.
    void dropConnection(const std::string& why);

    void sendCommand(const std::string& line);
    void sendInputButton(int action, bool pressed, double yaw, double pitch);
    void sendYawPitch(double yaw, double pitch);
    // Waits until every queued call has been made, at most the given time; false when it ran out.
    bool flushCalls(int milliseconds);
    // Calls waiting for the call thread (the one it makes is not counted).
    size_t pendingCalls();

    int getConnectionId();
    bool isConnected() { return getConnectionId() != -1; }
    // Guards the connection id and the server reference.
    Mutex& getMutex() { return mMutex; }
    NetworkReceiverClient& getReceiver() { return mReceiver; }
    UnpackerManager& getUnpackers() { return mUnpackers; }

    // The server's calls, from the client's servant on an ORB thread. Calls of a servant
    // that is no longer ours are ignored. False once the server broke a bound.
    bool receiveGameState(Client_i* servant, const NETGameState& state);
    void completeConnect(Client_i* servant, Server_ptr server, int connectionId, const std::string& text);
    void receiveGameInfo(Client_i* servant, const std::string& mapName);

protected:
    virtual void disconnected(int code, const std::string& message);
    virtual void connected(const std::string& message);

private:
    class CallThread;
    enum class CallKind {
        Other,
        // Replaced by a newer aim or a button change while it waits.
        Aim,
        // A key or mouse button change: never dropped, carries the aim of its moment.
        Button,
    };
    // Our leaving of one connection, made once by whoever takes it first: the call thread,
    // or the shutdown when it comes before.
    struct Leave {
        Server_var server;
        unsigned connection = 0;
    };
    struct Call {
        // The connection the call belongs to; it is skipped once that connection has ended.
        unsigned connection = 0;
        std::function<void()> run;
        CallKind kind = CallKind::Other;
    };

    // Deactivates the servant in the POA and lets go of it; the caller holds the mutex.
    void releaseServant();
    // Ends the current connection here; the caller holds the mutex.
    void forgetConnection();
    // Completes the connect of that connection as refused, as a failed call does.
    void refuseConnect(unsigned connection, const std::string& text);
    // After a failed call: logged, and the connection it belonged to is lost.
    void callFailed(unsigned connection, const char* text);
    // Queues a call of the current connection's Server object; nothing when not connected.
    void queueServerCall(const char* failureText, CallKind kind, std::function<void(Server_ptr)> call);
    void queueCall(Call call);
    // Run by the call thread: the next call, or false after a short wait for one.
    bool runNextCall();
    // True once the shutdown began: the call thread ends.
    bool callsEnded();
    // The call thread's part of a leave: the oldest one not yet made.
    void makeWaitingLeave();
    // Server::disconnect for that connection within the time, unless an earlier call of it failed.
    void tellServerWeLeave(const Leave& leave, unsigned milliseconds);
    bool isCurrentConnection(unsigned connection);

    UnpackerManager mUnpackers;
    CORBA::ORB_var mOrb;
    Mutex mMutex;
    int mConnectionId = -1;
    Server_var mServer;
    PortableServer::POA_var mPoa;
    NetworkReceiverClient mReceiver;
    Client_i* mServant = nullptr;
    Client_var mClientRef;
    AsyncResult<ConnectReply> mConnectReply;
    AsyncResult<std::string> mGameInfoReply;
    // Counts connects and disconnects: each connection has its own number.
    unsigned mConnection = 0;
    // The connection ended because a call failed; the server is not told of our leaving.
    unsigned mLostConnection = 0;
    std::deque<Call> mCalls;
    bool mCallRunning = false;
    // Leaves queued for the call thread and not yet made, oldest first.
    std::deque<Leave> mLeaves;
    // The call thread is making a leave.
    bool mLeaveRunning = false;
    // Set at shutdown: nothing more is queued.
    bool mQuitting = false;
    bool mCallAbandoned = false;
    Condition mCallsChanged;
    std::unique_ptr<CallThread> mCallThread;
    bool mStarted = false;
};
