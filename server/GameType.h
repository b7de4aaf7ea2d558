#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MapEndCondition;
class WorldEntity;
struct Player;

// One end condition as the players see it: limit and current value in its own unit (frags,
// or milliseconds for a time limit).
struct ConditionStatus {
    std::string name;
    int limit = 0;
    int current = 0;
};

// The scoring of a match and the conditions that end it. The base scores nothing.
class GameType {
public:
    explicit GameType(const std::string& name);
    virtual ~GameType();
    GameType(const GameType&) = delete;
    GameType& operator=(const GameType&) = delete;

    virtual void onKill(Player* killer, Player* victim);
    virtual void onSuicide(Player* player);
    // A death nobody caused, such as leaving the map.
    virtual void onDeath(Player* player);
    virtual void onCollision(Player* player, WorldEntity* entity);
    // True at the first condition, in list order, that is met.
    virtual bool isEndConditionMet();
    virtual void resetConditions();
    virtual void onTick(int matchState);

    // Replaces the condition of the same name; a condition with limit 0 only removes it.
    void addCondition(std::unique_ptr<MapEndCondition> condition);
    void shiftConditions(int32_t pauseStart, int32_t pauseEnd);
    // One record per condition, in list order.
    std::vector<ConditionStatus> getStatus();

    const std::string& getName() const { return mName; }
    const std::vector<std::unique_ptr<MapEndCondition>>& getConditions() const { return mConditions; }

private:
    std::string mName;
    std::vector<std::unique_ptr<MapEndCondition>> mConditions;
};

// Every player for himself: a kill scores, a suicide costs.
class Deathmatch : public GameType {
public:
    Deathmatch();

    void onKill(Player* killer, Player* victim) override;
    void onSuicide(Player* player) override;
    void onDeath(Player* player) override;
};
