// The network manager serving real clients over loopback: each test client runs in a process
// of its own (a client's ORB cannot share a process with the server's), and the test thread
// plays the game loop: it applies the clients' events and sends the game states.

#include "LogCapture.h"
#include "NetworkFixture.h"

#include "foundation/Settings.h"
#include "model/Player.h"
#include "server/ClientCalls.h"
#include "server/NetworkManagerServer.h"
#include "server/PlayerNetDataServer.h"
#include "server/SendThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using nettest::ClientProcess;

namespace {

struct StatesAnswer {
    int count = 0;
    bool inOrder = false;
    int last = -1;
};

StatesAnswer parseStates(const std::string& answer)
{
    StatesAnswer parsed;
    int inOrder = 0;
    std::istringstream words(answer);
    words >> parsed.count >> inOrder >> parsed.last;
    parsed.inOrder = inOrder == 1;
    return parsed;
}

std::vector<char> objectKey(PortableServer::POA_ptr poa, PlayerNetDataServer& netData)
{
    Server_var reference = netData.getServerReference();
    PortableServer::ObjectId_var id = poa->reference_to_id(reference);
    return std::vector<char>(id->get_buffer(), id->get_buffer() + id->length());
}

} // namespace

class NetworkManager : public ::testing::Test {
protected:
    ~NetworkManager() override
    {
        // The clients leave while the game loop still runs for them.
        clients.clear();
        game.shutdown();
        if (network)
            network->stopOrb();
        services.network = nullptr;
    }

    // The client processes start before the server's ORB, so that none inherits it.
    void startServer(int port, int clientCount)
    {
        for (int index = 0; index < clientCount; ++index)
            clients.push_back(std::make_unique<ClientProcess>());
        gSettings.set("network_corba_listen_port", std::to_string(port));
        // Every client here joins from the same address, many times over in one program.
        for (const char* limit : {"network_connect_burst", "network_max_slots_per_address",
                                  "network_max_slots_per_connection"})
            gSettings.set(limit, "1000");
        network = std::make_unique<NetworkManagerServer>();
        services.network = network.get();
        network->startOrb();
        network->getOrbControl().waitForStart();
        ASSERT_TRUE(network->getOrbControl().isOk());
        ior = network->getOrbControl().getIOR();
        ASSERT_EQ(0u, ior.find("IOR:"));
    }

    // One turn of the game loop: the clients' events, the states, and the removal of
    // dropped players that the simulation step does.
    void pump()
    {
        while (std::unique_ptr<Event> event = game.getEventQueue().pop())
            event->apply();
        if (!game.getPlayerIds().empty())
            network->sendData();
        const std::vector<int> ids = game.getPlayerIds();
        for (const int id : ids) {
            if (game.getPlayer(id)->removed)
                game.removePlayer(id);
        }
    }

    std::string ask(size_t client, const std::string& request)
    {
        return clients.at(client)->ask(request, [this] { pump(); });
    }

    // Runs the game loop until the condition holds; false after the time-out.
    template <typename Condition>
    bool pumpUntil(Condition condition, int timeoutMilliseconds = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaledMilliseconds(timeoutMilliseconds));
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump();
            usleep(2000);
        }
        return true;
    }

    PlayerNetDataServer& netData(int playerId) { return *serverNetData(*game.getPlayer(playerId)); }

    nettest::NetGame game;
    nettest::NetServices services{game};
    nettest::ServicesInstalled installed{services};
    std::vector<std::unique_ptr<ClientProcess>> clients;
    std::unique_ptr<NetworkManagerServer> network;
    std::string ior;
};

TEST_F(NetworkManager, ClientsJoinAndGetTheirOwnNumberedStates)
{
    startServer(testsupport::freePortPair(), 2);
    const int serving = SendThread::servingCount();
    EXPECT_EQ("0 OK", ask(0, "connect " + ior + " anna"));
    EXPECT_EQ("1 OK", ask(1, "connect " + ior + " bert"));
    ASSERT_EQ((std::vector<int>{0, 1}), game.getPlayerIds());
    EXPECT_EQ("anna", game.getPlayer(0)->name);
    EXPECT_TRUE(game.getPlayer(0)->human);
    EXPECT_EQ(serving + 2, SendThread::servingCount());

    // Each player's object has a key of its own that nobody can work out from another's.
    PortableServer::POA_var poa = network->getOrbControl().getPlayersPoa();
    const std::vector<char> annaKey = objectKey(poa, netData(0));
    const std::vector<char> bertKey = objectKey(poa, netData(1));
    EXPECT_EQ(kServerKeyBytes, annaKey.size());
    EXPECT_NE(annaKey, bertKey);

    EXPECT_EQ("map maps/arena.xml", ask(0, "info"));
    const StatesAnswer states = parseStates(ask(0, "states 20"));
    EXPECT_GE(states.count, 20);
    EXPECT_TRUE(states.inOrder);
    EXPECT_EQ(states.count - 1, states.last);
    // Bert's states come on a thread and a connection of their own: Anna's tell nothing of
    // whether his first, which announces every player, has reached him yet.
    ASSERT_GE(parseStates(ask(1, "states 1")).count, 1);
    EXPECT_EQ("0:anna 1:bert", ask(1, "newplayers"));

    EXPECT_EQ("ok", ask(1, "command /chat hello there"));
    pump();
    ASSERT_EQ(1u, services.queued.size());
    EXPECT_EQ("/chat hello there", services.queued[0].first);
    EXPECT_EQ(1, services.queued[0].second);

    network->broadcastCommand("chatmessage #first");
    network->sendCommandToPlayer("consolemessage only bert", 1);
    network->broadcastCommand("chatmessage #second");
    // The first state to come may have been on its way already; the second was packed after.
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_EQ("ok", ask(0, "next"));
        EXPECT_EQ("ok", ask(1, "next"));
    }
    EXPECT_EQ("chatmessage #first|chatmessage #second", ask(0, "commands"));
    EXPECT_EQ("chatmessage #first|consolemessage only bert|chatmessage #second", ask(1, "commands"));
}

TEST_F(NetworkManager, AClientThatDiesIsDroppedWhileTheOthersGoOn)
{
    LogCapture log;
    const int threshold = gLog.threshold();
    gLog.setThreshold(Log::kDebug);
    startServer(testsupport::freePortPair(), 2);
    ASSERT_EQ("0 OK", ask(0, "connect " + ior + " survivor"));
    ASSERT_EQ("1 OK", ask(1, "connect " + ior + " victim"));
    ASSERT_GE(parseStates(ask(1, "states 5")).count, 5);

    clients[1]->kill();
    EXPECT_TRUE(pumpUntil([this] { return game.getPlayerIds() == std::vector<int>{0}; }));
    EXPECT_TRUE(log.has("Can't send data to player 1(player id)"));
    EXPECT_TRUE(log.has("Connection lost with player 1(player id)."));

    for (int turn = 0; turn < 3; ++turn)
        EXPECT_EQ("ok", ask(0, "next"));
    const StatesAnswer states = parseStates(ask(0, "states 1"));
    EXPECT_TRUE(states.inOrder);
    EXPECT_EQ(states.count - 1, states.last);
    gLog.setThreshold(threshold);
}

TEST_F(NetworkManager, AClientThatHangsIsDroppedAfterTheCallTimeOut)
{
    startServer(testsupport::freePortPair(), 2);
    ASSERT_EQ("0 OK", ask(0, "connect " + ior + " awake"));
    ASSERT_EQ("1 OK", ask(1, "connect " + ior + " asleep"));
    ASSERT_GE(parseStates(ask(1, "states 5")).count, 5);

    LogCapture log;
    // What the tests before logged of this host would hold its line back.
    forgetClientCallFailures();
    clients[1]->freeze();
    const auto frozenAt = std::chrono::steady_clock::now();
    // Calls queued behind the one that hangs: once it has failed, none is tried.
    pump();
    network->sendGameInfo("maps/arena.xml", 1);
    network->sendGameInfo("maps/arena.xml", 1);
    // The game loop never waits for the frozen client: his calls run on his own thread.
    std::chrono::steady_clock::duration longestTurn{};
    EXPECT_TRUE(pumpUntil(
        [this, &longestTurn] {
            const auto turnStart = std::chrono::steady_clock::now();
            pump();
            longestTurn = std::max(longestTurn, std::chrono::steady_clock::now() - turnStart);
            return game.getPlayerIds() == std::vector<int>{0};
        },
        3 * static_cast<int>(OrbControl::kClientCallTimeoutMs)));
    // The call time-out is the server's own; what the drop takes beyond it is the machine's
    // time, which the scale allows for.
    const auto held = std::chrono::steady_clock::now() - frozenAt;
    EXPECT_LT(held, std::chrono::milliseconds(OrbControl::kClientCallTimeoutMs +
                                              testsupport::scaledMilliseconds(OrbControl::kClientCallTimeoutMs)));
    // A turn that waited for the frozen client would last the whole call time-out; the bound
    // stays below that, unscaled, or it would no longer tell the two apart. Half of it leaves a
    // turn of the busiest machine far more than it takes (a few milliseconds).
    EXPECT_LT(longestTurn, std::chrono::milliseconds(OrbControl::kClientCallTimeoutMs / 2));
    EXPECT_EQ("ok", ask(0, "next"));
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("Can't send") != std::string::npos && line.find("player 1(player id)") != std::string::npos;
              })) << "one line for the client that hangs";
    clients[1]->kill();
}

TEST_F(NetworkManager, ARefusedClientLeavesNoPlayerAndNoThread)
{
    startServer(testsupport::freePortPair(), 3);
    gSettings.set("max_players", "1");
    const int serving = SendThread::servingCount();
    ASSERT_EQ("0 OK", ask(0, "connect " + ior + " first"));
    EXPECT_EQ("-1 Server is full.", ask(1, "connect " + ior + " second"));
    pump();
    EXPECT_EQ(std::vector<int>{0}, game.getPlayerIds());
    // The refusal's own thread goes once it has been told.
    EXPECT_TRUE(pumpUntil([serving] { return SendThread::servingCount() == serving + 1; }));

    // A player whose Server object cannot be opened hears the same refusal and goes.
    gSettings.set("max_players", "2");
    services.skipOpen = true;
    EXPECT_EQ("-1 Server is full.", ask(2, "connect " + ior + " third"));
    EXPECT_TRUE(pumpUntil([this] { return game.getPlayerIds() == std::vector<int>{0}; }));
    EXPECT_TRUE(pumpUntil([serving] { return SendThread::servingCount() == serving + 1; }));
}

TEST_F(NetworkManager, BadCallsAreRefusedOrIgnoredAndLoseNothing)
{
    startServer(testsupport::freePortPair(), 2);
    EXPECT_NE(std::string::npos, ask(0, "connectnil " + ior).find("BAD_PARAM"));
    pump();
    EXPECT_TRUE(game.getPlayerIds().empty());

    // The name reaches the log and the other players without its control characters.
    ASSERT_EQ("0 OK", ask(1, "connect " + ior + " Eve%1b[2J%0aroot"));
    EXPECT_EQ("Eve?[2J?root", game.getPlayer(0)->name);
    ASSERT_EQ("1 OK", ask(0, "connect " + ior + " anna"));
    ASSERT_GE(parseStates(ask(0, "states 2")).count, 2);
    EXPECT_EQ("0:Eve?[2J?root 1:anna", ask(0, "newplayers"));

    // A dropped player's object is gone from the server: his calls fail and reach nothing.
    game.dropPlayer(0);
    for (const char* request : {"command /quit", "aim 10 20", "input 4 1 10 20"})
        EXPECT_EQ(0u, ask(1, request).find("failed OBJECT_NOT_EXIST")) << request;
    pump();
    EXPECT_TRUE(services.queued.empty());
    EXPECT_EQ("ok", ask(0, "command /ready"));
    pump();
    ASSERT_EQ(1u, services.queued.size());
    EXPECT_EQ(1, services.queued[0].second);
}

TEST_F(NetworkManager, WithoutShutdownTheOrbRunsOnButThePackersGo)
{
    startServer(testsupport::freePortPair(), 1);
    gSettings.set("network_corba_shutdown", "false");
    network->stopOrb();
    EXPECT_FALSE(network->getPackerManager().hasWorkers());
    // The Connector still answers, though nothing reaches the game any more.
    EXPECT_NE(std::string::npos, ask(0, "connectnil " + ior).find("BAD_PARAM"));
    EXPECT_EQ("failed", ask(0, "connect " + ior + " late 500").substr(0, 6));
    EXPECT_TRUE(game.getPlayerIds().empty());

    gSettings.set("network_corba_shutdown", "true");
    network->getOrbControl().stop();
    network.reset();
}

class NetworkManagerDeathTest : public ::testing::Test {
protected:
    NetworkManagerDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NetworkManagerDeathTest, AListenPortOutOfRangeEndsTheProgram)
{
    for (const char* port : {"0", "65536", "-5"}) {
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                gSettings.set("network_corba_listen_port", port);
                NetworkManagerServer network;
                network.startOrb();
            },
            ::testing::ExitedWithCode(1), std::string("Invalid CORBA port number: ") + port + "\ndie :-\\(");
    }
}

TEST_F(NetworkManagerDeathTest, APortInUseFailsTheStart)
{
    // The death test runs this body again in a new process, which draws and holds a port of
    // its own and starts the ORB on that one.
    const int port = testsupport::freePortPair();
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool held = holder >= 0 && ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::listen(holder, 1) == 0;
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            gSettings.set("network_corba_listen_port", std::to_string(port));
            NetworkManagerServer network;
            network.startOrb();
            network.getOrbControl().waitForStart();
            if (!network.getOrbControl().isOk())
                ::pause();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Corba start failed with message: .*\ndie :-\\(");
    EXPECT_TRUE(held);
    ::close(holder);
}
