// The real QTV_server under a long load: eight computer players fighting, one client that
// stays throughout and one that is killed or leaves and comes back again and again. Meant
// for a build with AddressSanitizer: every sanitizer report ends the server with its own
// exit status and leaves a report file the test prints.

#include "foundation/Platform.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::residentKilobytes;

namespace {

using Clock = std::chrono::steady_clock;

const int kGameSpeed = 3;
const int kComputerPlayers = 8;
// Wall seconds. The warm-up lets the caches, the ORB's buffers and the sanitizer's
// quarantine fill before the memory is first measured.
const int kWarmUpSeconds = 20;
const int kSoakSeconds = 180;
const int kSanitizerExitStatus = 86;

const char* const kChildFilter = "--gtest_filter=SoakHelper.DISABLED_PlayUntilKilledOrLeave";

// Every sanitizer report file the server left, with its contents.
std::string sanitizerReports(const testsupport::TempDir& folder)
{
    std::string reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        reports += entry.path().string() + ":\n" + testsupport::readFile(entry.path().string()) + "\n";
    return reports;
}

// What a playing client does every little while: stay ready, keep a tank, drive, aim
// somewhere and pull the trigger now and then.
void play(TestClient& client, int round)
{
    client.sendCommand("/ready");
    if (round % 5 == 0)
        client.sendCommand("/newtank " + std::to_string(round % 2));
    client.sendInputButton(2, round % 4 != 0, 0.0, 0.0);
    client.sendInputButton(round % 7 < 3 ? 0 : 1, round % 3 == 0, 0.0, 0.0);
    const double yaw = (round * 37) % 360;
    client.sendYawPitch(yaw, 5.0 + round % 10);
    client.sendInputButton(4, round % 2 == 0, yaw, 5.0 + round % 10);
}

// A second test client in a child process of this program, so that it can be killed
// without a word as a crashed game would be.
class ChurningClient {
public:
    // joinedMark: a file the client writes once it has joined.
    ChurningClient(const std::string& ior, int lifetimeMilliseconds, bool leaves, const std::string& joinedMark)
    {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> environment = {"QTV_SOAK_IOR=" + ior,
                                                "QTV_SOAK_LIFETIME=" + std::to_string(lifetimeMilliseconds),
                                                "QTV_SOAK_JOINED=" + joinedMark};
        if (leaves)
            environment.push_back("QTV_SOAK_LEAVE=1");
        const platform::ChildLaunch launch(self, {kChildFilter, "--gtest_also_run_disabled_tests"}, environment);
        const int quiet = ::open("/dev/null", O_WRONLY);

        mPid = ::fork();
        if (mPid == 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            launch.execAsIs();
        }
        ::close(quiet);
    }

    ~ChurningClient() { kill(); }

    void kill()
    {
        if (mPid <= 0)
            return;
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

    // Waits for it to leave by itself; killed when it does not.
    void awaitLeaving(int timeoutMilliseconds)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(testsupport::scaledMilliseconds(timeoutMilliseconds));
        while (mPid > 0 && Clock::now() < end) {
            if (::waitpid(mPid, nullptr, WNOHANG) == mPid) {
                mPid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill();
    }

private:
    pid_t mPid = -1;
};


} // namespace

TEST(ServerSoak, ComputerPlayersAndChurningClientsForMinutesOfGameTime)
{
    testsupport::TempDir reports;
    // A small quarantine, so that freed memory held back by the sanitizer does not pass for
    // growth.
    const std::vector<std::string> sanitizerOptions = {
        "ASAN_OPTIONS=exitcode=" + std::to_string(kSanitizerExitStatus) +
            ":halt_on_error=1:detect_leaks=1:quarantine_size_mb=16:log_path=" + reports.file("asan"),
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + testsupport::sourceDir() +
            "/tests/leak_suppressions.txt",
    };
    ServerProcess server(testsupport::freePortPair(),
                         {"--game_init_commands=/addai " + std::to_string(kComputerPlayers),
                          "--game_speed_multiplicator=" + std::to_string(kGameSpeed)},
                         sanitizerOptions);
    ASSERT_TRUE(server.waitUntilServing(60000)) << sanitizerReports(reports);
    const int serverPid = server.pid();
    const std::string ior = testsupport::requestIor("127.0.0.1", server.addressPort()).ior;

    // The client ORB's threads must be gone before this program exits.
    struct OrbShutdown {
        ~OrbShutdown() { TestClient::shutdownOrb(); }
    } orbShutdown;
    TestClient steady;
    ASSERT_TRUE(steady.connect(ior, "steady"));
    int round = 0;
    const auto warmUpEnd = Clock::now() + std::chrono::seconds(kWarmUpSeconds);
    while (Clock::now() < warmUpEnd) {
        play(steady, round++);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(server.isRunning()) << sanitizerReports(reports);
    const long memoryBefore = residentKilobytes(serverPid);
    const int gameTimeBefore = steady.states().gameTimeSpan();

    // Each churning client plays a few seconds; every other one is killed, the rest leave.
    int churned = 0;
    testsupport::TempDir joinedMarks;
    const auto soakEnd = Clock::now() + std::chrono::seconds(kSoakSeconds);
    while (Clock::now() < soakEnd && server.isRunning()) {
        const bool leaves = churned % 2 == 1;
        const int lifetime = 3000 + (churned * 1300) % 5000;
        // One that is to be killed would play on well past its end.
        ChurningClient churner(ior, leaves ? lifetime : lifetime + 60000, leaves,
                               joinedMarks.file("joined" + std::to_string(churned)));
        const auto churnEnd = Clock::now() + std::chrono::milliseconds(lifetime);
        while (Clock::now() < churnEnd) {
            play(steady, round++);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (leaves)
            churner.awaitLeaving(15000);
        else
            churner.kill();
        ++churned;
    }
    ASSERT_TRUE(server.isRunning()) << "server ended with status " << server.waitForExit(0) << "\n"
                                    << sanitizerReports(reports);

    // Still serving: states keep coming, the address service answers, the churning clients
    // came and went.
    EXPECT_TRUE(steady.waitForNextState(10000));
    EXPECT_TRUE(testsupport::requestIor("127.0.0.1", server.addressPort(), 2000).ok);
    // Each churning client is dropped again: in the end the game holds the computer players
    // and the steady client only. (The server notices the last ones killed only when their
    // connections fail, which a loaded machine may take a while to show. A client that leaves
    // and one that joins into his slot before the next state reach the steady client as one
    // player whose record changed, so the leavers are not counted one by one.)
    constexpr size_t kStayingPlayers = kComputerPlayers + 1;
    steady.waitUntil([](const GameStateLog& states) { return states.presentPlayers.size() == kStayingPlayers; },
                     30000);
    const GameStateLog log = steady.states();
    EXPECT_TRUE(log.appliedInOrder());
    EXPECT_EQ(kStayingPlayers, log.presentPlayers.size()) << "each churning client is dropped";
    // On a loaded machine some are killed before they get to join.
    int joined = 0;
    for (int churner = 0; churner < churned; ++churner)
        joined += std::filesystem::exists(joinedMarks.file("joined" + std::to_string(churner))) ? 1 : 0;
    EXPECT_GE(joined, churned / 2) << "most churning clients join";
    EXPECT_GE(static_cast<int>(log.deletedPlayers.size()), joined / 2) << "churning clients are seen leaving";
    EXPECT_GT(log.newProjectiles.size(), 100u) << "the computer players fight";
    const int soakGameTime = log.gameTimeSpan() - gameTimeBefore;
    EXPECT_GT(soakGameTime, 3 * 60 * 1000) << "several minutes of game time";

    const long memoryAfter = residentKilobytes(serverPid);
    std::cout << "churned clients: " << churned << ", game time " << soakGameTime / 1000 << " s, resident memory "
              << memoryBefore / 1024 << " MB -> " << memoryAfter / 1024 << " MB" << std::endl;
    ASSERT_GT(memoryBefore, 0);
    // Generous: allocator caches grow with the churn, a leak per state or per client grows
    // far beyond this.
    EXPECT_LT(memoryAfter, memoryBefore + memoryBefore / 4 + 48 * 1024);

    steady.disconnect();
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(60000), 0) << sanitizerReports(reports);
    EXPECT_EQ(sanitizerReports(reports), "");
    EXPECT_EQ(server.logText().find("die :-("), std::string::npos);
}

// Run only as the child of the soak: plays until killed, or until its lifetime ends and it
// leaves properly.
TEST(SoakHelper, DISABLED_PlayUntilKilledOrLeave)
{
    const char* const ior = std::getenv("QTV_SOAK_IOR");
    const char* const lifetime = std::getenv("QTV_SOAK_LIFETIME");
    if (!ior || !lifetime)
        GTEST_SKIP();
    TestClient client;
    if (client.connect(ior, "churner")) {
        if (const char* const mark = std::getenv("QTV_SOAK_JOINED"))
            std::ofstream(mark) << "joined\n";
        const auto end = Clock::now() + std::chrono::milliseconds(std::atoi(lifetime));
        for (int round = 0; Clock::now() < end; ++round) {
            play(client, round);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (std::getenv("QTV_SOAK_LEAVE"))
            client.disconnect();
    }
    std::_Exit(0);
}
