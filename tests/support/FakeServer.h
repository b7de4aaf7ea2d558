#pragma once

#include "protocol/RemoteInterfaces.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A game server for client tests, built on the game's own skeletons and living in the test's
// process: its Connector and Server objects are activated in the given POA (the ORB the
// client under test started), and the test decides what it answers and which game states it
// sends, in which order.
class FakeServer {
public:
    enum class ConnectAnswer {
        Accept,  // connectCallback with our Server object, the player id and "OK"
        Refuse,  // connectCallback with nil, -1 and the refusal text
        Silent,  // no callback at all
    };

    struct InputCall {
        int button;
        bool pressed;
        double yaw;
        double pitch;
        // When the call reached the server object (before its call time).
        std::chrono::steady_clock::time_point at;
    };

    FakeServer(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // The Connector's reference as the address service would hand it out.
    std::string ior() const;

    void setConnectAnswer(ConnectAnswer answer, int playerId = 0, const std::string& text = "OK");
    // Empty: no game-information callback.
    void setMapName(const std::string& mapName);
    // Every later call of the Server object fails as a dropped connection does.
    void failCalls(bool fail);
    // Every later input, aim and command call takes this long before it returns, as over a
    // slow link.
    void setCallTime(std::chrono::milliseconds time);
    // The next aim call is held this long (once), as by a server that stalls for a moment.
    void holdNextYawPitch(std::chrono::milliseconds time);

    // Calls of the client's object; false when the call failed or there is no client.
    bool sendState(const NETGameState& state);
    bool sendConnectCallback(int playerId, const std::string& text);
    bool sendGameInfo(const std::string& mapName);

    // What the client called.
    std::vector<std::string> commands() const;
    std::vector<InputCall> inputs() const;
    int yawPitchCalls() const;
    // The yaw of every input and aim call, in the order they arrived.
    std::vector<double> yawsSeen() const;
    int disconnects() const;
    int gameInfoRequests() const;
    bool hasClient() const;

private:
    class ConnectorServant;
    class ServerServant;
    friend class ConnectorServant;
    friend class ServerServant;

    PortableServer::POA_var mPoa;
    CORBA::ORB_var mOrb;
    ConnectorServant* mConnector = nullptr;
    ServerServant* mServer = nullptr;
    Connector_var mConnectorRef;
    Server_var mServerRef;

    mutable std::mutex mMutex;
    Client_var mClient;
    ConnectAnswer mConnectAnswer = ConnectAnswer::Accept;
    int mPlayerId = 0;
    std::string mConnectText = "OK";
    std::string mMapName;
    bool mFail = false;
    std::chrono::milliseconds mCallTime{0};
    std::chrono::milliseconds mYawPitchHold{0};
    std::vector<double> mYaws;
    std::vector<std::string> mCommands;
    std::vector<InputCall> mInputs;
    int mYawPitchCalls = 0;
    int mDisconnects = 0;
    int mGameInfoRequests = 0;
};

} // namespace testsupport
