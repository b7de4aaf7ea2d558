/*
 * Checks which maps a MapCycle loads and in what order it hands them out, using small cycle files
 * and maps in a fixture directory. The settings name the cycle file and the operator's map, and
 * they are set before load is called. After that, nextMap moves the cycle on and findMap puts a
 * chosen map in front of it. The settings are global, so the fixture sets them before each test
 * and puts them back afterwards.
 */
#include "server/MapCycle.h"

#include "LogCapture.h"
#include "foundation/DataFiles.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::WorkingDirectory;

namespace {

// Runs in the fixture's data tree: config/ holds the cycle files, data/maps/ the maps.
class MapCycleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Relative paths such as config/ and data/maps/ lead into the fixture only while this
        // object exists, so it comes first here and goes last in TearDown.
        mWork = std::make_unique<WorkingDirectory>(testsupport::fixture("server/mapcycle"));
        gUserDirectory.clear();
        gSettings.set("developer", "false");
        gSettings.set("mapcycle_file", "mapcycle.txt");
        gSettings.set("server_map", "");
    }
    void TearDown() override
    {
        gSettings.set("mapcycle_file", "mapcycle.txt");
        gSettings.set("server_map", "");
        mWork.reset();
    }

    // Each call moves the cycle on, so the result depends on what was played before.
    std::vector<std::string> play(MapCycle& cycle, int count)
    {
        std::vector<std::string> played;
        for (int i = 0; i < count; ++i)
            played.push_back(cycle.nextMap());
        return played;
    }

    std::unique_ptr<WorkingDirectory> mWork;
};

} // namespace

TEST_F(MapCycleFixture, PlaysTheCycleInOrderWithTheOperatorsMapFirst)
{
    struct Case {
        const char* cycleFile;
        const char* serverMap;
        std::vector<std::string> expected;
    };
    // The operator's map does not use up a place in the cycle: with gamma.xml set, gamma comes
    // first and then the full round of alpha, beta, gamma. Without a cycle file the operator's map
    // is repeated.
    const Case cases[] = {
        {"mapcycle.txt", "", {"alpha.xml", "beta.xml", "gamma.xml", "alpha.xml", "beta.xml"}},
        {"mapcycle.txt", "gamma.xml", {"gamma.xml", "alpha.xml", "beta.xml", "gamma.xml", "alpha.xml"}},
        {"", "beta.xml", {"beta.xml", "beta.xml", "beta.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cycle '") + c.cycleFile + "', server_map '" + c.serverMap + "'");
        gSettings.set("mapcycle_file", c.cycleFile);
        gSettings.set("server_map", c.serverMap);
        MapCycle cycle;
        cycle.load();
        // Loading chooses nothing; there is no current map until the first nextMap.
        EXPECT_TRUE(cycle.getCurrentMap().empty());
        EXPECT_EQ(play(cycle, static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST_F(MapCycleFixture, CrLfLinesAndBlankLinesLeaveOnlyTheMapNames)
{
    MapCycle cycle;
    cycle.load();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(cycle.getCycle(), (std::vector<std::string>{"alpha.xml", "beta.xml", "gamma.xml"}));
}

TEST_F(MapCycleFixture, KeepsTheRecordOfTheMapChosenLast)
{
    MapCycle cycle;
    cycle.load();
    cycle.nextMap();
    // The record carries the title of the map, not its file name: alpha.xml is "Alpha Valley".
    EXPECT_EQ(cycle.getMapParams().name, "Alpha Valley");
    cycle.nextMap();
    EXPECT_EQ(cycle.getMapParams().name, "Beta Hills");
    EXPECT_EQ(cycle.getMapParams().max_players, 8);
}

TEST_F(MapCycleFixture, LinesThatAreNoMapsAreSkippedWithAWarning)
{
    gSettings.set("mapcycle_file", "mapcycle_invalid_lines.txt");
    // The capture has to exist before load, because that is when the bad lines are reported.
    LogCapture log;
    MapCycle cycle;
    cycle.load();

    EXPECT_EQ(cycle.getCycle(), (std::vector<std::string>{"alpha.xml", "gamma.xml"}));
    EXPECT_TRUE(log.has("W "));
    // A file that is there but is no map is said to be broken, not missing.
    EXPECT_TRUE(log.has(" : Map with filename not_a_map.xml is broken"));
    EXPECT_FALSE(log.has(" : Map with filename not_a_map.xml not found."));
    EXPECT_TRUE(log.has(" : Map with filename missing.xml not found."));
    // Lines are not trimmed: the blank is part of the name.
    EXPECT_TRUE(log.has(" : Map with filename  beta.xml not found."));
}

TEST_F(MapCycleFixture, ChosenMapIsPlayedNextThenTheCycleGoesOn)
{
    MapCycle cycle;
    cycle.load();
    EXPECT_EQ(cycle.nextMap(), "alpha.xml");
    EXPECT_EQ(cycle.nextMap(), "beta.xml");

    cycle.findMap("gamma.xml");
    // The second choice wins, and it is kept as typed, not as located.
    cycle.findMap("maps/alpha.xml");
    EXPECT_EQ(cycle.nextMap(), "maps/alpha.xml");
    EXPECT_EQ(cycle.getMapParams().name, "Alpha Valley");
    // Choosing did not move the cycle. After alpha and beta the next in line is still gamma, and
    // then it wraps around to alpha.
    EXPECT_EQ(cycle.nextMap(), "gamma.xml");
    EXPECT_EQ(cycle.nextMap(), "alpha.xml");
}

TEST_F(MapCycleFixture, ChoosingAMissingMapChangesNothing)
{
    MapCycle cycle;
    cycle.load();
    cycle.nextMap();
    LogCapture log;
    cycle.findMap("nowhere.xml");
    EXPECT_TRUE(log.has("Map nowhere.xml not found. - Ignored"));
    // Alpha has been played, so beta is next, just as if no choice had been tried.
    EXPECT_EQ(cycle.nextMap(), "beta.xml");
}

TEST_F(MapCycleFixture, EndsTheProgramWithoutAMapToPlay)
{
    struct Case {
        const char* cycleFile;
        const char* serverMap;
        const char* message;
    };
    // The messages are regular expressions, hence the escaped dots and brackets. A missing
    // operator's map ends the program even when the cycle file is good, and a cycle file without
    // maps does so when no operator's map is given.
    const Case cases[] = {
        {"nowhere.txt", "", "W .* : Mapcycle file nowhere\\.txt not found\\.\ndie :-\\("},
        {"mapcycle_no_maps.txt", "",
         "E .* : Not map file specified\\. Please provide it on the command line or create proper mapcycle file"},
        {"", "", "Not map file specified\\."},
        {"mapcycle.txt", "nowhere.xml", "E .* : Map nowhere\\.xml not found\\.\nE .* : Map must be valid if specified\\."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cycle '") + c.cycleFile + "', server_map '" + c.serverMap + "'");
        gSettings.set("mapcycle_file", c.cycleFile);
        gSettings.set("server_map", c.serverMap);
        // Loading ends the process, so it runs in a child. The settings are made before the child
        // starts, and the echo turned on in it does not reach the tests that follow.
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                MapCycle cycle;
                cycle.load();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}
