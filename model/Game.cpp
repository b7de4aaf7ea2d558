/*
 * Runs the life of a game: it caches models, owns the world, keeps the players and loads maps.
 * init() prepares the models and the world before it queues the start-up commands; loadMap()
 * resets the landscape and fills the basic equipment tables. Players live in a table indexed by
 * their id, and the lists of ids and pointers are rebuilt from it after each change. Invalid
 * player ids and unreadable maps are fatal instead of being returned as errors.
 */
#include "model/Game.h"

#include "foundation/Application.h"
#include "foundation/Commander.h"
#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"
#include "foundation/XmlFiles.h"
#include "model/GameParameters.h"
#include "model/ModelManager.h"
#include "model/World.h"

#include <tinyxml.h>

#include <new>
#include <sstream>
#include <utility>

namespace {

// An attribute that converts as a whole to an integer from 0 below the limit.
bool readIndexAttribute(const TiXmlElement& element, const char* name, size_t limit, long& value)
{
    const char* const text = element.Attribute(name);
    // With a limit of 3, ids 0 to 2 pass; a limit of 0 refuses every id. The sign is tested before
    // the cast, which would turn a negative number into a huge one.
    return text && try_get_long(text, value) && value >= 0 && static_cast<size_t>(value) < limit;
}

[[noreturn]] void dieWithInvalidPlayer(int id)
{
    gLog.error() << "Invalid player ID " << id << std::endl;
    die();
}

} // namespace

Game::Game() = default;

Game::~Game()
{
    // The tasks are detached first, and the world is cleaned up and destroyed while the players
    // still exist.
    detachTasks();
    clearModelCache();
    if (mWorld)
        mWorld->cleanUp();
    mWorld.reset();
    Game::removeAllPlayers();
    mEventQueue.clear();
}

void Game::detachTasks()
{
    // The loop relies on removeTask() to take the task out of the list; otherwise it would not
    // end.
    while (!mTaskManager.tasks().empty())
        mTaskManager.removeTask(mTaskManager.tasks().back());
}

void Game::init()
{
    cacheModels();
    newWorld();
    if (gApplication && gApplication->getCommander())
        queueInitCommands(*gApplication->getCommander());
}

void Game::cacheModels()
{
    gLog.info() << "Caching models..." << std::endl;
    ModelCache* const cache = ModelCache::getInstance();
    if (!cache) {
        gLog.error() << "Some serious problem with model cache has occured!" << std::endl;
        return;
    }
    for (const std::string& name : gGameParameters.modelNames())
        cache->addModel(name);
    const int cached = cache->size();
    gLog.info() << "Caching models: " << cached << (cached > 0 ? " successfully cached." : " cached.") << std::endl;
}

void clearModelCache()
{
    gLog.info() << "Clearing model cache..." << std::endl;
    ModelCache* const cache = ModelCache::getInstance();
    if (!cache) {
        gLog.error() << "Some serious problem with model cache has occured!" << std::endl;
        return;
    }
    const int released = cache->clear();
    gLog.info() << "Clearing model cache: " << released << " entries released." << std::endl;
}

void Game::newWorld()
{
    // The old world is destroyed first, so this game never holds two side by side. The nothrow
    // form gives null when memory runs out, which the check below reports.
    mWorld.reset();
    mWorld.reset(new (std::nothrow) World(*this));
    if (!mWorld)
        dieWithError("Creating new world failed!");
}

void Game::queueInitCommands(Commander& commander) const
{
    std::istringstream lines(gSettings.getString("game_init_commands"));
    std::string line;
    // Each line is one command, blank lines included.
    while (std::getline(lines, line))
        commander.enqueue(line, -1);
}

void Game::shutdown()
{
    clearModelCache();
    if (mWorld) {
        mWorld->cleanUp();
        // Leaves the pointer null, so the destructor finds no world to clean up again.
        mWorld.reset();
    }
    removeAllPlayers();
    mEventQueue.clear();
}

void Game::endMap()
{
    // Out of the game, a pause no longer holds the clock.
    gGameClock.setInGame(false);
    mMapEnded = true;
}

int Game::firstFreeSlot() const
{
    for (size_t index = 0; index < mPlayerSlots.size(); ++index) {
        if (!mPlayerSlots[index])
            return static_cast<int>(index);
    }
    return static_cast<int>(mPlayerSlots.size());
}

int Game::addPlayer(Player player, int id)
{
    gLog.debug() << "new player with ID " << id << std::endl;
    // Ids come from the network too: one that cannot be a slot must not size the slot table.
    if (id < -1 || id > kMaxPlayerId)
        dieWithInvalidPlayer(id);
    // An id of -1 takes the lowest empty slot. A given id can lie past the end: id 5 with two
    // slots grows the table to six and leaves 2 to 4 empty.
    const int index = id == -1 ? firstFreeSlot() : id;
    if (index >= static_cast<int>(mPlayerSlots.size()))
        mPlayerSlots.resize(index + 1);
    if (mPlayerSlots[index])
        dieWithError("Something is wrong. Wanted to add allready existing ID.");

    std::unique_ptr<Player> added(new (std::nothrow) Player(std::move(player)));
    if (!added)
        dieWithError("new failed. And this will probably fail too :0)");
    // Whatever id and slot the caller's player held are replaced by its index in the table.
    added->id = index;
    added->slot = index;
    mPlayerSlots[index] = std::move(added);
    rebuildPlayerLists();
    gLog.debug() << "final player ID " << index << std::endl;
    return index;
}

Player* Game::getPlayer(int id) const
{
    if (id < 0 || id >= static_cast<int>(mPlayerSlots.size()) || !mPlayerSlots[id])
        dieWithInvalidPlayer(id);
    return mPlayerSlots[id].get();
}

bool Game::isValidPlayer(int id) const
{
    return id >= 0 && id < static_cast<int>(mPlayerSlots.size()) && mPlayerSlots[id];
}

void Game::removePlayer(int id)
{
    // Called for its check alone: an invalid id stops here, before the slot is touched.
    getPlayer(id);
    mPlayerSlots[id].reset();
    rebuildPlayerLists();
}

void Game::removeAllPlayers()
{
    for (std::unique_ptr<Player>& slot : mPlayerSlots)
        slot.reset();
    rebuildPlayerLists();
}

// Both lists run in ascending id order and match position by position. The pointers are borrowed
// from the slots, so a change to a slot must be followed by this call, or they would dangle.
void Game::rebuildPlayerLists()
{
    mPlayerIds.clear();
    mPlayers.clear();
    for (size_t index = 0; index < mPlayerSlots.size(); ++index) {
        if (!mPlayerSlots[index])
            continue;
        mPlayerIds.push_back(static_cast<int>(index));
        mPlayers.push_back(mPlayerSlots[index].get());
    }
}

void Game::loadMap(const std::string& name)
{
    mMapPath = locateFile(name);
    if (!fileExists(mMapPath)) {
        gLog.error() << "Unable to find/open file wit map: " << sanitizeText(name, 1024) << std::endl;
        dieWithError("Map file doesn't exist");
    }
    loadMapParams(mMapPath, mMapParams);
    // An existing world is reused with its landscape reset; a new one is made only when there is
    // none.
    if (!mWorld)
        newWorld();
    mWorld->resetLandscape();

    TiXmlDocument document;
    if (!loadXmlFile(document, mMapPath) || !parseMap(document)) {
        gLog.error() << "Unable to load " << sanitizeText(name, 1024) << std::endl;
        dieWithError("Loading parts of map failed");
    }
    gLog.info() << "Loaded map " << sanitizeText(mMapParams.name, 1024) << std::endl;
}

void Game::unloadMap()
{
}

bool Game::parseMap(const TiXmlDocument& document)
{
    const TiXmlElement* const map = document.FirstChildElement("map");
    const TiXmlElement* const equipment = map ? map->FirstChildElement("basic_equip") : nullptr;

    const size_t weaponCount = gGameParameters.weapons().size();
    // Sizing by the definitions also wipes the previous map's weapons, as the ammo table below
    // does for its amounts. A map without basic_equip therefore succeeds with no weapons and no
    // ammo.
    mBasicWeapons.assign(weaponCount, false);
    for (const TiXmlElement* weapon = equipment ? equipment->FirstChildElement("weapon") : nullptr; weapon;
         weapon = weapon->NextSiblingElement("weapon")) {
        long id = 0;
        if (!readIndexAttribute(*weapon, "id", weaponCount, id)) {
            gLog.error() << "Wrong weapon id attribute in map." << std::endl;
            return false;
        }
        mBasicWeapons[id] = true;
    }

    const size_t projectileCount = gGameParameters.projectiles().size();
    mBasicAmmo.assign(projectileCount, 0);
    for (const TiXmlElement* ammo = equipment ? equipment->FirstChildElement("ammo") : nullptr; ammo;
         ammo = ammo->NextSiblingElement("ammo")) {
        long id = 0;
        if (!readIndexAttribute(*ammo, "id", projectileCount, id)) {
            gLog.error() << "Wrong ammo id attribute in map." << std::endl;
            return false;
        }
        const char* const amountText = ammo->Attribute("ammount");
        long amount = 0;
        if (!amountText || !try_get_long(amountText, amount) || amount < 0) {
            gLog.error() << "Wrong weapon ammount attribute in map." << std::endl;
            return false;
        }
        // An ammo id listed twice keeps the last amount.
        mBasicAmmo[id] = static_cast<int>(amount);
    }
    return true;
}
