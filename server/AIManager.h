#pragma once

#include "foundation/GLVector3.h"
#include "foundation/Task.h"

#include <memory>
#include <string>
#include <vector>

class AI;
class Game;
class GameServer;
class Tank;

// The computer-controlled players of a game server: it adds them, takes them away with
// their players, and drives each in every cycle of the game loop.
class AIManager : public Task {
public:
    // The name every computer player takes when the names file gives none.
    static const char* const kFallbackName;

    explicit AIManager(GameServer& game);
    ~AIManager() override;
    AIManager(const AIManager&) = delete;
    AIManager& operator=(const AIManager&) = delete;

    // Reads the names file. Called once the log is open, so that a missing or empty file is
    // reported.
    void loadNames();
    // One more computer player, with a name drawn from the names; his player id, -1 when the
    // game refused him.
    int addPlayer();
    // The player is gone: his computer driver goes with him, when he has one.
    void removePlayer(int playerId);
    // Runs in every cycle, whatever the period.
    void update(int32_t now) override;

    // The computer players it drives.
    int playerCount() const;
    const std::vector<std::string>& getNames() const { return mNames; }
    GameServer& getGame() { return mGame; }
    // As nearestEnemyTank with the game; during an update from the living tanks as they were
    // when it began, which nothing in an update changes.
    const Tank* nearestEnemyOf(int ownPlayerId, const GLVector3<double>& position, double limit) const;

    // A living tank with its place, in the order of the game's players.
    struct LivingTank {
        double x;
        double y;
        double z;
        int playerId;
        const Tank* tank;
    };
    static void gatherLivingTanks(const Game& game, std::vector<LivingTank>& living);
    // The nearest of them not the player's own whose squared distance is below the limit.
    static const Tank* nearestIn(const std::vector<LivingTank>& living, int ownPlayerId,
                                 const GLVector3<double>& position, double limit);

private:
    // Every computer player looks for the nearest enemy in every cycle: a list in one piece
    // is read far faster than the players and their tanks scattered in memory.
    void gatherLivingTanks();

    bool controlsValidPlayer(const AI& ai) const;
    std::string randomName() const;

    GameServer& mGame;
    // In creation order.
    std::vector<std::unique_ptr<AI>> mAIs;
    std::vector<std::string> mNames;
    std::vector<LivingTank> mLivingTanks;
    bool mUpdating = false;
};

// The nearest living tank of another player whose squared distance from the position is
// below the limit; null when there is none.
const Tank* nearestEnemyTank(const Game& game, int ownPlayerId, const GLVector3<double>& position, double limit);
// Its entity id, or -1.
int findNearestEnemyTank(const Game& game, int ownPlayerId, const GLVector3<double>& position, double limit);
