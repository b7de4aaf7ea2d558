// The real QTV_server on loopback, driven as operators and players drive it: the address
// service byte for byte, players joining over CORBA, the operator console and commands.

#include "foundation/AddressFraming.h"
#include "foundation/Datagram.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

// Starts a server process of its own for each server test, drives it with datagrams, a CORBA
// client or typed console lines, and judges it by its answers, its log and the game states the
// client collected. The server works in another process, so results are awaited with a time limit
// instead of read straight after a command. Joining takes two steps that must come in order: the
// address service gives the IOR, and the client connects with it. A typed /quit followed by exit
// code 0 closes most tests, so an unclean end fails them too.
const char* const kDeclaration = "<?xml version=\"1.0\" ?>";

// Sends raw bytes to the address service and returns the raw answer (empty when none came).
std::string udpExchange(int port, const std::string& bytes, int timeoutMilliseconds = 1500)
{
    const SocketHandle socket = openDatagramSocket();
    sendDatagram(socket, bytes.data(), bytes.size(), "127.0.0.1", port);
    std::string answer;
    // One wait, one receive, no second try. A timeout and a receive that yields nothing both leave
    // the answer empty, which is what the cases expecting silence compare with.
    if (waitReadable(socket, testsupport::scaledMilliseconds(timeoutMilliseconds)) == 1) {
        char buffer[kMaxDatagramSize + 1] = {};
        DatagramAddress sender;
        const int length = receiveDatagram(socket, buffer, sender);
        if (length > 0)
            answer.assign(buffer, static_cast<size_t>(length));
    }
    closeSocket(socket);
    return answer;
}

std::string errorFrame(const std::string& text)
{
    // The text goes in unescaped, so it must be given exactly as it stands between the tags.
    // Framing comes last because the length header has to count the declaration and the tags as
    // well.
    return frameDatagram(std::string(kDeclaration) + "<ERROR>" + text + "</ERROR>");
}

bool hasCommand(const GameStateLog& log, const std::string& command)
{
    // Compares whole commands, so the "consolemessage " or "chatmessage " in front belongs to the
    // text. It looks through the whole list, so an equal command received earlier counts as well.
    return std::find(log.commands.begin(), log.commands.end(), command) != log.commands.end();
}

// A client that has joined the server and taken a tank.
struct Player {
    explicit Player(const ServerProcess& server, const std::string& name = "tester")
    {
        // Without an IOR, connect is not called and joined stays false, for the test to assert on.
        // No tank is asked for here: a test that needs one sends /newtank itself.
        const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
        joined = answer.ok && client.connect(answer.ior, name);
    }
    TestClient client;
    bool joined = false;
};

} // namespace

TEST(ServerAddressService, AnswersEveryRequestByteForByte)
{
    // The angle brackets and the ampersand are there to show that the answer escapes them; left
    // raw they would break its XML.
    ServerProcess server(testsupport::freePortPair(), {"--network_welcome_message=Hello <tankers> & friends"});
    ASSERT_TRUE(server.waitUntilServing());
    const int port = server.addressPort();

    const std::string good = udpExchange(port, frameDatagram(iorRequestBody("0.1.2")));
    ASSERT_GE(good.size(), 8u);
    // The first eight characters hold the length of what follows them: a datagram of 300 bytes has
    // to start with 292. stoi stops at the padding after the digits.
    EXPECT_EQ(std::stoi(good.substr(0, 8)), static_cast<int>(good.size()) - 8);
    // Past the header come the 22 characters of the declaration and the 18 of the opening tag, so
    // 40 are compared.
    EXPECT_EQ(good.substr(8, std::string(kDeclaration).size() + 18), std::string(kDeclaration) + "<QTV_IOR_RESPONSE>");
    EXPECT_NE(good.find("<IOR>IOR:"), std::string::npos);
    EXPECT_NE(good.find("<WELCOME>Hello &lt;tankers&gt; &amp; friends</WELCOME>"), std::string::npos) << good;
    EXPECT_NE(good.find("<MAPDESCRIPTION>Green Valley</MAPDESCRIPTION>"), std::string::npos) << good;
    EXPECT_NE(good.find("<PLAYERCOUNT>0</PLAYERCOUNT>"), std::string::npos);

    struct Case {
        std::string request;
        std::string answer;
    };
    // In the first silent case the header says 14, but only 13 bytes follow it: 8 of XML and 5
    // spaces. The last one carries 5000 bytes behind a blank header.
    const Case cases[] = {
        {frameDatagram("<QTV_IOR_REQUEST></QTV_IOR_REQUEST>"), errorFrame("Version tag not found")},
        {frameDatagram("<OTHER><VERSION>0.1.2</VERSION></OTHER>"), errorFrame("Version tag not found")},
        {frameDatagram("<QTV_IOR_REQUEST><VERSION></VERSION></QTV_IOR_REQUEST>"), errorFrame("Version tag empty")},
        {frameDatagram(iorRequestBody("0.1.1")), errorFrame("Bad version, server has0.1.2")},
        // A header that lies about the body, a datagram too short for a header, and one too
        // long for any reader get no answer at all.
        {"14      <a>x</a>     ", ""},
        {"1234", ""},
        {std::string(8, ' ') + std::string(5000, 'x'), ""},
    };
    // Silence can only be shown by waiting out the time limit, so those cases get 400 ms instead
    // of 1500, before scaling.
    for (const Case& c : cases)
        EXPECT_EQ(udpExchange(port, c.request, c.answer.empty() ? 400 : 1500), c.answer) << c.request.substr(0, 60);

    const std::string garbage = udpExchange(port, frameDatagram("not xml at all <<<"));
    // Only the declaration and the 7 characters of the tag are compared; the wording of the error
    // after them is left open.
    EXPECT_EQ(garbage.substr(8, std::string(kDeclaration).size() + 7), std::string(kDeclaration) + "<ERROR>");

    // After all of that the service still answers.
    EXPECT_EQ(udpExchange(port, frameDatagram(iorRequestBody("0.1.2"))).substr(0, 8), good.substr(0, 8));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(ServerSession, PlayerJoinsTakesATankAndDrivesItForward)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing());
    Player player(server);
    ASSERT_TRUE(player.joined);
    EXPECT_EQ(player.client.connectText(), "OK");
    EXPECT_EQ(player.client.requestGameInfo(), "green_valley.xml");

    // The match starts once every player is ready, and its start clears the world: ready
    // first, then the tank.
    ASSERT_TRUE(player.client.sendCommand("/ready"));
    ASSERT_TRUE(player.client.waitUntil(
        [](const GameStateLog& log) { return log.matchStarted(); },
        10000));
    ASSERT_TRUE(player.client.sendCommand("/newtank 0"));
    ASSERT_TRUE(player.client.waitUntil([](const GameStateLog& log) { return !log.newTanks.empty(); }, 10000));
    const int tankId = player.client.states().newTanks.back().entityId;

    // Let the tank settle on the terrain, then hold "forward" for a while.
    const int settled = player.client.states().lastNumber() + 150;
    // Waiting for 150 further states, not for a fixed time, ties the pause to the game's own
    // progress, however slow the machine is.
    ASSERT_TRUE(player.client.waitUntil([settled](const GameStateLog& log) { return log.lastNumber() > settled; }, 10000));
    // Works on one copy of the log, so the search and the point it returns belong to the same
    // moment. A tank with no history gives a default point.
    const auto lastPoint = [&player, tankId] {
        const GameStateLog log = player.client.states();
        const auto found = log.tankHistory.find(tankId);
        return found == log.tankHistory.end() ? NETTankHistoryPoint() : found->second.back();
    };
    const NETTankHistoryPoint before = lastPoint();
    // The button counts as held from this call until the one with false, so the 200 states between
    // them are the drive that gets measured.
    ASSERT_TRUE(player.client.sendInputButton(2, true, 0.0, 0.0));
    const int driven = player.client.states().lastNumber() + 200;
    ASSERT_TRUE(player.client.waitUntil([driven](const GameStateLog& log) { return log.lastNumber() > driven; }, 10000));
    ASSERT_TRUE(player.client.sendInputButton(2, false, 0.0, 0.0));
    const NETTankHistoryPoint after = lastPoint();
    // Distance in the ground plane only, so that a change of height does not pass for driving.
    // Moving 3 in x and 4 in y gives exactly 5, which is not enough.
    const double moved = std::hypot(after.basePoint.posX - before.basePoint.posX,
                                    after.basePoint.posY - before.basePoint.posY);
    EXPECT_GT(moved, 5.0) << "the tank should drive forward";

    const GameStateLog log = player.client.states();
    EXPECT_TRUE(log.appliedInOrder());
    EXPECT_GT(log.lastNumber(), 100);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(ServerSession, FullServerRefusesAConnect)
{
    ServerProcess server(testsupport::freePortPair(), {"--max_players=1"});
    ASSERT_TRUE(server.waitUntilServing());
    Player first(server, "first");
    ASSERT_TRUE(first.joined);
    Player second(server, "second");
    // A refusal is also an answer to the connect call, so joined alone does not tell whether the
    // player got in; the id of -1 does.
    EXPECT_FALSE(second.joined && second.client.playerId() >= 0);
    EXPECT_EQ(second.client.playerId(), -1);
    EXPECT_EQ(second.client.connectText(), "Server is full.");
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(ServerSession, MapChangeSendsReconnectAndTheNextMapIsPlayed)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing());
    Player player(server);
    ASSERT_TRUE(player.joined);
    // Five states show that the server is already sending to this player before the map changes
    // under him.
    ASSERT_TRUE(player.client.waitForStates(5, 10000));
    server.typeLine("/nextmap");
    EXPECT_TRUE(player.client.waitUntil([](const GameStateLog& log) { return hasCommand(log, "reconnect"); }, 10000));
    EXPECT_TRUE(server.waitForLog("Loading map: desert_canyon.xml"));
    // Asked only after the log has named the new map; any earlier, the answer could still describe
    // the old one.
    EXPECT_EQ(testsupport::requestIor("127.0.0.1", server.addressPort()).mapDescription, "Desert Canyon");
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(ServerSession, ClientThatVanishesIsDroppedAndTheServerGoesOn)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing());
    Player stays(server, "stays");
    ASSERT_TRUE(stays.joined);

    // A second client in a child process that is killed without a word.
    const std::string ior = testsupport::requestIor("127.0.0.1", server.addressPort()).ior;
    // Starts this same test program again through its own link in /proc, filtered to the helper
    // below. The helper is disabled, so the second flag is needed for it to run at all.
    const testsupport::ProgramResult vanished = testsupport::runProgram(
        std::filesystem::read_symlink("/proc/self/exe").string(),
        {"--gtest_filter=ClientHelper.DISABLED_JoinAndDie", "--gtest_also_run_disabled_tests"},
        {"QTV_TEST_IOR=" + ior}, testsupport::sourceDir());
    (void)vanished;
    EXPECT_TRUE(stays.client.waitUntil([](const GameStateLog& log) { return log.newPlayers.size() >= 2; }, 5000));
    // No disconnect call comes, so the server has to find the loss by itself, and gets longer for
    // it than for the join.
    EXPECT_TRUE(stays.client.waitUntil([](const GameStateLog& log) { return !log.deletedPlayers.empty(); }, 15000));
    // Taken after the drop, so the 20 states that must follow prove that the game outlived it.
    const int before = stays.client.states().lastNumber();
    EXPECT_TRUE(stays.client.waitUntil([before](const GameStateLog& log) { return log.lastNumber() > before + 20; }, 5000));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

// Run only as the child of the test above: joins, then dies without disconnecting.
TEST(ClientHelper, DISABLED_JoinAndDie)
{
    const char* ior = std::getenv("QTV_TEST_IOR");
    if (!ior)
        GTEST_SKIP();
    TestClient client;
    // Waits for a few states first, so that the server loses a player it was already serving.
    if (client.connect(ior, "vanishing"))
        client.waitForStates(3, 5000);
    // _Exit runs no destructors, so the client object gets no chance to take its leave of the
    // server.
    std::_Exit(0);
}

TEST(ServerSession, CommandsAnswerWithTheirRepliesAndRights)
{
    ServerProcess server(testsupport::freePortPair(), {}, {"QTV_SERVER_PASSWORD=letmein"});
    ASSERT_TRUE(server.waitUntilServing());
    Player player(server, "commander");
    ASSERT_TRUE(player.joined);
    const auto replied = [&player](const std::string& text) {
        return player.client.waitUntil([&text](const GameStateLog& log) { return hasCommand(log, text); }, 5000);
    };

    struct Step {
        const char* command;
        const char* reply;
    };
    // The order matters. /fraglimit is refused while the player has no rights, and after /su
    // letmein the same command gets as far as its usage check. /suicide comes before any tank is
    // asked for. The replies all differ, so an earlier one cannot satisfy a later step.
    const Step steps[] = {
        // An administrator command is refused for a plain player.
        {"/fraglimit 3", "consolemessage You need to be admin to do that."},
        {"/nosuchcommand", "consolemessage Unknown command"},
        {"/suicide", "consolemessage Unable to suicide if you have no tank."},
        {"/changename", "consolemessage Usage: /changename new_name"},
        // A wrong password is told to everybody; the right one grants the rights.
        {"/su wrong", "chatmessage #!!!ALLARM!!! commander IS TRYING TO HACK THE SERVER!!! GO AND KILL THAT SON OF A BITCH!!!!"},
        {"/su letmein", "consolemessage :-)"},
        {"/fraglimit x", "consolemessage Usage: /fraglimit limit"},
        {"/maxplayers 0", "consolemessage Usage: /maxplayers limit, where limit >= 1"},
        {"/newmap", "consolemessage Usage: /newmap map_file"},
        {"/newmap no_such_map.xml", "consolemessage Map not found"},
        {"/chat hello there", "chatmessage #commander: hello there"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(player.client.sendCommand(step.command));
        EXPECT_TRUE(replied(step.reply)) << step.command;
    }

    // A player's bad tank id never ends the server.
    ASSERT_TRUE(player.client.sendCommand("/newtank 99"));
    // Waiting for the log line first makes sure that the bad id has been dealt with before the
    // server is asked whether it still runs.
    EXPECT_TRUE(server.waitForLog("Invalid tank wanted"));
    EXPECT_TRUE(server.isRunning());

    server.typeLine("/chat from the console");
    EXPECT_TRUE(replied("chatmessage #Operator: from the console"));

    // Read once both /su commands have been answered, so they would be in it if the server logged
    // them.
    const std::string serverLog = server.logText();
    EXPECT_EQ(serverLog.find("letmein"), std::string::npos) << "the password never reaches the log";
    EXPECT_EQ(serverLog.find("su wrong"), std::string::npos);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(ServerSession, InitCommandsAndTheConsoleEndTheServerCleanly)
{
    ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/nextmap"});
    ASSERT_TRUE(server.waitUntilServing());
    EXPECT_TRUE(server.waitForLog("Loading map: desert_canyon.xml"));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
    // Read after the exit, when nothing more is written, so the last line is really the final one.
    const auto lines = testsupport::readLines(server.logPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("SDL exited."), std::string::npos) << lines.back();
}

TEST(ServerSession, QuitFromInitCommandsEndsTheServer)
{
    ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/quit"});
    // No wait for serving here: the server may be gone before a client could ever reach it.
    EXPECT_EQ(server.waitForExit(15000), 0);
    EXPECT_NE(server.logText().find("SDL exited."), std::string::npos);
}
