#pragma once

#include "foundation/GLVector3.h"
#include "model/Game.h"

#include <memory>
#include <string>
#include <vector>

class AIManager;
class GamePlaySettings;

// Where a tank may enter the map: x and y in map coordinates, z above the terrain, the
// heading in degrees.
struct SpawnPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double angle = 0.0;
};

// The server's game: the shared game with the server's own map parts (spawn points, bonus
// occurrences), the admission, dropping and counting of players, the game loop of one map
// and the match rules.
class GameServer : public Game {
public:
    GameServer();
    ~GameServer() override;

    // Reads what the game needs once the log is open, then the shared start of a game.
    void init() override;
    // Plays the current map until its end flag is set.
    void run() override;
    void shutdown() override;
    // Refuses (-1) any player when the game holds kMaxPlayers already, and a human player
    // when max_players humans are in.
    int addPlayer(Player player, int id) override;
    // Whether the game holds as many players as any game may.
    bool isFull() const { return mPlayerIds.size() >= static_cast<size_t>(kMaxPlayers); }
    // When the game has no room for one more human player, the slot of a player dropped and not
    // yet removed, or else of the joiner who has waited longest for his client to answer the
    // connect callback that let him in, is freed for him: a client that never answers would
    // otherwise hold it until his call times out, and joiners that never answer could keep every
    // newcomer out. A client that answers at all answers in moments.
    void makeRoomForJoiner();
    // What a player refused for that is told.
    static std::string fullGameText();
    void removePlayer(int id) override;
    void removeAllPlayers() override;
    void unloadMap() override;
    bool parseMap(const TiXmlDocument& document) override;
    // Loads the map with its terrain and static objects and sets up its match rules.
    virtual void prepareMap(const std::string& mapFile);

    // The player leaves: his client is no longer heard, his tank and projectiles go with the
    // next simulation step, which also removes his record.
    void dropPlayer(int id);
    // The player the key names while he plays: null once he has been dropped or his slot is
    // another's.
    Player* playerOf(const PlayerKey& key) const;
    // The key of the player in the slot now; a free slot's names nobody.
    PlayerKey keyOf(int id) const;
    int countHumanPlayers() const;
    // Where a new tank enters the map, placed on the terrain, with its heading in degrees: a
    // spawn point no tank stands on, chosen at random; while every point is taken, the free
    // place nearest to one of them (the same heading), on ground a tank can drive and clear
    // of the static objects and the map's edges. False, with nothing changed, when the map
    // has no free place left.
    bool randomSpawnPoint(GLVector3<double>& position, double& angle) const;

    // How far apart the game puts two tanks' centres at the least: the largest tank is 11.6
    // long and 7.4 wide, so two of them at any headings stand clear of each other. A place
    // off the spawn points keeps as far from static objects and the map's edges.
    static constexpr double kSpawnClearance = 16.0;
    // The rings of places around each spawn point tried while every point is taken, each
    // kSpawnClearance further out.
    static constexpr int kSpawnRings = 4;
    // The steepest ground (rise per unit) a place off the spawn points may have.
    static constexpr double kSpawnSlope = 0.5;

    AIManager& getAIManager() { return *mAIManager; }
    // Null until the first map is prepared.
    GamePlaySettings* getGamePlaySettings() const { return mGamePlaySettings.get(); }
    const std::vector<SpawnPoint>& getSpawnPoints() const { return mSpawnPoints; }
    // Indexed by bonus definition id: boxes of that bonus per ten minutes of game time.
    const std::vector<int>& getBonusOccurrences() const { return mBonusOccurrences; }

protected:
    // New match rules for the map's game type and victory settings.
    void setupMatchRules();

private:
    bool parseSpawnPoints(const TiXmlDocument& document);
    // The spawn point's place on the terrain.
    GLVector3<double> placeOf(const SpawnPoint& spawn) const;
    // Whether no tank stands within kSpawnClearance of the place.
    bool clearOfTanks(const GLVector3<double>& place) const;
    // Whether a tank may enter at a place the map's author did not choose: clear of tanks and
    // static objects, inside the terrain and the boundaries, on ground it can drive.
    bool fitForATank(const GLVector3<double>& place) const;
    // The first place of the rings around the spawn points, nearest ring first, that is fit
    // for a tank; the spawn point's index goes into spawnIndex. False when none is.
    bool freePlaceNearSpawnPoints(size_t firstSpawn, GLVector3<double>& place, size_t& spawnIndex) const;
    bool parseBonusOccurrences(const TiXmlDocument& document);
    void setupEndConditions();
    // Takes the player's tank and projectiles out of the world before his record goes, so
    // that none of them is left pointing at it.
    void deletePlayerObjects(int id);

    std::vector<SpawnPoint> mSpawnPoints;
    std::vector<int> mBonusOccurrences;
    std::unique_ptr<AIManager> mAIManager;
    std::unique_ptr<GamePlaySettings> mGamePlaySettings;
    // The last join number given.
    uint64_t mJoins = 0;
    // A SIGTERM or SIGINT has been turned into the quit command.
    bool mQuitSignalHandled = false;
};
