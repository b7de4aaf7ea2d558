// The real QTV_server through hundreds of map changes, as a dedicated server left running for
// months goes through its map cycle: computer players take tanks and fight on each map, a
// player joins each map as a client does after the server's "reconnect", every tenth map ends
// by a time limit of one second after that player is ready, and the operator's /nextmap ends
// the others (a map load costs far less than a match). Resident memory, threads, open descriptors and the log's growth
// per map must stay flat after the first few maps; in a build with AddressSanitizer, the
// server's leak check at its end must find nothing.

#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

const int kMapChanges = 300;
// Maps before the first measurement counted in the baseline: caches, the ORB's buffers and
// the allocator's pools fill during the first few.
const int kWarmUpMaps = 20;
// Maps averaged at each end of the run.
const int kWindow = 20;
const int kComputerPlayers = 4;
// Every so many maps end by a time limit, the others by the operator's /nextmap.
const int kTimeLimitEvery = 10;
const int kSanitizerExitStatus = 86;

struct Sample {
    long residentKb = -1;
    int threads = -1;
    int descriptors = -1;
    long logBytes = -1;
};

int openDescriptors(int pid)
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error))
        ++count;
    return error ? -1 : count;
}

Sample measure(const ServerProcess& server)
{
    Sample sample;
    sample.residentKb = testsupport::processStatusNumber(server.pid(), "VmRSS");
    sample.threads = static_cast<int>(testsupport::processStatusNumber(server.pid(), "Threads"));
    sample.descriptors = openDescriptors(server.pid());
    std::error_code error;
    const auto size = std::filesystem::file_size(server.logPath(), error);
    sample.logBytes = error ? -1 : static_cast<long>(size);
    return sample;
}

// Counts the lines of a growing log that hold a text, reading only what was added since.
class LogCounter {
public:
    LogCounter(std::string path, std::string text) : mPath(std::move(path)), mText(std::move(text)) {}

    int count()
    {
        std::ifstream file(mPath);
        file.seekg(mOffset);
        std::string line;
        while (std::getline(file, line)) {
            if (file.eof()) {
                // A line still being written is read again whole next time.
                break;
            }
            mOffset += static_cast<std::streamoff>(line.size()) + 1;
            if (line.find(mText) != std::string::npos)
                ++mCount;
        }
        return mCount;
    }

private:
    std::string mPath;
    std::string mText;
    std::streamoff mOffset = 0;
    int mCount = 0;
};

std::string sanitizerReports(const testsupport::TempDir& folder)
{
    std::string reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        reports += entry.path().string() + ":\n" + testsupport::readFile(entry.path().string()) + "\n";
    return reports;
}

template <typename Field>
double average(const std::vector<Sample>& samples, size_t from, size_t to, Field field)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(field(samples[i]));
    return sum / static_cast<double>(to - from);
}

} // namespace

TEST(MapCycleSoak, HundredsOfMapChangesLeaveMemoryThreadsDescriptorsAndLogGrowthFlat)
{
    testsupport::TempDir reports;
    // A small quarantine, so that freed memory the sanitizer holds back does not pass for
    // growth; the suppressions are the suite's, which hide nothing of ours.
    const std::vector<std::string> sanitizerOptions = {
        "ASAN_OPTIONS=exitcode=" + std::to_string(kSanitizerExitStatus) +
            ":halt_on_error=1:detect_leaks=1:quarantine_size_mb=16:log_path=" + reports.file("asan"),
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + testsupport::sourceDir() + "/tests/leak_suppressions.txt",
    };
    // No chat time after a match: a time limit that ends one changes the map at once. The
    // player joins once a map, more often than one address may join by default.
    ServerProcess server(testsupport::freePortPair(),
                         {"--game_init_commands=/addai " + std::to_string(kComputerPlayers), "--chattime=0",
                          "--game_speed_multiplicator=3", "--network_connect_burst=100000"},
                         sanitizerOptions);
    ASSERT_TRUE(server.waitUntilServing(60000)) << sanitizerReports(reports);
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort(), 2000);
    ASSERT_TRUE(answer.ok) << answer.error;
    // The client ORB's threads must be gone before this program exits.
    struct OrbShutdown {
        ~OrbShutdown() { TestClient::shutdownOrb(); }
    } orbShutdown;

    LogCounter loaded(server.logPath(), "Loaded map ");
    std::vector<Sample> samples;
    for (int change = 0; change < kMapChanges; ++change) {
        // A player joins each map, as a client does after the server's "reconnect", and sees
        // the computer players' tanks: the map is played.
        TestClient player;
        ASSERT_TRUE(player.connect(answer.ior, "player")) << "map " << change << sanitizerReports(reports);
        ASSERT_TRUE(player.waitUntil(
            [](const GameStateLog& log) { return log.tankHistory.size() >= static_cast<size_t>(kComputerPlayers); },
            30000))
            << "map " << change;
        const int before = loaded.count();
        if (change % kTimeLimitEvery == 0) {
            // The shortest time limit there is (one second) ends the match of a ready player.
            server.typeLine("/timelimit 0.02");
            player.sendCommand("/ready");
        } else {
            server.typeLine("/nextmap");
        }
        const bool next = testsupport::waitUntil([&] { return loaded.count() > before || !server.isRunning(); }, 30000);
        ASSERT_TRUE(next && server.isRunning()) << "map change " << change << "\n"
                                                << testsupport::lastLines(server.logPath()) << sanitizerReports(reports);
        player.disconnect();
        samples.push_back(measure(server));
    }

    const size_t early = kWarmUpMaps;
    const size_t late = samples.size() - kWindow;
    const auto resident = [](const Sample& s) { return s.residentKb; };
    const auto threads = [](const Sample& s) { return s.threads; };
    const auto descriptors = [](const Sample& s) { return s.descriptors; };
    // The log's growth per map over each window.
    const double earlyLogPerMap =
        static_cast<double>(samples[early + kWindow - 1].logBytes - samples[early - 1].logBytes) / kWindow;
    const double lateLogPerMap =
        static_cast<double>(samples.back().logBytes - samples[late - 1].logBytes) / kWindow;
    std::cout << "map changes: " << samples.size() << "\n"
              << "maps " << early << " to " << early + kWindow - 1 << ": resident "
              << average(samples, early, early + kWindow, resident) / 1024 << " MB, threads "
              << average(samples, early, early + kWindow, threads) << ", descriptors "
              << average(samples, early, early + kWindow, descriptors) << ", log " << earlyLogPerMap << " bytes a map\n"
              << "maps " << late << " to " << samples.size() - 1 << ": resident "
              << average(samples, late, samples.size(), resident) / 1024 << " MB, threads "
              << average(samples, late, samples.size(), threads) << ", descriptors "
              << average(samples, late, samples.size(), descriptors) << ", log " << lateLogPerMap << " bytes a map"
              << std::endl;
    std::cout << "per map (resident kB, threads, descriptors, log bytes):";
    for (size_t i = 0; i < samples.size(); ++i) {
        std::cout << (i % 10 == 0 ? "\n  " : "  ") << i << ": " << samples[i].residentKb << " " << samples[i].threads
                  << " " << samples[i].descriptors << " " << samples[i].logBytes;
    }
    std::cout << std::endl;

    ASSERT_GT(samples.front().residentKb, 0);
    ASSERT_GT(samples.front().descriptors, 0);
    // The slack is for the allocator's pools and the sanitizer's quarantine, which a loaded
    // machine's timing shifts a little: a leak of one map's terrain or bodies (megabytes) is
    // far beyond it, and the leak check at the end catches the small ones.
    const double earlyResident = average(samples, early, early + kWindow, resident);
    EXPECT_LT(average(samples, late, samples.size(), resident), earlyResident * 1.15 + 16 * 1024);
    // Threads and descriptors come and go with the ORB's connections and the send threads;
    // none are left behind by a map.
    EXPECT_LE(average(samples, late, samples.size(), threads), average(samples, early, early + kWindow, threads) + 2);
    EXPECT_LE(average(samples, late, samples.size(), descriptors),
              average(samples, early, early + kWindow, descriptors) + 2);
    EXPECT_LT(lateLogPerMap, earlyLogPerMap * 1.5 + 256) << "the log says as much about each map";

    server.typeLine("/quit");
    EXPECT_EQ(0, server.waitForExit(120000)) << sanitizerReports(reports);
    EXPECT_EQ("", sanitizerReports(reports));
    EXPECT_EQ(std::string::npos, server.logText().find("die :-("));
}
