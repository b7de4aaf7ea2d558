#pragma once

#include "client/app/VideoScreen.h"
#include "client/render/Camera.h"
#include "model/MapParams.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Landscape;
class VisualTerrain;

// A map's terrain drawn in a window of its own, the way the game scene draws it, without the
// rest of the client: for the screenshot test and the benchmark. Needs a display (Xvfb).
class TerrainScene {
public:
    // The colour the window is cleared to: the sky where no terrain is drawn.
    static constexpr uint8_t kSkyRed = 140;
    static constexpr uint8_t kSkyGreen = 180;
    static constexpr uint8_t kSkyBlue = 230;

    TerrainScene();
    ~TerrainScene();
    TerrainScene(const TerrainScene&) = delete;
    TerrainScene& operator=(const TerrainScene&) = delete;

    // An OpenGL window of the size; false with the reason in getError() when there is none.
    bool open(int width, int height);
    // The map file (found through the data search) with its terrain and textures.
    bool loadMap(const std::string& mapFile);

    // One frame from the camera: update and render it, then show it.
    void drawFrame();
    // The same frame left unshown, for readPixels.
    void renderFrame();
    // The pixels of the frame not yet shown, as RGB, bottom row first.
    std::vector<uint8_t> readPixels() const;

    Camera& getCamera() { return mCamera; }
    VisualTerrain* getTerrain() const;
    const MapParams& getMap() const { return mMap; }
    const std::string& getError() const { return mError; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }

private:
    MapParams mMap;
    std::unique_ptr<Landscape> mLandscape;
    // The client's screen object, which drawing code asks for the window size; its own
    // window set-up is not used.
    VideoScreen mScreen;
    Camera mCamera;
    std::string mError;
    int mWidth = 0;
    int mHeight = 0;
    bool mVideoStarted = false;
};
