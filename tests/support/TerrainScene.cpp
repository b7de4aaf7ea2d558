/*
 * Opens an SDL window with OpenGL, loads a map's terrain and draws single frames that can be read
 * back as pixels. open has to succeed first, since it makes the context that drawing and reading
 * work in; then comes loadMap, then either drawFrame or renderFrame with readPixels. When open or
 * loadMap returns false, mError holds the reason.
 */
#include "tests/support/TerrainScene.h"

#include "client/render/TerrainTexturing.h"
#include "client/render/Texture.h"
#include "client/render/VisualTerrain.h"
#include "foundation/DataFiles.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"
#include "model/Landscape.h"

#include <GL/glew.h>

TerrainScene::TerrainScene() = default;

TerrainScene::~TerrainScene()
{
    // The landscape goes while the texture manager's textures and the video subsystem are still
    // there for its destructor.
    mLandscape.reset();
    // The textures go with the window's OpenGL context; the manager stays for the next one.
    if (TextureManager* const textures = TextureManager::peekInstance())
        textures->releaseAll();
    // The global points at the member mScreen, which is about to go.
    gVideoScreen = nullptr;
    if (mVideoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool TerrainScene::open(int width, int height)
{
    // A loaded machine's X server may turn a connection away for a moment.
    for (int attempt = 0; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) {
        mError = std::string("SDL video: ") + SDL_GetError();
        // If scaling leaves the 5000 as it is, the limit is 4: the fifth failure gives up, after
        // four waits of a second.
        if (attempt >= testsupport::scaledMilliseconds(5000) / 1000 - 1)
            return false;
        SDL_Delay(1000);
    }
    // Noted at once, so the destructor stops the subsystem even when a later step fails.
    mVideoStarted = true;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if (!SDL_SetVideoMode(width, height, 0, SDL_OPENGL)) {
        mError = std::string("SDL_SetVideoMode: ") + SDL_GetError();
        return false;
    }
    // GLEW looks up its functions through the current context, so the window must exist by now.
    if (glewInit() != GLEW_OK) {
        mError = "GLEW did not start";
        return false;
    }
    mWidth = width;
    mHeight = height;
    gSettings.set("resolution", std::to_string(width) + "x" + std::to_string(height));
    mScreen.readVideoSettings();
    gVideoScreen = &mScreen;

    // The game's 3D state: depth test, back faces culled.
    glViewport(0, 0, width, height);
    glClearColor(kSkyRed / 255.0f, kSkyGreen / 255.0f, kSkyBlue / 255.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    mCamera.setProjection(60.0, double(width) / height, 1.0, 2024.0);
    return true;
}

bool TerrainScene::loadMap(const std::string& mapFile)
{
    // The old landscape was built from mMap, so it goes before mMap is overwritten.
    mLandscape.reset();
    loadMapParams(locateFile(mapFile), mMap);
    mLandscape.reset(new Landscape(mMap));
    if (!createVisualTerrain(*mLandscape, mMap)) {
        mError = "the terrain of " + mapFile + " was not made";
        return false;
    }
    return true;
}

VisualTerrain* TerrainScene::getTerrain() const
{
    return mLandscape ? dynamic_cast<VisualTerrain*>(mLandscape->getTerrain()) : nullptr;
}

void TerrainScene::drawFrame()
{
    renderFrame();
    SDL_GL_SwapBuffers();
}

void TerrainScene::renderFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mCamera.updateFrustum();
    mCamera.apply();
    if (VisualTerrain* const terrain = getTerrain()) {
        terrain->update(mCamera);
        terrain->render();
    }
    // Waits until the drawing is done, so that a time taken around this call includes it.
    glFinish();
}

std::vector<uint8_t> TerrainScene::readPixels() const
{
    std::vector<uint8_t> pixels(static_cast<size_t>(mWidth) * mHeight * 3);
    // The default alignment of 4 would pad rows and overrun the buffer: at width 5, a row of 15
    // bytes would take 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, mWidth, mHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
