#pragma once

#include "foundation/Mutex.h"
#include "foundation/Task.h"
#include "server/GameType.h"

#include <memory>
#include <vector>

class GameServer;
class MapEndCondition;
class WorldEntity;
struct Player;

// The match rules of one map: a task that steps every 100 ms through the states of a match
// and owns the game type with its end conditions.
//
// The mutex guards the game type, its conditions and the state changes; it is taken again
// by operations that already hold it.
class GamePlaySettings : public Task {
public:
    enum MatchState {
        kWaitingForPlayers = 0,
        kMatchRunning = 1,
        kChatTime = 2,
    };

    explicit GamePlaySettings(GameServer& game);
    ~GamePlaySettings() override;
    GamePlaySettings(const GamePlaySettings&) = delete;
    GamePlaySettings& operator=(const GamePlaySettings&) = delete;

    // Clears the pause and chat marks and every player's scores and ready flag.
    void reset() override;
    void tick() override;
    // A death nobody caused; it counts only while the match runs.
    virtual void onDeath(Player* player);
    // The kill, suicide and collision scoring of the game type; they count only while the
    // match runs.
    void onKill(Player* killer, Player* victim);
    void onSuicide(Player* player);
    void onCollision(Player* player, WorldEntity* entity);

    void setGameType(std::unique_ptr<GameType> gameType);
    // Scores start from 0 and every entity of the world goes.
    void startMatch();
    // Back to waiting for ready players, with the clock running.
    bool restart();
    // False (the condition discarded) without a game type. A condition added while the
    // match runs starts now.
    bool replaceCondition(std::unique_ptr<MapEndCondition> condition);
    std::vector<ConditionStatus> getConditionStatus();

    int getState() const { return mState; }
    GameType* getGameType() const { return mGameType.get(); }
    Mutex& getMutex() { return mMutex; }

private:
    // True when the tick must wait for the pause to end.
    bool followPause(int32_t now);
    void tickWaiting();
    void tickRunning(int32_t now);
    void tickChatTime(int32_t now);
    bool allPlayersReady() const;

    GameServer& mGame;
    std::unique_ptr<GameType> mGameType;
    int mState = kWaitingForPlayers;
    // When a pause of the running match began (ms tick), -1 for none.
    int32_t mPauseStamp = -1;
    // When the chat time began (ms tick), -1 for none, and how long it lasts (ms).
    int32_t mChatStart = -1;
    int64_t mChatLength = 0;
    Mutex mMutex;
};
