/*
 * Exercises a game's handling of maps: reading the starting equipment, queueing start-up commands,
 * ending a map, and loading and releasing models. The tests share a fixture that supplies the game
 * and a parser for small map texts. Some also touch the global settings, clock and log, so the
 * state they leave behind matters. Fatal cases run in a child process and are judged by exit code
 * and output.
 */
#include "EntityTestSupport.h"
#include "LogCapture.h"

#include "foundation/Commander.h"
#include "foundation/GameClock.h"
#include "foundation/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GameMapTest = EntityFixture;

// Leaves commands in the queue so that a test can look at them; execution does nothing. The queue
// is copied under its mutex, so the caller gets a list that later changes to the queue do not
// touch.
class RecordingCommander : public Commander {
public:
    void execute(const std::string&, int) override {}
    std::vector<std::pair<std::string, int>> queued()
    {
        MutexLock lock(mQueueMutex);
        std::vector<std::pair<std::string, int>> entries;
        for (const Entry& entry : mQueue)
            entries.emplace_back(entry.command, entry.origin);
        return entries;
    }
};

} // namespace

TEST_F(GameMapTest, TheBasicEquipmentIsReadStrictly)
{
    struct Case {
        const char* equipment;
        const char* error;  // null: the map is accepted
    };
    // There are three weapons and three projectiles, so 2 is the highest usable id and 3 the first
    // refused. The attribute is spelled "ammount"; the last case writes it differently and is
    // treated as having no count.
    const Case cases[] = {
        {"<weapon id=\"1\"/><ammo id=\"2\" ammount=\"0x10\"/><ammo id=\"2\" ammount=\"7\"/>", nullptr},
        {"<weapon id=\"3\"/>", "Wrong weapon id attribute in map."},
        {"<weapon id=\"-1\"/>", "Wrong weapon id attribute in map."},
        {"<weapon id=\"1x\"/>", "Wrong weapon id attribute in map."},
        {"<weapon/>", "Wrong weapon id attribute in map."},
        {"<ammo id=\"3\" ammount=\"1\"/>", "Wrong ammo id attribute in map."},
        {"<ammo id=\"0\" ammount=\"-1\"/>", "Wrong weapon ammount attribute in map."},
        {"<ammo id=\"0\" amount=\"1\"/>", "Wrong weapon ammount attribute in map."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const bool accepted = parseEquipment(std::string("<map><basic_equip>") + c.equipment + "</basic_equip></map>");
        EXPECT_EQ(c.error == nullptr, accepted) << c.equipment;
        if (c.error) {
            EXPECT_EQ(1, log.countContaining(c.error)) << c.equipment;
        }
    }

    // Projectile 2 is first given 0x10, which is 16, and then 3. The expected 3 shows that the
    // later value replaces the earlier one instead of adding up to 19.
    ASSERT_TRUE(parseEquipment("<map><basic_equip><weapon id=\"1\"/><ammo id=\"2\" ammount=\"0x10\"/>"
                               "<ammo id=\"0\" ammount=\"7\"/><ammo id=\"2\" ammount=\"3\"/></basic_equip></map>"));
    EXPECT_EQ((std::vector<bool>{false, true, false}), game.getBasicWeapons());
    EXPECT_EQ((std::vector<int>{7, 0, 3}), game.getBasicAmmo()) << "a later element for the same id wins";
    ASSERT_TRUE(parseEquipment("<map><basic_equip><ammo id=\"2\" ammount=\"0x10\"/></basic_equip></map>"));
    EXPECT_EQ(16, game.getBasicAmmo()[2]);

    // A map without an equipment element is accepted and clears what the previous map had set, so
    // nothing carries over.
    ASSERT_TRUE(parseEquipment("<map><params/></map>"));
    EXPECT_EQ((std::vector<bool>{false, false, false}), game.getBasicWeapons());
    EXPECT_EQ((std::vector<int>{0, 0, 0}), game.getBasicAmmo());
}

TEST_F(GameMapTest, EachLineOfTheInitCommandsIsQueuedForTheLocalOperator)
{
    // The settings are global, so the old value is kept and put back before the expectation, where
    // a failure can no longer leave the change behind.
    const std::string previous = gSettings.getString("game_init_commands");
    gSettings.set("game_init_commands", "say first\n\nsay second");
    RecordingCommander commander;
    game.queueInitCommands(commander);
    gSettings.set("game_init_commands", previous);

    // The blank line between the commands queues nothing, and the origin -1 marks the local
    // operator.
    const std::vector<std::pair<std::string, int>> expected = {{"say first", -1}, {"say second", -1}};
    EXPECT_EQ(expected, commander.queued());
}

TEST_F(GameMapTest, EndingAMapTakesTheClockOutOfTheGame)
{
    gGameClock.setInGame(true);
    EXPECT_FALSE(game.isMapEnded());
    game.endMap();
    EXPECT_TRUE(game.isMapEnded());
    EXPECT_FALSE(gGameClock.inGame());
}

TEST_F(GameMapTest, AMissingMapFileIsFatal)
{
    // The message is matched against the child's standard error, so echoing has to be switched on
    // there.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            game.loadMap("no_such_map.xml");
        },
        ::testing::ExitedWithCode(1), "Unable to find/open file wit map: no_such_map.xml(.|\n)*Map file doesn't exist");
}

TEST_F(GameMapTest, StartingCachesEachLoadableModelOnceAndShuttingDownReleasesThem)
{
    LogCapture log;
    game.init();
    // tank.xml, then crate.xml five times; missing.xml cannot be loaded.
    EXPECT_EQ(1, log.countContaining("Caching models..."));
    EXPECT_EQ(1, log.countContaining("Caching models: 2 successfully cached."));
    ASSERT_NE(nullptr, game.getWorld());
    EXPECT_EQ(1, world().getNextId());

    game.shutdown();
    EXPECT_EQ(nullptr, game.getWorld());
    // The number released equals the number cached during start-up, so no model stays behind in
    // the cache.
    EXPECT_EQ(1, log.countContaining("Clearing model cache: 2 entries released."));
    EXPECT_TRUE(game.getPlayers().empty());
}
