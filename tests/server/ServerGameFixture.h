#pragma once

#include "model/MapParams.h"
#include "server/CollisionRecord.h"
#include "server/GameServer.h"
#include "server/ServerServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Tank;

// A game server whose map record and match rules tests may set up without loading a map.
class TestGameServer : public GameServer {
public:
    MapParams& mapParams() { return mMapParams; }
    using GameServer::setupMatchRules;
};

// Stands in for the application and the network manager: records what the game asks of them.
class FakeServerServices : public ServerServices {
public:
    struct Sent {
        std::string text;
        int playerId;
        bool operator==(const Sent& other) const { return text == other.text && playerId == other.playerId; }
    };

    explicit FakeServerServices(GameServer& game) : mGame(game) {}

    GameServer& game() override { return mGame; }
    void publishServerInfo() override { ++published; }
    void changeMap() override { ++mapChanges; }
    std::string currentMapFile() override { return mapFile; }
    void enqueueCommand(const std::string& command, int origin) override { queued.push_back({command, origin}); }
    void sendData() override { ++dataSent; }
    std::unique_ptr<PlayerNetData> createPlayerNetData(Client_ptr client) override;
    void openPlayerServer(int playerId) override { opened.push_back(playerId); }
    void closePlayerServer(int playerId) override { closed.push_back(playerId); }
    void sendConnectCallback(Client_ptr, int playerId, const std::string& text) override
    {
        connectAnswers.push_back({text, playerId});
    }
    bool awaitsConnectAnswer(int playerId) override { return awaitingAnswer.count(playerId) > 0; }
    void sendGameInfo(const std::string& file, int playerId) override { gameInfos.push_back({file, playerId}); }
    void broadcastCommand(const std::string& command) override { broadcasts.push_back(command); }
    void sendCommandToPlayer(const std::string& command, int playerId) override
    {
        playerCommands.push_back({command, playerId});
    }
    void addCollision(const CollisionRecord& record) override { collisions.push_back(record); }

    int published = 0;
    int mapChanges = 0;
    int dataSent = 0;
    std::string mapFile = "green_valley.xml";
    std::vector<Sent> queued;
    std::vector<int> opened;
    std::vector<int> closed;
    std::vector<Sent> connectAnswers;
    // The players whose clients have yet to answer their connect callback.
    std::set<int> awaitingAnswer;
    std::vector<Sent> gameInfos;
    std::vector<std::string> broadcasts;
    std::vector<Sent> playerCommands;
    std::vector<CollisionRecord> collisions;
    // Network data made and not yet destroyed.
    int liveNetData = 0;

private:
    GameServer& mGame;
};

// A game server with the definitions of tests/fixtures/server/rules, an empty world and the
// fake services installed. Tanks start with the cannon (weapon 0, 20 shells of projectile 0)
// and the mortar (weapon 1, 5 rounds of projectile 1). The game clock and the settings the
// tests change are put back afterwards.
class ServerGameFixture : public ::testing::Test {
protected:
    ServerGameFixture();
    ~ServerGameFixture() override;

    int addHuman(const std::string& name = "human");
    int addComputer(const std::string& name = "computer");
    // A tank of definition 0 for the player, standing at the position.
    Tank& createTank(int playerId, const GLVector3<double>& position = GLVector3<double>(50, 50, 10));
    // Match rules with a deathmatch and the victory settings, as a map with them would have.
    GamePlaySettings& setupRules(const std::string& victorySettings = "");
    bool parseMapText(const std::string& text);

    testsupport::WorkingDirectory directory;
    TestGameServer game;
    FakeServerServices services;
};
