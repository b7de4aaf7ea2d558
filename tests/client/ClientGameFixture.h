#pragma once

#include "client/app/Events.h"
#include "model/Game.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A game that receives changes as the game client does, and remembers what the events asked
// of the parts of the client that show the match.
class RecordingClientGame : public Game, public ClientEventTarget {
public:
    struct Explosion {
        int id;
        GLVector3<float> position;
    };

    void run() override {}
    Game& eventGame() override { return *this; }
    void setStateOfGame(int state) override { states.push_back(state); }
    void setConditionStatuses(const std::vector<ConditionStatus>& statuses) override { conditions = statuses; }
    void startExplosion(int explosionId, const GLVector3<float>& position, const GLVector3<float>&) override
    {
        explosions.push_back({explosionId, position});
    }
    void queueServerCommand(const std::string& line) override { serverCommands.push_back(line); }

    // Applies every queued event, as the game's task does.
    void applyEvents();

    std::vector<int> states;
    std::vector<ConditionStatus> conditions;
    std::vector<Explosion> explosions;
    std::vector<std::string> serverCommands;
};

// The definitions and models of tests/fixtures/entities, and a client game with a world.
class ClientGameFixture : public ::testing::Test {
protected:
    ClientGameFixture();
    ~ClientGameFixture() override;

    testsupport::WorkingDirectory directory;
    RecordingClientGame game;
};
