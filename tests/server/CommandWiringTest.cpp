#include "LogCapture.h"
#include "model/Player.h"
#include "server/CommanderServer.h"
#include "server/GameServer.h"
#include "server/ServerServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for the application and the network manager around a real game server.
class RecordingServerServices : public ServerServices {
public:
    explicit RecordingServerServices(GameServer*& game) : mGame(game) {}

    GameServer& game() override { return *mGame; }
    void publishServerInfo() override {}
    void changeMap() override { calls.push_back("changeMap"); }
    std::string currentMapFile() override { return "map.xml"; }
    void enqueueCommand(const std::string& command, int origin) override
    {
        calls.push_back("enqueue " + command + " " + std::to_string(origin));
    }
    void sendData() override {}
    std::unique_ptr<PlayerNetData> createPlayerNetData(Client_ptr) override { return nullptr; }
    void openPlayerServer(int) override {}
    void closePlayerServer(int playerId) override { calls.push_back("close " + std::to_string(playerId)); }
    void sendConnectCallback(Client_ptr, int, const std::string&) override {}
    bool awaitsConnectAnswer(int) override { return false; }
    void sendGameInfo(const std::string&, int) override {}
    void broadcastCommand(const std::string& command) override { broadcasts.push_back(command); }
    void sendCommandToPlayer(const std::string& command, int playerId) override
    {
        replies.emplace_back(playerId, command);
    }
    void addCollision(const CollisionRecord&) override {}

    std::vector<std::string> calls;
    std::vector<std::string> broadcasts;
    std::vector<std::pair<int, std::string>> replies;

private:
    GameServer*& mGame;
};

// Installed for as long as it lives, so that the game, destroyed before it, still finds it.
class InstalledServices {
public:
    explicit InstalledServices(ServerServices& services) { setServerServices(&services); }
    ~InstalledServices() { setServerServices(nullptr); }
};

// The interpreter the application builds, over a game server that has no map yet.
class CommandWiringTest : public ::testing::Test {
protected:
    CommandWiringTest() : services(gamePointer), installed(services)
    {
        game.reset(new GameServer());
        gamePointer = game.get();
        Player alice;
        alice.name = "Alice";
        Player bob;
        bob.name = "Bob";
        bob.withoutNetwork = true;
        game->addPlayer(std::move(alice), -1);
        game->addPlayer(std::move(bob), -1);
    }

    GameServer* gamePointer = nullptr;
    RecordingServerServices services;
    InstalledServices installed;
    std::unique_ptr<GameServer> game;
    CommanderServer commander;
};

} // namespace

TEST_F(CommandWiringTest, CommandsReachTheGameAndTheNetworkOfTheRunningServer)
{
    commander.execute("/chat hello", 0);
    commander.execute("/quit", 0);
    commander.execute("/nextmap", -1);
    commander.execute("/kick 0", -1);
    EXPECT_EQ(services.broadcasts, std::vector<std::string>{"chatmessage #Alice: hello"});
    EXPECT_EQ(services.replies,
              (std::vector<std::pair<int, std::string>>{{0, "consolemessage You need to be admin to do that."}}));
    EXPECT_EQ(services.calls, (std::vector<std::string>{"changeMap", "close 0"}));
    EXPECT_TRUE(game->getPlayer(0)->removed);
}

TEST_F(CommandWiringTest, MatchCommandsWaitForAPreparedMap)
{
    game->getPlayer(1)->admin = true;
    for (const std::string command : {"/fraglimit 10", "/timelimit 5", "/restart"}) {
        services.replies.clear();
        commander.execute(command, 1);
        EXPECT_EQ(services.replies, (std::vector<std::pair<int, std::string>>{
                                        {1, "consolemessage Map not ready for accepting this type of command"}}))
            << command;
    }
}

// A player's command waits in the queue until the commands run later in the game's cycle; by
// then he may have left, and a newcomer may hold his slot. His chat line still reaches the
// others, in its place among the lines and under the name he sent it with; what would act on
// the game (his readiness, the rights he held) is dropped, and nothing of his runs as the
// operator's or the newcomer's.
TEST_F(CommandWiringTest, AQueuedCommandRunsAsItsSenderEvenOnceHeHasLeft)
{
    struct Case {
        const char* name;
        std::function<void(GameServer&)> meanwhile;
        bool stays;
    };
    const Case cases[] = {
        {"stays", [](GameServer&) {}, true},
        {"leaves", [](GameServer& game) { game.dropPlayer(0); }, false},
        {"leaves and a newcomer takes his slot",
         [](GameServer& game) {
             game.dropPlayer(0);
             game.removePlayer(0);
             Player carol;
             carol.name = "Carol";
             carol.admin = true;
             EXPECT_EQ(0, game.addPlayer(std::move(carol), -1));
         },
         false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game->removePlayer(0);
        Player alice;
        alice.name = "Alice";
        alice.admin = true;
        ASSERT_EQ(0, game->addPlayer(std::move(alice), -1));
        services.broadcasts.clear();
        services.calls.clear();
        commander.enqueue("/chat hi", 0);
        commander.enqueue("/chat from the console", -1);
        commander.enqueue("/ready", 0);
        commander.enqueue("/nextmap", 0);
        commander.enqueue("/chat bye", 0);
        c.meanwhile(*game);
        commander.process();
        EXPECT_EQ(services.broadcasts,
                  (std::vector<std::string>{"chatmessage #Alice: hi", "chatmessage #Operator: from the console",
                                            "chatmessage #Alice: bye"}));
        EXPECT_EQ(game->getPlayer(0)->ready, c.stays) << "nobody else is made ready";
        EXPECT_EQ(c.stays ? 1 : 0, std::count(services.calls.begin(), services.calls.end(), "changeMap"))
            << "rights go with their holder";
    }
    // Reported once a while, with a count of the rest.
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("Dropped a command of player 0, who has left: /ready (0 more") != std::string::npos;
              }));
    EXPECT_FALSE(log.has("who has left: /chat"));
}
