// The client's network manager against a fake server in this process: the connect and its
// refusals, a server that never answers, the game information, the calls of the Server
// object with their failures, and game states arriving out of order.

#include "NetworkManagerFixture.h"

#include "client/app/NetworkManagerClient.h"
#include "protocol/SequenceHelpers.h"
#include "support/FakeServer.h"
#include "support/TestSupport.h"

#include "../model/LogCapture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::FakeServer;

namespace {

NETGameState markedState(int number)
{
    NETGameState state{};
    state.gameStateNumber = number;
    state.stateOfGame = -1;
    state.commands.length(1);
    state.commands[0] = CORBA::string_dup(std::to_string(number).c_str());
    return state;
}

class NetworkManagerClientTest : public NetworkManagerFixture {
protected:
    NetworkManagerClientTest() { server->setMapName("green_valley.xml"); }

    ~NetworkManagerClientTest() override
    {
        network->shutdown();
        network.reset();
        server.reset();
    }

    // Connects and waits for the answer; the connection id.
    int connect()
    {
        AsyncResult<ConnectReply> reply = network->connect(server->ior(), "tester");
        if (!reply.waitFor(2000))
            return -2;
        return network->getConnectionId();
    }
};

} // namespace

TEST_F(NetworkManagerClientTest, ConnectsAsksForTheMapAndSendsOnlyWhileConnected)
{
    server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 3, "OK");
    LogCapture log;
    ASSERT_EQ(3, connect());
    EXPECT_EQ(1, log.countContaining("Client was connected to server."));

    AsyncResult<std::string> info = network->requestGameInfo();
    ASSERT_TRUE(info.waitFor(2000));
    EXPECT_EQ("green_valley.xml", *info.take());

    network->sendCommand("/say hi");
    network->sendInputButton(2, true, 10.0, 5.0);
    network->sendYawPitch(1.0, 2.0);
    ASSERT_TRUE(network->flushCalls(2000));
    EXPECT_EQ(std::vector<std::string>{"/say hi"}, server->commands());
    ASSERT_EQ(1u, server->inputs().size());
    EXPECT_EQ(2, server->inputs()[0].button);
    EXPECT_EQ(10.0, server->inputs()[0].yaw);
    EXPECT_EQ(1, server->yawPitchCalls());

    network->disconnect();
    EXPECT_FALSE(network->isConnected());
    ASSERT_TRUE(network->flushCalls(2000));
    EXPECT_EQ(1, server->disconnects());
    network->sendYawPitch(1.0, 2.0);
    ASSERT_TRUE(network->flushCalls(2000));
    EXPECT_EQ(1, server->yawPitchCalls());
    // The client's object is gone with the connection: the server cannot reach it any more.
    EXPECT_FALSE(server->sendState(markedState(0)));
    game.applyEvents();
    EXPECT_TRUE(game.serverCommands.empty());
}

TEST_F(NetworkManagerClientTest, RefusedAndImpossibleConnectsEndAsRefused)
{
    server->setConnectAnswer(FakeServer::ConnectAnswer::Refuse, -1, "Server is full.");
    {
        LogCapture log;
        EXPECT_EQ(-1, connect());
        EXPECT_EQ(1, log.countContaining("Client wasn't connected to server with message: Server is full."));
    }
    // A refused connect leaves no object the server could still call: it goes once the
    // server's answer (a call of that very object) has returned; meanwhile a state is ignored.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !server->sendState(markedState(0)); }, 5000));
    game.applyEvents();
    EXPECT_TRUE(game.serverCommands.empty());

    for (const char* ior : {"", "not a reference", "IOR:0000"}) {
        LogCapture log;
        AsyncResult<ConnectReply> reply = network->connect(ior, "tester");
        ASSERT_TRUE(reply.isReady()) << ior;
        EXPECT_EQ(-1, reply.take()->connectionId);
        EXPECT_EQ(1, log.countContaining("Can't prepare connect")) << ior;
        EXPECT_EQ(1, log.countContaining("Can't narrow server reference from IOR(or it was nil).")) << ior;
    }

    // After all of that a good connect still works.
    server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 0, "OK");
    EXPECT_EQ(0, connect());
}

// A reference of a kind the ORB resolves by asking somebody (a naming service, an agent)
// would hold the main thread for the call time-out when that somebody is silent. Such texts
// from an address answer are refused at once, and nobody is asked: the silent listener here
// never sees a connection.
TEST_F(NetworkManagerClientTest, ReferencesOtherThanAnIorAreRefusedWithoutAskingAnybody)
{
    const int port = testsupport::freePortPair();
    ASSERT_GT(port, 0);
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    const std::string where = "127.0.0.1:" + std::to_string(port);

    const std::vector<std::string> texts = {"corbaname::" + where + "#Connector", "corbaloc::" + where + "/Connector",
                                            "corbaloc:iiop:" + where + "/Connector", "file:///dev/zero", "ior:"};
    for (const std::string& text : texts) {
        LogCapture log;
        AsyncResult<ConnectReply> reply = network->connect(text, "tester");
        ASSERT_TRUE(reply.isReady()) << text;
        EXPECT_EQ(-1, reply.take()->connectionId) << text;
        EXPECT_EQ(-1, network->getConnectionId());
        EXPECT_EQ(1, log.countContaining("Can't prepare connect: the server's reference is no IOR.")) << text;
    }
    ASSERT_TRUE(network->flushCalls(testsupport::scaledMilliseconds(2000)));
    pollfd pending{silent, POLLIN, 0};
    EXPECT_EQ(0, ::poll(&pending, 1, 0)) << "somebody connected to the silent listener";
    ::close(silent);

    // The lower-case form of a real reference is still one.
    std::string lower = server->ior();
    lower.replace(0, 4, "ior:");
    server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 1, "OK");
    AsyncResult<ConnectReply> reply = network->connect(lower, "tester");
    ASSERT_TRUE(reply.waitFor(testsupport::scaledMilliseconds(2000)));
    EXPECT_EQ(1, network->getConnectionId());
}

TEST_F(NetworkManagerClientTest, AConnectAnswerThatNeverComesIsGivenUpAndALateOneIgnored)
{
    server->setConnectAnswer(FakeServer::ConnectAnswer::Silent);
    AsyncResult<ConnectReply> reply = network->connect(server->ior(), "tester");
    EXPECT_FALSE(reply.waitFor(100));
    network->abandonConnect();
    EXPECT_TRUE(reply.isReady());
    EXPECT_EQ(-1, reply.take()->connectionId);

    // The server wakes up at last: neither its answer nor its states change anything.
    server->sendConnectCallback(4, "OK");
    server->sendState(markedState(0));
    EXPECT_EQ(-1, network->getConnectionId());
    game.applyEvents();
    EXPECT_TRUE(game.serverCommands.empty());
}

TEST_F(NetworkManagerClientTest, ARepeatedConnectAnswerOrUnaskedGameInformationChangesNothing)
{
    server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 2, "OK");
    ASSERT_EQ(2, connect());
    LogCapture log;
    server->sendConnectCallback(7, "OK");
    server->sendConnectCallback(-1, "Server is full.");
    EXPECT_EQ(2, network->getConnectionId());
    // A server that keeps answering is logged now and then, not once per answer.
    EXPECT_EQ(1, log.countContaining("Ignoring a connect answer"));

    AsyncResult<std::string> info = network->requestGameInfo();
    ASSERT_TRUE(info.waitFor(2000));
    server->sendGameInfo("../../etc/passwd");
    EXPECT_EQ("green_valley.xml", *info.take());
}

TEST_F(NetworkManagerClientTest, AFailedCallDisconnectsAndLaterCallsSendNothing)
{
    struct Case {
        const char* text;
        std::function<void(NetworkManagerClient&)> call;
    };
    const Case cases[] = {
        {"Can't send command", [](NetworkManagerClient& n) { n.sendCommand("/ready"); }},
        {"Can't send input", [](NetworkManagerClient& n) { n.sendInputButton(4, true, 0, 0); }},
        {"Can't send yaw/pitch", [](NetworkManagerClient& n) { n.sendYawPitch(0, 0); }},
    };
    for (const Case& c : cases) {
        server->failCalls(false);
        server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 1, "OK");
        ASSERT_EQ(1, connect());
        server->failCalls(true);
        LogCapture log;
        c.call(*network);
        ASSERT_TRUE(network->flushCalls(2000));
        EXPECT_EQ(1, log.countContaining(c.text)) << c.text;
        EXPECT_EQ(1, log.countContaining("Connection problem.")) << c.text;
        EXPECT_FALSE(network->isConnected()) << c.text;
        c.call(*network);
        ASSERT_TRUE(network->flushCalls(2000));
        EXPECT_EQ(1, log.countContaining(c.text)) << "nothing is sent once disconnected";
        // A lost connection is left without a call that would only fail again.
        EXPECT_EQ(0, server->disconnects()) << c.text;
    }

    // A failed game-information request completes its reply, with no map.
    server->failCalls(false);
    ASSERT_EQ(1, connect());
    server->failCalls(true);
    AsyncResult<std::string> info = network->requestGameInfo();
    ASSERT_TRUE(info.waitFor(2000));
    EXPECT_EQ("", *info.take());
    EXPECT_FALSE(network->isConnected());
}

TEST_F(NetworkManagerClientTest, StatesOutOfOrderAreAppliedInOrderAndANewConnectStartsAgain)
{
    server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 0, "OK");
    ASSERT_EQ(0, connect());
    for (const int number : {0, 2, 1, 1, 3, 0, 5})
        ASSERT_TRUE(server->sendState(markedState(number)));
    game.applyEvents();
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3"}), game.serverCommands);
    EXPECT_EQ(1u, network->getReceiver().earlyStateCount());

    // A new connection begins at 0; state 5 of the old one is forgotten.
    game.serverCommands.clear();
    ASSERT_EQ(0, connect());
    EXPECT_EQ(0u, network->getReceiver().earlyStateCount());
    for (const int number : {0, 1, 2, 3, 4, 5})
        ASSERT_TRUE(server->sendState(markedState(number)));
    game.applyEvents();
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3", "4", "5"}), game.serverCommands);
}

TEST_F(NetworkManagerClientTest, AReleaseAfterLongHeldFireReachesASlowServerAtOnceAndNoAimGoesBack)
{
    using Clock = std::chrono::steady_clock;
    // Fire held for 8 s at 60 frames a second, an aim each frame, against a server whose every
    // call takes longer than a frame; the yaw of each frame is its number, so an aim that
    // overtook a newer one would show as a yaw going back.
    for (const int callMilliseconds : {40, 200}) {
        SCOPED_TRACE(callMilliseconds);
        const size_t inputsBefore = server->inputs().size();
        const size_t yawsBefore = server->yawsSeen().size();
        const int aimsBefore = server->yawPitchCalls();
        server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 1, "OK");
        ASSERT_EQ(1, connect());
        server->setCallTime(std::chrono::milliseconds(callMilliseconds));

        network->sendInputButton(4, true, 0.0, 0.0);
        const auto frame = std::chrono::microseconds(1000000 / 60);
        const int frames = 8 * 60;
        size_t longestQueue = 0;
        auto next = Clock::now();
        for (int number = 1; number <= frames; ++number) {
            network->sendYawPitch(number, 0.0);
            longestQueue = std::max(longestQueue, network->pendingCalls());
            next += frame;
            std::this_thread::sleep_until(next);
        }
        const Clock::time_point released = Clock::now();
        network->sendInputButton(4, false, frames + 1, 0.0);

        const auto releaseSeen = [&] {
            const std::vector<FakeServer::InputCall> inputs = server->inputs();
            return inputs.size() == inputsBefore + 2 && !inputs.back().pressed;
        };
        ASSERT_TRUE(testsupport::waitUntil(releaseSeen, 5000));
        // The call under way when fire was let go, then the release itself: two calls' time,
        // and a little for the threads to be scheduled on a busy machine.
        const auto late = server->inputs().back().at - released;
        const auto slack = testsupport::scaledDuration(std::chrono::milliseconds(150));
        EXPECT_LE(late, std::chrono::milliseconds(2 * callMilliseconds) + slack)
            << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms";
        // However long fire is held, the newest aim waits, and at the start the press too
        // (the connect's call may still be returning).
        EXPECT_LE(longestQueue, 2u);
        const std::vector<double> yaws = server->yawsSeen();
        EXPECT_TRUE(std::is_sorted(yaws.begin() + static_cast<long>(yawsBefore), yaws.end()));
        EXPECT_EQ(frames + 1, yaws.back());
        // The server was kept busy: aims went while fire was held, not only the last. Half the
        // calls it could take, and a machine the suite's scale calls slower gets through fewer.
        const int aims = server->yawPitchCalls() - aimsBefore;
        RecordProperty("aims_at_" + std::to_string(callMilliseconds) + "_ms", aims);
        EXPECT_GE(aims, static_cast<int>(8 * 1000 / callMilliseconds / 2 / testsupport::timeScale()));
        ASSERT_TRUE(network->flushCalls(5000));
        EXPECT_TRUE(network->isConnected());
        server->setCallTime(std::chrono::milliseconds(0));
    }
}

TEST_F(NetworkManagerClientTest, ButtonChangesAreNeverDroppedAServerThatLetsThemPileUpIsLeft)
{
    server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 1, "OK");
    ASSERT_EQ(1, connect());
    // Presses and releases in order, aims between them: every change arrives, in its order.
    server->setCallTime(std::chrono::milliseconds(20));
    for (int change = 0; change < 20; ++change) {
        network->sendInputButton(change % 5, change % 2 == 0, change, 0.0);
        network->sendYawPitch(change + 0.5, 0.0);
    }
    ASSERT_TRUE(network->flushCalls(10000));
    const std::vector<FakeServer::InputCall> inputs = server->inputs();
    ASSERT_EQ(20u, inputs.size());
    for (int change = 0; change < 20; ++change) {
        EXPECT_EQ(change % 5, inputs[change].button);
        EXPECT_EQ(change % 2 == 0, inputs[change].pressed);
    }

    // A server so slow that more changes wait than the queue holds is left, with a line,
    // rather than one of them lost.
    server->setCallTime(std::chrono::milliseconds(100));
    LogCapture log;
    for (size_t change = 0; change < NetworkManagerClient::kMaxPendingCalls + 2; ++change)
        network->sendInputButton(0, change % 2 == 0, 0.0, 0.0);
    EXPECT_FALSE(network->isConnected());
    EXPECT_EQ(1, log.countContaining("Leaving the server: the server let 256 of our calls wait."));
    ASSERT_TRUE(network->flushCalls(5000));
}
