/*
 * Keeps a match's score in the players' own records and owns the list of conditions that can end
 * it. The base's event methods are empty; Deathmatch overrides those for kills, suicides and other
 * deaths. Scoring does not touch the conditions, which are asked separately whether one of them is
 * met.
 */
#include "server/GameType.h"

#include "model/Player.h"
#include "server/MapEndCondition.h"

#include <algorithm>
#include <utility>

GameType::GameType(const std::string& name) : mName(name)
{
}

// Defined here because the header only forward-declares MapEndCondition, and deleting the held
// conditions needs the complete type.
GameType::~GameType() = default;

void GameType::onKill(Player*, Player*)
{
}

void GameType::onSuicide(Player*)
{
}

void GameType::onDeath(Player*)
{
}

void GameType::onCollision(Player*, WorldEntity*)
{
}

void GameType::onTick(int)
{
}

bool GameType::isEndConditionMet()
{
    for (const std::unique_ptr<MapEndCondition>& condition : mConditions) {
        if (condition->isMet())
            return true;
    }
    return false;
}

void GameType::resetConditions()
{
    for (const std::unique_ptr<MapEndCondition>& condition : mConditions)
        condition->reset();
}

// The condition must not be null, since its name and limit are read. A replacement goes to the end
// of the list: frags then time, given new frags of limit 30, becomes time then frags.
void GameType::addCondition(std::unique_ptr<MapEndCondition> condition)
{
    const auto sameName = std::find_if(mConditions.begin(), mConditions.end(),
                                       [&](const std::unique_ptr<MapEndCondition>& held) {
                                           return held->getName() == condition->getName();
                                       });
    if (sameName != mConditions.end())
        mConditions.erase(sameName);
    if (condition->getLimit() != 0)
        mConditions.push_back(std::move(condition));
}

void GameType::shiftConditions(int32_t pauseStart, int32_t pauseEnd)
{
    for (const std::unique_ptr<MapEndCondition>& condition : mConditions)
        condition->shiftByPause(pauseStart, pauseEnd);
}

std::vector<ConditionStatus> GameType::getStatus()
{
    std::vector<ConditionStatus> status;
    for (const std::unique_ptr<MapEndCondition>& condition : mConditions)
        status.push_back(ConditionStatus{condition->getName(), condition->getLimit(), condition->getCurrent()});
    return status;
}

Deathmatch::Deathmatch() : GameType("deathmatch")
{
}

// A tank without an owner, or a death without an attacker, scores for nobody.
void Deathmatch::onKill(Player* killer, Player* victim)
{
    if (killer) {
        killer->kills += 1;
        killer->score += 1;
    }
    if (victim)
        victim->deaths += 1;
}

void Deathmatch::onSuicide(Player* player)
{
    if (!player)
        return;
    player->deaths += 1;
    // The score may go below zero: a suicide at 0 leaves -1. Kills stay as they are.
    player->score -= 1;
}

void Deathmatch::onDeath(Player* player)
{
    if (player)
        player->deaths += 1;
}
