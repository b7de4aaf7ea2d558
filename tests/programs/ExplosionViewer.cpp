// A test program, not part of the game: draws one explosion of the game's own definitions on
// a black screen through the explosion layer, for the screenshot check of tests/clientint.
// The camera stands at (0, 0, 5) and looks along +y with a horizontal field of view of 90
// degrees; the window is 640 x 480 at the top left of the screen. The explosion's time runs
// 25 ms a frame and then stands still, so the picture does not depend on the machine's speed.
//
// Usage: ExplosionViewer READY_FILE TYPE X Y Z [SHOWN_MS]
// Once the explosion has run its time and the still picture has been shown twice (so the
// first one has surely reached the X server), it writes its particle count into READY_FILE,
// then keeps drawing until READY_FILE.done exists or 30 seconds times the tests' time scale
// pass.

#include "client/render/Camera.h"
#include "client/render/ExplosionManager.h"
#include "foundation/DataFiles.h"
#include "foundation/Platform.h"
#include "model/GameParameters.h"
#include "support/TestSupport.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const int kWidth = 640;
const int kHeight = 480;
// Game time the explosion runs before the picture stands still, unless SHOWN_MS says.
const int kShownTime = 400;

bool openWindow()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if (!SDL_SetVideoMode(kWidth, kHeight, 0, SDL_OPENGL))
        return false;
    return glewInit() == GLEW_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: ExplosionViewer READY_FILE TYPE X Y Z [SHOWN_MS]\n");
        return 2;
    }
    const int shownTime = argc == 7 ? std::atoi(argv[6]) : kShownTime;
    const std::string ready = argv[1];
    const int type = std::atoi(argv[2]);
    const GLVector3<float> position(std::strtof(argv[3], nullptr), std::strtof(argv[4], nullptr),
                                    std::strtof(argv[5], nullptr));
    if (!openWindow()) {
        std::fprintf(stderr, "no OpenGL window: %s\n", SDL_GetError());
        return 2;
    }
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    platform::seedRandom(7);
    gGameParameters.loadExplosions(locateFile("explosions.xml"));

    Camera camera;
    camera.setProjection(90.0, static_cast<double>(kWidth) / kHeight, 1.0, 2024.0);
    camera.setPose(GLVector3<double>(0, 0, 5), GLVector3<double>(0, 100, 5), GLVector3<double>(0, 0, 1));

    int exitStatus = 0;
    {
        int32_t gameTime = 0;
        ExplosionManager explosions([&gameTime] { return gameTime; });
        explosions.reset();
        explosions.addExplosion(type, position, GLVector3<float>(0, 0, 1));
        const int lastFrame = testsupport::scaledMilliseconds(30000) / 50;
        int stillFrames = 0;
        for (int frame = 0; frame < lastFrame && !fileExists(ready + ".done"); ++frame) {
            if (gameTime < shownTime) {
                gameTime += 25;
                explosions.update(gameTime);
            }
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            camera.apply();
            explosions.draw();
            SDL_GL_SwapBuffers();
            if (gameTime >= shownTime)
                ++stillFrames;
            if (stillFrames == 2) {
                int particles = 0;
                for (const auto& explosion : explosions.explosions())
                    particles += explosion->getParticleCount();
                std::ofstream(ready + ".part") << "explosions " << explosions.explosions().size() << "\nparticles "
                                               << particles << "\n";
                std::rename((ready + ".part").c_str(), ready.c_str());
            }
            SDL_Delay(50);
        }
        if (glGetError() != GL_NO_ERROR)
            exitStatus = 1;
        explosions.cleanUp();
    }
    SDL_Quit();
    return exitStatus;
}
