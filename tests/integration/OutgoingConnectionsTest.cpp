// The real QTV_server calls its clients back only over the connections they opened
// (bidirectional GIOP) and opens none of its own: a joiner whose Client reference names some
// other host and port is refused at once and nothing connects there, while honest players,
// several behind one address, joining again, get every callback as before.
//
// What the servers said is read from their log and their standard error both. The ORB's own
// trace is no witness here: the server says each kind of its lines only once a while, so a
// line missing from it proves nothing. The listener's count is what shows that nothing
// connected.

#include "support/AimingCalls.h"
#include "support/AttackSockets.h"
#include "support/GiopMessages.h"
#include "support/HelperProcess.h"
#include "support/ServerProcess.h"
#include "support/StateGaps.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/types.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

const std::string kMapName = "green_valley.xml";

// A listening port on an address of its own that counts every connection made to it and
// closes each at once.
class CountingListener {
public:
    explicit CountingListener(const std::string& address)
    {
        mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        socklen_t length = sizeof(local);
        if (::bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 || ::listen(mSocket, 64) != 0
            || ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return;
        mPort = ntohs(local.sin_port);
        mThread = std::thread([this] { acceptAll(); });
    }
    ~CountingListener()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        ::close(mSocket);
    }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    int port() const { return mPort; }
    int accepted() const { return mAccepted; }

private:
    void acceptAll()
    {
        while (!mStop) {
            pollfd waiting{mSocket, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept4(mSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++mAccepted;
            ::close(connection);
        }
    }

    int mSocket = -1;
    int mPort = 0;
    std::atomic<int> mAccepted{0};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// This test program started again to join from a connection of its own, from the source
// address: with the Client reference given as text, or, without one, as an honest player.
class Joiner : public testsupport::HelperProcess {
public:
    Joiner(const std::string& ior, const std::string& source, const std::string& reference = std::string())
        : HelperProcess("OutgoingConnectionsHelper.DISABLED_Join",
                        {"LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM, "QTV_TEST_SOURCE_ADDRESS=" + source,
                         "QTV_TEST_IOR=" + ior, "QTV_TEST_CLIENT_REFERENCE=" + reference})
    {
    }
};

// A player who joined and is sent the game, with the gaps between his states.
struct Player {
    Player(const std::string& ior, const std::string& name) : joined(client.connect(ior, name)) {}

    TestClient client;
    const bool joined;
    testsupport::StateGaps gaps{client};
};

bool hasLine(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The local port of this process's connection to the port on 127.0.0.1: the one its client ORB
// opened to the server; 0 when there is none.
int ownConnectionPortTo(int port)
{
    for (int socket = 0; socket < 1024; ++socket) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        sockaddr_storage local{};
        length = sizeof local;
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            continue;
        if (peer.ss_family == AF_INET && ntohs(reinterpret_cast<sockaddr_in&>(peer).sin_port) == port)
            return ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
        if (peer.ss_family == AF_INET6 && ntohs(reinterpret_cast<sockaddr_in6&>(peer).sin6_port) == port)
            return ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port);
    }
    return 0;
}

// A join over a plain connection whose Client reference points where the victim's does (his
// listen point and object key) and carries, before anything the server adds, the component
// that tells the server's ORB which peer's bidirectional connection to call it back over:
// sendfrom, the victim's connection as the server's ORB names it. Returns the repository id
// of the exception the call was answered with, empty when it was answered without one, and
// "no answer" when none came.
std::string forgedJoin(int socket, uint32_t requestId, const std::string& connectorKey,
                       const testsupport::IiopAddress& victim, const std::string& sendfrom)
{
    using testsupport::CdrWriter;
    // The ORB's own tag for the component.
    constexpr uint32_t kOmniOrbBiDir = 0x41545401;
    CdrWriter component = CdrWriter::encapsulation();
    component.string(sendfrom);
    CdrWriter request = testsupport::beginRequest(requestId, connectorKey, "connect");
    testsupport::writeJoinArguments(request, "forger", victim, {{kOmniOrbBiDir, component.bytes()}});
    const std::string bytes = testsupport::finish(request);
    if (::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        return "not sent";

    std::string input;
    std::string message;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::scaledDuration(std::chrono::seconds(10));
    while (!testsupport::takeMessage(input, message)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{socket, POLLIN, 0};
        char buffer[4096];
        const ssize_t length =
            left.count() > 0 && ::poll(&waiting, 1, static_cast<int>(left.count())) > 0 ? ::recv(socket, buffer, sizeof buffer, 0) : 0;
        if (length <= 0)
            return "no answer";
        input.append(buffer, static_cast<size_t>(length));
    }
    testsupport::CdrReader reply(message, 12, (message[6] & 1) != 0);
    reply.ulong();
    const uint32_t status = reply.ulong();
    reply.skipServiceContexts();
    reply.align(8);
    return status == 0 ? std::string() : reply.string();
}

// The server's log and its standard error, once it has ended.
std::string everythingSaid(const ServerProcess& server)
{
    return server.logText() + server.standardErrorText();
}

} // namespace

// The joining side, run by Joiner. Reports what the connect call answered (the exception's
// name, empty when none) or, for an honest player, his answer, the map his game information
// named and whether his states came.
TEST(OutgoingConnectionsHelper, DISABLED_Join)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    const char* const reference = std::getenv("QTV_TEST_CLIENT_REFERENCE");
    if (!ior || !reference)
        GTEST_SKIP();
    std::string report;
    if (*reference) {
        report = "[" + TestClient::connectWithReference(ior, reference) + "]";
    } else {
        TestClient client;
        const bool answered = client.connect(ior, "neighbour");
        report = answered ? client.connectText() : "no answer " + client.lastError();
        if (answered && client.playerId() >= 0) {
            report += " " + client.requestGameInfo() + (client.waitForStates(10, 10000) ? " states" : " no states");
            client.disconnect();
        }
    }
    std::printf("report %s\n", report.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

TEST(OutgoingConnections, AJoinerNamingAnotherHostIsRefusedAndNothingConnectsThere)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    ASSERT_TRUE(answer.ok);
    Player steady(answer.ior, "steady");
    ASSERT_TRUE(steady.joined);
    ASSERT_EQ(steady.client.connectText(), "OK");
    ASSERT_TRUE(steady.client.waitForStates(50, 10000));
    // The gaps of this machine's quiet game, now, as the measure for those beside the joins.
    steady.gaps.takeLongestGapMs();
    ASSERT_TRUE(steady.client.waitForStates(steady.client.states().lastNumber() + 100, 10000));
    const int quietGapMs = steady.gaps.takeLongestGapMs();

    CountingListener listener("127.0.0.9");
    ASSERT_GT(listener.port(), 0);
    const std::string reference = "corbaloc::127.0.0.9:" + std::to_string(listener.port()) + "/Client";
    testsupport::AimingCalls aiming(steady.client);
    // The connect call itself is refused: nothing of it reaches the game, which would call the
    // reference back.
    for (int join = 0; join < 3; ++join) {
        Joiner forger(answer.ior, "127.0.0.2", reference);
        EXPECT_EQ(forger.report(), "[BAD_PARAM]") << "join " << join;
    }
    EXPECT_TRUE(server.waitForLog("Connect refused: 127.0.0.2 names a Client object the server could reach only over "
                                  "a connection of its own"));
    // And a while after: a server that follows a reference does so within a cycle or two of
    // the join, and the player is sent a hundred states meanwhile.
    const int last = steady.client.states().lastNumber();
    EXPECT_TRUE(steady.client.waitUntil([last](const GameStateLog& log) { return log.lastNumber() >= last + 100; },
                                        10000));
    aiming.stop();
    EXPECT_EQ(listener.accepted(), 0) << "connections the server opened to the address the joiner named";

    // The steady player plays on, and saw nobody join.
    EXPECT_GT(aiming.calls(), 0);
    EXPECT_EQ(aiming.failed(), 0);
    const int joinsGapMs = steady.gaps.takeLongestGapMs();
    RecordProperty("longest_gap_ms", joinsGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    EXPECT_LT(joinsGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    const GameStateLog log = steady.client.states();
    EXPECT_TRUE(log.appliedInOrder());
    for (const auto& player : log.newPlayers)
        EXPECT_NE(player.second, "forger");

    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
    const std::string said = everythingSaid(server);
    EXPECT_FALSE(hasLine(said, "127.0.0.9")) << said;
}

// Two players over one connection, one of whom joins again over it, and a third of the same
// address over a connection of his own: each gets his answer, his game information and his
// states back over his own connection.
TEST(OutgoingConnections, PlayersBehindOneAddressGetTheirCallbacksOverTheirOwnConnections)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    ASSERT_TRUE(answer.ok);

    Player first(answer.ior, "first");
    Player second(answer.ior, "second");
    for (Player* const player : {&first, &second}) {
        ASSERT_TRUE(player->joined);
        EXPECT_EQ(player->client.connectText(), "OK");
        EXPECT_EQ(player->client.requestGameInfo(), kMapName);
        EXPECT_TRUE(player->client.waitForStates(10, 10000));
    }
    // He joins again once the game has let him go (until then his slot is still his).
    const int secondId = second.client.playerId();
    ASSERT_TRUE(first.client.waitUntil(
        [secondId](const GameStateLog& log) { return log.presentPlayers.count(secondId) == 1; }, 10000));
    ASSERT_TRUE(second.client.disconnect());
    EXPECT_TRUE(first.client.waitUntil(
        [secondId](const GameStateLog& log) { return log.presentPlayers.count(secondId) == 0; }, 10000));
    ASSERT_TRUE(second.client.connect(answer.ior, "second")) << second.client.lastError();
    EXPECT_EQ(second.client.connectText(), "OK");
    EXPECT_EQ(second.client.requestGameInfo(), kMapName);
    EXPECT_TRUE(second.client.waitForStates(10, 10000));
    {
        Joiner neighbour(answer.ior, "127.0.0.1");
        EXPECT_EQ(neighbour.report(), "OK " + kMapName + " states");
    }
    const int last = first.client.states().lastNumber();
    EXPECT_TRUE(first.client.waitUntil([last](const GameStateLog& log) { return log.lastNumber() >= last + 10; }, 10000));

    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
    // A state on its way as the neighbour's process ends may fail, and is logged: he has left.
    // A callback with no way to its client would fail as TRANSIENT.
    const std::string said = everythingSaid(server);
    EXPECT_FALSE(hasLine(said, "Connect refused")) << said;
    EXPECT_FALSE(hasLine(said, "TRANSIENT")) << said;
}

// A joiner from another address writes a player's connection into his own Client reference:
// were the server's ORB to follow it, the callbacks meant for him would go to that player's
// client. His join is refused as one the server could not call back over his own connection,
// and the player hears nothing of him. Both ways the server's ORB may name a connection from
// 127.0.0.1 are tried (its socket listens for IPv4 and IPv6 alike).
TEST(OutgoingConnections, AJoinerNamingAnotherPlayersConnectionIsRefusedAndThatPlayerHearsNothingOfHim)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    ASSERT_TRUE(answer.ok);
    Player victim(answer.ior, "victim");
    ASSERT_TRUE(victim.joined);
    ASSERT_EQ(victim.client.connectText(), "OK");
    ASSERT_TRUE(victim.client.waitForStates(10, 10000));
    const int victimPort = ownConnectionPortTo(port);
    ASSERT_GT(victimPort, 0);
    const testsupport::IiopAddress listenPoint = testsupport::iiopAddressOf(victim.client.clientReference());
    ASSERT_FALSE(listenPoint.host.empty());

    const int forger = testsupport::connectFrom("127.0.0.2", port);
    ASSERT_GE(forger, 0);
    const std::string connectorKey = testsupport::objectKeyOf(answer.ior);
    const std::string victimPortText = std::to_string(victimPort);
    uint32_t requestId = 1;
    for (const std::string& sendfrom :
         {"giop:tcp:127.0.0.1:" + victimPortText, "giop:tcp:[::ffff:127.0.0.1]:" + victimPortText}) {
        EXPECT_EQ(forgedJoin(forger, requestId++, connectorKey, listenPoint, sendfrom), "IDL:omg.org/CORBA/BAD_PARAM:1.0")
            << sendfrom;
    }
    ::close(forger);
    EXPECT_TRUE(server.waitForLog("Connect refused: 127.0.0.2 names a Client object the server could reach only over "
                                  "a connection of its own"));
    // A join the server took is answered within a cycle or two; the victim is sent a hundred
    // states meanwhile.
    const int last = victim.client.states().lastNumber();
    EXPECT_TRUE(victim.client.waitUntil([last](const GameStateLog& log) { return log.lastNumber() >= last + 100; },
                                        10000));
    EXPECT_EQ(victim.client.connectCallbacks(), 1);
    EXPECT_EQ(victim.client.connectText(), "OK");
    for (const auto& player : victim.client.states().newPlayers)
        EXPECT_NE(player.second, "forger");

    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
