/*
 * Owns the computer players' AIs and gives each its turn in update(). Before the turns it gathers
 * the living tanks once, and while they run nearestEnemyOf() searches that shared list instead of
 * walking the game's players for each AI. Outside update() the same search works on a list
 * gathered for the call. Names come from a file, so loadNames() should run before addPlayer(), or
 * the fallback name is used.
 */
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
        // assign also drops lines read before a failure. Either way mNames ends up with at least
        // one entry, which randomName() needs for its modulo.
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
    // A name that stands twice in the file is listed twice here, so it is twice as likely to be
    // drawn.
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
int AIManager::addPlayer()
{
    Player player;
    // The name is chosen before the player joins, so the new player's own name is not among those
    // taken.
    player.name = randomName();
    player.withoutNetwork = true;
    player.human = false;
    const int playerId = mGame.addPlayer(std::move(player), -1);

    std::unique_ptr<AI> ai(new (std::nothrow) AI(playerId, *this));
    if (!ai)
        dieWithError("new AI failed");
    mAIs.push_back(std::move(ai));
    return playerId;
}

void AIManager::removePlayer(int playerId)
{
    for (auto ai = mAIs.begin(); ai != mAIs.end(); ++ai) {
        if ((*ai)->getPlayerId() == playerId) {
            // The erase invalidates the iterator, so the loop must end here. An id without an AI
            // changes nothing.
            mAIs.erase(ai);
            return;
        }
    }
}

// Removing an invalid AI ends the turn; the others think again in the next cycle.
void AIManager::update(int32_t)
{
    // Must come before the flag is set, since from then on searches trust mLivingTanks. Every AI
    // in this turn sees the positions gathered here.
    gatherLivingTanks();
    mUpdating = true;
    for (size_t index = 0; index < mAIs.size(); ++index) {
        if (!controlsValidPlayer(*mAIs[index])) {
            gLog.error() << "Found AI which is controlling invalid player!!" << std::endl;
            // The erase deletes the AI and moves the later ones down by one place, so going on
            // with the next index would skip one.
            mAIs.erase(mAIs.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        }
        mAIs[index]->think();
    }
    mUpdating = false;
}

void AIManager::gatherLivingTanks()
{
    gatherLivingTanks(mGame, mLivingTanks);
}

void AIManager::gatherLivingTanks(const Game& game, std::vector<LivingTank>& living)
{
    living.clear();
    // The two lists name the same players in the same order.
    const std::vector<int>& playerIds = game.getPlayerIds();
    const std::vector<Player*>& players = game.getPlayers();
    for (size_t index = 0; index < playerIds.size(); ++index) {
        const Tank* const tank = players[index]->tank;
        // A tank with no hit points left may still belong to its player, but it is no target.
        if (!tank || tank->getHitPoints() <= 0)
            continue;
        const GLVector3<double>& at = tank->getPosition();
        living.push_back({at.x, at.y, at.z, playerIds[index], tank});
    }
}

const Tank* AIManager::nearestIn(const std::vector<LivingTank>& living, int ownPlayerId,
                                 const GLVector3<double>& position, double limit)
{
    const LivingTank* nearest = nullptr;
    // The limit is a squared distance, like those compared with it, which saves the square roots.
    // Starting from it makes it the cutoff: a tank at offset (3, 4, 0) has 25, so a limit of 26
    // finds it and a limit of 25 does not.
    double best = limit;
    for (const LivingTank& candidate : living) {
        if (candidate.playerId == ownPlayerId)
            continue;
        const double x = candidate.x - position.x;
        const double y = candidate.y - position.y;
        const double z = candidate.z - position.z;
        const double squaredDistance = x * x + y * y + z * z;
        // Strictly less, so of two tanks equally far away the one listed first wins.
        if (squaredDistance < best) {
            best = squaredDistance;
            nearest = &candidate;
        }
    }
    // Returns the game's tank rather than the list entry, because the list may be a local of the
    // caller.
    return nearest ? nearest->tank : nullptr;
}

const Tank* AIManager::nearestEnemyOf(int ownPlayerId, const GLVector3<double>& position, double limit) const
{
    // Between updates mLivingTanks is left over from the last turn and may name tanks that are
    // gone, so the game is asked afresh.
    if (!mUpdating)
        return nearestEnemyTank(mGame, ownPlayerId, position, limit);
    return nearestIn(mLivingTanks, ownPlayerId, position, limit);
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
    std::vector<AIManager::LivingTank> living;
    AIManager::gatherLivingTanks(game, living);
    return AIManager::nearestIn(living, ownPlayerId, position, limit);
}

int findNearestEnemyTank(const Game& game, int ownPlayerId, const GLVector3<double>& position, double limit)
{
    const Tank* const tank = nearestEnemyTank(game, ownPlayerId, position, limit);
    // -1 stands for no enemy within the limit.
    return tank ? tank->getId() : -1;
}
