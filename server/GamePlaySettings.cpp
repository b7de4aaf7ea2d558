/*
 * Moves a match from waiting to running to chat time, at most one change a tick. Each tick shows
 * the game type the current state, then holds back while a pause of the running match lasts, and
 * only then looks for a reason to change state. Deaths, kills, suicides and collisions come in
 * between ticks and reach the game type only while the match runs. The end of the chat time asks
 * the server services for another map.
 */
#include "server/GamePlaySettings.h"

#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "model/World.h"
#include "model/WorldEntity.h"
#include "server/GameServer.h"
#include "server/MapEndCondition.h"
#include "server/ServerServices.h"

#include <cmath>
#include <utility>

namespace {

// A day at most: any longer, and the wrapping tick count could not measure it.
constexpr double kLongestChatTimeMs = 24.0 * 3600.0 * 1000.0;

// The setting in seconds, as milliseconds that no setting can make overflow.
int64_t chatTimeMs()
{
    const double ms = gSettings.getFloat("chattime") * 1000.0;
    // Written as a negation so that NaN gives 0 as well, like zero and negative settings. A
    // setting of 2.5 gives 2500.
    if (!(ms > 0.0))
        return 0;
    // The limit is applied before the cast, because converting a double too large for the integer
    // type is undefined.
    return static_cast<int64_t>(std::min(ms, kLongestChatTimeMs));
}

} // namespace

GamePlaySettings::GamePlaySettings(GameServer& game) : mGame(game)
{
    GamePlaySettings::reset();
    setPeriod(100);
}

GamePlaySettings::~GamePlaySettings() = default;

// Leaves the match state and the end conditions alone; callers that need those changed do it
// themselves.
void GamePlaySettings::reset()
{
    mPauseStamp = -1;
    mChatStart = -1;
    for (Player* player : mGame.getPlayers()) {
        player->kills = 0;
        player->deaths = 0;
        player->score = 0;
        player->ready = false;
    }
}

void GamePlaySettings::setGameType(std::unique_ptr<GameType> gameType)
{
    MutexLock lock(mMutex);
    mGameType = std::move(gameType);
}

// The state is examined once, after the pause check, so a state entered in this tick is first
// acted on in the next.
void GamePlaySettings::tick()
{
    const int32_t now = platform::ticks();
    {
        MutexLock lock(mMutex);
        if (mGameType)
            mGameType->onTick(mState);
    }
    if (followPause(now))
        return;
    switch (mState) {
    case kWaitingForPlayers:
        tickWaiting();
        break;
    case kMatchRunning:
        tickRunning(now);
        break;
    case kChatTime:
        tickChatTime(now);
        break;
    default:
        break;
    }
}

// Only a pause of the running match holds the rules; its length is added to the time
// limits when it ends. The chat time pauses the clock itself and runs on regardless.
bool GamePlaySettings::followPause(int32_t now)
{
    if (mPauseStamp == -1) {
        if (mState == kMatchRunning && gGameClock.isPaused()) {
            mPauseStamp = now;
            return true;
        }
        return false;
    }
    if (gGameClock.isPaused())
        return true;
    MutexLock lock(mMutex);
    // A pause noticed at tick 5000 and found over at 8000 passes both marks on, a shift of 3000
    // ms. The false below lets this same tick go on to the rules.
    if (mGameType)
        mGameType->shiftConditions(mPauseStamp, now);
    mPauseStamp = -1;
    return false;
}

// True for an empty list too, which is why tickWaiting tests for players first.
bool GamePlaySettings::allPlayersReady() const
{
    for (const Player* player : mGame.getPlayers()) {
        if (!player->ready)
            return false;
    }
    return true;
}

void GamePlaySettings::tickWaiting()
{
    if (mGame.getPlayerIds().empty() || mGame.countHumanPlayers() <= 0 || !allPlayersReady())
        return;
    MutexLock lock(mMutex);
    mState = kMatchRunning;
    // Clears the ready flags along with the scores, so the next wait needs everyone ready afresh.
    // The conditions are reset after it, once scores and world are cleared.
    startMatch();
    if (mGameType)
        mGameType->resetConditions();
}

void GamePlaySettings::tickRunning(int32_t now)
{
    MutexLock lock(mMutex);
    if (!mGameType || !mGameType->isEndConditionMet())
        return;
    // The world stands still while the players talk.
    gGameClock.setPause(true);
    mState = kChatTime;
    mChatStart = now;
    // Read once as the chat begins; changing the setting later does not alter this chat.
    mChatLength = chatTimeMs();
}

void GamePlaySettings::tickChatTime(int32_t now)
{
    if (mChatStart < 0 || tickSpan(mChatStart, now) < mChatLength)
        return;
    serverServices().changeMap();
    // The method leaves mState as it is; the mark at -1 keeps later ticks from asking for a second
    // map change.
    mChatStart = -1;
    gGameClock.setPause(false);
}

void GamePlaySettings::startMatch()
{
    MutexLock lock(mMutex);
    reset();
    World* const world = mGame.getWorld();
    if (!world)
        return;
    for (WorldEntity* entity : world->getEntities())
        entity->markDestroyed();
}

bool GamePlaySettings::restart()
{
    {
        MutexLock lock(mMutex);
        mState = kWaitingForPlayers;
        reset();
        // Clears the world and leaves the state at waiting; only tickWaiting starts the match
        // proper.
        startMatch();
    }
    gGameClock.setPause(false);
    return true;
}

bool GamePlaySettings::replaceCondition(std::unique_ptr<MapEndCondition> condition)
{
    MutexLock lock(mMutex);
    if (!mGameType)
        return false;
    // Taken before the move below empties the pointer. A condition with limit 0 is handed over
    // too, but not started.
    MapEndCondition* const added = condition->getLimit() != 0 ? condition.get() : nullptr;
    mGameType->addCondition(std::move(condition));
    if (added && mState == kMatchRunning)
        added->reset();
    return true;
}

std::vector<ConditionStatus> GamePlaySettings::getConditionStatus()
{
    MutexLock lock(mMutex);
    if (!mGameType)
        return std::vector<ConditionStatus>();
    return mGameType->getStatus();
}

void GamePlaySettings::onDeath(Player* player)
{
    // State and game type are tested and used under one lock, so neither can change in between.
    // The three methods below do the same.
    MutexLock lock(mMutex);
    if (mState == kMatchRunning && mGameType)
        mGameType->onDeath(player);
}

void GamePlaySettings::onKill(Player* killer, Player* victim)
{
    MutexLock lock(mMutex);
    if (mState == kMatchRunning && mGameType)
        mGameType->onKill(killer, victim);
}

void GamePlaySettings::onSuicide(Player* player)
{
    MutexLock lock(mMutex);
    if (mState == kMatchRunning && mGameType)
        mGameType->onSuicide(player);
}

void GamePlaySettings::onCollision(Player* player, WorldEntity* entity)
{
    MutexLock lock(mMutex);
    if (mState == kMatchRunning && mGameType)
        mGameType->onCollision(player, entity);
}
