/*
 * Builds small maps in a temporary directory and runs a game server on them, step by step, under a
 * time that the test owns. Loading a map writes its bitmap and XML, stops the running simulation,
 * prepares the new map and starts a fresh simulation on it. Players, tanks and steps then act on
 * that game, so a map must be loaded before tanks are added, heights are asked for or time is run.
 * The user directory, parameters, services and clock are globals, set up by the constructor and
 * put back or cleared by the destructor, so fixtures cannot overlap.
 */
#include "SimulationFixture.h"

#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "model/EntityCreationParams.h"
#include "model/GameParameters.h"
#include "model/Landscape.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"
#include "server/TaskSimulationServer.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <sstream>

TestMap flatMap()
{
    TestMap map;
    map.sample = [](int, int) { return 20; };
    return map;
}

TestMap slopeMap(double degrees)
{
    TestMap map;
    map.samples = 129;
    map.size = 512.0;
    map.white = 255.0;
    // 512 units over 128 intervals put the samples 4 units apart, and a white of 255 makes one
    // grey level one unit high. At 20 degrees the rise is tan 20 * 4, about 1.456 levels per
    // sample.
    const double risePerSample = std::tan(degrees * M_PI / 180.0) * 4.0;
    map.sample = [risePerSample](int x, int) {
        // The first 20 samples stay flat. At 20 degrees, sample 120 gets 100 * 1.456, rounded to
        // 146. The cap at 255 keeps the level within a byte, so a steep slope ends in a plateau.
        // The rise is captured by value because the function outlives this call.
        return std::min(255, static_cast<int>(std::lround(std::max(0, x - 20) * risePerSample)));
    };
    return map;
}

namespace {

// Appends the lowest byte first, whatever the host's byte order: 0x1234 with size 2 becomes 34 12.
// Bytes of the value beyond the size are dropped.
void putLittleEndian(std::string& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The heightmap's name here must match the file loadMap writes. staticObjects goes in unescaped,
// so it has to be well-formed XML.
std::string mapText(const TestMap& map)
{
    // The boundaries reach 20 units past the terrain on each side: for a size of 256 they run from
    // -20 to 276.
    const double edge = map.size + 20.0;
    std::ostringstream text;
    text << "<?xml version=\"1.0\" ?>\n<map>\n"
         << "  <params name=\"Test\" loading_image=\"\" game_type=\"deathmatch\" victory_settings=\"\""
         << " max_players=\"8\" max_bonus_boxes=\"" << map.maxBonusBoxes << "\" />\n"
         << "  <terrain gravity_constant=\"10\">\n"
         << "    <heightmap file=\"height.bmp\" scalex=\"" << map.size << "\" scaley=\"" << map.size
         << "\" scalez=\"" << map.white << "\" />\n"
         << "    <boundaries min_x=\"-20\" min_y=\"-20\" min_z=\"-100\" max_x=\"" << edge << "\" max_y=\"" << edge
         << "\" max_z=\"1000\" />\n"
         << "    <lightmap file=\"\" width=\"1\" height=\"1\" />\n    <globalmap width=\"1\" height=\"1\" />\n"
         << "    <mix_map width=\"1\" height=\"1\" />\n"
         << "    <skybox left=\"\" right=\"\" top=\"\" bottom=\"\" front=\"\" back=\"\" />\n    <layers />\n"
         << "  </terrain>\n"
         << "  <basic_equip><weapon id=\"0\" /><weapon id=\"3\" /><ammo id=\"0\" ammount=\"30\" />"
         << "<ammo id=\"3\" ammount=\"200\" /></basic_equip>\n"
         << "  <spawn_points><point x=\"10\" y=\"10\" z=\"2\" angle=\"0\" /></spawn_points>\n"
         << "  <static_objects>" << map.staticObjects << "</static_objects>\n"
         << "</map>\n";
    return text.str();
}

} // namespace

void writeGreyBitmap(const std::string& path, int width, int height, const std::function<int(int x, int y)>& grey)
{
    // BMP rows are padded to a multiple of 4 bytes: 65 pixels take 195 bytes, so a row has 196.
    const int rowSize = (width * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = static_cast<uint32_t>(rowSize * height);
    std::string bytes = "BM";
    // The pixels follow 54 bytes of headers, 14 for the file and 40 for the image, which is why 54
    // is also written as their offset.
    putLittleEndian(bytes, 54 + pixelBytes, 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, 54, 4);
    putLittleEndian(bytes, 40, 4);
    putLittleEndian(bytes, static_cast<uint32_t>(width), 4);
    putLittleEndian(bytes, static_cast<uint32_t>(height), 4);
    putLittleEndian(bytes, 1, 2);
    putLittleEndian(bytes, 24, 2);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, pixelBytes, 4);
    putLittleEndian(bytes, 2835, 4);
    putLittleEndian(bytes, 2835, 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, 0, 4);
    // A bitmap's rows run from the bottom up, as the terrain's do.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the low byte survives, so the function should return 0 to 255.
            const char level = static_cast<char>(grey(x, y));
            bytes.append(3, level);
        }
        bytes.append(static_cast<size_t>(rowSize - width * 3), '\0');
    }
    testsupport::writeFile(path, bytes);
}

// Rotates the model's forward axis, +x, and measures its angle on the ground plane, so pitch does
// not count: facing +y gives 90, facing -y gives -90.
double headingOf(const GLQuaternion& orientation)
{
    const GLVector3<double> forward = orientation.rotate(GLVector3<double>(1.0, 0.0, 0.0));
    return std::atan2(forward.y, forward.x) * 180.0 / M_PI;
}

SimulationFixture::SimulationFixture() : directory(testsupport::sourceDir()), services(game)
{
    // loadMap writes its files to this directory, and the game is then asked for the map by its
    // bare name.
    gUserDirectory = mapDirectory.path() + "/";
    gGameParameters.load();
    setServerServices(&services);
    gGameClock.simulationTime = 0;
    mClockTime = gGameClock.getTime();
}

SimulationFixture::~SimulationFixture()
{
    // Goes before the shutdown, since it still needs the game's world and task manager.
    stopSimulation();
    game.shutdown();
    // The services are a member of this fixture, so the global pointer must not outlive it.
    setServerServices(nullptr);
    gGameParameters.clear();
    gGameClock.simulationTime = 0;
    gGameClock.setGameTime(static_cast<uint32_t>(mClockTime));
    gUserDirectory.clear();
}

// Both files must be written before the map is prepared. The names are fixed, so a second call in
// the same test replaces the first map.
void SimulationFixture::loadMap(const TestMap& map)
{
    writeGreyBitmap(mapDirectory.file("height.bmp"), map.samples, map.samples, map.sample);
    testsupport::writeFile(mapDirectory.file("test_map.xml"), mapText(map));
    loadDataMap("test_map.xml");
}

void SimulationFixture::loadDataMap(const std::string& name)
{
    // The old simulation must clean up its world before the game prepares another map. Tanks
    // obtained earlier must not be used after this.
    stopSimulation();
    game.prepareMap(name);
    startSimulation();
}

void SimulationFixture::startSimulation()
{
    mSimulation.reset(new TaskSimulationServer(game, bonusOccurrences));
    // The task manager gets a plain pointer while the fixture keeps ownership, so stopSimulation
    // has to remove the task before destroying it.
    game.getTaskManager().addTask(mSimulation.get());
    // The reset takes "now" from the clock: the steps' stamps are the test's. The clock is
    // read first, so that the time since its last reading is not added to the new time.
    gGameClock.getTime();
    gGameClock.setGameTime(static_cast<uint32_t>(time));
    mSimulation->reset();
}

void SimulationFixture::stopSimulation()
{
    // Nothing runs before the first map, so both the first load and the destructor can call this
    // freely.
    if (!mSimulation)
        return;
    // The entities' bodies go while the simulation that built them is still there.
    game.getWorld()->cleanUp();
    game.getTaskManager().removeTask(mSimulation.get());
    mSimulation.reset();
}

int SimulationFixture::addPlayer(const std::string& name)
{
    Player player;
    player.name = name;
    return game.addPlayer(std::move(player), -1);
}

Tank& SimulationFixture::addTank(int playerId, double x, double y, double headingDegrees, double above,
                                 int definitionId)
{
    EntityCreationParams params;
    // The height is added to the ground under the spot, so the tank starts in the air and needs
    // some run time to land.
    params.position = GLVector3<double>(x, y, groundAt(x, y) + above);
    params.orientation = GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0.0, 0.0, 1.0), headingDegrees);
    params.definitionId = definitionId;
    params.playerId = playerId;
    Tank* const tank = game.getWorld()->createTank(params);
    // Throwing lets the tests take a reference and ends a test at once when creation fails.
    if (!tank)
        throw std::runtime_error("the tank was not made");
    return *tank;
}

// Runs whole steps until the span is covered, so it rounds up: 12 ms at a tick of 5 makes 3 steps,
// or 15 ms. The excess is not carried into the next call, but time keeps the true total. The tick
// is read anew for each step.
void SimulationFixture::run(int milliseconds)
{
    for (int elapsed = 0; elapsed < milliseconds; elapsed += mSimulation->currentTick()) {
        // Set before the step so that code reading the global clock during it sees the same time
        // the step is given.
        gGameClock.simulationTime = time;
        mSimulation->step(mSimulation->currentTick(), time);
        // gameTimeAfter is used instead of a plain sum because tests also start near the end of
        // the 32-bit range, where adding to a signed int could overflow.
        time = gameTimeAfter(time, mSimulation->currentTick());
    }
}

// Asks the terrain alone, so a static object standing at the spot does not raise the result.
double SimulationFixture::groundAt(double x, double y) const
{
    return getTerrainHeight(game.getWorld()->getLandscape()->getTerrain(), x, y);
}
