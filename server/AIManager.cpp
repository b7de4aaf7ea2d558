#include "server/AIManager.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "server/AI.h"
#include "server/GameServer.h"

#include <new>
#include <set>
#include <utility>
#include <vector>

const char* const AIManager::kFallbackName = "AI player";

AIManager::AIManager(GameServer& game) : mGame(game)
{
}

AIManager::~AIManager() = default;

// Every line is a name as it stands, an empty line an empty name.
void AIManager::loadNames()
{
    mNames.clear();
    const std::string path = locateFile(gSettings.getString("names_file"));
    if (!fileExists(path) || !platform::readTextLines(path, mNames)) {
        gLog.error() << "File with names for AI players not found!" << std::endl;
        mNames.assign(1, kFallbackName);
        return;
    }
    if (mNames.empty()) {
        gLog.error() << "File with names for AI players is empty!" << std::endl;
        mNames.assign(1, kFallbackName);
    }
}

// A name nobody in the game bears yet, while the file has one; only then may names repeat.
std::string AIManager::randomName() const
{
    if (mNames.empty())
        return kFallbackName;
    std::set<std::string> taken;
    for (const Player* player : mGame.getPlayers()) {
        if (player)
            taken.insert(player->name);
    }
    std::vector<const std::string*> free;
    for (const std::string& name : mNames) {
        if (taken.count(name) == 0)
            free.push_back(&name);
    }
    if (free.empty())
        return mNames[platform::random15() % mNames.size()];
    return *free[platform::random15() % free.size()];
}

// A player the game refuses leaves an AI behind that the next update finds invalid and
// removes.
void AIManager::addPlayer()
{
    Player player;
    player.name = randomName();
    player.withoutNetwork = true;
    player.human = false;
    const int playerId = mGame.addPlayer(std::move(player), -1);

    std::unique_ptr<AI> ai(new (std::nothrow) AI(playerId, *this));
    if (!ai)
        dieWithError("new AI failed");
    mAIs.push_back(std::move(ai));
}

void AIManager::removePlayer(int playerId)
{
    for (auto ai = mAIs.begin(); ai != mAIs.end(); ++ai) {
        if ((*ai)->getPlayerId() == playerId) {
            mAIs.erase(ai);
            return;
        }
    }
}

// Removing an invalid AI ends the turn; the others think again in the next cycle.
void AIManager::update(int32_t)
{
    gatherLivingTanks();
    mUpdating = true;
    for (size_t index = 0; index < mAIs.size(); ++index) {
        if (!controlsValidPlayer(*mAIs[index])) {
            gLog.error() << "Found AI which is controlling invalid player!!" << std::endl;
            mAIs.erase(mAIs.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        }
        mAIs[index]->think();
    }
    mUpdating = false;
}

void AIManager::gatherLivingTanks()
{
    mLivingTanks.clear();
    const std::vector<int>& playerIds = mGame.getPlayerIds();
    const std::vector<Player*>& players = mGame.getPlayers();
    for (size_t index = 0; index < playerIds.size(); ++index) {
        const Tank* const tank = players[index]->tank;
        if (!tank || tank->getHitPoints() <= 0)
            continue;
        const GLVector3<double>& at = tank->getPosition();
        mLivingTanks.push_back({at.x, at.y, at.z, playerIds[index], tank});
    }
}

const Tank* AIManager::nearestEnemyOf(int ownPlayerId, const GLVector3<double>& position, double limit) const
{
    if (!mUpdating)
        return nearestEnemyTank(mGame, ownPlayerId, position, limit);
    // The same sums in the same order as nearestEnemyTank, so the same tank wins.
    const LivingTank* nearest = nullptr;
    double best = limit;
    for (const LivingTank& living : mLivingTanks) {
        if (living.playerId == ownPlayerId)
            continue;
        const double x = living.x - position.x;
        const double y = living.y - position.y;
        const double z = living.z - position.z;
        const double squaredDistance = x * x + y * y + z * z;
        if (squaredDistance < best) {
            best = squaredDistance;
            nearest = &living;
        }
    }
    return nearest ? nearest->tank : nullptr;
}

bool AIManager::controlsValidPlayer(const AI& ai) const
{
    return mGame.isValidPlayer(ai.getPlayerId());
}

int AIManager::playerCount() const
{
    return static_cast<int>(mAIs.size());
}

const Tank* nearestEnemyTank(const Game& game, int ownPlayerId, const GLVector3<double>& position, double limit)
{
    const Tank* nearest = nullptr;
    double best = limit;
    // The two lists name the same players in the same order.
    const std::vector<int>& playerIds = game.getPlayerIds();
    const std::vector<Player*>& players = game.getPlayers();
    for (size_t index = 0; index < playerIds.size(); ++index) {
        if (playerIds[index] == ownPlayerId)
            continue;
        const Tank* const tank = players[index]->tank;
        if (!tank || tank->getHitPoints() <= 0)
            continue;
        const GLVector3<double> offset = tank->getPosition() - position;
        const double squaredDistance = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        if (squaredDistance < best) {
            best = squaredDistance;
            nearest = tank;
        }
    }
    return nearest;
}

int findNearestEnemyTank(const Game& game, int ownPlayerId, const GLVector3<double>& position, double limit)
{
    const Tank* const tank = nearestEnemyTank(game, ownPlayerId, position, limit);
    return tank ? tank->getId() : -1;
}
