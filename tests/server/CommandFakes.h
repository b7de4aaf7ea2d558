#pragma once

#include "foundation/Settings.h"
#include "model/Game.h"
#include "model/Player.h"
#include "server/CommanderServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A game without a loop of its own.
class CommandTestGame : public Game {
public:
    void run() override {}
};

// Records what the commands ask of the server, in order, as short texts ("changeMap",
// "dropPlayer 1", "fragLimit 5", ...); replies and broadcasts are kept apart.
class FakeCommandServices : public CommandServices {
public:
    Game& game() override { return mGame; }
    void sendCommandToPlayer(const std::string& text, int playerId) override { replies.emplace_back(playerId, text); }
    void broadcastCommand(const std::string& text) override { broadcasts.push_back(text); }
    bool randomSpawnPoint(GLVector3<double>& position, double& angle) override
    {
        calls.push_back("randomSpawnPoint");
        if (!spawnRoom)
            return false;
        position = spawnPosition;
        angle = spawnAngle;
        return true;
    }
    void dropPlayer(int playerId) override { calls.push_back("dropPlayer " + std::to_string(playerId)); }
    // The player joins the game, so that the game fills as it would.
    bool addComputerPlayer() override
    {
        calls.push_back("addComputerPlayer");
        Player player;
        player.name = "AI player";
        player.human = false;
        player.withoutNetwork = true;
        return mGame.addPlayer(std::move(player), -1) >= 0;
    }
    bool replaceFragLimit(int frags) override
    {
        calls.push_back("fragLimit " + std::to_string(frags));
        return matchRules;
    }
    bool replaceTimeLimit(double minutes) override
    {
        std::ostringstream call;
        call << "timeLimit " << minutes;
        calls.push_back(call.str());
        return matchRules;
    }
    bool restartMatch() override
    {
        calls.push_back("restart");
        return matchRules;
    }
    void requestQuit() override { calls.push_back("requestQuit"); }
    void changeMap() override { calls.push_back("changeMap"); }
    void chooseNextMap(const std::string& name) override { calls.push_back("chooseNextMap " + name); }
    std::string peerOf(int playerId) override
    {
        const auto found = peers.find(playerId);
        return found == peers.end() ? std::string() : found->second;
    }
    std::map<int, std::string> peers;

    int addPlayer(const std::string& name)
    {
        Player player;
        player.name = name;
        return mGame.addPlayer(std::move(player), -1);
    }
    Player& player(int id) { return *mGame.getPlayer(id); }
    CommandTestGame& testGame() { return mGame; }

    std::vector<std::pair<int, std::string>> replies;
    std::vector<std::string> broadcasts;
    std::vector<std::string> calls;
    // Whether the map has match rules that take conditions.
    bool matchRules = true;
    GLVector3<double> spawnPosition;
    double spawnAngle = 0.0;
    // Whether the map has room for another tank.
    bool spawnRoom = true;

private:
    CommandTestGame mGame;
};

// Keeps the settings the commands touch and puts them back afterwards.
class SavedSettings {
public:
    SavedSettings()
    {
        for (const char* key : kKeys)
            mValues[key] = gSettings.getString(key);
    }
    ~SavedSettings()
    {
        for (const auto& value : mValues)
            gSettings.set(value.first, value.second);
    }

private:
    static constexpr const char* kKeys[] = {"server_password", "max_players", "max_time_without_human",
                                            "game_init_commands"};
    std::map<std::string, std::string> mValues;
};

// An interpreter over fake services with two players, Alice (0) and Bob (1), no password set,
// and a clock the test turns.
class CommandFixture : public ::testing::Test {
protected:
    CommandFixture() : commander(services, [this] { return now; })
    {
        gSettings.set("server_password", "");
        alice = services.addPlayer("Alice");
        bob = services.addPlayer("Bob");
    }

    // Runs one command and hands back what it replied to the players.
    std::vector<std::pair<int, std::string>> run(const std::string& command, int origin)
    {
        services.replies.clear();
        commander.execute(command, origin);
        return services.replies;
    }

    SavedSettings savedSettings;
    FakeCommandServices services;
    int32_t now = 1000;
    CommanderServer commander;
    int alice = -1;
    int bob = -1;
};

using Replies = std::vector<std::pair<int, std::string>>;
using Texts = std::vector<std::string>;
