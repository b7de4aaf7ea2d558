// The cost of a whole dedicated server: QTV_server on the main map with computer players
// fighting and one test client in the match, measured over a fixed span of real time.
//
// Usage: server_bench [computer player counts...]   (from the repository root; scripts/run-bench)
// Default counts: 8, 32 and 64. For each it prints
// - the server's CPU seconds (user + system, from /proc/<pid>/stat) per second of game time,
//   the game time being the span of the simulation's time stamps in the states received,
//   and that game time per second of real time (below 1 the simulation falls behind);
// - the longest and the mean gap between two game states arriving at the client: the server
//   sends from its game loop, so a long loop cycle shows as a long gap (the sending period,
//   1000 / network_data_transmissions ms, is the floor);
// - the bytes of game state the client received per second: the CDR-marshalled size of each
//   state, without the GIOP framing around it;
// - the step multiple the simulation held: the largest, and the share of the measured time
//   spent at each (read from the changes the server logs as they happen).
// Each count runs twice: as configured (the multiple may rise to max_step_multiply), then with
// the multiple held at 1 (max_step_multiply=1), which is full physics throughout
// (QTV_SERVER_BENCH_HELD_ONLY=1: only the latter).
// QTV_SERVER_BENCH_ARRIVALS=prefix writes, for each run, the arrival time of every measured
// state (ms of the system's monotonic clock, one a line) to prefix-<count>-held.txt or
// -free.txt, to be laid beside the server's own timings when a gap is long.

#include "support/ServerProcess.h"
#include "support/TestClient.h"

#include <omniORB4/CORBA.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

using Clock = std::chrono::steady_clock;

const int kWarmUpSeconds = 8;
const int kMeasuredSeconds = 30;

// What the client sees of the states while the meter runs.
class StateMeter {
public:
    void start()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mRunning = true;
        mStarted = Clock::now();
    }

    void stop()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mRunning = false;
        mStopped = Clock::now();
    }

    void onState(const NETGameState& state)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> guard(mMutex);
        if (!mRunning)
            return;
        cdrMemoryStream stream;
        state >>= stream;
        mBytes += stream.bufSize();
        ++mStates;
        if (mStates > 1) {
            const double gap = std::chrono::duration<double, std::milli>(now - mLastArrival).count();
            mLongestGap = std::max(mLongestGap, gap);
        }
        mLastArrival = now;
        mArrivals.push_back(std::chrono::duration<double, std::milli>(now.time_since_epoch()).count());
        for (CORBA::ULong index = 0; index < state.history.tankPoints.length(); ++index) {
            const int stamp = state.history.tankPoints[index].basePoint.timeStamp;
            mFirstStamp = mFirstStamp < 0 ? stamp : std::min(mFirstStamp, stamp);
            mLastStamp = std::max(mLastStamp, stamp);
        }
    }

    double wallSeconds() const { return std::chrono::duration<double>(mStopped - mStarted).count(); }
    double gameSeconds() const { return mFirstStamp < 0 ? 0.0 : (mLastStamp - mFirstStamp) / 1000.0; }
    double longestGap() const { return mLongestGap; }
    double meanGap() const { return mStates > 1 ? wallSeconds() * 1000.0 / mStates : 0.0; }
    double bytesPerSecond() const { return mBytes / wallSeconds(); }
    long states() const { return mStates; }
    const std::vector<double>& arrivals() const { return mArrivals; }

private:
    std::mutex mMutex;
    bool mRunning = false;
    Clock::time_point mStarted;
    Clock::time_point mStopped;
    Clock::time_point mLastArrival;
    long mStates = 0;
    double mBytes = 0.0;
    double mLongestGap = 0.0;
    int mFirstStamp = -1;
    int mLastStamp = -1;
    std::vector<double> mArrivals;
};

std::string machine()
{
    std::ifstream cpuInfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuInfo, line)) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2) + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs";
    }
    return "unknown machine";
}

// The step multiple the server's simulation holds, followed through its log as it grows.
class MultipleWatcher {
public:
    static const int kMostMultiples = 8;

    explicit MultipleWatcher(std::string logPath) : mLogPath(std::move(logPath)) {}

    ~MultipleWatcher() { stop(); }

    // Reads what the log says so far, then follows it until stop.
    void start()
    {
        poll();
        mStarted = Clock::now();
        mSince = mStarted;
        mRunning = true;
        mThread = std::thread([this] {
            while (mRunning) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                poll();
            }
        });
    }

    void stop()
    {
        if (!mRunning)
            return;
        mRunning = false;
        mThread.join();
        poll();
        std::lock_guard<std::mutex> guard(mMutex);
        account(Clock::now());
    }

    int highest() const { return mHighest; }
    // Share of the measured time at the multiple, 0 to 1.
    double share(int multiple) const
    {
        double total = 0.0;
        for (const double seconds : mSeconds)
            total += seconds;
        return total > 0.0 && multiple < kMostMultiples ? mSeconds[multiple] / total : 0.0;
    }

private:
    void poll()
    {
        std::ifstream log(mLogPath);
        log.seekg(mOffset);
        std::string line;
        while (std::getline(log, line)) {
            if (log.eof())
                break;  // a line still being written: read it again next time
            mOffset += static_cast<std::streamoff>(line.size() + 1);
            const size_t at = line.find("mCurrentMultiple to ");
            if (at == std::string::npos)
                continue;
            const int multiple = std::atoi(line.c_str() + at + 20);
            std::lock_guard<std::mutex> guard(mMutex);
            if (mStarted != Clock::time_point())
                account(Clock::now());
            mMultiple = multiple;
            mHighest = std::max(mHighest, multiple);
        }
    }

    void account(Clock::time_point now)
    {
        if (mMultiple >= 0 && mMultiple < kMostMultiples)
            mSeconds[mMultiple] += std::chrono::duration<double>(now - mSince).count();
        mSince = now;
    }

    std::string mLogPath;
    std::streamoff mOffset = 0;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::mutex mMutex;
    Clock::time_point mStarted;
    Clock::time_point mSince;
    int mMultiple = 1;
    int mHighest = 1;
    double mSeconds[kMostMultiples] = {};
};

struct Result {
    int computerPlayers = 0;
    bool heldAtOne = false;
    int highestMultiple = 1;
    double shares[4] = {};
    bool ok = false;
    std::string failure;
    double cpuPerGameSecond = 0.0;
    double gamePerWallSecond = 0.0;
    double longestGap = 0.0;
    double meanGap = 0.0;
    double bytesPerSecond = 0.0;
};

Result measure(int computerPlayers, int port, bool holdAtOne)
{
    Result result;
    result.computerPlayers = computerPlayers;
    result.heldAtOne = holdAtOne;
    std::vector<std::string> arguments = {"--game_init_commands=/addai " + std::to_string(computerPlayers)};
    if (holdAtOne)
        arguments.push_back("--max_step_multiply=1");
    ServerProcess server(port, arguments);
    if (!server.waitUntilServing(30000)) {
        result.failure = "the server did not start";
        return result;
    }
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    StateMeter meter;
    {
        TestClient client;
        if (!answer.ok || !client.connect(answer.ior, "bencher")) {
            result.failure = "the client could not join";
            return result;
        }
        client.setStateObserver([&meter](const NETGameState& state) { meter.onState(state); });
        client.sendCommand("/ready");
        const bool started = client.waitUntil(
            [](const GameStateLog& log) { return log.matchStarted(); },
            30000);
        client.sendCommand("/newtank 0");
        // Everybody takes a tank again after the start of the match.
        std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
        if (!started) {
            result.failure = "the match did not start";
            return result;
        }

        MultipleWatcher multiples(server.logPath());
        const double cpuBefore = testsupport::cpuSeconds(server.pid());
        meter.start();
        multiples.start();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasuredSeconds));
        meter.stop();
        multiples.stop();
        const double cpuAfter = testsupport::cpuSeconds(server.pid());
        result.highestMultiple = multiples.highest();
        for (int multiple = 1; multiple <= 3; ++multiple)
            result.shares[multiple] = multiples.share(multiple);
        client.setStateObserver(nullptr);

        if (meter.gameSeconds() <= 0.0 || cpuBefore < 0.0) {
            result.failure = "no game time measured";
            return result;
        }
        result.cpuPerGameSecond = (cpuAfter - cpuBefore) / meter.gameSeconds();
        result.gamePerWallSecond = meter.gameSeconds() / meter.wallSeconds();
        result.longestGap = meter.longestGap();
        result.meanGap = meter.meanGap();
        result.bytesPerSecond = meter.bytesPerSecond();
        result.ok = true;
        if (const char* const prefix = std::getenv("QTV_SERVER_BENCH_ARRIVALS")) {
            std::ofstream arrivals(std::string(prefix) + "-" + std::to_string(computerPlayers) +
                                   (holdAtOne ? "-held.txt" : "-free.txt"));
            arrivals.precision(3);
            arrivals << std::fixed;
            for (const double arrival : meter.arrivals())
                arrivals << arrival << "\n";
        }
        client.disconnect();
    }
    server.typeLine("/quit");
    server.waitForExit(30000);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int index = 1; index < argc; ++index)
        counts.push_back(std::atoi(argv[index]));
    if (counts.empty())
        counts = {8, 32, 64};

    std::printf("QTV_server on green_valley.xml, one test client in the match, %d s measured after %d s\n",
                kMeasuredSeconds, kWarmUpSeconds);
    std::printf("machine: %s\n\n", machine().c_str());
    std::printf("| computer players | step multiple | time at multiple 1 / 2 / 3 | server CPU s per game s "
                "| game s per real s | longest state gap (ms) | mean state gap (ms) "
                "| game state bytes per player per s |\n");
    std::printf("|---:|---|---|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    bool allOk = true;
    // QTV_SERVER_BENCH_HELD_ONLY=1 skips the free rows (for profiling the full physics).
    const char* const heldOnly = std::getenv("QTV_SERVER_BENCH_HELD_ONLY");
    std::vector<bool> modes = {false, true};
    if (heldOnly && std::string(heldOnly) == "1")
        modes = {true};
    for (const int count : counts) {
        for (const bool holdAtOne : modes) {
            const Result result = measure(count, testsupport::freePortPair(), holdAtOne);
            const char* const mode = holdAtOne ? "held at 1" : "free";
            if (!result.ok) {
                std::printf("| %d | %s | failed: %s | | | | | |\n", count, mode, result.failure.c_str());
                allOk = false;
                continue;
            }
            std::printf("| %d | %s, up to %d | %.0f %% / %.0f %% / %.0f %% | %.3f | %.2f | %.1f | %.1f | %.0f |\n", count,
                        mode, result.highestMultiple, 100.0 * result.shares[1], 100.0 * result.shares[2],
                        100.0 * result.shares[3], result.cpuPerGameSecond, result.gamePerWallSecond, result.longestGap,
                        result.meanGap, result.bytesPerSecond);
            std::fflush(stdout);
        }
    }
    TestClient::shutdownOrb();
    return allOk ? 0 : 1;
}
