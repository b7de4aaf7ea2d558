#pragma once

#include "protocol/RemoteInterfaces.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// What the address service answered.
struct IorAnswer {
    bool ok = false;
    std::string ior;
    std::string welcome;
    std::string mapDescription;
    int playerCount = -1;
    // Why there is no reference: no answer, a bad frame, the server's ERROR text.
    std::string error;
};

// Asks host:port over UDP for the server's Connector reference, as a client does.
IorAnswer requestIor(const std::string& host, int port, int timeoutMilliseconds = 1000);
// The same with a wait that is part of the exchange being tested, not a deadline: as long as
// given, whatever the suite's time scale (a client's one-second wait before it asks again).
IorAnswer requestIorWaitingExactly(const std::string& host, int port, int waitMilliseconds);

// Everything a test client took from its game states, in the order it applied them.
struct GameStateLog {
    // As the states came in, and as they were applied (strictly 0, 1, 2, ... once in order).
    std::vector<int> arrivedNumbers;
    std::vector<int> appliedNumbers;
    std::vector<std::string> commands;
    std::vector<NETCollision> collisions;
    std::vector<NETNewObject> newTanks;
    std::vector<NETNewObject> newProjectiles;
    std::vector<NETNewBonusBox> newBonusBoxes;
    std::vector<int> deletedObjects;
    // By player id: the name he was announced with, then the records of his changes.
    std::map<int, std::string> newPlayers;
    std::vector<NETPlayer> changedPlayers;
    std::vector<int> deletedPlayers;
    // The players in the game as the states told it so far (a state's leavers go before its
    // newcomers, as the server packs them).
    std::set<int> presentPlayers;
    // The states' stateOfGame values other than -1.
    std::vector<int> matchStates;
    // By state number: the condition statuses of states that carried any.
    std::map<int, std::vector<NETConditionStatus>> conditionStatuses;
    // By entity id, oldest first.
    std::map<int, std::vector<NETHistoryPoint>> basicHistory;
    std::map<int, std::vector<NETTankHistoryPoint>> tankHistory;
    int debugTexts = 0;

    bool appliedInOrder() const;
    // Whether a state said the match is running.
    bool matchStarted() const;
    // Game time (ms) between the earliest and the latest tank point seen; 0 without any.
    int gameTimeSpan() const;
    int lastNumber() const { return appliedNumbers.empty() ? -1 : appliedNumbers.back(); }
};

// The latest position of the named player's tank as the states show it; false without one.
bool tankPosition(const GameStateLog& log, const std::string& name, double& x, double& y);

// A game client for tests, built on the game's own stubs: asks for the server's reference,
// joins with a Client object of its own in a bidirectional POA of this process's client ORB,
// sends input, aim and commands, and records the game states it gets, applying them in the
// order of their numbers as the real client does.
//
// A process has one client ORB (started by the first test client, with the client's ORB
// arguments); any number of test clients may share it. Nothing here may run in a process
// whose ORB is a server's.
class TestClient {
public:
    TestClient();
    // Disconnects when still connected and withdraws the Client object.
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Calls Connector::connect and waits for the server's answer. False when the call fails
    // or no answer comes; playerId() then stays -1.
    bool connect(const std::string& ior, const std::string& playerName, int timeoutMilliseconds = 5000);
    // Connector::connect without a Client reference; the exception's name, empty when none.
    static std::string connectWithoutClient(const std::string& ior);
    // Connector::connect naming a Client reference given as text (a corbaloc naming any
    // address); the exception's name, empty when none.
    static std::string connectWithReference(const std::string& ior, const std::string& clientReference);

    int playerId() const;
    std::string connectText() const;
    // How many connect callbacks this client's Client object was called with: one per join.
    int connectCallbacks() const;
    // The Client object's reference as text, as the server is given it.
    std::string clientReference() const;
    bool isConnected() const;

    // Server::gameInfoRequest and the answer's map name; empty when none comes.
    std::string requestGameInfo(int timeoutMilliseconds = 5000);
    // Each is false when the remote call fails (see lastError).
    bool sendCommand(const std::string& commandLine);
    bool sendInputButton(int button, bool pressed, double yaw, double pitch);
    bool sendYawPitch(double yaw, double pitch);
    bool disconnect();
    std::string lastError() const;

    // Sees every state as it arrives, before it is applied, on the ORB's thread and under the
    // client's lock; it must not call the client back.
    void setStateObserver(std::function<void(const NETGameState&)> observer);

    GameStateLog states() const;
    // Until the predicate holds for what was applied so far; false at the time-out.
    bool waitUntil(const std::function<bool(const GameStateLog&)>& predicate, int timeoutMilliseconds);
    bool waitForStates(int count, int timeoutMilliseconds);
    // Until another test client's state has been applied after this call.
    bool waitForNextState(int timeoutMilliseconds);

    // Shuts the process's client ORB down; the test clients must all be gone.
    static void shutdownOrb();

private:
    class Servant;
    friend class Servant;

    void onConnectCallback(Server_ptr server, int playerId, const std::string& text);
    void onGameInfo(const std::string& mapName);
    void onGameState(const NETGameState& state);
    void apply(const NETGameState& state);
    bool callServer(const std::function<void(Server_ptr)>& call);

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    Servant* mServant = nullptr;
    Client_var mClientRef;
    Server_var mServer;
    int mPlayerId = -1;
    std::string mConnectText;
    bool mAnswered = false;
    int mConnectCallbacks = 0;
    std::vector<std::string> mGameInfos;
    std::map<int, std::unique_ptr<NETGameState>> mEarlyStates;
    GameStateLog mLog;
    std::function<void(const NETGameState&)> mStateObserver;
    std::string mLastError;
};

} // namespace testsupport
