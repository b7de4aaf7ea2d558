#pragma once

#include "model/MapParams.h"
#include "model/Projectile.h"
#include "server/GameServer.h"
#include "server/PackerManager.h"
#include "server/ServerServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class NetworkManagerServer;
class PlayerNetDataServer;

namespace nettest {

// A game server the tests fill by hand: players, a world, and match rules from a map
// record they set.
class NetGame : public GameServer {
public:
    MapParams& mapParams() { return mMapParams; }
    using GameServer::setupMatchRules;
};

// The application around the game. The network calls go to the manager under test when
// there is one; the rest is recorded.
class NetServices : public ServerServices {
public:
    explicit NetServices(GameServer& game) : mGame(game) {}

    GameServer& game() override { return mGame; }
    void publishServerInfo() override {}
    void changeMap() override {}
    std::string currentMapFile() override { return mapFile; }
    void enqueueCommand(const std::string& command, int origin) override { queued.emplace_back(command, origin); }
    void sendData() override;
    std::unique_ptr<PlayerNetData> createPlayerNetData(Client_ptr client) override;
    void openPlayerServer(int playerId) override;
    void closePlayerServer(int playerId) override;
    void sendConnectCallback(Client_ptr client, int playerId, const std::string& text) override;
    bool awaitsConnectAnswer(int playerId) override;
    void sendGameInfo(const std::string& mapFile, int playerId) override;
    void broadcastCommand(const std::string& command) override;
    void sendCommandToPlayer(const std::string& command, int playerId) override;
    void addCollision(const CollisionRecord& record) override;

    NetworkManagerServer* network = nullptr;
    // Leaves admitted players without their Server object, as when it cannot be opened.
    bool skipOpen = false;
    std::string mapFile = "maps/arena.xml";
    std::vector<std::pair<std::string, int>> queued;

private:
    GameServer& mGame;
};

// Installs the services for the life of the object and puts the settings the tests change
// back to their defaults afterwards.
class ServicesInstalled {
public:
    explicit ServicesInstalled(ServerServices& services);
    ~ServicesInstalled();
};

// A projectile without model or physics, owned by nobody; it is announced as one of
// definition 0.
class PlainEntity : public Projectile {
public:
    explicit PlainEntity(int id);
    void packNewObject(NETGameState& state) override;
    // Moves the entity and records its present point, as a simulation step does.
    void stepTo(const GLVector3<double>& position, int time);
};

// A game with a world, the services installed and the packers built: tests add players and
// entities and pack states for one player at a time. The simulation time stands at 1000.
class PackingFixture : public ::testing::Test {
protected:
    PackingFixture();
    ~PackingFixture() override;

    // A human player with a connection (to no client).
    int addHuman(const std::string& name);
    int addComputer(const std::string& name);
    PlainEntity& addEntity(int id);
    NETGameState pack(int playerId);
    PlayerNetDataServer& netData(int playerId);

    NetGame game;
    NetServices services{game};
    ServicesInstalled installed{services};
    PackerManager packers;
};

// A test client in a process of its own: this test program started again, serving one
// testsupport::TestClient and driven line by line over pipes (see NetworkFixture.cpp for
// the requests). Its ORB is a client's, which a process that runs the server's cannot have.
class ClientProcess {
public:
    ClientProcess();
    // Lets the process end, or kills it when it does not.
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool isRunning() const { return mPid > 0; }
    // Sends one request and waits for its answer line, calling whileWaiting meanwhile (the
    // test's game loop, which the answer may need). Empty when none comes in time.
    std::string ask(const std::string& request, const std::function<void()>& whileWaiting,
                    int timeoutMilliseconds = 15000);
    // Ends the process at once, as a crash would.
    void kill();
    // Stops the process without closing anything, as a hung or unreachable client would be.
    void freeze();

private:
    pid_t mPid = -1;
    int mRequests = -1;
    int mAnswers = -1;
    std::string mPending;
};

} // namespace nettest
