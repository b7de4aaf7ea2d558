/*
 * Tests how the game server reads a map, places tanks and keeps its players, using a fixture whose
 * fake services record what would reach the clients. Map text goes through parseMapText() into
 * spawn points and bonus counts, and randomSpawnPoint() then chooses among those points according
 * to the terrain and the tanks already standing. The player tests follow a record from admission
 * through dropPlayer(), which marks the player and his tank, to removePlayer(), which takes both
 * out. The last tests end a whole game, with shutdown() and without it.
 */
#include "ServerGameFixture.h"

#include "LogCapture.h"
#include "foundation/Settings.h"
#include "model/EventQueue.h"
#include "model/MapParams.h"
#include "model/Landscape.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"
#include "server/GamePlaySettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using GameServerPlayers = ServerGameFixture;
using GameServerMap = ServerGameFixture;

// Wraps the given elements in the smallest map these tests need. Without bonuses the bonus element
// is still there but empty, which parses to a count of zero for every id.
std::string mapWith(const std::string& spawnPoints, const std::string& bonuses = "")
{
    return "<map><spawn_points>" + spawnPoints + "</spawn_points><bonus_occurences>" + bonuses +
           "</bonus_occurences></map>";
}

const char* const kOnePoint = "<point x=\"1\" y=\"2\" z=\"3\" angle=\"90\"/>";

// A terrain whose every sample is white: as high as its height scale everywhere.
class PlateauTerrain : public TerrainBase {
public:
    PlateauTerrain()
    {
        // The samples have to be allocated before the loop writes to them.
        allocateHeights(17, 17);
        for (int i = 0; i < 17 * 17; ++i)
            mSamples[i] = 255;
        setScale(100, 100, 20);
    }
};

// Flat ground 200 units square with a cliff 20 high between x = 137.5 and x = 150.
class CliffTerrain : public TerrainBase {
public:
    CliffTerrain()
    {
        allocateHeights(17, 17);
        for (int y = 0; y < 17; ++y) {
            // 17 samples across 200 units lie 12.5 apart. Column 11, at 137.5, is still 0 and
            // column 12, at 150, is 255, so the whole rise falls between these two.
            for (int x = 0; x < 17; ++x)
                mSamples[y * 17 + x] = x >= 12 ? 255 : 0;
        }
        setScale(200, 200, 20);
    }
};

// Tells an event that was applied from one that was merely deleted: only apply() touches the
// counter, which belongs to the test and must outlive the event.
class CountedEvent : public Event {
public:
    explicit CountedEvent(int& applied) : mApplied(applied) {}
    void apply() override { ++mApplied; }

private:
    int& mApplied;
};

} // namespace

TEST_F(GameServerMap, SpawnPointsAndBonusOccurrencesAreReadFromTheMap)
{
    ASSERT_TRUE(parseMapText(mapWith(std::string(kOnePoint) + "<spot x=\"4\" y=\"5\" z=\"0x10\" angle=\"-45.5\"/>",
                                     "<bonus id=\"1\" in_10_minutes=\"3\"/><bonus id=\"4\" in_10_minutes=\"2\"/>"
                                     "<bonus id=\"1\" in_10_minutes=\"6\"/>")));

    const std::vector<SpawnPoint>& points = game.getSpawnPoints();
    ASSERT_EQ(2u, points.size()) << "every element after the first point counts, whatever its tag";
    EXPECT_EQ(4.0, points[1].x);
    // The z of this point was written as 0x10, so hexadecimal is accepted.
    EXPECT_EQ(16.0, points[1].z);
    EXPECT_EQ(-45.5, points[1].angle);
    // The index is the bonus id and the list has five places. Id 1 was given 3 and then 6, id 4
    // was given 2, and ids the map does not name stay at 0.
    EXPECT_EQ((std::vector<int>{0, 6, 0, 0, 2}), game.getBonusOccurrences()) << "the later element wins";

    ASSERT_TRUE(parseMapText(mapWith(kOnePoint)));
    EXPECT_EQ(1u, game.getSpawnPoints().size()) << "a new map starts a new list";
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), game.getBonusOccurrences());
}

TEST_F(GameServerMap, ABadSpawnPointOrBonusEntryFailsTheMapWithItsReason)
{
    struct Case {
        std::string map;
        const char* errorLine;
    };
    // These faults make the parse return false and log an error, unlike missing spawn points,
    // which end the process. Each map starts with a valid point or has its fault in the first one,
    // so the reason logged is the one meant.
    const Case cases[] = {
        {mapWith("<point x=\"1\" y=\"2\" z=\"3\"/>"), "Wrong Spawn point attribute angle"},
        {mapWith(std::string(kOnePoint) + "<point x=\"a\" y=\"2\" z=\"3\" angle=\"0\"/>"),
         "Wrong Spawn point attribute x"},
        {mapWith(kOnePoint, "<bonus id=\"5\" in_10_minutes=\"1\"/>"), "Invalid bonus id 5"},
        {mapWith(kOnePoint, "<bonus id=\"-1\" in_10_minutes=\"1\"/>"), "Invalid bonus id -1"},
        {mapWith(kOnePoint, "<bonus id=\"1\"/>"), "Wrong bonus attribute in_10_minutes"},
        {mapWith(kOnePoint, "<bonus id=\"1\" in_10_minutes=\"-4\"/>"), "Wrong bonus attribute in_10_minutes -4"},
        {mapWith(std::string(kOnePoint) + "<point x=\"1\" y=\"2\" z=\"inf\" angle=\"0\"/>"),
         "Wrong Spawn point attribute z"},
        {mapWith(kOnePoint, "<bonus id=\"one\" in_10_minutes=\"1\"/>"), "Wrong bonus attribute id"},
        {"<map><spawn_points>" + std::string(kOnePoint) +
             "</spawn_points><basic_equip><weapon id=\"3\"/></basic_equip></map>",
         "Wrong weapon id attribute in map."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        // Made anew for each map, so a message from an earlier case cannot satisfy this one.
        LogCapture log;
        EXPECT_FALSE(parseMapText(c.map));
        EXPECT_TRUE(log.has(std::string("E ")) && log.has(c.errorLine));
    }
}

TEST_F(GameServerMap, AMapWithoutSpawnPointsEndsTheServer)
{
    // In the third map a spot stands alone. Other tags count only after a first point element, so
    // this map has no spawn points either.
    for (const char* map : {"<map/>", "<map><spawn_points/></map>", "<map><spawn_points><spot/></spawn_points></map>"}) {
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                parseMapText(map);
            },
            ::testing::ExitedWithCode(1), "Missing spawn points in map");
    }
}

TEST_F(GameServerMap, ASpawnPointIsPlacedOnTheTerrain)
{
    // The only point lies outside the plateau, which is 100 units square, so x is brought back
    // from 150 to 100. Its z is a height above the ground: 20 for the plateau plus 3 gives 23.
    // With a single point the random choice has one outcome.
    ASSERT_TRUE(parseMapText(mapWith("<point x=\"150\" y=\"30\" z=\"3\" angle=\"90\"/>")));
    GLVector3<double> position;
    double angle = 0.0;

    game.getWorld()->getLandscape()->setTerrain(std::unique_ptr<TerrainBase>(new PlateauTerrain()));
    game.randomSpawnPoint(position, angle);
    EXPECT_EQ(100.0, position.x) << "kept on the terrain";
    EXPECT_EQ(30.0, position.y);
    EXPECT_NEAR(23.0, position.z, 1e-4) << "above the terrain's height";
    EXPECT_EQ(90.0, angle);

    // Without a terrain there is no ground height to add, and z stays the 3 from the map.
    game.getWorld()->getLandscape()->setTerrain(nullptr);
    game.randomSpawnPoint(position, angle);
    EXPECT_EQ(3.0, position.z) << "nothing to stand on";
}

// Four spawn points on the cliff terrain, inside boundaries 20 beyond it.
class GameServerSpawn : public ServerGameFixture {
protected:
    GameServerSpawn()
    {
        MapParams& map = game.mapParams();
        // The boundaries lie outside the terrain, which spans 0 to 200, so a limit taken from them
        // would let tanks stand beyond the ground. The filling test checks against the terrain's
        // edges.
        map.min_x = map.min_y = -20;
        map.max_x = map.max_y = 220;
        map.min_z = -100;
        map.max_z = 1000;
        game.getWorld()->resetLandscape();
        game.getWorld()->getLandscape()->setTerrain(std::unique_ptr<TerrainBase>(new CliffTerrain()));
        // A constructor cannot use the ASSERT macros, because they return from the function on
        // failure.
        EXPECT_TRUE(parseMapText(mapWith("<point x=\"40\" y=\"40\" z=\"2\" angle=\"0\"/>"
                                         "<point x=\"100\" y=\"40\" z=\"2\" angle=\"90\"/>"
                                         "<point x=\"40\" y=\"100\" z=\"2\" angle=\"180\"/>"
                                         "<point x=\"100\" y=\"100\" z=\"2\" angle=\"-90\"/>")));
    }

    // A tank of a new player where the game puts it; false when it puts none.
    bool spawn(GLVector3<double>& position, double& angle)
    {
        if (!game.randomSpawnPoint(position, angle))
            return false;
        // The tank is what makes the place taken; without it the next call could return the same
        // place again.
        createTank(addComputer(), position);
        return true;
    }
};

TEST_F(GameServerSpawn, AFreeSpawnPointIsPickedWhileThereIsOne)
{
    // Three of the four points are occupied, leaving (100, 100) with its angle of -90 as the only
    // right answer.
    for (const GLVector3<double>& taken : {GLVector3<double>(40, 40, 2), GLVector3<double>(100, 40, 2),
                                           GLVector3<double>(40, 100, 2)})
        createTank(addComputer(), taken);
    // The choice is random, so one pick proves little. A choice that ignored the tanks would hit
    // the free point about one time in four, and hardly twenty times in a row.
    for (int pick = 0; pick < 20; ++pick) {
        GLVector3<double> position;
        double angle = 0.0;
        ASSERT_TRUE(game.randomSpawnPoint(position, angle));
        EXPECT_EQ(100.0, position.x);
        EXPECT_EQ(100.0, position.y);
        EXPECT_EQ(-90.0, angle);
    }
    // A tank that has driven a tank's length away from its point frees it.
    createTank(addComputer(), GLVector3<double>(100, 100 + GameServer::kSpawnClearance, 2));
    GLVector3<double> position;
    double angle = 0.0;
    // The new tank stands exactly kSpawnClearance from the point, so a distance equal to the
    // clearance already counts as free.
    ASSERT_TRUE(game.randomSpawnPoint(position, angle));
    EXPECT_EQ(100.0, position.x);
    EXPECT_EQ(100.0, position.y);
}

// Once every point is taken, tanks go to the free places around them, each clear of the
// others and of the map's edges, on flat ground, until no place is left.
TEST_F(GameServerSpawn, WhileEveryPointIsTakenTanksGoBesideThemUntilTheMapIsFull)
{
    std::vector<GLVector3<double>> places;
    GLVector3<double> position;
    double angle = 0.0;
    // The cap keeps the loop finite should the map never fill, and the assertion after it turns
    // that into a failure. It is tested first, so no tank is created whose place would go
    // unrecorded.
    while (places.size() < 200 && spawn(position, angle))
        places.push_back(position);
    ASSERT_LT(places.size(), 200u) << "the map fills";
    // More than four places means that tanks were also put beside the points.
    ASSERT_GT(places.size(), 4u);

    const std::vector<SpawnPoint>& points = game.getSpawnPoints();
    for (size_t index = 0; index < places.size(); ++index) {
        const GLVector3<double>& place = places[index];
        SCOPED_TRACE("place " + std::to_string(index) + " at " + std::to_string(place.x) + ", " + std::to_string(place.y));
        // Comparing each place with the earlier ones covers every pair once.
        for (size_t other = 0; other < index; ++other)
            EXPECT_GE(std::hypot(place.x - places[other].x, place.y - places[other].y), GameServer::kSpawnClearance);
        // On the ground below the cliff or on top of it, never on its face.
        EXPECT_NEAR(place.x < 140 ? 2.0 : 22.0, place.z, 1e-4);
        // The points have a z of 2, so tanks stand at 2 on the low ground and at 20 + 2 = 22 on
        // top. The 140 above merely separates the two levels; this line rules out the slope around
        // it.
        EXPECT_FALSE(place.x > 137.5 && place.x < 150);
        // Free points are used first, so the first four places are the points themselves and the
        // ring checks start with the fifth.
        if (index < points.size())
            continue;
        // Off the points: in the rings around one of them, facing as it does.
        EXPECT_GE(place.x, GameServer::kSpawnClearance);
        EXPECT_GE(place.y, GameServer::kSpawnClearance);
        EXPECT_LE(place.x, 200 - GameServer::kSpawnClearance);
        EXPECT_LE(place.y, 200 - GameServer::kSpawnClearance);
        // A place may belong to the rings of any point, so one point near enough will do. The
        // small allowance keeps rounding from rejecting a place on the outermost ring.
        const bool ringed = std::any_of(points.begin(), points.end(), [&](const SpawnPoint& point) {
            const double distance = std::hypot(place.x - point.x, place.y - point.y);
            return distance <= GameServer::kSpawnRings * GameServer::kSpawnClearance + 1e-9;
        });
        EXPECT_TRUE(ringed);
    }

    // A full map says so and leaves the place alone.
    position = GLVector3<double>(-1, -1, -1);
    // Neither this angle nor the position of -1 can come from a spawn on this map, so finding them
    // unchanged shows that a refused call writes nothing.
    angle = 7.0;
    EXPECT_FALSE(game.randomSpawnPoint(position, angle));
    EXPECT_EQ(-1.0, position.x);
    EXPECT_EQ(7.0, angle);
}

TEST_F(GameServerPlayers, OnlyHumanPlayersFillTheServer)
{
    // The limit counts humans only, while ids are handed out in one sequence to humans and
    // computer players alike.
    gSettings.set("max_players", "2");
    EXPECT_EQ(0, addComputer());
    EXPECT_EQ(1, addHuman("first"));
    EXPECT_EQ(2, addComputer());
    EXPECT_EQ(3, addHuman("second"));
    EXPECT_EQ(2, game.countHumanPlayers());

    // A refusal returns -1 and uses up no id: the computer player added next gets 4.
    EXPECT_EQ(-1, addHuman("third"));
    EXPECT_EQ(4u, game.getPlayerIds().size()) << "the refused player leaves no trace";
    EXPECT_EQ(4, addComputer()) << "computer players never fill the server";
    EXPECT_EQ(5, services.published) << "every admitted player is published";
}

// Whatever max_players says, no game holds more players than every client keeps.
TEST_F(GameServerPlayers, NoGameHoldsMorePlayersThanEveryClientKeeps)
{
    gSettings.set("max_players", "10000");
    // Stops one short of the hard limit, so that the checks below see the game on both sides of
    // it.
    for (int added = 0; added < Game::kMaxPlayers - 1; ++added)
        ASSERT_EQ(added, addComputer());
    EXPECT_FALSE(game.isFull());
    EXPECT_EQ(Game::kMaxPlayers - 1, addHuman("last"));
    EXPECT_TRUE(game.isFull());
    EXPECT_EQ(-1, addHuman("one too many"));
    // At the hard limit computer players are refused too, though max_players never holds them
    // back.
    EXPECT_EQ(-1, addComputer());
    EXPECT_EQ(static_cast<size_t>(Game::kMaxPlayers), game.getPlayerIds().size());
    EXPECT_NE(GameServer::fullGameText().find(std::to_string(Game::kMaxPlayers)), std::string::npos);
}

TEST_F(GameServerPlayers, ADroppedPlayerIsNoLongerHeardAndHisObjectsGo)
{
    const int human = addHuman();
    const int computer = addComputer();
    Tank& tank = createTank(human);
    Tank& otherTank = createTank(computer, GLVector3<double>(80, 80, 10));

    // Dropping only marks the tanks as destroyed and leaves them in place, which is why the
    // references taken above can still be read afterwards.
    game.dropPlayer(human);
    game.dropPlayer(computer);

    const Player& dropped = *game.getPlayer(human);
    EXPECT_TRUE(dropped.removed);
    EXPECT_TRUE(dropped.withoutNetwork);
    EXPECT_EQ(std::vector<int>{human}, services.closed) << "a computer player has no connection to close";
    EXPECT_TRUE(tank.isDestroyed());
    EXPECT_TRUE(otherTank.isDestroyed());
    EXPECT_TRUE(services.queued.empty());
    EXPECT_EQ(2u, game.getPlayerIds().size()) << "the record stays until the simulation removes it";
}

TEST_F(GameServerPlayers, TheDepartureOfAnyHumanEndsASinglePlayerServer)
{
    gSettings.set("server_single_player", "true");
    const int computer = addComputer();
    const int human = addHuman();
    LogCapture log;

    game.dropPlayer(computer);
    EXPECT_TRUE(services.queued.empty());

    game.dropPlayer(human);
    // The quit command goes out under -1, an id that no player has.
    EXPECT_EQ((std::vector<FakeServerServices::Sent>{{"/quit", -1}}), services.queued);
    EXPECT_TRUE(log.has("I ") && log.has("Quit because of ending singple player server."));
}

TEST_F(GameServerPlayers, ARemovedPlayerTakesWhatHeStillHasInTheWorldWithHim)
{
    const int id = addHuman();
    Tank& tank = createTank(id);
    EntityCreationParams shot;
    shot.definitionId = 0;
    shot.playerId = id;
    shot.position = tank.getPosition();
    ASSERT_NE(nullptr, game.getWorld()->createProjectile(shot));
    const int others = addHuman("other");
    createTank(others, GLVector3<double>(80, 80, 10));
    // Admitting the two players has already published, so the removal is measured from this count.
    const int published = services.published;

    game.removePlayer(id);

    EXPECT_FALSE(game.isValidPlayer(id));
    // An assertion, because front() on an empty list would be undefined. The one entity left is
    // the other player's tank, which is what makes the cast below valid.
    ASSERT_EQ(1u, game.getWorld()->getEntities().size()) << "no tank or projectile points at a deleted owner";
    EXPECT_EQ(others, static_cast<Tank*>(game.getWorld()->getEntities().front())->getOwner()->id);
    EXPECT_EQ(published + 1, services.published);
}

TEST_F(GameServerPlayers, ShutdownDropsEverybodyAndDeletesQueuedEventsUnapplied)
{
    const int id = addHuman();
    createTank(id);
    setupRules();
    int applied = 0;
    game.getEventQueue().push(std::unique_ptr<Event>(new CountedEvent(applied)));

    game.shutdown();

    EXPECT_EQ(std::vector<int>{id}, services.closed);
    EXPECT_TRUE(game.getPlayerIds().empty());
    EXPECT_EQ(nullptr, game.getWorld());
    EXPECT_EQ(nullptr, game.getGamePlaySettings());
    // The queue is empty and yet the counter stays 0, so the event left the queue without being
    // applied.
    EXPECT_EQ(nullptr, game.getEventQueue().pop());
    EXPECT_EQ(0, applied);
}

TEST_F(GameServerPlayers, AGameEndedWithoutShutdownLetsItsTanksGoBeforeTheirOwners)
{
    // A game of its own on the heap, beside the fixture's, so that the test decides when it is
    // destroyed.
    auto ended = std::make_unique<TestGameServer>();
    ended->newWorld();
    ended->getWorld()->resetLandscape();
    Player player;
    const int id = ended->addPlayer(std::move(player), -1);
    EntityCreationParams params;
    params.definitionId = 0;
    params.playerId = id;
    Tank* const tank = ended->getWorld()->createTank(params);
    // Without a tank the destruction below would prove nothing.
    ASSERT_NE(nullptr, tank);

    // Deleting a tank reads its owner's record, so the record must still be there.
    ended.reset();
    // Coming this far is the result: had the player records gone first, deleting the tank would
    // have read freed memory.
    SUCCEED();
}
