// The terrain renderer on the main map: the terrain triangles of the game's default view, and
// two camera flights over the valley (an orbit through the default view and a chase camera
// behind a tank), each once with the level of detail chosen per block and once forced to full
// detail, with their frames per second and terrain triangles per frame. Needs a display (Xvfb).
//
// Usage: terrain_bench [seconds per flight, default 30] [map file, default green_valley.xml]

#include "client/render/TerrainGeoMipMap.h"
#include "tests/support/TerrainScene.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class TriangleCounter : public TerrainPrimitiveSink {
public:
    void begin(Primitive primitive) override
    {
        mPrimitive = primitive;
        mVertices = 0;
    }
    void vertex(float, float, float) override { ++mVertices; }
    void end() override
    {
        triangles += mPrimitive == Primitive::Triangles ? mVertices / 3 : (mVertices > 2 ? mVertices - 2 : 0);
    }

    long long triangles = 0;

private:
    Primitive mPrimitive = Primitive::Triangles;
    long mVertices = 0;
};

struct FlightResult {
    int frames = 0;
    double seconds = 0.0;
    double trianglesPerFrame = 0.0;
};

// The camera of a flight at a time. The eye goes round a loop over the middle of the map,
// looking ahead along it.
using CameraPath = void (*)(TerrainScene& scene, double seconds);

struct Loop {
    GLVector3<double> position;
    GLVector3<double> heading;
};

Loop loopAt(const VisualTerrain& terrain, double seconds)
{
    const GLVector3<double> size = terrain.getExtents();
    const double angle = seconds * 0.12;
    const double radius = 0.3 * std::min(size.x, size.y);
    Loop loop;
    loop.position = GLVector3<double>(size.x / 2 + radius * std::cos(angle), size.y / 2 + radius * std::sin(angle), 0);
    loop.heading = GLVector3<double>(-std::sin(angle), std::cos(angle), 0.0);
    return loop;
}

// An orbit at the height of the game's default view (the pose a camera is reset to: 200
// above the ground's zero over the map's corner, looking across the map down to a height of
// 50 near its middle), always looking at the middle; it passes through the default view.
void orbitView(TerrainScene& scene, double seconds)
{
    const GLVector3<double> size = scene.getTerrain()->getExtents();
    const double angle = 1.25 * M_PI + seconds * 0.12;
    const double radius = 0.5 * std::min(size.x, size.y);
    const GLVector3<double> eye(size.x / 2 + radius * std::cos(angle), size.y / 2 + radius * std::sin(angle), 200.0);
    scene.getCamera().setPose(eye, GLVector3<double>(size.x / 2, size.y / 2, 50.0), GLVector3<double>(0, 0, 1));
}

// The chase camera behind a tank on the ground: 80 behind and 20 above the tank, looking
// at a point 300 ahead and 30 below the tank.
void chaseView(TerrainScene& scene, double seconds)
{
    const VisualTerrain& terrain = *scene.getTerrain();
    const Loop loop = loopAt(terrain, seconds);
    const double tankZ = terrain.getHeight(loop.position.x, loop.position.y);
    GLVector3<double> eye = loop.position - loop.heading * 80.0;
    eye.z = std::max(tankZ + 20.0, terrain.getHeight(eye.x, eye.y) + 5.0);
    GLVector3<double> target = loop.position + loop.heading * 300.0;
    target.z = tankZ - 30.0;
    scene.getCamera().setPose(eye, target, GLVector3<double>(0, 0, 1));
}

FlightResult fly(TerrainScene& scene, TerrainGeoMipMap& terrain, CameraPath path, bool fullDetail, double seconds)
{
    terrain.setFullDetail(fullDetail);
    FlightResult result;
    long long triangles = 0;
    const Uint32 start = SDL_GetTicks();
    Uint32 countingTicks = 0;
    for (;;) {
        const Uint32 now = SDL_GetTicks();
        const double elapsed = (now - start) / 1000.0;
        if (elapsed >= seconds)
            break;
        path(scene, elapsed);
        scene.drawFrame();
        ++result.frames;

        // Counting walks the same primitives again; its time is left out of the rate.
        const Uint32 countStart = SDL_GetTicks();
        TriangleCounter counter;
        terrain.emitTerrain(counter);
        triangles += counter.triangles;
        countingTicks += SDL_GetTicks() - countStart;

        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }
    result.seconds = (SDL_GetTicks() - start - countingTicks) / 1000.0;
    result.trianglesPerFrame = result.frames ? double(triangles) / result.frames : 0.0;
    return result;
}

int trianglesAt(TerrainGeoMipMap& terrain, const Camera& camera, bool fullDetail)
{
    terrain.setFullDetail(fullDetail);
    terrain.update(camera);
    TriangleCounter counter;
    terrain.emitTerrain(counter);
    return static_cast<int>(counter.triangles);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const std::string map = argc > 2 ? argv[2] : "green_valley.xml";
    if (SDL_Init(SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    int status = 0;
    {
        TerrainScene scene;
        if (!scene.open(kWidth, kHeight) || !scene.loadMap(map)) {
            std::fprintf(stderr, "terrain_bench: %s\n", scene.getError().c_str());
            status = 1;
        } else {
            TerrainGeoMipMap& terrain = dynamic_cast<TerrainGeoMipMap&>(*scene.getTerrain());
            std::printf("terrain benchmark: %s at %dx%d, a %.0f s flight each\n", map.c_str(), kWidth, kHeight,
                        seconds);
            Camera& camera = scene.getCamera();
            camera.reset();
            camera.updateFrustum();
            const int chosenAtDefault = trianglesAt(terrain, camera, false);
            const int fullAtDefault = trianglesAt(terrain, camera, true);
            std::printf("default view: %d terrain triangles, %d at full detail (%.1f times fewer)\n", chosenAtDefault,
                        fullAtDefault, double(fullAtDefault) / std::max(chosenAtDefault, 1));

            const struct {
                const char* name;
                CameraPath path;
            } flights[] = {{"orbit", orbitView}, {"chase camera", chaseView}};
            std::printf("%-14s %-8s %8s %8s %24s\n", "flight", "detail", "frames", "fps", "terrain triangles/frame");
            for (const auto& flight : flights) {
                const FlightResult chosen = fly(scene, terrain, flight.path, false, seconds);
                const FlightResult full = fly(scene, terrain, flight.path, true, seconds);
                for (const auto& row : {std::make_pair("chosen", chosen), std::make_pair("full", full)})
                    std::printf("%-14s %-8s %8d %8.1f %24.0f\n", flight.name, row.first, row.second.frames,
                                row.second.frames / std::max(row.second.seconds, 1e-9),
                                row.second.trianglesPerFrame);
                std::printf("%-14s full / chosen triangles: %.1f\n", flight.name,
                            full.trianglesPerFrame / std::max(chosen.trianglesPerFrame, 1.0));
            }
        }
    }
    SDL_Quit();
    return status;
}
