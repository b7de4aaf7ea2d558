// How long a newcomer's join takes beside half-open connections from thousands of addresses,
// each opened again as soon as the server closes it, and what the server's busiest thread (the
// one that takes connections) spends meanwhile.
//
// Usage: join_bench [ADDRESSESxPER_ADDRESS[:drip] ...]   (from the repository root; scripts/run-bench)
// Default: 10500x1 and 10000x2. ":drip" makes the connections silent at first, then send four
// bytes a second, rather than half a header at once. For each it starts QTV_server, lets a player play beside the
// attack, and once every attacking socket has been opened once prints
// - the share of a processor each of the server's three busiest threads used over 5 s;
// - for 20 newcomers one after another, each from a process of his own (this program again):
//   how long his TCP handshake took, how long until the server answered a first request of his
//   own connection (the connection taken, handed to the ORB, its message read), and how long
//   his whole join took (the game's answer included): the least, the median and the most, and
//   how many took over 0.5 s and over 1 s;
// - the player's longest gap between two game states over the joins.
// Run it in a loopback-only network namespace (scripts/run-bench does): the attack's addresses
// are 127.0.0.2 and up.

#include "support/AttackSockets.h"
#include "support/GiopMessages.h"
#include "support/HeldConnectionsAttack.h"
#include "support/PlayingPlayer.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"

#include "foundation/Platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::HeldConnectionsAttack;
using testsupport::PlayingPlayer;
using testsupport::ServerProcess;
using testsupport::TestClient;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNewcomers = 20;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A connection of the newcomer's own before his join: the handshake, then a LocateRequest for
// the Connector, answered once the server has taken the connection and read the request.
// "handshake answer" in milliseconds, -1 for what did not come within 10 s.
std::string probe(int port, const std::string& ior)
{
    const Clock::time_point start = Clock::now();
    const int socket = testsupport::connectFrom("127.0.0.1", port);
    if (socket < 0)
        return "-1 -1";
    const double handshake = millisecondsSince(start);
    testsupport::CdrWriter request = testsupport::beginMessage(testsupport::kLocateRequest);
    request.ulong(1);
    request.ushort(0);
    request.octets(testsupport::objectKeyOf(ior));
    const std::string bytes = testsupport::finish(request);
    ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    pollfd waiting{socket, POLLIN, 0};
    double answered = -1;
    if (::poll(&waiting, 1, 10000) > 0) {
        char reply[256];
        if (::recv(socket, reply, sizeof reply, 0) > 0)
            answered = millisecondsSince(start);
    }
    ::close(socket);
    std::ostringstream text;
    text << handshake << " " << answered;
    return text.str();
}

// The newcomer's side, in a process of its own: "handshake answer join" in milliseconds.
int runNewcomer(int port, const std::string& ior)
{
    const std::string probed = probe(port, ior);
    const Clock::time_point start = Clock::now();
    double joined = -1;
    {
        TestClient client;
        if (client.connect(ior, "newcomer", 10000) && client.connectText() == "OK")
            joined = millisecondsSince(start);
    }
    std::printf("%s %.1f\n", probed.c_str(), joined);
    std::fflush(stdout);
    std::_Exit(0);
}

std::string newcomer(int port, const std::string& ior)
{
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::string();
    const platform::ChildLaunch launch("/proc/self/exe", {"newcomer", std::to_string(port), ior}, {});
    const int pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], 1);
        launch.execAsIs();
    }
    ::close(output[1]);
    std::string text;
    char buffer[256];
    ssize_t length = 0;
    while ((length = ::read(output[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(length));
    ::close(output[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

std::vector<double> busiestShares(int pid, std::chrono::seconds interval)
{
    const std::map<int, double> before = testsupport::threadCpuSeconds(pid);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(interval);
    const std::map<int, double> after = testsupport::threadCpuSeconds(pid);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> shares;
    for (const auto& thread : after) {
        const auto earlier = before.find(thread.first);
        shares.push_back((thread.second - (earlier == before.end() ? 0.0 : earlier->second)) / elapsed);
    }
    std::sort(shares.rbegin(), shares.rend());
    shares.resize(std::min<size_t>(shares.size(), 3));
    return shares;
}

void printSpread(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto over = [&values](double bound) {
        return std::count_if(values.begin(), values.end(), [bound](double value) { return value > bound; });
    };
    const long failed = std::count(values.begin(), values.end(), -1.0);
    std::printf("  %-10s least %7.1f  median %7.1f  most %7.1f ms;  over 0.5 s: %ld, over 1 s: %ld, none: %ld\n", what,
                values.front(), values[values.size() / 2], values.back(), over(500), over(1000), failed);
}

void runCase(int addresses, int perAddress, bool drip)
{
    std::printf("\n%d addresses x %d %s connections, reopened at once; load %s", addresses, perAddress,
                drip ? "dripping" : "half-open", testsupport::readFile("/proc/loadavg").c_str());
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--network_connect_burst=64", "--network_max_slots_per_address=64"});
    if (!server.waitUntilServing()) {
        std::printf("  the server did not start\n");
        return;
    }
    PlayingPlayer steady(server);
    if (!steady.joined || !steady.client.waitForStates(20, 10000)) {
        std::printf("  the player did not join\n");
        return;
    }
    HeldConnectionsAttack attack(port, addresses, perAddress,
                                 drip ? HeldConnectionsAttack::Style::Drip : HeldConnectionsAttack::Style::HalfOpen,
                                 HeldConnectionsAttack::Reopen::AtOnce);
    steady.startAiming();
    const Clock::time_point opening = Clock::now();
    while (!attack.allOpenedOnce() && Clock::now() - opening < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("  all opened once after %.1f s\n", millisecondsSince(opening) / 1000);
    const std::vector<double> shares = busiestShares(server.pid(), std::chrono::seconds(5));
    std::printf("  busiest threads over 5 s:");
    for (const double share : shares)
        std::printf(" %.0f %%", share * 100);
    std::printf("\n");

    steady.takeLongestGapMs();
    std::vector<double> handshakes, answers, joins;
    for (int index = 0; index < kNewcomers; ++index) {
        const Clock::time_point next = Clock::now() + std::chrono::milliseconds(300);
        std::istringstream report(newcomer(port, steady.ior));
        double handshake = -1, answer = -1, join = -1;
        report >> handshake >> answer >> join;
        handshakes.push_back(handshake);
        answers.push_back(answer);
        joins.push_back(join);
        std::this_thread::sleep_until(next);
    }
    const int longestGap = steady.takeLongestGapMs();
    steady.stopAiming();
    printSpread("handshake", handshakes);
    printSpread("answer", answers);
    printSpread("join", joins);
    std::printf("  player's longest gap %d ms; attack: %d opened, %d closed by the server; load %s", longestGap,
                attack.opened(), attack.closedByTheServer(), testsupport::readFile("/proc/loadavg").c_str());
    attack.stop();
    server.typeLine("/quit");
    server.waitForExit();

}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "newcomer")
        return runNewcomer(std::atoi(argv[2]), argv[3]);
    // Each line as it is made: a profiler is started on the server once the attack is on.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    struct Case {
        int addresses;
        int perAddress;
        bool drip;
    };
    std::vector<Case> cases;
    for (int index = 1; index < argc; ++index) {
        int addresses = 0, perAddress = 0;
        if (std::sscanf(argv[index], "%dx%d", &addresses, &perAddress) == 2 && addresses > 0 && perAddress > 0)
            cases.push_back({addresses, perAddress, std::string(argv[index]).find(":drip") != std::string::npos});
    }
    if (cases.empty())
        cases = {{10500, 1, false}, {10000, 2, false}};
    for (const Case& attackCase : cases)
        runCase(attackCase.addresses, attackCase.perAddress, attackCase.drip);
    TestClient::shutdownOrb();
    return 0;
}
