#pragma once

#include "foundation/Task.h"

class GameServer;

// The computer-controlled players of a game server and the task that drives them in every
// cycle of the game loop.
//
// TO BE COMPLETED by the computer players: so far it holds none, so it adds, counts and
// drives nobody.
class AIManager : public Task {
public:
    explicit AIManager(GameServer& game);
    ~AIManager() override;
    AIManager(const AIManager&) = delete;
    AIManager& operator=(const AIManager&) = delete;

    // Runs in every cycle, whatever the period.
    void update(int32_t now) override;

    // The computer players it drives.
    int playerCount() const;
    // The player is gone: his computer driver goes with him, when he has one.
    void removePlayer(int playerId);

private:
    GameServer& mGame;
};
