// The real client in a real game: QTV_client joined to QTV_server with computer players on
// each map, the chase camera behind the player's tank, which drives (turning now and then)
// and fires throughout, drawn under Xvfb by Mesa's software renderer.
//
// Usage: client_bench [seconds measured per run, default 20]   (from the repository root;
// scripts/run-bench runs it under a display). Environment, each a list of words:
//   QTV_CLIENT_BENCH_MAPS   maps (default green_valley.xml desert_canyon.xml frozen_lake.xml)
//   QTV_CLIENT_BENCH_COUNTS computer players (default 8 32)
//   QTV_CLIENT_BENCH_SIZES  window sizes (default 640x480 1024x768)
//   QTV_CLIENT_BENCH_PARTS  sizes at which a second run with 8 computer players measures where
//                           the frame goes (default 1024x768; "none" for no such runs)
//   QTV_CLIENT_BENCH_WORK   sizes at which a third run with 8 computer players measures the
//                           renderer's work per frame (default none): llvmpipe draws on the
//                           client's main thread (LP_NUM_THREADS=0), each part waits for its
//                           drawing, and every time is that thread's CPU time
//                           (QTV_FRAME_LOG_CLOCK=thread), so the milliseconds of the parts
//                           compare from one run to the next even on a busy machine
// For each run it prints the frames per second, the 50th and 99th percentile of the frame time,
// the CPU time of the client's process per frame (all threads: a measure that holds on a busy
// machine) and the mean milliseconds per frame of each part of the frame, from the client's own
// frame log (QTV_FRAME_LOG, client/app/FrameProfile.h). In the first table OpenGL runs freely,
// so the drawing Mesa defers shows under "swap" and "rest"; in the second each part waits for its drawing
// to finish (QTV_FRAME_LOG_FINISH=1), which shows where the renderer's work goes but costs
// frames itself.
// The client draws with as many llvmpipe threads as on a player's machine: Mesa's default of one
// per processor the program may run on, or LP_NUM_THREADS when it is set for the benchmark
// (the tests' two would measure a machine nobody plays on). Each row gives the drawing threads
// the client actually ran.

#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::ClientProcess;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::XvfbServer;

namespace {

const int kWarmUpSeconds = 8;
const int kJoinTimeout = 90000;
const char* const kParts[] = {"terrain", "models", "sky", "explosions", "HUD", "GUI", "sound", "swap"};
const int kPartCount = 8;

std::vector<std::string> words(const char* variable, const std::string& fallback)
{
    const char* const value = std::getenv(variable);
    std::istringstream stream(value && *value ? value : fallback);
    std::vector<std::string> result;
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

// Whether LP_NUM_THREADS was set for the benchmark.
bool threadsChosen()
{
    const char* const chosen = std::getenv("LP_NUM_THREADS");
    return chosen && *chosen;
}

// The llvmpipe drawing threads a player's client would start: one per processor it may run on,
// as Mesa counts them, unless LP_NUM_THREADS says otherwise.
std::string rendererThreads()
{
    if (threadsChosen())
        return std::getenv("LP_NUM_THREADS");
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof processors, &processors) == 0)
        return std::to_string(CPU_COUNT(&processors));
    return std::to_string(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

// The drawing threads running in the process (llvmpipe names them "llvmpipe-N").
int drawingThreads(int pid)
{
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (testsupport::readFile(task.path().string() + "/comm").rfind("llvmpipe-", 0) == 0)
            ++count;
    }
    return count;
}

struct Frame {
    double milliseconds = 0.0;
    double parts[kPartCount] = {};
};

std::vector<Frame> readFrames(const std::string& path)
{
    std::vector<Frame> frames;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Frame frame;
        fields >> frame.milliseconds;
        for (double& part : frame.parts)
            fields >> part;
        if (fields)
            frames.push_back(frame);
    }
    return frames;
}

struct Result {
    bool ok = false;
    std::string failure;
    double fps = 0.0;
    double p50 = 0.0;
    double p99 = 0.0;
    double parts[kPartCount] = {};
    double other = 0.0;
    long frames = 0;
    // CPU time of the client's process (all its threads, llvmpipe's drawing threads among them)
    // per frame: unlike the frame times, this barely depends on what else the machine runs.
    double cpuPerFrame = 0.0;
    // llvmpipe's threads in the client while it was measured.
    int drawingThreads = 0;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
    return values[index];
}

// The start-up script: the default key bindings, join, get ready, take a tank, then drive on
// with fire held. The script's sleeps hold the client's main loop, so the turns come as keys
// from outside (Turner).
std::string drivingScript(int addressPort)
{
    return testsupport::readFile(testsupport::sourceDir() + "/data/defaultkeybind.txt") + "\nconnect 127.0.0.1 " +
           std::to_string(addressPort) + "\n/ready\nsleep 1000\n/newtank 0\nkey up on\nkey fire on\n";
}

void xdotool(const XvfbServer& display, const std::vector<std::string>& arguments)
{
    testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display.display(), "XAUTHORITY=/dev/null"},
                            testsupport::sourceDir());
}

// Turns the tank left and right in turn (the keys A and D of the default bindings) while it
// lives: 2.5 s straight on, 0.9 s of a turn.
class Turner {
public:
    explicit Turner(const XvfbServer& display) : mDisplay(display)
    {
        mThread = std::thread([this] {
            for (int turn = 0; !mStop; ++turn) {
                if (!pause(2500))
                    break;
                const std::string key = turn % 2 == 0 ? "a" : "d";
                xdotool(mDisplay, {"keydown", key});
                pause(900);
                xdotool(mDisplay, {"keyup", key});
            }
        });
    }

    ~Turner()
    {
        mStop = true;
        mThread.join();
    }

private:
    bool pause(int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && !mStop; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !mStop;
    }

    const XvfbServer& mDisplay;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

enum class Mode { Free, Finish, Work };

Result measure(const std::string& map, int computerPlayers, int width, int height, int seconds, Mode mode)
{
    Result result;
    const int port = testsupport::freePortPair();
    ServerProcess server(port, {"--server_map=" + map, "--game_init_commands=/addai " + std::to_string(computerPlayers)});
    TestClient watcher;
    if (port <= 0 || !server.waitUntilServing(30000) || !testsupport::joinReadyWatcher(server, watcher)) {
        result.failure = "the server did not start";
        return result;
    }
    XvfbServer display(width, height);
    if (!display.ok()) {
        result.failure = "no display";
        return result;
    }
    testsupport::TempDir user;
    const std::string frameLog = user.path() + "/frames.txt";
    std::filesystem::create_directories(user.path() + "/QTV");
    testsupport::writeFile(user.path() + "/QTV/defaultkeybind.txt", drivingScript(server.addressPort()));
    std::vector<std::string> environment = {"APPDATA=" + user.path(), "QTV_FRAME_LOG=" + frameLog};
    if (mode != Mode::Free)
        environment.push_back("QTV_FRAME_LOG_FINISH=1");
    if (mode == Mode::Work) {
        environment.push_back("LP_NUM_THREADS=0");
        environment.push_back("QTV_FRAME_LOG_CLOCK=thread");
    } else {
        environment.push_back("LP_NUM_THREADS=" + rendererThreads());
    }
    ClientProcess client(display.display(),
                         {"--resolution=" + std::to_string(width) + "x" + std::to_string(height),
                          "--player_name=bencher", "--auto_ingame_menu=false", "--show_fps=true"},
                         environment);
    const bool joined = testsupport::waitUntil(
        [&] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log").find("Loaded map ") != std::string::npos; },
        kJoinTimeout);
    if (!joined) {
        result.failure = "the client did not join";
        return result;
    }
    // The pointer in the middle of the window: the gun aims ahead, and keys reach the window.
    xdotool(display, {"mousemove", std::to_string(width / 2), std::to_string(height / 2)});
    std::vector<Frame> all;
    size_t first = 0;
    double cpuBefore = 0.0;
    double cpuAfter = 0.0;
    {
        Turner turner(display);
        std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
        first = readFrames(frameLog).size();
        cpuBefore = testsupport::cpuSeconds(client.pid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        all = readFrames(frameLog);
        cpuAfter = testsupport::cpuSeconds(client.pid());
        result.drawingThreads = drawingThreads(client.pid());
    }
    const bool running = client.isRunning();
    client.waitUntilQuitSignalsHandled(10000);
    client.signal(SIGTERM);
    client.waitForExit(30000);
    watcher.disconnect();
    server.typeLine("/quit");
    server.waitForExit(30000);
    if (!running || all.size() <= first + 1) {
        result.failure = running ? "no frames drawn" : "the client ended";
        const std::string log = testsupport::readFile(user.path() + "/QTV/qtv.client.log");
        return result;
    }

    std::vector<double> times;
    double total = 0.0;
    for (size_t index = first; index < all.size(); ++index) {
        const Frame& frame = all[index];
        times.push_back(frame.milliseconds);
        total += frame.milliseconds;
        double measured = 0.0;
        for (int part = 0; part < kPartCount; ++part) {
            result.parts[part] += frame.parts[part];
            measured += frame.parts[part];
        }
        result.other += frame.milliseconds - measured;
    }
    result.frames = static_cast<long>(times.size());
    for (double& part : result.parts)
        part /= result.frames;
    result.other /= result.frames;
    result.fps = total > 0.0 ? 1000.0 * result.frames / total : 0.0;
    // The frames in the log a moment after the CPU time was read are a few more than those it
    // covers; over seconds of frames that is within a per cent.
    result.cpuPerFrame = cpuBefore >= 0.0 && cpuAfter >= cpuBefore ? 1000.0 * (cpuAfter - cpuBefore) / result.frames : 0.0;
    result.p50 = percentile(times, 0.50);
    result.p99 = percentile(times, 0.99);
    result.ok = true;
    return result;
}

std::string load()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void printHeader(const char* title)
{
    std::printf("\n%s\n\n| map | computer players | window | drawing threads | frames per s | p50 frame (ms) | p99 frame (ms) | "
                "client CPU ms per frame |",
                title);
    for (const char* part : kParts)
        std::printf(" %s |", part);
    std::printf(" rest |\n|---|---:|---|---:|---:|---:|---:|---:|");
    for (int part = 0; part <= kPartCount; ++part)
        std::printf("---:|");
    std::printf("\n");
}

bool run(const std::vector<std::string>& maps, const std::vector<int>& counts, const std::vector<std::string>& sizes,
         int seconds, Mode mode)
{
    bool allOk = true;
    for (const std::string& map : maps) {
        for (const int count : counts) {
            for (const std::string& size : sizes) {
                int width = 0;
                int height = 0;
                if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
                    continue;
                const Result result = measure(map, count, width, height, seconds, mode);
                if (!result.ok) {
                    std::printf("| %s | %d | %s | failed: %s ||||||||||||||\n", map.c_str(), count, size.c_str(),
                                result.failure.c_str());
                    allOk = false;
                } else {
                    std::printf("| %s | %d | %s | %d | %.1f | %.1f | %.1f | %.1f |", map.c_str(), count, size.c_str(),
                                result.drawingThreads, result.fps, result.p50, result.p99, result.cpuPerFrame);
                    for (const double part : result.parts)
                        std::printf(" %.2f |", part);
                    std::printf(" %.2f |\n", result.other);
                }
                std::fflush(stdout);
            }
        }
    }
    return allOk;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::vector<std::string> maps =
        words("QTV_CLIENT_BENCH_MAPS", "green_valley.xml desert_canyon.xml frozen_lake.xml");
    std::vector<int> counts;
    for (const std::string& word : words("QTV_CLIENT_BENCH_COUNTS", "8 32"))
        counts.push_back(std::atoi(word.c_str()));
    const std::vector<std::string> sizes = words("QTV_CLIENT_BENCH_SIZES", "640x480 1024x768");
    std::vector<std::string> partSizes = words("QTV_CLIENT_BENCH_PARTS", "1024x768");
    if (partSizes.size() == 1 && partSizes[0] == "none")
        partSizes.clear();
    std::vector<std::string> workSizes = words("QTV_CLIENT_BENCH_WORK", "none");
    if (workSizes.size() == 1 && workSizes[0] == "none")
        workSizes.clear();

    std::printf("QTV_client joined to QTV_server, chase camera behind a tank that drives and fires, Xvfb with "
                "Mesa's software renderer with %s drawing threads (%s); %d s measured after %d s; load average at "
                "the start %s\n",
                rendererThreads().c_str(), threadsChosen() ? "LP_NUM_THREADS" : "Mesa's default: one per processor",
                seconds, kWarmUpSeconds, load().c_str());
    printHeader("Frames, OpenGL running freely (mean ms per frame of each part; rest: input, network, world):");
    bool allOk = run(maps, counts, sizes, seconds, Mode::Free);
    if (!partSizes.empty()) {
        printHeader("Where the frame goes, each part waiting for its drawing (8 computer players):");
        allOk = run(maps, {8}, partSizes, seconds, Mode::Finish) && allOk;
    }
    if (!workSizes.empty()) {
        printHeader("The renderer's work, llvmpipe on the main thread, in that thread's CPU ms (8 computer "
                    "players; frame and parts are CPU time, rest is the main thread's own work):");
        allOk = run(maps, {8}, workSizes, seconds, Mode::Work) && allOk;
    }
    std::printf("\nload average at the end %s\n", load().c_str());
    TestClient::shutdownOrb();
    return allOk ? 0 : 1;
}
