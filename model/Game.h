#pragma once

#include "foundation/Mutex.h"
#include "foundation/TaskManager.h"
#include "model/EventQueue.h"
#include "model/MapParams.h"
#include "model/Player.h"

#include <memory>
#include <string>
#include <vector>

class Commander;
class TiXmlDocument;
class World;

// What both programs need for one running game: the event queue from the network threads,
// the world, the task manager that hears of every entity added or removed, the player slots,
// the loaded map and the basic equipment of every new tank. GameServer and GameClient add
// their game loops and their own map preparation.
class Game {
public:
    // Player ids beyond this are taken for garbage, not for a slot to make room for.
    static constexpr int kMaxPlayerId = 65535;
    // Players of every kind, humans and computer players, one game holds at most. Both
    // programs keep to it: the server refuses whoever would come beyond it, and the client
    // keeps no more than this many players and tanks from any server, so that every player
    // of an honest game is shown. One tank a player, so it bounds the tanks too.
    static constexpr int kMaxPlayers = 128;

    Game();
    virtual ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    virtual void init();
    // The game loop of one map.
    virtual void run() = 0;
    virtual void shutdown();
    virtual void endMap();
    // Id -1 takes the first free slot. The player (with his network data) moves into the
    // game; the slot index is his id and is returned. An occupied slot or an id that cannot
    // be a slot is fatal.
    virtual int addPlayer(Player player, int id);
    virtual void removePlayer(int id);
    virtual void removeAllPlayers();
    virtual void loadMap(const std::string& name);
    virtual void unloadMap();
    // Reads the parts of the map this class knows: the basic equipment.
    virtual bool parseMap(const TiXmlDocument& document);

    // Fatal for an id that names no player.
    Player* getPlayer(int id) const;
    // Whether the id names an occupied slot.
    bool isValidPlayer(int id) const;
    // Server program only.
    void clearPlayerFlags();
    // Client program only: score, kills, deaths (more first), then id; equal players keep
    // their order.
    void sortPlayersByRank();
    void rebuildPlayerLists();
    void newWorld();
    void cacheModels();
    // Queues every line of game_init_commands as a command of the local operator or player.
    void queueInitCommands(Commander& commander) const;

    World* getWorld() const { return mWorld.get(); }
    TaskManager& getTaskManager() { return mTaskManager; }
    EventQueue& getEventQueue() { return mEventQueue; }
    const MapParams& getMapParams() const { return mMapParams; }
    const std::string& getMapPath() const { return mMapPath; }
    // The occupied slots in slot order (the client orders the players by rank).
    const std::vector<int>& getPlayerIds() const { return mPlayerIds; }
    const std::vector<Player*>& getPlayers() const { return mPlayers; }
    int getPlayerSlotCount() const { return static_cast<int>(mPlayerSlots.size()); }
    // Indexed by weapon definition id.
    const std::vector<bool>& getBasicWeapons() const { return mBasicWeapons; }
    // Indexed by projectile definition id.
    const std::vector<int>& getBasicAmmo() const { return mBasicAmmo; }
    bool isMapEnded() const { return mMapEnded; }

protected:
    // The end flag: set by endMap, cleared by each program's loop when a map starts.
    void setMapEnded(bool ended) { mMapEnded = ended; }
    int firstFreeSlot() const;
    // Tells the tasks that are still registered nothing more; they may be gone already.
    void detachTasks();

    EventQueue mEventQueue;
    // The programs' game loops run while it is set; guarded by mMutex.
    int mRunning = 0;
    Mutex mMutex;
    std::unique_ptr<World> mWorld;
    TaskManager mTaskManager;
    bool mMapEnded = false;
    std::vector<std::unique_ptr<Player>> mPlayerSlots;
    std::vector<int> mPlayerIds;
    std::vector<Player*> mPlayers;
    MapParams mMapParams;
    std::string mMapPath;
    std::vector<bool> mBasicWeapons;
    std::vector<int> mBasicAmmo;
};

// Lets go of the model prototypes the cache keeps.
void clearModelCache();
