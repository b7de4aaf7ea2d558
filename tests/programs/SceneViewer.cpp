// A test program, not part of the game: draws a fixed scene of the game's models on the
// main map (Green Valley) through the game scene layer, for the screenshot checks of
// tests/clientint. The window is 640 x 480 at the top left of the screen.
//
// Usage: SceneViewer READY_FILE [terrain]
// Without "terrain" the models float in the sky: the camera stands at (0, 0, 5) and looks
// along +y with a horizontal field of view of 90 degrees. With it the map's terrain is there
// too, seen from outside the map: the camera stands at (-400, 512, 120) and looks along +x
// with the screen's field of view of 60 degrees, a bonus box floats at (-360, 512, 115).
// Once a few frames are drawn it writes what the scene queued into READY_FILE, then keeps
// drawing until READY_FILE.done exists or 30 seconds times the tests' time scale pass.

#include "client/app/VideoScreen.h"
#include "client/render/Camera.h"
#include "client/render/LayerGame.h"
#include "client/render/TerrainTexturing.h"
#include "client/render/Texture.h"
#include "foundation/DataFiles.h"
#include "foundation/Settings.h"
#include "model/Game.h"
#include "model/Landscape.h"
#include "model/ModelInstance.h"
#include "model/World.h"
#include "model/WorldEntity.h"
#include "support/TestSupport.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

const int kWidth = 640;
const int kHeight = 480;

class SceneGame : public Game {
public:
    void run() override {}
    MapParams& mapParams() { return mMapParams; }
};

// A movable thing of the world that is only drawn.
class ShownEntity : public WorldEntity {
public:
    ShownEntity(int id, const std::string& model, const GLVector3<double>& position, double yawDegrees)
        : WorldEntity(kEntityProjectile)
    {
        setId(id);
        setModelName(model);
        setPosition(position);
        setOrientation(yaw(yawDegrees));
    }
    void packNewObject(NETGameState&) override {}

    static GLQuaternion yaw(double degrees)
    {
        const double half = degrees * M_PI / 360.0;
        return GLQuaternion(std::cos(half), 0.0, 0.0, std::sin(half));
    }
};

class FixedCamera : public CameraContext {
public:
    FixedCamera(double fovx, const GLVector3<double>& eye, const GLVector3<double>& target)
    {
        mCamera.setProjection(fovx, static_cast<double>(kWidth) / kHeight, 1.0, 2024.0);
        mCamera.setPose(eye, target, GLVector3<double>(0, 0, 1));
    }
    Camera* getActiveCamera() override { return &mCamera; }

private:
    Camera mCamera;
};

bool openWindow()
{
    // A fresh X server may refuse connections for a moment (while it resets).
    int attempts = 0;
    while (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (++attempts == testsupport::scaledMilliseconds(5000) / 100)
            return false;
        SDL_Delay(100);
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if (!SDL_SetVideoMode(kWidth, kHeight, 0, SDL_OPENGL))
        return false;
    return glewInit() == GLEW_OK;
}

// The OpenGL state of the game's screen, and the lighting the game frame sets once when a
// game starts.
void setUpOpenGL()
{
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);

    const GLfloat ambient[4] = {0.45f, 0.45f, 0.45f, 1.0f};
    const GLfloat diffuse[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
}

void populateSky(SceneGame& game)
{
    World& world = *game.getWorld();
    const struct {
        const char* model;
        GLVector3<double> position;
        double yaw;
    } movables[] = {
        {"bonus_box.xml", {0, 12, 5}, 20},       // straight ahead, in the middle of the picture
        {"tank_hornet.xml", {-12, 30, 1}, 0},     // side on, left of the middle and lower
        {"proj_rocket.xml", {4, 14, 7}, 160},     // right of the box, its flame towards us
        {"tank_mammoth.xml", {-40, 20, 5}, 90},   // outside the view, to the left
        {"tank_mammoth.xml", {0, -30, 5}, 0},     // behind the eye
    };
    int id = 1;
    for (const auto& entry : movables) {
        ShownEntity* const entity = new ShownEntity(id++, entry.model, entry.position, entry.yaw);
        if (!entity->init() || !world.addEntity(entity))
            std::fprintf(stderr, "cannot show %s\n", entry.model);
    }

    const struct {
        const char* model;
        GLVector3<double> position;
    } statics[] = {
        {"tree.xml", {28, 40, -2}},    // right, its crown above the horizon
        {"rock.xml", {9, 24, 0}},      // right of the box, low
        {"bunker.xml", {-8, 50, -2}},  // below the box, farther away
    };
    for (const auto& entry : statics) {
        LandModelCreationParams params;
        params.modelName = entry.model;
        params.position = entry.position;
        if (!world.getLandscape()->createEntityByModel(params))
            std::fprintf(stderr, "cannot show %s\n", entry.model);
    }
}

// The map's terrain and a bonus box over the land outside it, in front of the camera.
void populateTerrain(SceneGame& game)
{
    if (!createVisualTerrain(*game.getWorld()->getLandscape(), game.getMapParams()))
        std::fprintf(stderr, "no terrain\n");
    ShownEntity* const box = new ShownEntity(1, "bonus_box.xml", GLVector3<double>(-360, 512, 115), 30);
    if (!box->init() || !game.getWorld()->addEntity(box))
        std::fprintf(stderr, "cannot show bonus_box.xml\n");
}

} // namespace

int main(int argc, char** argv)
{
    const bool withTerrain = argc == 3 && std::string(argv[2]) == "terrain";
    if (argc != 2 && !withTerrain) {
        std::fprintf(stderr, "usage: SceneViewer READY_FILE [terrain]\n");
        return 2;
    }
    const std::string ready = argv[1];
    if (!openWindow()) {
        std::fprintf(stderr, "no OpenGL window: %s\n", SDL_GetError());
        return 2;
    }
    setUpOpenGL();

    // The terrain asks the screen for its size; the screen's projection then is the camera's.
    VideoScreen screen;
    if (withTerrain) {
        gSettings.set("resolution", std::to_string(kWidth) + "x" + std::to_string(kHeight));
        screen.readVideoSettings();
        gVideoScreen = &screen;
    }

    SceneGame game;
    loadMapParams(locateFile("green_valley.xml"), game.mapParams());
    game.newWorld();
    game.getWorld()->resetLandscape();
    if (withTerrain)
        populateTerrain(game);
    else
        populateSky(game);

    FixedCamera cameras = withTerrain
        ? FixedCamera(60.0, GLVector3<double>(-400, 512, 120), GLVector3<double>(0, 512, 120))
        : FixedCamera(90.0, GLVector3<double>(0, 0, 5), GLVector3<double>(0, 100, 5));
    setCameraContext(&cameras);
    int exitStatus = 0;
    {
        LayerGame layer(game);
        const int lastFrame = testsupport::scaledMilliseconds(30000) / 50;
        for (int frame = 0; frame < lastFrame && !fileExists(ready + ".done"); ++frame) {
            layer.prepare();
            const CountedPtr<RenderQueue> queue = layer.getRenderQueue();
            const std::string counts = "opaque " + std::to_string(queue->getOpaque().size()) + "\nmasked "
                                     + std::to_string(queue->getAlphaTested().size()) + "\ntranslucent "
                                     + std::to_string(queue->getTranslucent().size()) + "\n";
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            layer.draw();
            SDL_GL_SwapBuffers();
            if (frame == 3) {
                std::ofstream(ready + ".part") << counts;
                std::rename((ready + ".part").c_str(), ready.c_str());
            }
            SDL_Delay(50);
        }
        if (glGetError() != GL_NO_ERROR)
            exitStatus = 1;
    }
    game.getWorld()->cleanUp();
    game.getWorld()->resetLandscape();
    setCameraContext(nullptr);
    gVideoScreen = nullptr;
    SDL_Quit();
    return exitStatus;
}
