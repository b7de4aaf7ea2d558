#pragma once

#include "ServerGameFixture.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Tank;
class TaskSimulationServer;

// A square map written for one test: its heightmap comes from a function of the sample.
struct TestMap {
    int samples = 65;
    // World units along each side.
    double size = 256.0;
    // The height of a white sample.
    double white = 64.0;
    std::function<int(int x, int y)> sample = [](int, int) { return 0; };
    int maxBonusBoxes = 4;
    // The inside of the map's static_objects element.
    std::string staticObjects;
};

// Flat ground at height sample 20.
TestMap flatMap();
// Rising along x at the angle, from a flat strip at the low edge.
TestMap slopeMap(double degrees);

// A game server playing a test map with the real definitions and models of data/, its
// simulation stepped directly (no clock, no network) and the fake services watching what the
// game reports. Each player's tank has the basic equipment of the map: the cannon with 30
// shells and the machine gun with 200 rounds.
class SimulationFixture : public ::testing::Test {
protected:
    SimulationFixture();
    ~SimulationFixture() override;

    void loadMap(const TestMap& map);
    // A map of the game's own, found through the data search.
    void loadDataMap(const std::string& name);
    int addPlayer(const std::string& name = "player");
    // A tank (by default of definition 0, the Hornet) standing above the terrain, facing the heading.
    Tank& addTank(int playerId, double x, double y, double headingDegrees = 0.0, double above = 2.0,
                  int definitionId = 0);
    // Steps of the simulation's current tick, each stamped with the game time it starts at.
    void run(int milliseconds);
    double groundAt(double x, double y) const;
    TaskSimulationServer& simulation() { return *mSimulation; }

    testsupport::WorkingDirectory directory;
    testsupport::TempDir mapDirectory;
    TestGameServer game;
    FakeServerServices services;
    std::vector<int> bonusOccurrences;
    int time = 1000;

private:
    void startSimulation();
    void stopSimulation();

    std::unique_ptr<TaskSimulationServer> mSimulation;
    // The game clock's time before the test, given back after it.
    int32_t mClockTime = 0;
};

// Writes a 24-bit BMP whose pixel (x, y), counted from the bottom row, has the grey level of
// the sample; the terrain reads the bottom row as its row 0.
void writeGreyBitmap(const std::string& path, int width, int height, const std::function<int(int x, int y)>& grey);

// The heading of the entity in degrees, in (-180, 180].
double headingOf(const GLQuaternion& orientation);
