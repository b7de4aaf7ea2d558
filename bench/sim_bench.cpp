// The cost of the server's simulation: tanks driving and firing at each other on the main map
// for a minute of game time, stepped as fast as the machine allows.
//
// Usage: sim_bench [map file] [tank counts...]   (from the repository root; scripts/run-bench)
// For each tank count it prints the CPU seconds one game second costs and the longest step.
// QTV_SIM_BENCH_SECONDS sets the game seconds (default 60; a few are enough under callgrind).
// QTV_SIM_BENCH_TRACE=1 prints the first player's tank's place, heading and speed every game
// second, to compare how tanks drive between two builds.
// QTV_SIM_BENCH_SETTINGS sets settings for the run, as words "key=value" (for instance
// "tmp_server_terrain_blok_shift=5").

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/EntityCreationParams.h"
#include "model/GameParameters.h"
#include "model/Landscape.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"
#include "server/GameServer.h"
#include "server/ServerServices.h"
#include "server/TaskSimulationServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

int gGameSeconds = 60;
bool gTrace = false;

void traceFirstTank(GameServer& game, int second)
{
    const std::vector<Player*>& players = game.getPlayers();
    const Tank* const tank = players.empty() ? nullptr : players.front()->tank;
    if (!tank)
        return;
    const GLVector3<double>& p = tank->getPosition();
    const GLVector3<double> heading = tank->getOrientation().rotate(GLVector3<double>(1, 0, 0));
    const GLVector3<double> up = tank->getOrientation().rotate(GLVector3<double>(0, 0, 1));
    std::printf("  %3d s: at (%.2f, %.2f, %.2f) heading (%.3f, %.3f) up z %.3f speed %.2f\n", second, p.x, p.y, p.z,
                heading.x, heading.y, up.z, tank->getVelocity().length());
}

// The game asks the network and the application for nothing the benchmark needs.
class QuietServices : public ServerServices {
public:
    explicit QuietServices(GameServer& game) : mGame(game) {}
    GameServer& game() override { return mGame; }
    void publishServerInfo() override {}
    void changeMap() override {}
    std::string currentMapFile() override { return std::string(); }
    void enqueueCommand(const std::string&, int) override {}
    void sendData() override {}
    std::unique_ptr<PlayerNetData> createPlayerNetData(Client_ptr) override { return nullptr; }
    void openPlayerServer(int) override {}
    void closePlayerServer(int) override {}
    void sendConnectCallback(Client_ptr, int, const std::string&) override {}
    bool awaitsConnectAnswer(int) override { return false; }
    void sendGameInfo(const std::string&, int) override {}
    void broadcastCommand(const std::string&) override {}
    void sendCommandToPlayer(const std::string&, int) override {}
    void addCollision(const CollisionRecord&) override { ++collisions; }

    long collisions = 0;

private:
    GameServer& mGame;
};

struct Result {
    double cpuSecondsPerGameSecond = 0.0;
    double longestStepMs = 0.0;
    long steps = 0;
    long collisions = 0;
    int tanksMade = 0;
};

double randomBetween(double low, double high)
{
    return low + (high - low) * platform::randomUnit();
}

// A tank of the player somewhere inside the map, on the ground.
void placeTank(GameServer& game, int playerId)
{
    const GLVector3<double> extents = getTerrainExtents(game.getWorld()->getLandscape()->getTerrain());
    EntityCreationParams params;
    params.position = GLVector3<double>(randomBetween(0.2, 0.8) * extents.x, randomBetween(0.2, 0.8) * extents.y, 0);
    params.position.z = getTerrainHeight(game.getWorld()->getLandscape()->getTerrain(), params.position.x,
                                         params.position.y) + 3.0;
    params.orientation = GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, 0, 1), randomBetween(0, 360));
    params.definitionId = playerId % 2;
    params.playerId = playerId;
    game.getWorld()->createTank(params);
}

// Every tank drives on, turns now and then, and fires at the tank after it.
void steer(GameServer& game, int second)
{
    const std::vector<Player*>& players = game.getPlayers();
    for (size_t i = 0; i < players.size(); ++i) {
        Tank* const tank = players[i]->tank;
        if (!tank || tank->getHitPoints() <= 0)
            continue;
        tank->setControl(kControlForward, true);
        tank->setControl(kControlLeft, (second + i) % 6 == 0);
        tank->setControl(kControlRight, (second + i) % 6 == 3);
        tank->setControl(kControlFire, true);
        if (second % 10 == 0)
            tank->addAmmo(tank->getCurrentProjectile(), 30);
        const Tank* const target = players[(i + 1) % players.size()]->tank;
        if (target && target != tank)
            tank->aimAt(target->getPosition());
    }
}

Result simulate(const std::string& map, int tanks)
{
    GameServer game;
    QuietServices services(game);
    setServerServices(&services);
    game.prepareMap(map);
    Result result;
    {
        TaskSimulationServer simulation(game, game.getBonusOccurrences());
        game.getTaskManager().addTask(&simulation);
        simulation.reset();
        for (int i = 0; i < tanks; ++i) {
            Player player;
            player.name = "bench";
            placeTank(game, game.addPlayer(std::move(player), -1));
            ++result.tanksMade;
        }

        const int tick = simulation.currentTick();
        const int steps = gGameSeconds * 1000 / tick;
        const std::clock_t cpuStart = std::clock();
        for (int step = 0; step < steps; ++step) {
            const int time = step * tick;
            if (time % 1000 == 0) {
                // Wrecks go after a while; their players come back with a new tank.
                for (Player* player : game.getPlayers()) {
                    if (!player->tank) {
                        placeTank(game, player->id);
                        ++result.tanksMade;
                    }
                }
                if (gTrace)
                    traceFirstTank(game, time / 1000);
                steer(game, time / 1000);
            }
            gGameClock.simulationTime = time;
            const auto started = std::chrono::steady_clock::now();
            simulation.step(tick, time);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
            result.longestStepMs = std::max(result.longestStepMs, took.count());
        }
        result.cpuSecondsPerGameSecond = double(std::clock() - cpuStart) / CLOCKS_PER_SEC / gGameSeconds;
        result.steps = steps;

        game.getWorld()->cleanUp();
        game.getTaskManager().removeTask(&simulation);
    }
    result.collisions = services.collisions;
    game.shutdown();
    setServerServices(nullptr);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string map = argc > 1 ? argv[1] : "green_valley.xml";
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {8, 32, 64};

    if (const char* const seconds = std::getenv("QTV_SIM_BENCH_SECONDS"))
        gGameSeconds = std::max(1, std::atoi(seconds));
    if (const char* const settings = std::getenv("QTV_SIM_BENCH_SETTINGS")) {
        std::istringstream words(settings);
        std::string word;
        while (words >> word) {
            const size_t equals = word.find('=');
            if (equals == std::string::npos || equals == 0) {
                std::fprintf(stderr, "QTV_SIM_BENCH_SETTINGS: \"%s\" is not key=value\n", word.c_str());
                return 2;
            }
            gSettings.set(word.substr(0, equals), word.substr(equals + 1));
        }
    }
    gTrace = std::getenv("QTV_SIM_BENCH_TRACE") != nullptr;
    gLog.setThreshold(Log::kWarning);
    platform::seedRandom(1);
    gGameParameters.load();
    std::printf("%s, %d game seconds at the default step (step multiple 1 throughout)\n", map.c_str(), gGameSeconds);
    for (const int tanks : counts) {
        const Result result = simulate(map, tanks);
        std::printf("%3d tanks: %.4f CPU s per game s, longest step %.2f ms (%ld steps, %ld hits, %d tanks made)\n",
                    tanks, result.cpuSecondsPerGameSecond, result.longestStepMs, result.steps, result.collisions,
                    result.tanksMade);
    }
    return 0;
}
