/*
 * Keeps the server's players and finds places for their tanks, and turns a map document into spawn
 * points, bonus frequencies and match rules. A player leaves in two stages: dropPlayer ends his
 * connection and marks him and his entities, while removePlayer later deletes the entities and the
 * record. Since an index can be used again, each join also gets a number, and a PlayerKey pairs
 * the two. Entities point to their owner's record, so they must go before it. Spawning tries the
 * map's own points first and then rings of places around them.
 */
#include "server/GameServer.h"

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/GameParameters.h"
#include "model/Landscape.h"
#include "model/LandscapeEntity.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"
#include "server/EntitiesServer.h"
#include "server/AIManager.h"
#include "server/GamePlaySettings.h"
#include "server/GameType.h"
#include "server/MapEndCondition.h"
#include "server/ServerServices.h"

#include <tinyxml.h>

#include <cmath>
#include <new>
#include <sstream>
#include <utility>

namespace {

// Over ten minutes, 600000 ms, this is one box every 6 ms.
const long kMaxBoxesInTenMinutes = 100000;

// The attribute as a finite number; a missing or unreadable one is logged with the prefix.
bool readDouble(const TiXmlElement& element, const char* name, const char* errorPrefix, double& value)
{
    const char* const text = element.Attribute(name);
    // The finite check turns down text that parses as infinity or NaN, which would spoil every
    // later comparison and distance.
    if (text && try_get_double(text, value) && std::isfinite(value))
        return true;
    gLog.error() << errorPrefix << name << std::endl;
    return false;
}

bool readLong(const TiXmlElement& element, const char* name, const char* errorPrefix, long& value)
{
    const char* const text = element.Attribute(name);
    if (text && try_get_long(text, value))
        return true;
    gLog.error() << errorPrefix << name << std::endl;
    return false;
}

} // namespace

GameServer::GameServer()
{
    // The nothrow form gives null on failure, so the test below can end the server with a message.
    mAIManager.reset(new (std::nothrow) AIManager(*this));
    if (!mAIManager)
        dieWithError("new failed");
    gGameClock.setSpeed(gSettings.getFloat("game_speed_multiplicator"));
}

// The world goes before the players, so that no tank outlives its owner's record.
GameServer::~GameServer()
{
    detachTasks();
    mGamePlaySettings.reset();
    if (mWorld)
        mWorld->cleanUp();
    removeAllPlayers();
    // Goes after the players, because removeAllPlayers calls dropPlayer, which still uses the
    // manager.
    mAIManager.reset();
}

// The computer players' names are read here rather than by the constructor, which runs
// before the log file is open: a missing names file must show in the log.
void GameServer::init()
{
    mAIManager->loadNames();
    Game::init();
}

void GameServer::shutdown()
{
    // A copy, so the loop does not depend on whether dropping a player changes the list.
    const std::vector<int> ids = mPlayerIds;
    for (const int id : ids)
        dropPlayer(id);
    mGamePlaySettings.reset();
    Game::shutdown();
}

std::string GameServer::fullGameText()
{
    return "Server is full: a game holds at most " + std::to_string(kMaxPlayers) + " players.";
}

// Two limits apply: kMaxPlayers for everybody and the max_players setting for humans alone. Either
// one refuses with -1, before a join number is used up.
int GameServer::addPlayer(Player player, int id)
{
    if (isFull())
        return -1;
    if (player.human && countHumanPlayers() >= gSettings.getInt("max_players"))
        return -1;
    // Tells this player from an earlier one at the same index, so an old PlayerKey stops matching.
    player.joinNumber = ++mJoins;
    const int index = Game::addPlayer(std::move(player), id);
    serverServices().publishServerInfo();
    return index;
}

// The entities go first: finding them reads the id through their owner pointer, so the record must
// still exist. The server info is published last, with the player gone.
void GameServer::removePlayer(int id)
{
    getPlayer(id);
    deletePlayerObjects(id);
    Game::removePlayer(id);
    serverServices().publishServerInfo();
}

void GameServer::removeAllPlayers()
{
    const std::vector<int> ids = mPlayerIds;
    for (const int id : ids) {
        dropPlayer(id);
        deletePlayerObjects(id);
    }
    Game::removeAllPlayers();
}

void GameServer::deletePlayerObjects(int id)
{
    if (!mWorld)
        return;
    // The ids are collected first and deleted in a second loop, because deleting while walking the
    // entity list could invalidate the iteration.
    std::vector<int> owned;
    for (const WorldEntity* entity : mWorld->getEntities()) {
        const Player* const owner = entityOwner(*entity);
        if (owner && owner->id == id)
            owned.push_back(entity->getId());
    }
    for (const int entityId : owned)
        mWorld->deleteObject(entityId);
}

// The record stays in the list, marked removed, until removePlayer is called. Until then a dropped
// human still counts in countHumanPlayers.
void GameServer::dropPlayer(int id)
{
    Player* const player = getPlayer(id);
    if (player->human && gSettings.getBool("server_single_player")) {
        gLog.info() << "Quit because of ending singple player server." << std::endl;
        // Queued as a command of the operator, origin -1, so the drop still runs to its end here.
        serverServices().enqueueCommand("/quit", -1);
    }
    if (!player->withoutNetwork)
        serverServices().closePlayerServer(id);
    player->removed = true;
    // Keeps a second drop of the same player, as when removeAllPlayers follows shutdown, from
    // closing his connection again.
    player->withoutNetwork = true;
    if (mWorld)
        mWorld->removePlayerObjects(id);
    mAIManager->removePlayer(id);
}

void GameServer::makeRoomForJoiner()
{
    // The same two limits as in addPlayer; with room under both, nobody has to go.
    if (!isFull() && countHumanPlayers() < gSettings.getInt("max_players"))
        return;
    // The player of a single-player game is the only one, and his drop ends the server.
    if (gSettings.getBool("server_single_player"))
        return;
    // A player already marked removed is taken at once, even if a waiting one was found before
    // him. Otherwise the human still awaiting his connect answer with the lowest join number goes:
    // of joins 7 and 4, it is 4.
    Player* giving = nullptr;
    for (Player* const player : mPlayers) {
        if (player->removed) {
            giving = player;
            break;
        }
        if (player->human && serverServices().awaitsConnectAnswer(player->id)
            && (!giving || player->joinNumber < giving->joinNumber))
            giving = player;
    }
    // Nobody can be spared, so the limits stay reached and addPlayer will refuse the newcomer.
    if (!giving)
        return;
    const int id = giving->id;
    // A removed player has been through dropPlayer already and needs only the second stage.
    if (!giving->removed)
        dropPlayer(id);
    removePlayer(id);
}

// A key for index 3 and join 12 gives null once that player is dropped, and still does when join
// 15 takes index 3. Join number 0 matches nobody.
Player* GameServer::playerOf(const PlayerKey& key) const
{
    if (key.joinNumber == 0 || !isValidPlayer(key.index))
        return nullptr;
    Player* const player = getPlayer(key.index);
    return player->joinNumber == key.joinNumber && !player->removed ? player : nullptr;
}

PlayerKey GameServer::keyOf(int id) const
{
    PlayerKey key;
    key.index = id;
    if (isValidPlayer(id))
        key.joinNumber = getPlayer(id)->joinNumber;
    return key;
}

// Counted by the human flag: a computer player that has not been added, or has been
// dropped, must not change the count.
int GameServer::countHumanPlayers() const
{
    int humans = 0;
    for (const Player* player : mPlayers) {
        if (player->human)
            ++humans;
    }
    return humans;
}

// The outputs are written only on success. False means that the map has no spawn points or that no
// place near them is free.
bool GameServer::randomSpawnPoint(GLVector3<double>& position, double& angle) const
{
    if (mSpawnPoints.empty())
        return false;
    std::vector<size_t> free;
    for (size_t index = 0; index < mSpawnPoints.size(); ++index) {
        // Only tanks are checked at the map's own points; slope and static objects matter just for
        // the places found around them.
        if (clearOfTanks(placeOf(mSpawnPoints[index])))
            free.push_back(index);
    }
    if (!free.empty()) {
        const SpawnPoint& spawn = mSpawnPoints[free[platform::random15() % free.size()]];
        position = placeOf(spawn);
        angle = spawn.angle;
        return true;
    }
    GLVector3<double> place;
    size_t spawnIndex = 0;
    // Starts at a random spawn point, so that tanks do not all gather around the first one when
    // every point is taken.
    if (!freePlaceNearSpawnPoints(platform::random15() % mSpawnPoints.size(), place, spawnIndex))
        return false;
    position = place;
    // The tank faces the way of the spawn point whose ring gave the place.
    angle = mSpawnPoints[spawnIndex].angle;
    return true;
}

GLVector3<double> GameServer::placeOf(const SpawnPoint& spawn) const
{
    const TerrainBase* const terrain = mWorld && mWorld->getLandscape() ? mWorld->getLandscape()->getTerrain() : nullptr;
    GLVector3<double> place(spawn.x, spawn.y, 0.0);
    // Clamped before the height is read, so that the height belongs to the final x and y. The
    // spawn's z is a height above the ground: 2 over ground at 15 gives 17.
    clampToTerrain(terrain, place);
    place.z = spawn.z + getTerrainHeight(terrain, place.x, place.y);
    return place;
}

bool GameServer::clearOfTanks(const GLVector3<double>& place) const
{
    if (!mWorld)
        return true;
    // Wrecks count: they stand until they are taken away.
    for (const WorldEntity* entity : mWorld->getEntities()) {
        if (entity->getTypeCode() != kEntityTank)
            continue;
        const GLVector3<double>& at = entity->getPosition();
        // Measured in the ground plane only, so a tank far above or below still blocks the place.
        // One exactly kSpawnClearance away does not.
        if (std::hypot(at.x - place.x, at.y - place.y) < kSpawnClearance)
            return false;
    }
    return true;
}

bool GameServer::fitForATank(const GLVector3<double>& place) const
{
    const Landscape* const landscape = mWorld ? mWorld->getLandscape() : nullptr;
    // Without a landscape there are no bounds to check against, so no place is fit.
    if (!landscape)
        return false;
    const GLVector3<double>& min = landscape->getMinBounds();
    const GLVector3<double>& max = landscape->getMaxBounds();
    if (place.x - kSpawnClearance < min.x || place.x + kSpawnClearance > max.x || place.y - kSpawnClearance < min.y ||
        place.y + kSpawnClearance > max.y)
        return false;
    if (const TerrainBase* const terrain = landscape->getTerrain()) {
        // The terrain covers 0 to its extents, which may differ from the landscape's bounds, so
        // the clearance must fit inside both.
        const GLVector3<double> extents = getTerrainExtents(terrain);
        if (place.x - kSpawnClearance < 0.0 || place.x + kSpawnClearance > extents.x ||
            place.y - kSpawnClearance < 0.0 || place.y + kSpawnClearance > extents.y)
            return false;
        // The rise from the place to the ground half a clearance away, every way: a cliff that
        // starts under the tank must not be averaged away.
        const double half = kSpawnClearance / 2.0;
        const double ground = getTerrainHeight(terrain, place.x, place.y);
        const double offsets[][2] = {{half, 0.0}, {-half, 0.0}, {0.0, half}, {0.0, -half}};
        for (const auto& offset : offsets) {
            const double rise = getTerrainHeight(terrain, place.x + offset[0], place.y + offset[1]) - ground;
            // The limit is a slope times the distance: with half at 4 and a slope of 0.5, ground
            // more than 2 higher or lower would be refused.
            if (std::fabs(rise) > kSpawnSlope * half)
                return false;
        }
    }
    for (const LandscapeEntity* entity : landscape->getEntities()) {
        const GLVector3<double>& at = entity->getPosition();
        // Measured to the object's position; its size is not considered.
        if (std::hypot(at.x - place.x, at.y - place.y) < kSpawnClearance)
            return false;
    }
    return clearOfTanks(place);
}

// Tries ring 1 around every spawn point before ring 2 around any, so a place close to some spawn
// point wins over a distant one.
bool GameServer::freePlaceNearSpawnPoints(size_t firstSpawn, GLVector3<double>& place, size_t& spawnIndex) const
{
    const TerrainBase* const terrain = mWorld && mWorld->getLandscape() ? mWorld->getLandscape()->getTerrain() : nullptr;
    for (int ring = 1; ring <= kSpawnRings; ++ring) {
        // The clearance cancels out of the count below, leaving 2 pi times the ring: 6 places on
        // ring 1, 12 on ring 2, 18 on ring 3.
        const double radius = ring * kSpawnClearance;
        // As many places as fit around the ring kSpawnClearance apart.
        const int places = static_cast<int>(2.0 * M_PI * radius / kSpawnClearance);
        for (size_t step = 0; step < mSpawnPoints.size(); ++step) {
            // Wraps around, so each point gets its turn: starting at 2 of 4 gives 2, 3, 0, 1.
            const size_t index = (firstSpawn + step) % mSpawnPoints.size();
            const SpawnPoint& spawn = mSpawnPoints[index];
            const GLVector3<double> centre = placeOf(spawn);
            for (int around = 0; around < places; ++around) {
                const double direction = 2.0 * M_PI * around / places;
                GLVector3<double> candidate(centre.x + radius * std::cos(direction), centre.y + radius * std::sin(direction),
                                            0.0);
                // Uses the ground under the candidate, not under the spawn point, or the tank
                // would be buried or left hanging on sloping land.
                candidate.z = spawn.z + getTerrainHeight(terrain, candidate.x, candidate.y);
                if (fitForATank(candidate)) {
                    place = candidate;
                    spawnIndex = index;
                    return true;
                }
            }
        }
    }
    return false;
}

void GameServer::unloadMap()
{
    gLog.info() << "Unloading map." << std::endl;
}

bool GameServer::parseMap(const TiXmlDocument& document)
{
    // The server's own sections come first; if one is wrong, the shared part of the map is not
    // parsed.
    if (!parseSpawnPoints(document) || !parseBonusOccurrences(document))
        return false;
    return Game::parseMap(document);
}

bool GameServer::parseSpawnPoints(const TiXmlDocument& document)
{
    // Clears the points of the previous map. A map without a first point ends the server, while a
    // bad attribute only makes the parse fail.
    mSpawnPoints.clear();
    const TiXmlElement* const map = document.FirstChildElement("map");
    const TiXmlElement* const points = map ? map->FirstChildElement("spawn_points") : nullptr;
    const TiXmlElement* const first = points ? points->FirstChildElement("point") : nullptr;
    if (!first)
        dieWithError("Missing spawn points in map");

    // Every element after the first point counts, whatever its tag.
    for (const TiXmlElement* element = first; element; element = element->NextSiblingElement()) {
        SpawnPoint point;
        const char* const prefix = "Wrong Spawn point attribute ";
        if (!readDouble(*element, "x", prefix, point.x) || !readDouble(*element, "y", prefix, point.y) ||
            !readDouble(*element, "z", prefix, point.z) || !readDouble(*element, "angle", prefix, point.angle))
            return false;
        // A tank made outside the boundaries would leave the world in its first step.
        if (mMapParams.loaded && !(point.x > mMapParams.min_x && point.x < mMapParams.max_x && point.y > mMapParams.min_y &&
              point.y < mMapParams.max_y)) {
            gLog.error() << "Spawn point (" << point.x << ", " << point.y << ") lies outside the map boundaries"
                         << std::endl;
            return false;
        }
        mSpawnPoints.push_back(point);
    }
    if (mSpawnPoints.empty()) {
        gLog.error() << "No spawn points defined!" << std::endl;
        return false;
    }
    return true;
}

bool GameServer::parseBonusOccurrences(const TiXmlDocument& document)
{
    const int bonusCount = static_cast<int>(gGameParameters.bonuses().size());
    // Indexed by bonus id. Kinds the map does not mention, or all of them if the section is
    // absent, stay at 0.
    mBonusOccurrences.assign(bonusCount, 0);
    const TiXmlElement* const map = document.FirstChildElement("map");
    const TiXmlElement* const occurrences = map ? map->FirstChildElement("bonus_occurences") : nullptr;
    const TiXmlElement* const first = occurrences ? occurrences->FirstChildElement("bonus") : nullptr;

    for (const TiXmlElement* element = first; element; element = element->NextSiblingElement()) {
        long id = 0;
        long perTenMinutes = 0;
        const char* const prefix = "Wrong bonus attribute ";
        if (!readLong(*element, "id", prefix, id) || !readLong(*element, "in_10_minutes", prefix, perTenMinutes))
            return false;
        // Checked before the id is used as an index below.
        if (id < 0 || id >= bonusCount) {
            gLog.error() << "Invalid bonus id " << id << std::endl;
            return false;
        }
        // More than one box a step of every kind would only churn the oldest boxes away.
        if (perTenMinutes < 0 || perTenMinutes > kMaxBoxesInTenMinutes) {
            gLog.error() << "Wrong bonus attribute in_10_minutes " << perTenMinutes << ": must be from 0 to "
                         << kMaxBoxesInTenMinutes << std::endl;
            return false;
        }
        // When an id is repeated, the last entry wins. The range check above makes the cast
        // lossless.
        mBonusOccurrences[id] = static_cast<int>(perTenMinutes);
    }
    return true;
}

void GameServer::setupMatchRules()
{
    const std::string gameType = mMapParams.game_type;
    // The old rules are destroyed before the new ones are built, and building them resets every
    // player's scores and ready flag.
    mGamePlaySettings.reset();
    mGamePlaySettings.reset(new (std::nothrow) GamePlaySettings(*this));
    if (!mGamePlaySettings)
        dieWithError("new failed");
    if (gameType != "deathmatch")
        dieWithError("Unknown type of the map.");
    mGamePlaySettings->setGameType(std::unique_ptr<GameType>(new Deathmatch()));
    // Needs the game type in place, since the conditions are added to it.
    setupEndConditions();
}

// Reads pairs of a word and a number: "fraglimit 20 timelimit 7.5" adds a limit of 20 frags and
// one of 7.5 minutes. Unknown words are skipped.
void GameServer::setupEndConditions()
{
    std::istringstream words(mMapParams.victory_settings);
    std::string word;
    while (words >> word) {
        std::unique_ptr<MapEndCondition> condition;
        if (word == "fraglimit") {
            int frags = 0;
            if (words >> frags)
                condition.reset(new FragLimit(*this, frags));
        } else if (word == "timelimit") {
            double minutes = 0.0;
            if (words >> minutes)
                condition.reset(new TimeLimit(minutes));
        }
        // After an unreadable number the stream has failed, so the loop ends here: in "fraglimit x
        // timelimit 10" the time limit is not read either.
        if (!condition)
            continue;
        MutexLock lock(mGamePlaySettings->getMutex());
        GameType* const gameType = mGamePlaySettings->getGameType();
        if (!gameType)
            dieWithError("Error in game type and game end conditions initialization");
        gameType->addCondition(std::move(condition));
    }
}
