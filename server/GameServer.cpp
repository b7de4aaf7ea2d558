#include "server/GameServer.h"

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/GameParameters.h"
#include "model/Landscape.h"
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

const long kMaxBoxesInTenMinutes = 100000;

// The attribute as a finite number; a missing or unreadable one is logged with the prefix.
bool readDouble(const TiXmlElement& element, const char* name, const char* errorPrefix, double& value)
{
    const char* const text = element.Attribute(name);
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

int GameServer::addPlayer(Player player, int id)
{
    if (isFull())
        return -1;
    if (player.human && countHumanPlayers() >= gSettings.getInt("max_players"))
        return -1;
    player.joinNumber = ++mJoins;
    const int index = Game::addPlayer(std::move(player), id);
    serverServices().publishServerInfo();
    return index;
}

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
    std::vector<int> owned;
    for (const WorldEntity* entity : mWorld->getEntities()) {
        const Player* const owner = entityOwner(*entity);
        if (owner && owner->id == id)
            owned.push_back(entity->getId());
    }
    for (const int entityId : owned)
        mWorld->deleteObject(entityId);
}

void GameServer::dropPlayer(int id)
{
    Player* const player = getPlayer(id);
    if (player->human && gSettings.getBool("server_single_player")) {
        gLog.info() << "Quit because of ending singple player server." << std::endl;
        serverServices().enqueueCommand("/quit", -1);
    }
    if (!player->withoutNetwork)
        serverServices().closePlayerServer(id);
    player->removed = true;
    player->withoutNetwork = true;
    if (mWorld)
        mWorld->removePlayerObjects(id);
    mAIManager->removePlayer(id);
}

void GameServer::makeRoomForJoiner()
{
    if (!isFull() && countHumanPlayers() < gSettings.getInt("max_players"))
        return;
    // The player of a single-player game is the only one, and his drop ends the server.
    if (gSettings.getBool("server_single_player"))
        return;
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
    if (!giving)
        return;
    const int id = giving->id;
    if (!giving->removed)
        dropPlayer(id);
    removePlayer(id);
}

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

void GameServer::randomSpawnPoint(GLVector3<double>& position, double& angle) const
{
    const SpawnPoint& spawn = mSpawnPoints[platform::random15() % mSpawnPoints.size()];
    const TerrainBase* const terrain = mWorld && mWorld->getLandscape() ? mWorld->getLandscape()->getTerrain() : nullptr;
    position = GLVector3<double>(spawn.x, spawn.y, 0.0);
    clampToTerrain(terrain, position);
    position.z = spawn.z + getTerrainHeight(terrain, position.x, position.y);
    angle = spawn.angle;
}

void GameServer::unloadMap()
{
    gLog.info() << "Unloading map." << std::endl;
}

bool GameServer::parseMap(const TiXmlDocument& document)
{
    if (!parseSpawnPoints(document) || !parseBonusOccurrences(document))
        return false;
    return Game::parseMap(document);
}

bool GameServer::parseSpawnPoints(const TiXmlDocument& document)
{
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
        mBonusOccurrences[id] = static_cast<int>(perTenMinutes);
    }
    return true;
}

void GameServer::setupMatchRules()
{
    const std::string gameType = mMapParams.game_type;
    mGamePlaySettings.reset();
    mGamePlaySettings.reset(new (std::nothrow) GamePlaySettings(*this));
    if (!mGamePlaySettings)
        dieWithError("new failed");
    if (gameType != "deathmatch")
        dieWithError("Unknown type of the map.");
    mGamePlaySettings->setGameType(std::unique_ptr<GameType>(new Deathmatch()));
    setupEndConditions();
}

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
        if (!condition)
            continue;
        MutexLock lock(mGamePlaySettings->getMutex());
        GameType* const gameType = mGamePlaySettings->getGameType();
        if (!gameType)
            dieWithError("Error in game type and game end conditions initialization");
        gameType->addCondition(std::move(condition));
    }
}
