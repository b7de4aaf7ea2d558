// The real QTV_server against clients that hang, forge, flood or misbehave on UDP: the game
// goes on for the others, nobody takes more than his share, and the server ends cleanly.
// Hostile clients run in helper processes (this program started again), since a process has
// one client ORB and one connection to the server, which a hanging client would block.

#include "foundation/AddressFraming.h"
#include "foundation/Datagram.h"
#include "support/AimingCalls.h"
#include "support/AttackSockets.h"
#include "support/HeldConnectionsAttack.h"
#include "support/HelperProcess.h"
#include "support/ServerProcess.h"
#include "support/StateGaps.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using testsupport::HeldConnectionsAttack;
using testsupport::ServerProcess;
using testsupport::closedByServer;
using testsupport::connectFrom;
using testsupport::TestClient;
using testsupport::wholeMilliseconds;
using testsupport::residentKilobytes;
using testsupport::threadCount;
using Clock = std::chrono::steady_clock;

namespace {

// This test program started again to run one hostile client (HostileHelper below); what it
// prints on standard output is its report.
class Helper : public testsupport::HelperProcess {
public:
    Helper(const std::string& mode, const std::string& ior, std::vector<std::string> environment = {})
        : HelperProcess("HostileHelper.DISABLED_Run", withModeAndIor(mode, ior, std::move(environment)))
    {
    }

private:
    static std::vector<std::string> withModeAndIor(const std::string& mode, const std::string& ior,
                                                   std::vector<std::string> environment)
    {
        environment.push_back("QTV_HOSTILE_MODE=" + mode);
        environment.push_back("QTV_TEST_IOR=" + ior);
        return environment;
    }
};

// A steady player: joins and records when each of his states arrived.
class SteadyPlayer {
public:
    explicit SteadyPlayer(const ServerProcess& server)
    {
        const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
        ior = answer.ior;
        joined = answer.ok && client.connect(ior, "steady");
    }
    // The longest time between two states since the last call.
    int takeLongestGapMs() { return mGaps.takeLongestGapMs(); }
    // The longest time between two states over the given time from now.
    int watchLongestGapMs(std::chrono::seconds watch) { return mGaps.watchLongestGapMs(watch); }

    TestClient client;
    std::string ior;
    bool joined = false;

private:
    testsupport::StateGaps mGaps{client};
};

// Joins, and joins again as a player would, until one join gets in or the scaled time has run
// out; the player who got in, if one did, and what each join that failed was told.
struct JoinTries {
    std::unique_ptr<SteadyPlayer> player;
    int failed = 0;
    std::string errors;
};

JoinTries joinWithin(const ServerProcess& server, std::chrono::seconds time)
{
    JoinTries tries;
    const Clock::time_point deadline = Clock::now() + testsupport::scaledDuration(time);
    for (;;) {
        auto player = std::make_unique<SteadyPlayer>(server);
        if (player->joined && player->client.connectText() == "OK") {
            tries.player = std::move(player);
            return tries;
        }
        ++tries.failed;
        tries.errors += (player->joined ? player->client.connectText() : player->client.lastError()) + "\n";
        if (Clock::now() > deadline)
            return tries;
    }
}

// Threads of connections the server has closed that a busy machine may still be ending, on
// top of those it keeps.
constexpr int kEndingThreads = 3 * 256;

std::vector<std::string> logLines(const ServerProcess& server, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : testsupport::readLines(server.logPath())) {
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// Seconds of processor time the process has used.
double cpuSeconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A listening port that accepts connections and never says a word.
struct SilentListener {
    SilentListener()
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(socket, 64);
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(socket); }
    int socket = -1;
    int port = 0;
};

} // namespace

// The hostile side, run by Helper in a process of its own.
TEST(HostileHelper, DISABLED_Run)
{
    const char* const mode = std::getenv("QTV_HOSTILE_MODE");
    const char* const ior = std::getenv("QTV_TEST_IOR");
    if (!mode || !ior)
        GTEST_SKIP();
    const std::string kind = mode;
    if (kind == "hang" || kind == "slow") {
        // Clients whose every state takes long to answer: past the server's call time-out,
        // or a little under it.
        const int answerMs = kind == "hang" ? 6000 : 1500;
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int index = 0; index < 4; ++index) {
            clients.push_back(std::make_unique<TestClient>());
            clients.back()->setStateObserver(
                [answerMs](const NETGameState&) { std::this_thread::sleep_for(std::chrono::milliseconds(answerMs)); });
            clients.back()->connect(ior, kind + std::to_string(index), 3000);
        }
        std::this_thread::sleep_for(std::chrono::seconds(8));
        std::printf("report done\n");
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (kind == "forge") {
        SilentListener silent;
        const std::string reference = "corbaloc::127.0.0.1:" + std::to_string(silent.port) + "/Client";
        std::string answers;
        for (int index = 0; index < 4; ++index)
            answers += "[" + TestClient::connectWithReference(ior, reference) + "]";
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::printf("report %s\n", answers.c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (kind == "flood") {
        std::vector<std::unique_ptr<TestClient>> clients;
        int admitted = 0;
        for (int index = 0; index < 300; ++index) {
            clients.push_back(std::make_unique<TestClient>());
            if (clients.back()->connect(ior, "flood", 20) && clients.back()->playerId() >= 0)
                ++admitted;
        }
        // The answers of the admitted ones may still be on their way on a loaded machine.
        const auto countAdmitted = [&clients] {
            return std::count_if(clients.begin(), clients.end(),
                                 [](const std::unique_ptr<TestClient>& client) { return client->playerId() >= 0; });
        };
        const Clock::time_point deadline = Clock::now() + testsupport::scaledDuration(std::chrono::seconds(10));
        while (countAdmitted() == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        admitted = static_cast<int>(countAdmitted());
        std::printf("report %d\n", admitted);
        std::fflush(stdout);
        std::_Exit(0);
    }
}

TEST(HostileClients, HangingSlowAndForgingClientsDoNotStallTheOthers)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--network_max_slots_per_connection=4", "--network_max_slots_per_address=16",
                                "--network_connect_burst=20"});
    ASSERT_TRUE(server.waitUntilServing());
    SteadyPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    // The gaps of a quiet game on this machine, now, as the measure for those beside the helpers.
    steady.takeLongestGapMs();
    ASSERT_TRUE(steady.client.waitForStates(steady.client.states().lastNumber() + 60, 10000));
    const int quietGapMs = steady.takeLongestGapMs();

    {
        Helper hang("hang", steady.ior);
        Helper slow("slow", steady.ior);
        Helper forge("forge", steady.ior);
        // The forged reference is not followed: each connect is refused at once, since the
        // silent address could be reached only over a connection of the server's own.
        EXPECT_EQ(forge.report(), "[BAD_PARAM][BAD_PARAM][BAD_PARAM][BAD_PARAM]");
        hang.report();
        slow.report();
    }
    // The calls that hang or crawl cost the steady player nothing. Without their own
    // threads, each would have held the game for up to the call time-out. One and a half
    // seconds (in the suite's time), or twice the gaps of this machine's quiet game just before.
    const int helpersGapMs = steady.takeLongestGapMs();
    RecordProperty("longest_gap_ms", helpersGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    EXPECT_LT(helpersGapMs, std::max(testsupport::scaledMilliseconds(1500), 2 * quietGapMs));
    EXPECT_FALSE(logLines(server, "Can't send data to player").empty()) << "hanging clients are dropped";
    EXPECT_FALSE(logLines(server, "Connect refused: 127.0.0.1 names a Client object").empty()) << "forged references";
    EXPECT_TRUE(steady.client.waitForStates(steady.client.states().lastNumber() + 10, 5000));
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(HostileClients, AConnectFloodFromOnePeerStopsAtTheCapWhileAnotherPeerJoins)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--max_players=20", "--network_max_slots_per_connection=2",
                                "--network_max_slots_per_address=4"});
    ASSERT_TRUE(server.waitUntilServing());
    const std::string ior = testsupport::requestIor("127.0.0.1", server.addressPort()).ior;
    const int threadsBefore = threadCount(server.pid());
    {
        // The flood comes from 127.0.0.2: the test itself is the other peer, at 127.0.0.1.
        Helper flood("flood", ior, {"LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM, "QTV_TEST_SOURCE_ADDRESS=127.0.0.2"});
        const std::string admitted = flood.report();
        ASSERT_FALSE(admitted.empty());
        EXPECT_GE(std::stoi(admitted), 1);
        EXPECT_LE(std::stoi(admitted), 2) << "one connection holds two slots at most";
        EXPECT_LT(threadCount(server.pid()), threadsBefore + 10);
        // Refusals are logged once a while per kind: too many joins asked for, too many slots
        // over one connection, too many of one address.
        const size_t refusalLines = logLines(server, "Connect refused: 127.0.0.2").size();
        EXPECT_GE(refusalLines, 1u);
        EXPECT_LE(refusalLines, 3u) << "refusals are logged once a while per kind";

        SteadyPlayer other(server);
        EXPECT_TRUE(other.joined);
        EXPECT_EQ(other.client.connectText(), "OK");
        EXPECT_TRUE(other.client.waitForStates(10, 10000));
    }
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(HostileClients, IdleConnectionsAreClosedAndDoNotLockPlayersOut)
{
    const int port = testsupport::freePortPair();
    // Short, but long enough that a connection of the player is not idle before the server,
    // busy with the connections it closes, reads its first call.
    const int idleSeconds = std::max(2, testsupport::scaledMilliseconds(2000) / 1000);
    ServerProcess server(port, {"--network_corba_idle_timeout=" + std::to_string(idleSeconds)});
    ASSERT_TRUE(server.waitUntilServing());
    const int threadsBefore = threadCount(server.pid());

    std::vector<int> idle;
    for (int index = 0; index < 2000; ++index) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            idle.push_back(socket);
        else
            ::close(socket);
    }
    ASSERT_GT(idle.size(), 1000u);
    // The server keeps the address's share of them, each with its thread, and closes the
    // others to make room: their threads end, or wait a while for new connections, so the
    // count stays far under one per connection. A busy machine may still be ending some of
    // those it has closed; once it has worked through them, the count is below the bound
    // (checked below). A player of the same address still gets in.
    const int threadsAfterConnects = threadCount(server.pid());
    RecordProperty("threads_after_connects", threadsAfterConnects - threadsBefore);
    EXPECT_LT(threadsAfterConnects, threadsBefore + kEndingThreads);
    // The server says goodbye (a GIOP CloseConnection) and closes.
    const auto closedCount = [&idle] {
        size_t closed = 0;
        for (const int socket : idle) {
            char bytes[64];
            ssize_t length = 0;
            while ((length = ::recv(socket, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
            }
            if (length == 0)
                ++closed;
        }
        return closed;
    };
    // The kernel queues the connections for the server faster than it takes them, and one
    // of the address's that has not spoken yet makes room for the next: a player of that
    // address who came while the queue was still full could be the one. Once the server has
    // worked through it and kept no more than the address's share, he gets in.
    // The ORB gates each connection on a thread of its own as that thread first runs, not in
    // the order it accepted them: on a busy machine idle connections accepted ahead of the
    // player's can still be gated after it, and each pushes out the connection of the address
    // that has said nothing longest, which by then may be the player's, its call not read yet.
    // A join that fails is tried again, as a player would, until one gets in.
    EXPECT_TRUE(testsupport::waitUntil([&] { return closedCount() + 8 >= idle.size(); }, 20000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return threadCount(server.pid()) < threadsBefore + 256; }, 10000))
        << threadCount(server.pid()) - threadsBefore << " threads more than before the connections";
    const JoinTries join = joinWithin(server, std::chrono::seconds(20));
    ASSERT_TRUE(join.player) << join.errors << testsupport::lastLines(server.logPath());
    RecordProperty("failed_joins", join.failed);
    EXPECT_TRUE(join.player->client.waitForStates(10, 10000));

    // After the idle time and a scan or two the server has closed them all; the player, who
    // is sent states all along, stays.
    size_t closed = 0;
    EXPECT_TRUE(testsupport::waitUntil([&] { return (closed = closedCount()) == idle.size(); }, 20000));
    EXPECT_EQ(closed, idle.size());
    for (const int socket : idle)
        ::close(socket);
    const int before = join.player->client.states().lastNumber();
    EXPECT_TRUE(join.player->client.waitForStates(before + 10, 5000));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

namespace {

// Holds connections from 127.0.0.2 that each begin a message (the first 8 bytes of a GIOP
// header) and then say nothing more. One the server closes is opened again, a few at a time.
class HalfOpenConnections {
public:
    HalfOpenConnections(int port, int count) : mPort(port), mSockets(static_cast<size_t>(count))
    {
        for (Held& held : mSockets)
            open(held);
        mThread = std::thread([this] { keepOpen(); });
    }
    ~HalfOpenConnections()
    {
        mStop = true;
        mThread.join();
        for (const Held& held : mSockets) {
            if (held.socket >= 0)
                ::close(held.socket);
        }
    }
    // Connections the server closed.
    int closedByTheServer() const { return mClosed; }

private:
    struct Held {
        int socket = -1;
    };
    void open(Held& held)
    {
        static const char kBeginning[8] = {'G', 'I', 'O', 'P', 1, 2, 1, 0};
        held.socket = connectFrom("127.0.0.2", mPort);
        if (held.socket >= 0)
            ::send(held.socket, kBeginning, sizeof kBeginning, MSG_NOSIGNAL);
    }
    void keepOpen()
    {
        while (!mStop) {
            int reopened = 0;
            for (Held& held : mSockets) {
                if (reopened >= 32)
                    break;
                if (held.socket >= 0 && !closedByServer(held.socket))
                    continue;
                if (held.socket >= 0) {
                    ++mClosed;
                    ::close(held.socket);
                }
                open(held);
                ++reopened;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const int mPort;
    std::vector<Held> mSockets;
    std::atomic<bool> mStop{false};
    std::atomic<int> mClosed{0};
    std::thread mThread;
};

} // namespace

class HalfOpenConnectionsFromOneAddress : public ::testing::TestWithParam<int> {
};

TEST_P(HalfOpenConnectionsFromOneAddress, LockNobodyOutAndDropNobody)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    SteadyPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    // The gaps of a quiet game on this machine, now, as the measure for the attack's, over
    // about as long as the attack's are watched below.
    constexpr std::chrono::seconds kAttackWatch(9);
    const int quietGapMs = steady.watchLongestGapMs(kAttackWatch + std::chrono::seconds(1));
    ASSERT_TRUE(steady.client.waitForStates(steady.client.states().lastNumber() + 1, 10000));

    const Clock::time_point attackStart = Clock::now();
    HalfOpenConnections attack(port, GetParam());
    // A player from another address still joins, at once.
    const Clock::time_point joinStart = Clock::now();
    SteadyPlayer newcomer(server);
    const int joinMs = wholeMilliseconds(Clock::now() - joinStart);
    EXPECT_TRUE(newcomer.joined);
    EXPECT_EQ(newcomer.client.connectText(), "OK");
    EXPECT_LT(joinMs, testsupport::scaledMilliseconds(5000));
    EXPECT_TRUE(newcomer.client.waitForStates(10, 5000));

    // Past the time such connections used to get players dropped in, and past the deadline
    // for a first message. The address makes room for its new connections with its old
    // silent ones, which are opened again.
    while (Clock::now() - attackStart < kAttackWatch)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Half a second (in the suite's time, which an instrumented server needs), or twice the
    // gaps of this machine's quiet game just before, where a loaded machine's own are longer
    // than a quarter of that; an instrumented build runs the test alone (tests/CMakeLists.txt).
    const int attackGapMs = steady.takeLongestGapMs();
    RecordProperty("longest_gap_ms", attackGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    EXPECT_LT(attackGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_GT(attack.closedByTheServer(), GetParam());
    const size_t refusalLines = logLines(server, "CORBA connection refused: 127.0.0.2").size();
    EXPECT_GE(refusalLines, 1u);
    EXPECT_LE(refusalLines, 2u) << "refusals are logged once a while";
    EXPECT_TRUE(newcomer.client.waitForStates(newcomer.client.states().lastNumber() + 10, 5000));
    EXPECT_TRUE(server.isRunning());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, HalfOpenConnectionsFromOneAddress, ::testing::Values(64, 256));

TEST(HostileClients, AConnectionFloodFromOneAddressLetsAnotherAddressJoin)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    const int threadsBefore = threadCount(server.pid());

    // Connections from 127.0.0.2, about 1000 a second, each held until the server ends it,
    // from before the player comes until he plays.
    constexpr int kMostConnections = 60000;
    std::atomic<int> opened{0};
    std::atomic<bool> stop{false};
    std::atomic<int> stillOpen{-1};
    const Clock::time_point floodStart = Clock::now();
    std::thread flood([port, &opened, &stop, &stillOpen] {
        std::vector<int> held;
        const Clock::time_point start = Clock::now();
        for (int index = 0; index < kMostConnections && !stop; ++index) {
            const int socket = connectFrom("127.0.0.2", port);
            if (socket >= 0)
                held.push_back(socket);
            ++opened;
            if (index % 50 != 49)
                continue;
            const auto kept = std::partition(held.begin(), held.end(), [](int held) { return !closedByServer(held); });
            std::for_each(kept, held.end(), [](int closed) { ::close(closed); });
            held.erase(kept, held.end());
            std::this_thread::sleep_until(start + std::chrono::milliseconds(index + 1));
        }
        // Once the server has worked through what the kernel queued for it, it keeps no more
        // of them than one address may have open.
        testsupport::waitUntil(
            [&held] { return std::count_if(held.begin(), held.end(), [](int socket) { return !closedByServer(socket); }) <= 8; },
            20000);
        stillOpen = static_cast<int>(
            std::count_if(held.begin(), held.end(), [](int socket) { return !closedByServer(socket); }));
        for (const int socket : held)
            ::close(socket);
    });
    ASSERT_TRUE(testsupport::waitUntil([&opened] { return opened >= 500; }, 10000));

    const Clock::time_point joinStart = Clock::now();
    SteadyPlayer player(server);
    const int joinMs = wholeMilliseconds(Clock::now() - joinStart);
    EXPECT_TRUE(player.joined);
    EXPECT_LT(joinMs, testsupport::scaledMilliseconds(5000));
    EXPECT_TRUE(player.client.waitForStates(10, 5000));
    stop = true;
    flood.join();
    EXPECT_LT(opened, kMostConnections);
    EXPECT_LE(stillOpen, 8);
    // Each connection has a thread of its own until the server has refused or closed it; once
    // it has, they go, back to a few for what the server keeps.
    EXPECT_TRUE(testsupport::waitUntil([&] { return threadCount(server.pid()) < threadsBefore + kEndingThreads; }, 20000))
        << threadCount(server.pid()) << " threads";
    // The server refuses for as long as it works through what the kernel queued for it, which
    // a busy machine draws out past the flood itself: the bound counts every second from the
    // first connection to the count.
    const int refusingSeconds = wholeMilliseconds(Clock::now() - floodStart) / 1000 + 1;
    const size_t refusalLines = logLines(server, "CORBA connection refused: 127.0.0.2").size();
    EXPECT_GE(refusalLines, 1u);
    EXPECT_LE(refusalLines, static_cast<size_t>(2 + refusingSeconds / 10))
        << "refusals are logged once in 10 s, over " << refusingSeconds << " s";
    EXPECT_TRUE(player.client.waitForStates(player.client.states().lastNumber() + 10, 5000));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0) << server.logText();
}

TEST(HostileClients, ANewTankOfAGapInTheTableIsRefusedAndTheServerGoesOn)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--tanks_definitions=" + testsupport::fixture("definitions/tanks_gap.xml")});
    ASSERT_TRUE(server.waitUntilServing());
    SteadyPlayer player(server);
    ASSERT_TRUE(player.joined);
    ASSERT_TRUE(player.client.sendCommand("/newtank 1"));
    EXPECT_TRUE(server.waitForLog("Invalid tank wanted"));
    ASSERT_TRUE(player.client.sendCommand("/newtank 2"));
    EXPECT_TRUE(player.client.waitUntil([](const testsupport::GameStateLog& log) { return !log.newTanks.empty(); },
                                        10000));
    EXPECT_TRUE(server.isRunning());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(HostileClients, WithTheOrbLeftRunningTheServerStillEndsCleanly)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--network_corba_shutdown=false"});
    ASSERT_TRUE(server.waitUntilServing());
    SteadyPlayer player(server);
    ASSERT_TRUE(player.joined);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(15000), 0);
    EXPECT_TRUE(server.waitForLog("The ORB is left running", 1000));
}

namespace {

// Sends one datagram from the address service's own port, as a forged source would say.
bool sendFromPort(int port, const std::string& bytes)
{
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    if (raw < 0)
        return false;
    std::string packet(sizeof(udphdr), '\0');
    udphdr header{};
    header.uh_sport = htons(static_cast<uint16_t>(port));
    header.uh_dport = htons(static_cast<uint16_t>(port));
    header.uh_ulen = htons(static_cast<uint16_t>(sizeof(udphdr) + bytes.size()));
    header.uh_sum = 0;
    std::memcpy(&packet[0], &header, sizeof(header));
    packet += bytes;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t sent = ::sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&address),
                                  sizeof(address));
    ::close(raw);
    return sent == static_cast<ssize_t>(packet.size());
}

} // namespace

TEST(HostileDatagrams, ForgedOwnAddressAnswersAndNewlinesDrawNoLoopAndNoForgedLine)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    const int service = server.addressPort();

    // A header with a newline in it stays inside its one line.
    const SocketHandle socket = openDatagramSocket();
    const std::string forged = "0\nW 2099";
    sendDatagram(socket, (forged + std::string(8 - forged.size(), ' ') + "x").data(), 9, "127.0.0.1", service);
    ASSERT_TRUE(server.waitForLog("Bad header size"));
    const std::vector<std::string> bad = logLines(server, "Bad header size");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_NE(bad[0].find("received 0\\x0AW 209 value"), std::string::npos) << bad[0];
    for (const std::string& line : testsupport::readLines(server.logPath()))
        EXPECT_TRUE(line.empty() || (line.size() > 2 && line[1] == ' ' && std::string("DIWE").find(line[0]) != std::string::npos))
            << line;

    // An answer sent back to the service as if it were a request draws nothing.
    const std::string answer = frameDatagram("<?xml version=\"1.0\" ?><ERROR>Version tag not found</ERROR>");
    sendDatagram(socket, answer.data(), answer.size(), "127.0.0.1", service);
    EXPECT_NE(waitReadable(socket, 500), 1);
    closeSocket(socket);

    // A request whose source is the service itself would have it answer itself for ever.
    const std::string request = frameDatagram(iorRequestBody("0.1.2"));
    if (!sendFromPort(service, request))
        GTEST_SKIP() << "no raw socket here to forge a source port";
    ASSERT_TRUE(server.waitForLog("own address"));
    const double before = cpuSeconds(server.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuSeconds(server.pid()) - before, 0.6) << "the service stays idle";
    EXPECT_EQ(logLines(server, "own address").size(), 1u);
    EXPECT_TRUE(testsupport::requestIor("127.0.0.1", service).ok);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(HostileDatagrams, ABurstFromOneSourceDrawsABoundedNumberOfAnswersAndLogLines)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--network_address_answers_burst=5", "--network_address_answers_per_second=2"});
    ASSERT_TRUE(server.waitUntilServing());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int service = server.addressPort();

    const SocketHandle socket = openDatagramSocket();
    const std::string request = frameDatagram(iorRequestBody("0.1.2"));
    const std::string bad = "0       x";
    const Clock::time_point start = Clock::now();
    for (int index = 0; index < 300; ++index) {
        sendDatagram(socket, request.data(), request.size(), "127.0.0.1", service);
        sendDatagram(socket, bad.data(), bad.size(), "127.0.0.1", service);
    }
    int answers = 0;
    while (waitReadable(socket, 700) == 1) {
        char buffer[kMaxDatagramSize + 1];
        DatagramAddress sender;
        if (receiveDatagram(socket, buffer, sender) > 0)
            ++answers;
    }
    const double seconds = wholeMilliseconds(Clock::now() - start) / 1000.0;
    closeSocket(socket);
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, 5 + static_cast<int>(2 * seconds) + 2);
    ASSERT_TRUE(server.waitForLog("Too many requests from 127.0.0.1"));
    EXPECT_LE(logLines(server, "Too many requests from").size(), 2u);
    EXPECT_LE(logLines(server, "Bad header size").size(), 2u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

namespace {

// Sends valid address requests from 5000 forged sources (127.1.x.y, all on the loopback
// interface), one after another in turn, 2000 a second, and counts the answers they draw.
class ForgedRequestFlood {
public:
    explicit ForgedRequestFlood(int servicePort) : mPort(servicePort)
    {
        mSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        mThread = std::thread([this] { flood(); });
    }
    ~ForgedRequestFlood()
    {
        mStop = true;
        mThread.join();
        ::close(mSocket);
    }
    int sent() const { return mSent; }
    int answers() const { return mAnswers; }
    double seconds() const { return wholeMilliseconds(Clock::now() - mStart) / 1000.0; }

private:
    void flood()
    {
        const std::string request = frameDatagram(iorRequestBody("0.1.2"));
        sockaddr_in service{};
        service.sin_family = AF_INET;
        service.sin_port = htons(static_cast<uint16_t>(mPort));
        service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int index = 0; !mStop; ++index) {
            const int source = index % 5000;
            in_pktinfo info{};
            info.ipi_spec_dst.s_addr = htonl((127u << 24) | (1u << 16) | (static_cast<uint32_t>(source / 250) << 8)
                                             | static_cast<uint32_t>(source % 250 + 1));
            sendFrom(request, service, info);
            ++mSent;
            countAnswers();
            std::this_thread::sleep_until(mStart + std::chrono::microseconds(500 * (index + 1)));
        }
        countAnswers();
    }
    void sendFrom(const std::string& bytes, sockaddr_in& receiver, const in_pktinfo& info)
    {
        iovec data{const_cast<char*>(bytes.data()), bytes.size()};
        char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message{};
        message.msg_name = &receiver;
        message.msg_namelen = sizeof(receiver);
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* const header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        std::memcpy(CMSG_DATA(header), &info, sizeof(info));
        ::sendmsg(mSocket, &message, 0);
    }
    // The answers to the forged sources come back to this socket, which has every local address.
    void countAnswers()
    {
        char buffer[kMaxDatagramSize + 1];
        while (::recv(mSocket, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
            ++mAnswers;
    }

    const int mPort;
    int mSocket = -1;
    const Clock::time_point mStart = Clock::now();
    std::atomic<bool> mStop{false};
    std::atomic<int> mSent{0};
    std::atomic<int> mAnswers{0};
    std::thread mThread;
};

} // namespace

TEST(HostileDatagrams, AFloodOfForgedSourcesDoesNotHideTheServerFromAClientThatAsksAgain)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    const int service = server.addressPort();
    const Clock::time_point floodStart = Clock::now();
    {
        ForgedRequestFlood flood(service);
        // Until the flood has spent what the service keeps in store for a burst.
        ASSERT_TRUE(testsupport::waitUntil([&flood] { return flood.sent() >= 3000; }, 10000));

        // As the client's "connect" asks: up to 10 times, a second's wait each, 100 ms apart.
        int attempts = 0;
        bool found = false;
        while (!found && attempts < 10) {
            ++attempts;
            // The client's own wait: the service keeps answers for an asker who comes back
            // within two seconds, so a longer wait would test another exchange.
            found = testsupport::requestIorWaitingExactly("127.0.0.1", service, 1000).ok;
            if (!found)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(found) << "no answer in " << attempts << " attempts";
        // The answer came while the flood went on, however soon it came.
        const int sentWhenFound = flood.sent();
        EXPECT_TRUE(testsupport::waitUntil([&] { return flood.sent() > sentWhenFound + 100; }, 5000));
        // The flood itself still draws no more than the service gives in all (100 a second
        // after a burst of 200).
        const double seconds = flood.seconds();
        EXPECT_LE(flood.answers(), static_cast<int>(100 * seconds) + 200 + 20) << "in " << seconds << " s";
        EXPECT_GE(flood.answers(), 1);
    }
    // One report every 10 s while the flood lasts, however long a busy machine made it.
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    EXPECT_LE(logLines(server, "Too many requests in all").size(), 2u + size_t(floodSeconds / 10.0))
        << "in " << floodSeconds << " s";
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(HostileClients, AChatFloodReachesTheOthersAndTheLogOnlyAtThePlayersRate)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    SteadyPlayer listener(server);
    ASSERT_TRUE(listener.joined);
    ASSERT_TRUE(listener.client.waitForStates(20, 10000));
    // The gaps of a quiet game on this machine, now: the flood must not make them worse.
    listener.takeLongestGapMs();
    ASSERT_TRUE(listener.client.waitForStates(listener.client.states().lastNumber() + 60, 10000));
    const int quietGapMs = listener.takeLongestGapMs();

    SteadyPlayer flooder(server);
    ASSERT_TRUE(flooder.joined);
    const auto chatLines = [&listener] {
        const testsupport::GameStateLog log = listener.client.states();
        return static_cast<int>(std::count_if(log.commands.begin(), log.commands.end(), [](const std::string& command) {
            return command.rfind("chatmessage #", 0) == 0 && command.find(": flood ") != std::string::npos;
        }));
    };
    const size_t logLinesBefore = testsupport::readLines(server.logPath()).size();
    // As fast as one connection carries the calls, for 10 s of this machine's time.
    const Clock::time_point start = Clock::now();
    int sent = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        if (!flooder.client.sendCommand("/chat flood " + std::to_string(sent)))
            break;
        ++sent;
    }
    const double seconds = wholeMilliseconds(Clock::now() - start) / 1000.0;
    EXPECT_GT(sent, 1000) << "the flood ran at thousands of lines a second";
    // The last lines let through are on their way in the next states.
    ASSERT_TRUE(listener.client.waitForStates(listener.client.states().lastNumber() + 20, 5000));
    // A burst of 5, then one line every 2 s.
    EXPECT_GE(chatLines(), 5);
    EXPECT_LE(chatLines(), 5 + static_cast<int>(0.5 * seconds) + 1) << "in " << seconds << " s";
    // The lines let through, and one report of the refused ones per 10 s.
    const size_t logGrowth = testsupport::readLines(server.logPath()).size() - logLinesBefore;
    RecordProperty("chat_lines_sent", sent);
    RecordProperty("chat_lines_received", chatLines());
    RecordProperty("log_lines_added", static_cast<int>(logGrowth));
    EXPECT_LE(logGrowth, 5u + static_cast<size_t>(0.5 * seconds) + 1 + 2 + 2) << server.logText();
    EXPECT_LE(logLines(server, "sends chat lines faster than a player may").size(), 2u);
    // Each refused call still costs the server a little: the listener's states keep coming
    // as in the quiet game, give or take the machine's own hiccups.
    // Half a second (in the suite's time), or twice the gaps of this machine's quiet game
    // just before.
    const int floodGapMs = listener.takeLongestGapMs();
    RecordProperty("longest_gap_ms", floodGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    EXPECT_LT(floodGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(listener.client.states().appliedInOrder());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

namespace {

struct AttackCase {
    const char* name;
    int addresses;
    int perAddress;
    HeldConnectionsAttack::Style style;
};

std::string attackName(const ::testing::TestParamInfo<AttackCase>& info)
{
    return info.param.name;
}

} // namespace

class ManyAddressesHoldingConnections : public ::testing::TestWithParam<AttackCase> {
};

TEST_P(ManyAddressesHoldingConnections, NeitherKeepAPlayerOutNorFailAPlayersCalls)
{
    const AttackCase attackCase = GetParam();
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    SteadyPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    // The gaps of a quiet game on this machine, now, as the measure for the attack's, over
    // about as long as the attack's are watched below (the attack's setup, the join and these).
    constexpr std::chrono::seconds kAttackWatch(8);
    const int quietGapMs = steady.watchLongestGapMs(kAttackWatch + std::chrono::seconds(2));
    ASSERT_TRUE(steady.client.waitForStates(steady.client.states().lastNumber() + 1, 10000));
    const int threadsBefore = threadCount(server.pid());
    const long residentBefore = residentKilobytes(server.pid());

    int joinMs = -1;
    int longestGapMs = -1;
    int peakThreads = 0;
    long peakResident = 0;
    {
        HeldConnectionsAttack attack(port, attackCase.addresses, attackCase.perAddress, attackCase.style);
        testsupport::AimingCalls aiming(steady.client);
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allTried(); }, 20000));

        const Clock::time_point joinStart = Clock::now();
        SteadyPlayer newcomer(server);
        joinMs = wholeMilliseconds(Clock::now() - joinStart);
        EXPECT_TRUE(newcomer.joined);
        EXPECT_EQ(newcomer.client.connectText(), "OK");
        EXPECT_TRUE(newcomer.client.waitForStates(10, 5000));

        // Past the deadline for a begun message, after which the server ends those, and they
        // come again.
        const Clock::time_point until = Clock::now() + kAttackWatch;
        while (Clock::now() < until) {
            peakThreads = std::max(peakThreads, threadCount(server.pid()));
            peakResident = std::max(peakResident, residentKilobytes(server.pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        longestGapMs = steady.takeLongestGapMs();
        EXPECT_EQ(aiming.failed(), 0) << "of " << aiming.calls() << " calls; the longest took " << aiming.longestCallMs() << " ms";
        EXPECT_GT(aiming.calls(), 20);
        EXPECT_GT(attack.opened(), attackCase.addresses * attackCase.perAddress / 2);
        // Held past the deadlines, or past the share and the total: the server ends them.
        EXPECT_GT(attack.closedByTheServer(), 0);
        EXPECT_TRUE(newcomer.client.waitForStates(newcomer.client.states().lastNumber() + 10, 5000));
    }
    RecordProperty("join_ms", joinMs);
    RecordProperty("longest_gap_ms", longestGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    RecordProperty("threads", peakThreads - threadsBefore);
    RecordProperty("resident_kb", static_cast<int>(peakResident - residentBefore));
    // A join is a few calls, which took some tens of milliseconds here even under the attack;
    // the server once made them wait for tens of seconds.
    EXPECT_LT(joinMs, testsupport::scaledMilliseconds(5000));
    // Half a second (in the suite's time, which an instrumented server needs), or twice the
    // gaps of this machine's quiet game just before, where a loaded machine's own are longer
    // than a quarter of that; an instrumented build runs the test alone (tests/CMakeLists.txt).
    // The attacks once made them tens of seconds.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    // One thread for each connection the server keeps (at most network_corba_max_connections,
    // 256), and those of the connections it closed to make room, which the ORB ends and keeps
    // a while for new ones: how many depends on how fast the machine ends them (a few hundred
    // on a quiet one). A busy machine ends them late, while the attack opens new ones for those
    // closed: then up to one for each connection the attack holds, and those still ending. Their
    // stacks' touched pages and buffers are some megabytes. Once the attack is over they go,
    // back to those the players need.
    EXPECT_LT(peakThreads - threadsBefore, attackCase.addresses * attackCase.perAddress + kEndingThreads);
    EXPECT_TRUE(testsupport::waitUntil([&] { return threadCount(server.pid()) - threadsBefore < kEndingThreads; }, 20000))
        << threadCount(server.pid()) - threadsBefore << " threads more than before the attack";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // An instrumented server's threads carry the sanitizer's own memory, many times this.
    EXPECT_LT(peakResident - residentBefore, 64 * 1024);
#endif
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, ManyAddressesHoldingConnections,
    ::testing::Values(AttackCase{"EightAddressesHalfOpen", 8, 8, HeldConnectionsAttack::Style::HalfOpen},
                      AttackCase{"ThirtyTwoAddressesHalfOpen", 32, 8, HeldConnectionsAttack::Style::HalfOpen},
                      AttackCase{"TwoHundredFiftySixAddressesHalfOpen", 256, 8, HeldConnectionsAttack::Style::HalfOpen},
                      AttackCase{"ThirtyTwoAddressesDrippingBigMessages", 32, 8, HeldConnectionsAttack::Style::Drip}),
    attackName);

TEST(HostileClients, JoinsWorkAgainSoonAfterSixteenAddressesStopHoldingConnections)
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    {
        HeldConnectionsAttack attack(port, 16, 64, HeldConnectionsAttack::Style::HalfOpen);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        attack.stop();
    }
    const Clock::time_point end = Clock::now();
    const JoinTries join = joinWithin(server, std::chrono::seconds(30));
    const int afterEndMs = wholeMilliseconds(Clock::now() - end);
    RecordProperty("join_after_end_ms", afterEndMs);
    RecordProperty("failed_joins", join.failed);
    EXPECT_TRUE(join.player) << join.errors;
    // The server keeps nothing of the attack: on a loaded machine a join takes a few calls'
    // time more, never the attack's length.
    EXPECT_LT(afterEndMs, testsupport::scaledMilliseconds(10000));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
