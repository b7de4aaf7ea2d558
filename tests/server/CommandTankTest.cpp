/*
 * Runs the tank commands against a game with a real world and real definitions, while the fake
 * services decide where a tank may appear. The fixture loads the definition tables, creates a
 * world and parses the basic equipment; a test then sends /newtank and inspects the player's tank
 * and the world's entities. The other tank commands need that step first, because a player starts
 * without a tank. The definition tables are global, so they are cleared when the fixture goes.
 */
#include "CommandFakes.h"
#include "LogCapture.h"
#include "foundation/DataFiles.h"
#include "model/GameParameters.h"
#include "model/Tank.h"
#include "model/World.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

namespace {

// The definitions of tests/fixtures/entities (tank definitions 0 and 1; weapon 0 owned) and a
// world for Alice's and Bob's tanks.
class CommandTankTest : public CommandFixture {
protected:
    CommandTankTest() : directory(testsupport::fixture("entities"))
    {
        loadDefinitions("tanks.xml");
        services.testGame().newWorld();
        TiXmlDocument equipment;
        equipment.Parse("<map><basic_equip><weapon id=\"0\"/><ammo id=\"0\" ammount=\"20\"/></basic_equip></map>");
        EXPECT_TRUE(services.testGame().parseMap(equipment));
        services.spawnPosition = GLVector3<double>(10.0, 20.0, 3.0);
        services.spawnAngle = 90.0;
    }
    // Clears every table before loading, so a test can call it again to replace the definitions
    // the constructor loaded. The names are relative and are found through the working directory
    // set by the fixture.
    static void loadDefinitions(const char* tanksFile)
    {
        gGameParameters.clear();
        gGameParameters.loadTanks(locateFile(tanksFile));
        gGameParameters.loadProjectiles(locateFile("projectiles.xml"));
        gGameParameters.loadWeapons(locateFile("weapons.xml"));
        gGameParameters.loadBonuses(locateFile("bonus.xml"));
        gGameParameters.loadLandEntities(locateFile("entities.xml"));
    }
    ~CommandTankTest() override
    {
        // The game shuts down while the definitions its tanks were made from are still loaded; the
        // tables are emptied only afterwards.
        services.testGame().shutdown();
        gGameParameters.clear();
    }

    // As a member it is set before the constructor's body loads any file, and it lasts until after
    // the destructor's body.
    testsupport::WorkingDirectory directory;
};

} // namespace

TEST_F(CommandTankTest, NewTankStandsOnASpawnPointFacingItsAngle)
{
    EXPECT_TRUE(run("/newtank 0", alice).empty());
    Tank* const tank = services.player(alice).tank;
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->getOwner(), &services.player(alice));
    EXPECT_EQ(tank->getPosition(), services.spawnPosition);
    // A quarter turn about z takes the hull's x axis to y.
    const GLVector3<double> forward = tank->getOrientation().rotate(GLVector3<double>(1.0, 0.0, 0.0));
    EXPECT_NEAR(forward.x, 0.0, 1e-9);
    EXPECT_NEAR(forward.y, 1.0, 1e-9);

    // Id 1 is a valid definition, so the refusal can only come from the tank Alice already has.
    // The entity count shows that no second tank was made and left without an owner.
    EXPECT_EQ(run("/newtank 1", alice), (Replies{{alice, "consolemessage You allready have tank"}}));
    EXPECT_EQ(services.testGame().getWorld()->getEntities().size(), 1u);
    // The operator has no tank to ask for.
    EXPECT_TRUE(run("/newtank 0", -1).empty());
    EXPECT_EQ(services.testGame().getWorld()->getEntities().size(), 1u);
}

// A map with no room left: the player is told so, asks again later, and gets his tank then.
TEST_F(CommandTankTest, WithoutRoomOnTheMapThePlayerIsToldAndMayAskAgain)
{
    services.spawnRoom = false;
    EXPECT_EQ(run("/newtank 0", alice),
              (Replies{{alice, "consolemessage No room on the map for another tank now. Try again in a moment."}}));
    EXPECT_EQ(services.player(alice).tank, nullptr);
    EXPECT_TRUE(services.testGame().getWorld()->getEntities().empty());

    services.spawnRoom = true;
    EXPECT_TRUE(run("/newtank 0", alice).empty());
    EXPECT_NE(services.player(alice).tank, nullptr);
}

TEST_F(CommandTankTest, TankIdsThatNameNoDefinitionAreRefused)
{
    LogCapture capture;
    // Ids 0 and 1 are defined, so 2 is the first one past the end. A missing number and a word
    // must not fall back to tank 0.
    for (const std::string command : {"/newtank", "/newtank heavy", "/newtank -1", "/newtank 2", "/newtank 99999"}) {
        EXPECT_TRUE(run(command, bob).empty()) << command;
        EXPECT_EQ(services.player(bob).tank, nullptr) << command;
    }
    EXPECT_TRUE(capture.has("E ") && capture.has("Invalid tank wanted"));
    EXPECT_TRUE(services.testGame().getWorld()->getEntities().empty());
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(CommandTankTest, AGapInTheTankTableIsRefusedAndTheIdsAroundItServe)
{
    // This table has no tank 1 but does have a tank 2, so being below the highest id is not enough
    // to be valid. The first refusal leaves Bob without a tank, which lets his second request
    // succeed.
    loadDefinitions("tanks_gap.xml");
    LogCapture capture;
    EXPECT_TRUE(run("/newtank 1", bob).empty());
    EXPECT_EQ(services.player(bob).tank, nullptr);
    EXPECT_TRUE(capture.has("Invalid tank wanted"));
    EXPECT_TRUE(run("/newtank 2", bob).empty());
    EXPECT_NE(services.player(bob).tank, nullptr);
}

TEST_F(CommandTankTest, SuicideKillsTheSendersTankAsASuicide)
{
    run("/newtank 0", alice);
    run("/newtank 0", bob);
    EXPECT_TRUE(run("/suicide", alice).empty());
    // The dead tank still belongs to Alice at this point, so its state can be read. Bob's tank is
    // there to show that the command touches only the sender's.
    Tank* const tank = services.player(alice).tank;
    EXPECT_EQ(tank->getHitPoints(), -1000000);
    EXPECT_TRUE(tank->isSuicide());
    EXPECT_TRUE(tank->hasDied());
    EXPECT_GT(services.player(bob).tank->getHitPoints(), 0);
}

TEST_F(CommandTankTest, WeaponCommandsChangeOnlyOwnedWeapons)
{
    run("/newtank 0", alice);
    Tank* const tank = services.player(alice).tank;
    // Weapon 0 is the only one owned, so stepping forwards or backwards has to end on it again,
    // and choosing any other id must change nothing.
    ASSERT_EQ(tank->getCurrentWeapon(), 0);
    for (const std::string command : {"/weapon 1", "/weapon -1", "/weapon x", "/nextweapon", "/previousweapon"}) {
        EXPECT_TRUE(run(command, alice).empty()) << command;
        EXPECT_EQ(tank->getCurrentWeapon(), 0) << command;
    }
    EXPECT_EQ(run("/weapon 0", bob), (Replies{{bob, "consolemessage You don't have tank :-)"}}));
}
