// The real QTV_server's gate beside attacks that each once found a seam between its pieces: a
// flood of joins refused for their Client reference from 30,000 addresses while players come
// and go; a connect-and-reset loop from 40 addresses; a rejoiner and a LAN-mate beside
// half-open connections from 4,000 addresses; one IPv6 /64 whose 100 addresses each hold 8
// connections. Each runs in a network namespace of its own (attackers on 127.0.0.2 and up, or
// on the /64, routed to loopback), beside a player on 127.0.0.1 whose game keeps its pace, and
// every newcomer gets in at his first join. Each prints its figures ("figure NAME VALUE").

#include "support/AttackSockets.h"
#include "support/GiopMessages.h"
#include "support/HeldConnectionsAttack.h"
#include "support/HelperProcess.h"
#include "support/LoopbackNamespace.h"
#include "support/PlayingPlayer.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::HeldConnectionsAttack;
using testsupport::PlayingPlayer;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::wholeMilliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// Ten newcomers of one address in a few seconds ask to join more often, and hold more player
// slots while the server drops those gone before, than one address may: not what is tested.
const std::vector<std::string> kManyNewcomers = {"--network_connect_burst=16", "--network_max_slots_per_address=16"};
constexpr int kShare = 8;

void figure(const char* name, long value)
{
    std::printf("figure %s %ld\n", name, value);
    std::fflush(stdout);
}

// A client of its own process joins, from the source address when one is given: "OK <ms>" when
// the server let him in, else what went wrong (GateJoiner below).
std::string firstJoin(const std::string& ior, const std::string& source = std::string())
{
    std::vector<std::string> environment = {"QTV_TEST_IOR=" + ior, "QTV_TEST_JOINS=1"};
    if (!source.empty()) {
        environment.push_back("LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM);
        environment.push_back("QTV_TEST_SOURCE_ADDRESS=" + source);
    }
    const std::string report = testsupport::HelperProcess("GateJoiner.DISABLED_Run", environment).report();
    return report.empty() ? "no report" : report;
}

// A joiner in a process of its own, from a source address of its own, who joins as often as
// asked, each time a second after the last, plays half a second and leaves, keeping his ORB's
// connection; and stays a while after his last leave.
std::unique_ptr<testsupport::HelperProcess> joinerProcess(const std::string& ior, const std::string& source,
                                                         const std::string& name, int joins, int lingerMs)
{
    return std::make_unique<testsupport::HelperProcess>(
        "GateJoiner.DISABLED_Run",
        std::vector<std::string>{"QTV_TEST_IOR=" + ior, "QTV_TEST_JOINS=" + std::to_string(joins),
                                 "QTV_TEST_NAME=" + name, "QTV_TEST_LINGER_MS=" + std::to_string(lingerMs),
                                 "LD_PRELOAD=" QTV_SOURCE_ADDRESS_SHIM, "QTV_TEST_SOURCE_ADDRESS=" + source});
}

// Whether the game told the client of a player of that name who came and went.
bool cameAndWent(const testsupport::GameStateLog& log, const std::string& name)
{
    for (const auto& player : log.newPlayers) {
        if (player.second == name
            && std::find(log.deletedPlayers.begin(), log.deletedPlayers.end(), player.first) != log.deletedPlayers.end())
            return true;
    }
    return false;
}

bool joinedOk(const std::string& report)
{
    return report.rfind("OK ", 0) == 0;
}

// Newcomers one after another, each from a process of his own, at least `every` apart.
std::vector<std::string> firstJoins(const std::string& ior, int count, std::chrono::milliseconds every)
{
    std::vector<std::string> joins;
    for (int index = 0; index < count; ++index) {
        const Clock::time_point next = Clock::now() + every;
        joins.push_back(firstJoin(ior));
        std::this_thread::sleep_until(next);
    }
    return joins;
}

std::string failedJoins(const std::vector<std::string>& joins)
{
    std::string failed;
    for (const std::string& join : joins) {
        if (!joinedOk(join))
            failed += join + "\n";
    }
    return failed;
}

long failedCount(const std::vector<std::string>& joins)
{
    return static_cast<long>(std::count_if(joins.begin(), joins.end(), [](const std::string& join) { return !joinedOk(join); }));
}

size_t logLineCount(const ServerProcess& server, const std::string& text)
{
    const std::vector<std::string> lines = testsupport::readLines(server.logPath());
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&text](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// The longest gap between the steady player's states the attack may leave: half a second, or
// twice the gaps of this machine's quiet game just before, where a busy machine's own are
// longer than a quarter of that.
int gapBound(int quietGapMs)
{
    return std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs);
}

// One raw connect from each of many addresses, at a rate, each naming a Client object the
// server could reach only over a connection of its own (no bidirectional offer): the server
// refuses each. Each connection goes once its answer is in, or after two seconds.
class RefusedJoinFlood {
public:
    RefusedJoinFlood(int port, const std::string& ior, int firstAddress, int addresses, int perSecond)
        : mPort(port), mConnectorKey(testsupport::objectKeyOf(ior))
    {
        testsupport::raiseOwnDescriptorLimit();
        mThread = std::thread([=] { run(firstAddress, addresses, perSecond); });
    }
    ~RefusedJoinFlood()
    {
        mStop = true;
        mThread.join();
    }
    bool keyFound() const { return !mConnectorKey.empty(); }
    int sent() const { return mSent; }
    int refused() const { return mRefused; }
    bool done() const { return mDone; }

private:
    struct InFlight {
        int socket;
        Clock::time_point since;
        std::string input;
    };

    // A join naming a Client the server could reach only over a connection of its own.
    std::string request(const std::string& source) const
    {
        return testsupport::connectRequest(1, mConnectorKey, "flood", source, 9, false);
    }

    void run(int firstAddress, int addresses, int perSecond)
    {
        const Clock::time_point start = Clock::now();
        std::deque<InFlight> inFlight;
        for (int index = 0; index < addresses && !mStop; ++index) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * index / perSecond));
            const std::string source = testsupport::attackerAddress(firstAddress + index);
            const int socket = testsupport::connectFrom(source, mPort);
            if (socket >= 0) {
                const std::string bytes = request(source);
                if (::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()))
                    ++mSent;
                inFlight.push_back(InFlight{socket, Clock::now(), std::string()});
            }
            readAnswers(inFlight, false);
        }
        while (!inFlight.empty() && !mStop)
            readAnswers(inFlight, true);
        for (const InFlight& connection : inFlight)
            ::close(connection.socket);
        mDone = true;
    }

    // Reads what came; a connection goes with its answer (a system exception counts as
    // refused), at its end or after two seconds.
    void readAnswers(std::deque<InFlight>& inFlight, bool wait)
    {
        std::vector<pollfd> waiting;
        for (const InFlight& connection : inFlight)
            waiting.push_back(pollfd{connection.socket, POLLIN, 0});
        if (::poll(waiting.data(), waiting.size(), wait ? 50 : 0) < 0)
            return;
        const Clock::time_point now = Clock::now();
        std::deque<InFlight> left;
        for (size_t index = 0; index < inFlight.size(); ++index) {
            InFlight& connection = inFlight[index];
            bool done = now - connection.since > std::chrono::seconds(2);
            if (waiting[index].revents != 0) {
                char buffer[4096];
                const ssize_t length = ::recv(connection.socket, buffer, sizeof buffer, MSG_DONTWAIT);
                if (length > 0)
                    connection.input.append(buffer, static_cast<size_t>(length));
                else
                    done = true;
                std::string message;
                if (testsupport::takeMessage(connection.input, message) && static_cast<uint8_t>(message[7]) == testsupport::kReply) {
                    testsupport::CdrReader reply(message, 12, (message[6] & 1) != 0);
                    reply.ulong();
                    if (reply.ulong() == 2)
                        ++mRefused;
                    done = true;
                }
            }
            if (done)
                ::close(connection.socket);
            else
                left.push_back(connection);
        }
        inFlight.swap(left);
    }

    const int mPort;
    const std::string mConnectorKey;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mDone{false};
    std::atomic<int> mSent{0};
    std::atomic<int> mRefused{0};
    std::thread mThread;
};

// The server's connections from the /64 that it has taken from its listening queue and that are
// still open both ways (those in the queue have no descriptor yet).
int acceptedConnectionsFrom(int port, const std::string& block)
{
    std::array<uint8_t, 16> prefix{};
    ::inet_pton(AF_INET6, block.substr(0, block.find('/')).c_str(), prefix.data());
    std::ifstream table("/proc/self/net/tcp6");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state != "01" || inode == "0" || local.size() < 37 || remote.size() < 37
            || std::stoi(local.substr(33), nullptr, 16) != port)
            continue;
        // Four words of the address, each in the machine's byte order.
        std::array<uint8_t, 16> address{};
        for (size_t byte = 0; byte < 16; ++byte) {
            const size_t word = byte / 4;
            const size_t within = 3 - byte % 4;
            address[byte] = static_cast<uint8_t>(std::stoi(remote.substr(word * 8 + within * 2, 2), nullptr, 16));
        }
        count += std::equal(prefix.begin(), prefix.begin() + 8, address.begin()) ? 1 : 0;
    }
    return count;
}

// The honest player on 127.0.0.1, his game's quiet gaps measured before the attack.
struct Steady {
    explicit Steady(const ServerProcess& server) : player(server)
    {
        ready = player.joined && player.client.waitForStates(20, 10000);
        if (ready)
            quietGapMs = player.quietGapMs(std::chrono::seconds(3));
    }
    PlayingPlayer player;
    bool ready = false;
    int quietGapMs = 0;
};

void refusedJoinsFromThirtyThousandAddresses()
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, kManyNewcomers);
    ASSERT_TRUE(server.waitUntilServing());
    Steady steady(server);
    ASSERT_TRUE(steady.ready);
    const long residentAtStart = testsupport::residentKilobytes(server.pid());

    std::vector<std::string> joins;
    int longestGapMs = 0;
    long peakResident = 0;
    std::string leaverReport;
    {
        RefusedJoinFlood flood(port, steady.player.ior, 1000, 30000, 500);
        ASSERT_TRUE(flood.keyFound());
        // One more joins and leaves every second from an address of his own, beside.
        const std::unique_ptr<testsupport::HelperProcess> leaver = joinerProcess(steady.player.ior, "127.0.0.3", "leaver", 60, 0);
        steady.player.startAiming();
        // The server's tables hold thousands of peers from here on.
        ASSERT_TRUE(testsupport::waitUntil([&flood] { return flood.sent() >= 5000; }, 60000));
        steady.player.takeLongestGapMs();
        while (!flood.done()) {
            joins.push_back(firstJoin(steady.player.ior));
            peakResident = std::max(peakResident, testsupport::residentKilobytes(server.pid()));
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        longestGapMs = steady.player.takeLongestGapMs();
        steady.player.stopAiming();
        figure("flood_sent", flood.sent());
        figure("flood_refused", flood.refused());
        EXPECT_GT(flood.refused(), 25000) << "each join was refused for its Client reference";
        leaverReport = leaver->report();
    }
    // Memory comes back near its start within a minute (it stayed 8 to 9 MB above it when the
    // admission kept every peer it had heard of; what the allocator's arenas keep of the flood's
    // hundreds of threads stays 2 to 3 MB above it on a busy machine): but for an instrumented
    // server's, whose sanitizer keeps what is freed a while, and many times this of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kMemoryCounts = false;
#else
    constexpr bool kMemoryCounts = true;
#endif
    long residentNow = 0;
    const Clock::time_point end = Clock::now();
    const bool memoryBack = !kMemoryCounts || testsupport::waitUntil(
        [&] { return (residentNow = testsupport::residentKilobytes(server.pid())) <= residentAtStart + 5000; }, 60000);
    figure("resident_at_start_kb", residentAtStart);
    figure("peak_resident_kb", peakResident);
    figure("resident_after_kb", residentNow);
    figure("seconds_until_memory_back", wholeMilliseconds(Clock::now() - end) / 1000);
    figure("longest_gap_ms", longestGapMs);
    figure("quiet_gap_ms", steady.quietGapMs);
    figure("first_joins", static_cast<long>(joins.size()));
    figure("first_joins_failed", failedCount(joins));
    EXPECT_TRUE(memoryBack) << residentNow << " kB a minute after the flood, " << residentAtStart << " kB before it";
    EXPECT_LT(longestGapMs, gapBound(steady.quietGapMs));
    EXPECT_GE(joins.size(), 10u);
    EXPECT_EQ("", failedJoins(joins));
    EXPECT_EQ(leaverReport.rfind("0 ", 0), 0u) << "the one joining and leaving beside: " << leaverReport;
    EXPECT_EQ(steady.player.failedCalls(), 0);
    EXPECT_TRUE(steady.player.client.states().appliedInOrder());
    EXPECT_GE(logLineCount(server, "names a Client object the server could reach only over a connection of its own"), 1u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

void connectAndResetFromFortyAddresses()
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, kManyNewcomers);
    ASSERT_TRUE(server.waitUntilServing());
    Steady steady(server);
    ASSERT_TRUE(steady.ready);

    std::vector<std::string> joins;
    int longestGapMs = 0;
    int connections = 0;
    {
        std::vector<std::unique_ptr<testsupport::ConnectResetLoop>> loops;
        for (int address = 0; address < 40; ++address)
            loops.push_back(std::make_unique<testsupport::ConnectResetLoop>(port, testsupport::attackerAddress(address)));
        const auto total = [&loops] {
            int sum = 0;
            for (const auto& loop : loops)
                sum += loop->connections();
            return sum;
        };
        steady.player.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&] { return total() >= 40000; }, 30000));
        steady.player.takeLongestGapMs();
        joins = firstJoins(steady.player.ior, 10, std::chrono::milliseconds(300));
        longestGapMs = steady.player.takeLongestGapMs();
        steady.player.stopAiming();
        connections = total();
    }
    figure("reset_connections", connections);
    figure("longest_gap_ms", longestGapMs);
    figure("first_joins_failed", failedCount(joins));
    EXPECT_EQ("", failedJoins(joins)) << testsupport::lastLines(server.logPath());
    EXPECT_LT(longestGapMs, gapBound(steady.quietGapMs));
    EXPECT_EQ(steady.player.failedCalls(), 0);
    EXPECT_EQ(logLineCount(server, "(the newest from 127.0.0.1)"), 0u);
    EXPECT_EQ(logLineCount(server, "Connect refused: 127.0.0.1"), 0u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

void rejoinerAndLanMateBesideFourThousandAddresses()
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, kManyNewcomers);
    ASSERT_TRUE(server.waitUntilServing());
    Steady steady(server);
    ASSERT_TRUE(steady.ready);

    std::string rejoinerReport;
    std::vector<std::string> lanMateJoins;
    std::string leaverReport;
    int longestGapMs = 0;
    {
        HeldConnectionsAttack attack(port, 4000, 1, HeldConnectionsAttack::Style::HalfOpen,
                                     HeldConnectionsAttack::Reopen::AtOnce);
        steady.player.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allOpenedOnce(); }, 30000));
        steady.player.takeLongestGapMs();
        // He leaves and joins again every second, 30 times, over his ORB's one connection.
        const std::unique_ptr<testsupport::HelperProcess> rejoiner =
            joinerProcess(steady.player.ior, "127.1.0.1", "rejoiner", 30, 0);
        // A player of 127.1.0.2 joins and leaves, his client staying; his LAN-mates join from
        // five seconds after, when his idle connection is older than any half-open one, each
        // from a client of his own.
        const std::unique_ptr<testsupport::HelperProcess> leaver =
            joinerProcess(steady.player.ior, "127.1.0.2", "leaver", 1, 20000);
        ASSERT_TRUE(steady.player.client.waitUntil(
            [](const testsupport::GameStateLog& log) { return cameAndWent(log, "leaver"); }, 20000));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        for (int mate = 0; mate < 6; ++mate) {
            const Clock::time_point next = Clock::now() + std::chrono::milliseconds(1500);
            lanMateJoins.push_back(firstJoin(steady.player.ior, "127.1.0.2"));
            std::this_thread::sleep_until(next);
        }
        rejoinerReport = rejoiner->report();
        leaverReport = leaver->report();
        longestGapMs = steady.player.takeLongestGapMs();
        steady.player.stopAiming();
    }
    int rejoinsFailed = -1;
    std::istringstream(rejoinerReport) >> rejoinsFailed;
    figure("rejoins_failed_of_30", rejoinsFailed);
    figure("lan_mate_joins_failed_of_6", failedCount(lanMateJoins));
    figure("longest_gap_ms", longestGapMs);
    EXPECT_EQ(rejoinsFailed, 0) << rejoinerReport << testsupport::readFile(server.logPath());
    EXPECT_EQ("", failedJoins(lanMateJoins));
    EXPECT_TRUE(joinedOk(leaverReport)) << leaverReport;
    EXPECT_LT(longestGapMs, gapBound(steady.quietGapMs));
    EXPECT_EQ(steady.player.failedCalls(), 0);
    EXPECT_EQ(logLineCount(server, "Connect refused: 127.1.0."), 0u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

void hundredAddressesOfOneSlash64()
{
    const std::string block = "2001:db8:1::/64";
    const std::string routed = testsupport::addLocalIpv6Block(block);
    ASSERT_EQ("", routed);
    const int port = testsupport::freePortPair();
    // Without a host name to publish, the ORB listens on every address of both families, as a
    // server does: in this namespace it publishes 127.0.0.1.
    ServerProcess server(port, kManyNewcomers, {"OMNIORB_USEHOSTNAME"});
    ASSERT_TRUE(server.waitUntilServing());
    Steady steady(server);
    ASSERT_TRUE(steady.ready);

    std::vector<std::string> sources;
    for (int index = 0; index < 100; ++index)
        sources.push_back(testsupport::attackerAddressIn("2001:db8:1::", index));
    std::vector<std::string> joins;
    std::vector<int> held;
    int longestGapMs = 0;
    int opened = 0;
    {
        HeldConnectionsAttack attack(port, sources, 8, HeldConnectionsAttack::Style::HalfOpen,
                                     HeldConnectionsAttack::Reopen::AtOnce);
        steady.player.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allTried(); }, 30000));
        steady.player.takeLongestGapMs();
        const Clock::time_point until = Clock::now() + std::chrono::seconds(6);
        while (Clock::now() < until) {
            held.push_back(acceptedConnectionsFrom(port, block));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        joins = firstJoins(steady.player.ior, 3, std::chrono::milliseconds(300));
        longestGapMs = steady.player.takeLongestGapMs();
        steady.player.stopAiming();
        opened = attack.opened();
    }
    std::sort(held.begin(), held.end());
    const int mostHeld = held.empty() ? 0 : held.back();
    const int usuallyHeld = held.empty() ? 0 : held[held.size() / 2];
    std::string samples;
    for (const int count : held)
        samples += std::to_string(count) + " ";
    figure("most_connections_of_the_slash64", mostHeld);
    figure("median_connections_of_the_slash64", usuallyHeld);
    figure("attack_connections_opened", opened);
    figure("longest_gap_ms", longestGapMs);
    EXPECT_GT(opened, 800);
    // A peer's share, and beside it a few that it pushed out and that are still being ended,
    // or that are let in and not yet decided on (256 before a /64 counted as one peer). On a
    // busy machine those being ended pile up a moment now and then (33 of 32 seen once).
    EXPECT_LE(usuallyHeld, kShare + kShare / 2) << samples;
    EXPECT_LE(mostHeld, 8 * kShare) << samples;
    EXPECT_EQ("", failedJoins(joins));
    EXPECT_LT(longestGapMs, gapBound(steady.quietGapMs));
    EXPECT_EQ(steady.player.failedCalls(), 0);
    EXPECT_GE(logLineCount(server, "CORBA connection refused: 2001:db8:1::/64 has as many connections open as one address may"),
              1u);
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

void eightSpeakingConnectionsOfTheNewcomersOwnAddress()
{
    const int port = testsupport::freePortPair();
    ServerProcess server(port, kManyNewcomers);
    ASSERT_TRUE(server.waitUntilServing());
    Steady steady(server);
    ASSERT_TRUE(steady.ready);
    std::vector<std::string> joins;
    int longestGapMs = 0;
    {
        HeldConnectionsAttack attack(port, std::vector<std::string>{"127.0.0.1"}, kShare,
                                     HeldConnectionsAttack::Style::Speaking, HeldConnectionsAttack::Reopen::AtOnce,
                                     std::chrono::milliseconds(10));
        steady.player.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack.allOpenedOnce() && attack.closedByTheServer() > 0; },
                                           20000));
        steady.player.takeLongestGapMs();
        joins = firstJoins(steady.player.ior, 10, std::chrono::milliseconds(300));
        longestGapMs = steady.player.takeLongestGapMs();
        steady.player.stopAiming();
    }
    figure("first_joins_failed", failedCount(joins));
    figure("longest_gap_ms", longestGapMs);
    EXPECT_EQ("", failedJoins(joins));
    EXPECT_LT(longestGapMs, gapBound(steady.quietGapMs));
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

} // namespace

// The joining side of firstJoin and joinerProcess, in a process of its own: "report <failed>
// <longest join ms> <what went wrong>" for several joins, "report OK <ms>" or what went wrong
// for one.
TEST(GateJoiner, DISABLED_Run)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    if (!ior)
        GTEST_SKIP();
    const int joins = std::max(1, std::atoi(std::getenv("QTV_TEST_JOINS") ? std::getenv("QTV_TEST_JOINS") : "1"));
    const int lingerMs = std::atoi(std::getenv("QTV_TEST_LINGER_MS") ? std::getenv("QTV_TEST_LINGER_MS") : "0");
    const std::string name = std::getenv("QTV_TEST_NAME") ? std::getenv("QTV_TEST_NAME") : "joiner";
    {
        TestClient client;
        int failed = 0;
        int longestMs = 0;
        std::string errors;
        for (int join = 0; join < joins; ++join) {
            const Clock::time_point start = Clock::now();
            const bool answered = client.connect(ior, name);
            const int joinMs = wholeMilliseconds(Clock::now() - start);
            longestMs = std::max(longestMs, joinMs);
            const bool ok = answered && client.connectText() == "OK";
            if (joins == 1) {
                std::printf("report %s\n",
                            ok ? ("OK " + std::to_string(joinMs)).c_str()
                               : (answered ? client.connectText() : client.lastError()).c_str());
                std::fflush(stdout);
                break;
            }
            if (!ok) {
                ++failed;
                errors += (answered ? client.connectText() : client.lastError()) + "; ";
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(500));
            if (ok)
                client.disconnect();
            std::this_thread::sleep_until(start + std::chrono::milliseconds(1000));
        }
        if (joins > 1) {
            std::printf("report %d %d %s\n", failed, longestMs, errors.c_str());
            std::fflush(stdout);
        }
        if (joins == 1 && lingerMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            client.disconnect();
            std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
        }
    }
    std::_Exit(0);
}

TEST(GateUnderAttack, RefusedJoinsFromThirtyThousandAddressesLeaveTheGameItsPaceAndTheServerItsMemory)
{
    QTV_IN_LOOPBACK_NAMESPACE(refusedJoinsFromThirtyThousandAddresses);
}

TEST(GateUnderAttack, AConnectAndResetLoopFromFortyAddressesKeepsNoNewcomerOut)
{
    QTV_IN_LOOPBACK_NAMESPACE(connectAndResetFromFortyAddresses);
}

TEST(GateUnderAttack, ARejoinerAndALanMateGetInBesideHalfOpenConnectionsFromFourThousandAddresses)
{
    QTV_IN_LOOPBACK_NAMESPACE(rejoinerAndLanMateBesideFourThousandAddresses);
}

TEST(GateUnderAttack, AHundredAddressesOfOneSlash64HoldOnlyOneAddresssShare)
{
    QTV_IN_LOOPBACK_NAMESPACE(hundredAddressesOfOneSlash64);
}

TEST(GateUnderAttack, ANewcomerGetsInBesideEightConnectionsOfHisOwnAddressThatSpeakEveryTenMilliseconds)
{
    QTV_IN_LOOPBACK_NAMESPACE(eightSpeakingConnectionsOfTheNewcomersOwnAddress);
}
