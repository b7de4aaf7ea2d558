#pragma once

#include "client/app/AsyncResult.h"
#include "client/app/NetworkReceiverClient.h"
#include "client/app/Unpackers.h"
#include "foundation/Mutex.h"
#include "protocol/RemoteInterfaces.h"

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
// back. Calls to the server run on the main thread under the manager's mutex, so they never
// overlap; the server's calls arrive on the ORB's threads.
class NetworkManagerClient {
public:
    // A remote call to a vanished server gives up after this long, so the window never freezes.
    static constexpr unsigned kCallTimeoutMilliseconds = 10000;

    NetworkManagerClient(EventQueue& queue, ClientEventTarget& target);
    virtual ~NetworkManagerClient();
    NetworkManagerClient(const NetworkManagerClient&) = delete;
    NetworkManagerClient& operator=(const NetworkManagerClient&) = delete;

    // The unpackers, the ORB and the POA "bidir"; any failure is fatal.
    void start();
    void shutdown();

    // Calls Connector::connect of the server whose reference is the text; the reply comes
    // with the server's connect callback, or at once as refused when the call cannot be made.
    AsyncResult<ConnectReply> connect(const std::string& ior, const std::string& playerName);
    // Gives up on a connect whose answer did not come: a late answer is then ignored.
    void abandonConnect();
    // The map to load comes with the server's game-information callback; a failed request
    // completes the reply at once with an empty text.
    AsyncResult<std::string> requestGameInfo();
    void disconnect();

    void sendCommand(const std::string& line);
    void sendInputButton(int action, bool pressed, double yaw, double pitch);
    void sendYawPitch(double yaw, double pitch);
    // Asks whether the server's object is still there; a server that is gone or does not
    // answer disconnects us, as a failed call does.
    void checkServer();

    int getConnectionId();
    bool isConnected() { return getConnectionId() != -1; }
    // Guards the connection id and the server reference.
    Mutex& getMutex() { return mMutex; }
    NetworkReceiverClient& getReceiver() { return mReceiver; }
    UnpackerManager& getUnpackers() { return mUnpackers; }

    // The server's calls, from the client's servant on an ORB thread. Calls of a servant
    // that is no longer ours are ignored.
    void receiveGameState(Client_i* servant, const NETGameState& state);
    void completeConnect(Client_i* servant, Server_ptr server, int connectionId, const std::string& text);
    void receiveGameInfo(Client_i* servant, const std::string& mapName);

protected:
    virtual void disconnected(int code, const std::string& message);
    virtual void connected(const std::string& message);

private:
    // Deactivates the servant in the POA and lets go of it; the caller holds the mutex.
    void releaseServant();
    // Completes the connect as refused, as a failed call does.
    void refuseConnect(const std::string& text);
    // Logs a failed call to the server and disconnects; the caller holds the mutex.
    void callFailed(const char* text);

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
    bool mStarted = false;
};
