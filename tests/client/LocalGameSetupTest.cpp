// The single-player and create-game sheets without a window: the map list, the number boxes,
// the server's start commands, its password and the start of a local game.

#include "client/SoundTestSupport.h"
#include "client/app/Console.h"
#include "client/gui/LocalGameSetup.h"
#include "foundation/Commander.h"
#include "foundation/DataFiles.h"
#include "foundation/Platform.h"
#include "model/Game.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>

using soundtest::LogLines;
using soundtest::SettingsOverride;
using testsupport::TempDir;
using testsupport::WorkingDirectory;
using testsupport::writeFile;

namespace {

// Keeps what is queued instead of running it.
class RecordingCommander : public Commander {
public:
    // Filled when process() hands over the queue, so a test that looks at executed has to call
    // process() first.
    void execute(const std::string& command, int origin) override { executed.push_back(command); }
    std::vector<std::string> executed;
};

// A working directory of its own, with the data folders a test writes.
class GameSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From here on relative paths such as data/maps and bin/fake_server lie under mRoot, so
        // each test starts with no map or program files but those it writes.
        mWork = std::make_unique<WorkingDirectory>(mRoot.path());
        // A process-wide global: a value left by an earlier test would otherwise carry over into
        // this one.
        gUserDirectory.clear();
    }
    // Ends the stay in the directory while mRoot, which owns it, is still alive.
    void TearDown() override { mWork.reset(); }

    TempDir mRoot;
    std::unique_ptr<WorkingDirectory> mWork;
    // Set as a member, so it is in force before SetUp runs. Tests that need more settings lay a
    // second SettingsOverride over this one.
    SettingsOverride mSettings{{{"maps_directory", "maps"}, {"developer", "false"}}};
};

} // namespace

TEST_F(GameSetup, ListsGoodMapsAndSkipsBrokenOnesWithAWarning)
{
    // One good map is the source of the variants below, so each differs from a listed map by a
    // single fault.
    const std::string good = testsupport::readFile(testsupport::fixture("maps/complete.xml"));
    writeFile("data/maps/a_good.xml", good);
    std::string noCount = good;
    // The 15 is the length of max_players="4" with its quotes. The fixture must contain exactly
    // that text: if find returned npos, replace would throw.
    noCount.replace(noCount.find("max_players=\"4\""), 15, "max_players=\"many\"");
    writeFile("data/maps/b_no_count.xml", noCount);
    // Cuts everything from the terrain element on and closes the map element again, so the missing
    // terrain is what the list has to notice.
    std::string noTerrain = good.substr(0, good.find("<terrain")) + "</map>\n";
    writeFile("data/maps/c_no_terrain.xml", noTerrain);
    writeFile("data/maps/d_not_a_map.xml", "<settings/>");
    writeFile("data/maps/e_height.png", "\x89PNG not xml");
    // The same content under a second file name: two maps that share a name both stay in the list,
    // and the file tells them apart.
    writeFile("data/maps/f_also_good.xml", good);

    // Has to exist before the maps are collected, or the warnings counted below would go
    // unrecorded.
    LogLines log;
    const std::vector<MapListRow> rows = collectMapRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Test Field");
    EXPECT_EQ(rows[0].file, "a_good.xml");
    EXPECT_EQ(rows[0].maxPlayers, 4);
    EXPECT_EQ(rows[1].file, "f_also_good.xml");
    EXPECT_EQ(log.count("The map b_no_count.xml is left out of the list"), 1);
    EXPECT_EQ(log.count("The map c_no_terrain.xml is left out of the list"), 1);
    EXPECT_EQ(log.count("d_not_a_map.xml"), 0) << "files that are no map are left out silently";
}

// Nothing is written in this test, so the fresh working directory has no data/maps at all.
TEST_F(GameSetup, AMissingMapsDirectoryGivesAnEmptyList)
{
    EXPECT_TRUE(collectMapRows().empty());
}

TEST(NumberBoxes, PlusAndMinusStepByOneNeverBelowZero)
{
    struct Case {
        const char* text;
        int change;
        const char* expected;
    };
    // Text that does not read as an int gives 0 whichever way it is stepped: "abc" with +1 is "0",
    // not "1", and 2147483648, one too large for an int, also gives 0 on a minus. The largest int
    // stays put on a plus instead of wrapping round. The floor acts on a step down: -3 becomes 0
    // on a minus but -2 on a plus.
    const Case cases[] = {
        {"5", +1, "6"},     {"5", -1, "4"},     {"0", -1, "0"},   {"abc", -1, "0"}, {"abc", +1, "0"},
        {"", +1, "0"},      {"-3", +1, "-2"},   {"-3", -1, "0"},  {"999", +1, "1000"},
        // Base 10 only, as everywhere on the sheets.
        {"010", +1, "11"},  {"0x10", +1, "0"},  {"1e3", -1, "0"}, {"2147483647", +1, "2147483647"},
        {"2147483648", -1, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepCounter(c.text, c.change), c.expected) << "'" << c.text << "' " << c.change;
}

TEST(ServerStartCommands, OneLinePerBoxThatHoldsANumber)
{
    // The last line of the start commands comes from these settings and not from a box. Two
    // different values show that each kind of game reads its own.
    const SettingsOverride settings(
        std::vector<std::pair<std::string, std::string>>{{"single_time_without_human", "10"}, {"multi_time_without_human", "60"}});
    struct Case {
        GameLimitTexts limits;
        const char* single;
        const char* hosted;
    };
    // The fields are computer players, frag limit, time limit and most players. Single player
    // writes /maxplayers 1 whatever the fourth holds, while a hosted game uses the box, or leaves
    // the line out when the box holds 0.
    const Case cases[] = {
        {{"3", "20", "15", "8"}, "/addai 3\n/fraglimit 20\n/timelimit 15\n/maxplayers 1\n/maxtimenohuman 10\n",
         "/addai 3\n/fraglimit 20\n/timelimit 15\n/maxplayers 8\n/maxtimenohuman 60\n"},
        // No computer player for 0; a limit of 0 goes through (no limit), an empty box does not.
        {{"0", "0", "", "2"}, "/fraglimit 0\n/maxplayers 1\n/maxtimenohuman 10\n",
         "/fraglimit 0\n/maxplayers 2\n/maxtimenohuman 60\n"},
        // Refused texts never reach the server, should a start be tried all the same.
        {{"many", "x", "-1", "0"}, "/maxplayers 1\n/maxtimenohuman 10\n", "/maxtimenohuman 60\n"},
        {{"1", "", "", "4"}, "/addai 1\n/maxplayers 1\n/maxtimenohuman 10\n", "/addai 1\n/maxplayers 4\n/maxtimenohuman 60\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(singlePlayerInitCommands(c.limits), c.single) << c.limits.aiPlayers;
        EXPECT_EQ(hostedGameInitCommands(c.limits), c.hosted) << c.limits.aiPlayers;
    }
}

namespace {

// What the sheet makes of one box's text, the other boxes empty: the start line it adds (empty
// for none), or the message that refuses it.
struct BoxOutcome {
    // At most one of the two is filled. Both are empty when the box is accepted but adds no line,
    // as with 0 computer players.
    std::string line;
    std::string refusal;
};

// The pointer to member picks which box gets the text, so one helper serves all four. The command
// is passed with its trailing blank, as in "/addai ".
BoxOutcome startWith(std::string GameLimitTexts::*box, const std::string& text, bool hosted, const char* command)
{
    GameLimitTexts limits;
    limits.*box = text;
    // Asked before any commands are built, since those builders drop a bad text silently and the
    // refusal would be lost.
    const std::string problem = gameLimitsProblem(limits, hosted);
    if (!problem.empty())
        return {std::string(), problem};
    const std::string commands = hosted ? hostedGameInitCommands(limits) : singlePlayerInitCommands(limits);
    const size_t at = commands.find(command);
    if (at == std::string::npos)
        return {};
    // Cuts one line out of the whole text without its newline: in "/addai 7\n/maxplayers 1\n..."
    // the command is at 0 and the newline at 8, which gives "/addai 7".
    return {commands.substr(at, commands.find('\n', at) - at), std::string()};
}

} // namespace

// Each box reads a whole number in base 10 and refuses anything else, naming itself and its
// range; what it takes is what the server's command takes (server/CommanderServer.cpp).
TEST(ServerStartCommands, EachBoxTakesWholeNumbersOfItsRangeAndRefusesTheRestNamingItsRange)
{
    const SettingsOverride settings(std::vector<std::pair<std::string, std::string>>{
        {"single_time_without_human", "10"}, {"multi_time_without_human", "60"}});
    const std::string computers = "Computer players: a whole number from 0 to 127, please.";
    const std::string frags = "Frag limit: a whole number from 0 (no limit) to 2147483647, please.";
    const std::string minutes = "Time limit: whole minutes from 0 (no limit) to 35791, please.";
    const std::string most = "Most players: a whole number from 1 to 128, please.";
    struct Case {
        const char* text;
        // An empty string differs from nullptr: the text is accepted, but no line is sent for it.
        const char* line; // nullptr: refused
    };
    struct Box {
        const char* name;
        std::string GameLimitTexts::*box;
        // True for the players' box alone, because a single-player check would accept any text in
        // it.
        bool hosted;
        const char* command;
        std::string refusal;
        std::vector<Case> cases;
    };
    // Added to each box's own cases. 2147483648 is one past the largest int, so it is out of range
    // even for the frag limit, whose range ends at 2147483647.
    const std::vector<Case> refusedByAll = {{"-5", nullptr},  {"0x10", nullptr}, {"1e3", nullptr},
                                            {"abc", nullptr}, {"2.5", nullptr},  {"2147483648", nullptr},
                                            {"-", nullptr},   {"1 2", nullptr}};
    // Each box is tried at both ends of its range and, where an int can hold it, one step beyond:
    // 127 and 128 computer players, 35791 and 35792 minutes. "010" must come out as 10, not as
    // octal 8, and blanks around a number or a plus sign before it are dropped.
    const Box boxes[] = {
        {"computer players", &GameLimitTexts::aiPlayers, false, "/addai ", computers,
         {{"0", ""}, {"010", "/addai 10"}, {"127", "/addai 127"}, {"128", nullptr}, {"", ""}, {" 7 ", "/addai 7"},
          {"+3", "/addai 3"}}},
        {"frag limit", &GameLimitTexts::fragLimit, false, "/fraglimit ", frags,
         {{"0", "/fraglimit 0"}, {"010", "/fraglimit 10"}, {"2147483647", "/fraglimit 2147483647"}, {"", ""},
          {"-0", "/fraglimit 0"}}},
        {"time limit", &GameLimitTexts::timeLimit, false, "/timelimit ", minutes,
         {{"0", "/timelimit 0"}, {"010", "/timelimit 10"}, {"35791", "/timelimit 35791"}, {"35792", nullptr},
          {"", ""}}},
        {"most players", &GameLimitTexts::maxPlayers, true, "/maxplayers ", most,
         {{"0", nullptr}, {"1", "/maxplayers 1"}, {"010", "/maxplayers 10"}, {"128", "/maxplayers 128"},
          {"129", nullptr}, {"", ""}}},
    };
    for (const Box& box : boxes) {
        std::vector<Case> cases = box.cases;
        cases.insert(cases.end(), refusedByAll.begin(), refusedByAll.end());
        for (const Case& c : cases) {
            const BoxOutcome outcome = startWith(box.box, c.text, box.hosted, box.command);
            EXPECT_EQ(outcome.refusal, c.line ? "" : box.refusal) << box.name << " '" << c.text << "'";
            // A refused case has a null line, which must be turned into "" here because a
            // std::string cannot be compared with a null pointer.
            EXPECT_EQ(outcome.line, c.line ? c.line : "") << box.name << " '" << c.text << "'";
        }
    }
    // The boxes are judged in the sheet's order; single player never reads the players' box.
    EXPECT_EQ(gameLimitsProblem({"500", "-5", "", ""}, false), computers);
    // Three boxes are wrong here, yet the message names just the frag limit: the first bad box
    // ends the check.
    EXPECT_EQ(gameLimitsProblem({"2", "-5", "x", "0"}, true), frags);
    EXPECT_EQ(gameLimitsProblem({"2", "", "", "0"}, false), "");
}

TEST(LocalServerPassword, IsALongSecretThatNeverRepeats)
{
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        const std::string password = makeLocalServerPassword();
        // 128 bits as hexadecimal digits: one word, as the server's /wannabeadmin reads it.
        ASSERT_EQ(password.size(), 32u);
        ASSERT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos) << password;
        // The set swallows duplicates, so its size reaches 300 only if no two passwords were
        // equal.
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 300u);
}

TEST_F(GameSetup, LocalGameStartsTheServerWithItsSettingsAndQueuesTheConnect)
{
    // A stand-in server program that records its arguments and password, then waits to be stopped.
    const std::string record = mRoot.path() + "/record.txt";
    // The password line is written last, so its arrival means the arguments are in the file too.
    // The exec turns the shell into sleep under the same process id, so stopping that id leaves no
    // child behind.
    writeFile("bin/fake_server", "#!/bin/sh\n{ for a in \"$@\"; do echo \"arg:$a\"; done; echo \"pw:$QTV_SERVER_PASSWORD\"; } > " +
                                     record + "\nexec sleep 30\n");
    // A file just written is not executable, and the start would fail without this.
    std::filesystem::permissions("bin/fake_server", std::filesystem::perms::owner_all);
    // The server is given by bare name and argv0 points into the script's folder, where no client
    // program needs to exist. Settings that the start itself changes are listed too, so they begin
    // with known values.
    const SettingsOverride settings({{"server_executable", "fake_server"},
                                     {"argv0", mRoot.path() + "/bin/QTV_client"},
                                     {"game_init_commands", ""},
                                     {"server_map", ""},
                                     {"server_password", ""},
                                     {"server_single_player", "false"}});
    RecordingCommander commander;
    Console console;
    LocalServer server;

    // In order: the server's start commands, the map, the password and whether the game is single
    // player.
    ASSERT_TRUE(startLocalGame({"/addai 2\n/maxplayers 1\n", "frozen_lake.xml", "417", true}, server, commander, console));
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::readFile(record).find("pw:") != std::string::npos; }, 5000));
    // Ports free at the start, not the defaults another server may hold.
    const int addressPort = server.addressPort();
    // The two ports are neighbours and addressPort is the upper one, so it must exceed 1 for the
    // lower to be a real port.
    ASSERT_GT(addressPort, 1);
    // The start commands are one argument with newlines in it, so it fills three lines of the
    // record: "/addai 2" behind its prefix, "/maxplayers 1", and an empty line, because echo adds
    // a newline to the one already at the end.
    EXPECT_EQ(testsupport::readLines(record),
              (std::vector<std::string>{"arg:--server_map=frozen_lake.xml", "arg:--server_single_player=true",
                                        "arg:--game_init_commands=/addai 2", "/maxplayers 1", "",
                                        "arg:--network_corba_listen_port=" + std::to_string(addressPort - 1),
                                        "arg:--network_IOR_transfer_port=" + std::to_string(addressPort), "pw:417"}))
        << "the password travels in the environment only";
    // Once the server has its start commands, the client's own setting holds the admin login with
    // the same password instead.
    EXPECT_EQ(gSettings.getString("game_init_commands"), "/wannabeadmin 417\n");
    commander.process();
    EXPECT_EQ(commander.executed, std::vector<std::string>{"connect 127.0.0.1 " + std::to_string(addressPort)});
    EXPECT_TRUE(console.getErrorMessage().empty());

    // Read before stop(), while the server object still has a process to name.
    const int processId = server.processId();
    server.stop();
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // was not waited for still counts as existing, so stop() must also have reaped it.
    EXPECT_NE(::kill(processId, 0), 0) << "the stopped server is gone";
}

TEST_F(GameSetup, AServerThatCannotStartQueuesNothingAndSaysSo)
{
    const SettingsOverride settings({{"server_executable", "no_such_server"},
                                     {"argv0", mRoot.path() + "/bin/QTV_client"},
                                     {"game_init_commands", ""},
                                     {"server_password", ""}});
    RecordingCommander commander;
    Console console;
    LocalServer server;

    EXPECT_FALSE(startLocalGame({"/maxplayers 1\n", "", "5", true}, server, commander, console));
    // Runs whatever was queued: without this, executed would be empty even if a connect had been
    // waiting.
    commander.process();
    EXPECT_TRUE(commander.executed.empty());
    EXPECT_EQ(console.getErrorMessage(), "Starting server failed. Unable to locate server executable.");
    // Unlike after a successful start, the admin login does not replace the server's commands.
    EXPECT_EQ(gSettings.getString("game_init_commands"), "/maxplayers 1\n") << "the settings stay as written";
}

// A hosted game takes the ports other players ask; another program there is named on the screen.
TEST_F(GameSetup, AHostedGameOnPortsAnotherProgramHoldsSaysWhichOnTheScreen)
{
    // The lower port of a pair. The test occupies this one and leaves port + 1 free, so a single
    // taken port has to be enough to refuse the start.
    const int port = testsupport::freePortPair();
    ASSERT_GT(port, 0);
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Binding alone takes the port; the socket need not listen. It stays open until the start has
    // been tried.
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // The setting names the upper port of the pair, and the lower one follows from it, as the
    // message checked below shows.
    const SettingsOverride settings({{"tmp_network_connect_port", std::to_string(port + 1)},
                                     {"game_init_commands", ""},
                                     {"server_password", ""}});
    RecordingCommander commander;
    Console console;
    LocalServer server;

    // The last field false makes this a hosted game, which keeps to the configured ports where a
    // single-player start would look for free ones.
    EXPECT_FALSE(startLocalGame({"/maxplayers 4\n", "", "secret", false}, server, commander, console));
    ::close(held);
    commander.process();
    EXPECT_TRUE(commander.executed.empty());
    EXPECT_EQ(console.getErrorMessage(), "Starting server failed. No free ports for the local server (" +
                                             std::to_string(port) + " and " + std::to_string(port + 1) + ").");
    // The id is -1 as long as the server object has no process.
    EXPECT_EQ(server.processId(), -1) << "nothing was started";
}
