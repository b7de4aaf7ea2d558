/*
 * Tests how computer players are named, added and removed, how they ask for tanks, and how they
 * aim, fire and steer. Some tests go through the manager's update, which drives its computer
 * players and queues their commands; others build an AI and call drive on a tank directly to watch
 * its controls turn by turn. Queued commands are only recorded, so a test that needs a tank
 * creates it itself. Player ids count up from 0 in the order of adding, which many expectations
 * rely on.
 */
#include "ServerGameFixture.h"

#include "LogCapture.h"
#include "foundation/DataFiles.h"
#include "foundation/GLQuaternion.h"
#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/GameParameters.h"
#include "model/Landscape.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"
#include "server/AI.h"
#include "server/AIManager.h"
#include "server/EntitiesServer.h"
#include "server/GamePlaySettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const double kMapSize = 1024.0;

class ComputerPlayers : public ServerGameFixture {
protected:
    // A fixed seed makes the random choices the same on each run, so the statistical bounds below
    // do not fail by chance from one run to the next.
    ComputerPlayers() { platform::seedRandom(7); }
    // Tests point this setting at temporary folders that are gone when they end, so the usual name
    // is put back.
    ~ComputerPlayers() override { gSettings.set("names_file", "names.txt"); }

    AIManager& manager() { return game.getAIManager(); }

    // A flat terrain of kMapSize in x and y, so that the map has all four edges.
    void addTerrain()
    {
        std::unique_ptr<TerrainBase> terrain(new TerrainBase());
        terrain->allocateHeights(9, 9);
        terrain->setScale(kMapSize, kMapSize, 50.0);
        game.getWorld()->getLandscape()->setTerrain(std::move(terrain));
    }

    // The heading is in degrees about the z axis: 0 looks towards the high x edge, 90 towards the
    // high y edge.
    Tank& tankAt(int playerId, double x, double y, double heading = 0.0)
    {
        Tank& tank = createTank(playerId, GLVector3<double>(x, y, 2.0));
        tank.setOrientation(GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0.0, 0.0, 1.0), heading));
        return tank;
    }

    // Picks one player's commands out of the shared queue in the order they were sent. The queue
    // is not emptied, so later calls return the earlier commands as well.
    std::vector<std::string> commandsOf(int playerId) const
    {
        std::vector<std::string> commands;
        for (const FakeServerServices::Sent& sent : services.queued) {
            if (sent.playerId == playerId)
                commands.push_back(sent.text);
        }
        return commands;
    }
};

// Both conditions must hold for the same line: it starts with the error mark and contains the
// text.
bool loggedAsError(LogCapture& log, const std::string& text)
{
    for (const std::string& line : log.lines()) {
        if (line.rfind("E ", 0) == 0 && line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// True when exactly one of the two turn controls is held; neither and both give false.
bool turningOneWay(const Tank& tank)
{
    return tank.isControlActive(kControlLeft) != tank.isControlActive(kControlRight);
}

} // namespace

TEST(ComputerPlayerEdges, ATankNearAnEdgeTurnsWhenItFacesItAndGoesOnWhenItFacesAway)
{
    struct Case {
        double x;
        double y;
        double heading;
        EdgeState expected;
    };
    // As far from the high edge (974 of 1024) as the value 50 is from the low one.
    const double high = kMapSize - 50.0;
    // A tank goes on if it points roughly inwards. At the low x edge inwards is 0, and 290 is 70
    // degrees off and still turns, while 291 is 69 off and goes on. At the high x edge inwards is
    // 180, and 110, also 70 off, goes on. In a corner both edges must agree: at (50, 50) a heading
    // of 100 suits the low y edge but looks towards the low x edge, so the tank turns.
    const Case cases[] = {
        {500, 500, 0, kEdgeRoam},
        {500, 500, 200, kEdgeRoam},
        // The low x edge.
        {50, 500, 180, kEdgeTurnAway},
        {50, 500, 0, kEdgeStraightOn},
        {50, 500, 70, kEdgeTurnAway},
        {50, 500, 290, kEdgeTurnAway},
        {50, 500, 291, kEdgeStraightOn},
        // The low y edge.
        {500, 50, 90, kEdgeStraightOn},
        {500, 50, 270, kEdgeTurnAway},
        {500, 50, 20, kEdgeTurnAway},
        {500, 50, 159, kEdgeStraightOn},
        // The high edges.
        {500, high, 270, kEdgeStraightOn},
        {500, high, 90, kEdgeTurnAway},
        {high, 500, 180, kEdgeStraightOn},
        {high, 500, 110, kEdgeStraightOn},
        {high, 500, 0, kEdgeTurnAway},
        // Corners: on only when facing away from both edges.
        {50, 50, 45, kEdgeStraightOn},
        {50, 50, 100, kEdgeTurnAway},
        {50, 50, 350, kEdgeTurnAway},
        {high, 50, 135, kEdgeStraightOn},
        {high, 50, 45, kEdgeTurnAway},
        {high, high, 225, kEdgeStraightOn},
        {high, high, 300, kEdgeTurnAway},
        {high, high, 150, kEdgeTurnAway},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, edgeStateAt(c.x, c.y, c.heading, kMapSize, kMapSize))
            << "at (" << c.x << ", " << c.y << ") heading " << c.heading;
    }
}

TEST_F(ComputerPlayers, NamesAreTheLinesOfTheNamesFile)
{
    struct Case {
        const char* contents;
        std::vector<std::string> names;
        const char* errorLine;
    };
    const Case cases[] = {
        {"Ironclad Ada\nRookie Rivet\n", {"Ironclad Ada", "Rookie Rivet"}, nullptr},
        {"Ironclad Ada\r\n\r\nRookie Rivet", {"Ironclad Ada", "", "Rookie Rivet"}, nullptr},
        {"", {"AI player"}, "File with names for AI players is empty!"},
        {nullptr, {"AI player"}, "File with names for AI players not found!"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that the case without a file does not find the one
        // written before it.
        testsupport::TempDir folder;
        const std::string path = folder.file("names.txt");
        if (c.contents)
            testsupport::writeFile(path, c.contents);
        gSettings.set("names_file", path);
        LogCapture log;
        manager().loadNames();
        EXPECT_EQ(c.names, manager().getNames()) << (c.contents ? c.contents : "(no file)");
        if (c.errorLine)
            EXPECT_TRUE(loggedAsError(log, c.errorLine)) << c.errorLine;
        else
            EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(ComputerPlayers, AnAddedComputerPlayerHasNoNetworkAndIsNoHuman)
{
    testsupport::TempDir folder;
    testsupport::writeFile(folder.file("names.txt"), "Ironclad Ada\nRookie Rivet\n");
    gSettings.set("names_file", folder.file("names.txt"));
    manager().loadNames();
    addHuman("human");

    // Three players share two names here, so the check below asks only that each name comes from
    // the file.
    for (int added = 0; added < 3; ++added)
        manager().addPlayer();

    EXPECT_EQ(3, manager().playerCount());
    EXPECT_EQ(4u, game.getPlayerIds().size());
    EXPECT_EQ(1, game.countHumanPlayers());
    const std::set<std::string> names = {"Ironclad Ada", "Rookie Rivet"};
    for (const int id : {1, 2, 3}) {
        const Player* const player = game.getPlayer(id);
        EXPECT_FALSE(player->human);
        EXPECT_TRUE(player->withoutNetwork);
        EXPECT_EQ(1u, names.count(player->name)) << player->name;
    }

    // Dropping a player through the game also removes the manager's driver for him, without a
    // separate call.
    game.dropPlayer(2);
    EXPECT_EQ(2, manager().playerCount()) << "the player's driver goes with him";
    // Id 0 is the human and 42 is nobody; neither has a driver, so both calls must do nothing.
    manager().removePlayer(0);
    manager().removePlayer(42);
    EXPECT_EQ(2, manager().playerCount()) << "nobody else's driver goes";
}

TEST_F(ComputerPlayers, NamesAreNotSharedWhileUnusedOnesRemain)
{
    testsupport::TempDir folder;
    testsupport::writeFile(folder.file("names.txt"), "Ada\nRivet\nBolt\nGear\n");
    gSettings.set("names_file", folder.file("names.txt"));
    manager().loadNames();
    addHuman("Bolt"); // a human's name counts as taken too

    // Ada, Rivet and Gear are the three names still free, so three players use them up exactly.
    for (int added = 0; added < 3; ++added)
        manager().addPlayer();
    std::set<std::string> names;
    for (const int id : game.getPlayerIds())
        names.insert(game.getPlayer(id)->name);
    // Four players giving four different names proves that none was used twice, in whatever order
    // they were drawn.
    EXPECT_EQ((std::set<std::string>{"Ada", "Bolt", "Gear", "Rivet"}), names);

    // Once every name is taken, names repeat rather than fail.
    manager().addPlayer();
    EXPECT_EQ(5u, game.getPlayerIds().size());
    EXPECT_EQ(1u, std::set<std::string>({"Ada", "Bolt", "Gear", "Rivet"}).count(game.getPlayer(4)->name));
}

TEST_F(ComputerPlayers, WithoutATankItAsksForOneAndDeclaresItselfReadyWhileTheMatchWaits)
{
    GamePlaySettings& rules = setupRules();
    const int human = addHuman("human");
    manager().addPlayer();
    const int computer = 1;

    manager().update(0);
    EXPECT_EQ(std::vector<std::string>{"/newtank 0"}, commandsOf(computer)) << "the fixture knows one tank";
    EXPECT_TRUE(game.getPlayer(computer)->ready);

    // The human is ready too: the match starts, and its start clears every ready flag.
    game.getPlayer(human)->ready = true;
    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());
    ASSERT_FALSE(game.getPlayer(computer)->ready);
    // The queued /newtank is never carried out here, so the tank is placed by hand.
    tankAt(computer, 500, 500);
    manager().update(0);
    EXPECT_FALSE(game.getPlayer(computer)->ready) << "only a waiting match needs the flag";
    EXPECT_EQ(1u, commandsOf(computer).size()) << "a player with a tank asks for none";
}

TEST_F(ComputerPlayers, ItAsksOnlyForTanksTheTableDefinesAndForNoneWhenThereAreNone)
{
    manager().addPlayer();
    const int computer = 0;
    gGameParameters.clear();
    gGameParameters.loadTanks(locateFile("tanks_gap.xml"));
    // Repeated updates give a wrong choice of id many chances to show; a single one could hit the
    // defined tank by luck.
    for (int turn = 0; turn < 20; ++turn)
        manager().update(0);
    const std::vector<std::string> asked = commandsOf(computer);
    ASSERT_FALSE(asked.empty());
    for (const std::string& command : asked)
        EXPECT_EQ(command, "/newtank 2");

    // With no tank defined there is no valid id to ask for, so the number of commands must stand
    // still.
    gGameParameters.clear();
    manager().update(0);
    EXPECT_EQ(commandsOf(computer).size(), asked.size());
}

TEST_F(ComputerPlayers, AnAIWhosePlayerIsGoneIsRemovedAndEndsTheTurn)
{
    manager().addPlayer();
    manager().addPlayer();
    // Taken out of the game without being dropped: its AI is not told.
    game.removePlayer(0);
    LogCapture log;

    manager().update(0);
    EXPECT_TRUE(log.has("Found AI which is controlling invalid player!!"));
    EXPECT_EQ(1, manager().playerCount());
    EXPECT_TRUE(services.queued.empty()) << "the turn ended with the removal";

    // The second AI did not get its turn in the update that removed the first; it makes its
    // request now.
    manager().update(0);
    EXPECT_EQ(std::vector<std::string>{"/newtank 0"}, commandsOf(1));
}

TEST_F(ComputerPlayers, WithoutAnEnemyItNeverFires)
{
    addTerrain();
    const int computer = addComputer();
    Tank& tank = tankAt(computer, 500, 500);
    // This AI is not in the manager's list, so it acts only when drive is called here.
    AI ai(computer, manager());
    for (int turn = 0; turn < 500; ++turn) {
        // Fire is pressed before each turn, so the test shows that drive releases it, not merely
        // that it never presses it.
        tank.setControl(kControlFire, true);
        ai.drive(tank);
        ASSERT_FALSE(tank.isControlActive(kControlFire)) << "turn " << turn;
    }
}

TEST_F(ComputerPlayers, ItAimsAtTheNearestLivingEnemyAndFiresInBursts)
{
    addTerrain();
    const int computer = addComputer();
    Tank& tank = tankAt(computer, 300, 300);
    // The nearest living enemy is 100 units away, the wreck only 30 and the far tank 300. Without
    // the check for life the wreck would be chosen.
    const Tank& nearest = tankAt(addHuman("nearest"), 400, 300);
    Tank& wreck = tankAt(addHuman("wreck"), 330, 300);
    wreck.setHitPoints(0);
    tankAt(addHuman("far"), 300, 600);

    const GLVector3<double> position = tank.getPosition();
    // The last argument is a squared distance. The nearest enemy is exactly 100 away, so its
    // square of 10000 is not below a limit of 100 * 100 and nobody is found.
    EXPECT_EQ(nearest.getId(), findNearestEnemyTank(game, computer, position, 1e9));
    EXPECT_EQ(-1, findNearestEnemyTank(game, computer, position, 100.0 * 100.0)) << "the limit is exclusive";

    AI ai(computer, manager());
    int firing = 0;
    int switches = 0;
    bool wasFiring = false;
    for (int turn = 0; turn < 2000; ++turn) {
        // An error of 10 at 90 units is about 6.3 degrees by atan(10 / 90), which is where the
        // bound of 7 comes from.
        ai.drive(tank);
        // Within the wandering error (10 units across, some 90 units from the muzzle) of the
        // nearest.
        ASSERT_NEAR(0.0, tank.getTurretYaw(), 7.0) << "turn " << turn;
        const bool isFiring = tank.isControlActive(kControlFire);
        firing += isFiring ? 1 : 0;
        // Counts each start and each end of firing. More than 50 of them, beginning with a start,
        // mean at least 26 separate bursts.
        switches += isFiring != wasFiring ? 1 : 0;
        wasFiring = isFiring;
    }
    EXPECT_GT(firing, 500);
    EXPECT_LT(firing, 1500);
    EXPECT_GT(switches, 50) << "bursts, not one long stream";
}

// In the game loop every computer player of the update sees the same tanks: a wreck nearer
// is no target, of two enemies equally near the one first in the player table wins, and
// computer players aim at each other too.
TEST_F(ComputerPlayers, InAnUpdateEachAimsAtTheNearestLivingEnemyFirstInTheTableOnATie)
{
    addTerrain();
    manager().addPlayer();
    const int first = game.getPlayerIds().back();
    Tank& firstTank = tankAt(first, 300, 300);
    // East and west are both 100 units from the first tank, and east wins because it was added
    // first. The wreck is only 20 away. The second tank stands 120 from the first and about 156
    // from east, so the first is its nearest living enemy.
    tankAt(addHuman("east"), 400, 300);
    tankAt(addHuman("west"), 200, 300);
    tankAt(addHuman("wreck"), 300, 320).setHitPoints(0);
    manager().addPlayer();
    const int second = game.getPlayerIds().back();
    Tank& secondTank = tankAt(second, 300, 420);

    for (int update = 0; update < 20; ++update) {
        manager().update(0);
        // Headings in degrees: the first faces east, the second the first, to the south.
        const struct {
            const Tank& tank;
            double heading;
        } cases[] = {{firstTank, 0.0}, {secondTank, -90.0}};
        for (const auto& aim : cases) {
            const double yaw = aim.tank.getTurretYaw() * M_PI / 180.0;
            const double heading = aim.heading * M_PI / 180.0;
            // The left side is the cosine of the difference between the two angles, so it exceeds
            // cos(7 degrees) when they are less than 7 degrees apart. Unlike a subtraction, this
            // also works when the yaw is given as 270 instead of -90.
            ASSERT_GT(std::cos(yaw) * std::cos(heading) + std::sin(yaw) * std::sin(heading), std::cos(7.0 * M_PI / 180.0))
                << "update " << update << ": yaw " << aim.tank.getTurretYaw() << ", expected about " << aim.heading;
        }
    }
}

TEST_F(ComputerPlayers, TheAimErrorWandersWithinItsBounds)
{
    addTerrain();
    const int computer = addComputer();
    Tank& tank = tankAt(computer, 500, 500);
    tankAt(addHuman(), 600, 500);
    AI ai(computer, manager());
    double widest = 0.0;
    for (int turn = 0; turn < 20000; ++turn) {
        ai.drive(tank);
        const GLVector3<double>& error = ai.getAimError();
        ASSERT_LE(std::fabs(error.x), AI::kMaxAimErrorXY);
        ASSERT_LE(std::fabs(error.y), AI::kMaxAimErrorXY);
        ASSERT_LE(std::fabs(error.z), AI::kMaxAimErrorZ);
        widest = std::max(widest, std::fabs(error.x));
    }
    EXPECT_GT(widest, 5.0) << "the error should wander, not stay put";
    // The player has a tank and the AI is driven directly, so a request for a new tank would be
    // wrong here; weapon changes are the only commands allowed.
    const std::vector<std::string> commands = commandsOf(computer);
    EXPECT_FALSE(commands.empty()) << "now and then it changes weapon";
    for (const std::string& command : commands)
        EXPECT_EQ("/nextweapon", command);
}

TEST_F(ComputerPlayers, NearAnEdgeItTurnsAwayOneWayAndThenDrivesOn)
{
    addTerrain();
    const int computer = addComputer();
    AI ai(computer, manager());

    Tank& facingEdge = tankAt(computer, 50, 500, 180);
    // Pressed beforehand, so that the check shows drive letting go of it.
    facingEdge.setControl(kControlForward, true);
    ai.drive(facingEdge);
    EXPECT_FALSE(facingEdge.isControlActive(kControlForward));
    EXPECT_FALSE(facingEdge.isControlActive(kControlBack));
    ASSERT_TRUE(turningOneWay(facingEdge));
    // Either direction is right for the first turn, so the test notes which one was taken and
    // holds the AI to it. Choosing anew each time could leave the tank swinging to and fro in
    // front of the edge.
    const bool left = facingEdge.isControlActive(kControlLeft);
    for (int turn = 0; turn < 100; ++turn) {
        ai.drive(facingEdge);
        ASSERT_TRUE(turningOneWay(facingEdge));
        ASSERT_EQ(left, facingEdge.isControlActive(kControlLeft)) << "a turn in progress keeps its direction";
    }
    // Both turn flags held: it settles on one.
    facingEdge.setControl(kControlLeft, true);
    facingEdge.setControl(kControlRight, true);
    ai.drive(facingEdge);
    EXPECT_TRUE(turningOneWay(facingEdge));

    // The same AI drives this second tank, since drive works on the tank it is given. It stands
    // equally near the low x edge but looks away from it, and the controls set beforehand must be
    // released.
    Tank& facingAway = tankAt(addComputer(), 50, 700, 0);
    facingAway.setControl(kControlLeft, true);
    facingAway.setControl(kControlBack, true);
    ai.drive(facingAway);
    EXPECT_TRUE(facingAway.isControlActive(kControlForward));
    EXPECT_FALSE(facingAway.isControlActive(kControlBack));
    EXPECT_FALSE(facingAway.isControlActive(kControlLeft));
    EXPECT_FALSE(facingAway.isControlActive(kControlRight));
}

TEST_F(ComputerPlayers, ItAimsOncePerSimulationStepAndAtOnceAtANewTarget)
{
    addTerrain();
    const int computer = addComputer();
    Tank& tank = tankAt(computer, 300, 300);
    Tank& enemy = tankAt(addHuman("enemy"), 400, 300);
    AI ai(computer, manager());
    // The time is set by hand, so the test decides when a new simulation step begins.
    gGameClock.simulationTime = 5000;
    ai.drive(tank);
    const double firstYaw = tank.getTurretYaw();

    // The loop turns again within the same step: the enemy has not moved for the simulation.
    enemy.setPosition(GLVector3<double>(300, 400, 2));
    ai.drive(tank);
    EXPECT_EQ(firstYaw, tank.getTurretYaw());

    gGameClock.simulationTime = 5005;
    ai.drive(tank);
    EXPECT_NEAR(90.0, tank.getTurretYaw(), 7.0) << "the next step aims anew";

    // A nearer enemy is aimed at in the same step.
    tankAt(addHuman("nearer"), 220, 300);
    ai.drive(tank);
    // Aiming errors on either side of 180 degrees may give a yaw near 180 or near -180, hence the
    // absolute value. The bound is wider than before because the same error makes a larger angle
    // at a shorter distance.
    EXPECT_NEAR(180.0, std::fabs(tank.getTurretYaw()), 10.0);
    // The clock is global, so it is set back for the tests that follow.
    gGameClock.simulationTime = 0;
}
