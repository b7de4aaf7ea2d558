#pragma once

#include "foundation/RefCounterPtr.h"
#include "client/render/FontManager.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace CEGUI {
class OpenGLRenderer;
}

// Frames drawn and the rate measured over intervals of at least 100 ms.
class FpsCounter {
public:
    void reset(uint32_t now);
    void countFrame() { ++mFrames; }
    // True when a new rate was measured at this tick (ms, already taken modulo 0x7fffffff).
    bool update(uint32_t now);
    float getRate() const { return mRate; }
    int getFrames() const { return mFrames; }

private:
    int mFrames = 0;
    uint32_t mLastTick = 0;
    int mLastFrames = 0;
    int mInterval = 100;
    float mRate = 0.0f;
};

// The client's window and the global OpenGL state: the video settings, the SDL window with
// its OpenGL context, the projection parameters the cameras use, the switch between 3D and
// 2D drawing, the loading screen and the start of the GUI library.
class VideoScreen {
public:
    // Exit status of every failure to open the window or its OpenGL context.
    static constexpr int kVideoFailureStatus = 2;

    VideoScreen();
    ~VideoScreen();
    VideoScreen(const VideoScreen&) = delete;
    VideoScreen& operator=(const VideoScreen&) = delete;

    void init();
    void shutdown();

    // Each does nothing when the screen already is in the requested mode.
    void set3DMode();
    // Screen pixels with the origin at the bottom left.
    void set2DMode();
    void resetTextureUnits();
    // Takes the field of view from the settings again; the cameras see the new version.
    void refreshProjection();
    void showLoadingScreen();

    // Counts one drawn frame and updates the rate.
    void frameDrawn();

    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    int getBpp() const { return mBpp; }
    double getFovx() const { return mFovx; }
    double getAspect() const { return mAspect; }
    double getNear() const { return mNear; }
    double getFar() const { return mFar; }
    int getProjectionVersion() const { return mProjectionVersion; }
    bool isIn3D() const { return mIn3D; }
    SDL_Surface* getSurface() const { return mSurface; }
    const FpsCounter& getFpsCounter() const { return mFrameCounter; }
    float getMaxPointSize() const { return mMaxPointSize; }
    float getMinPointSize() const { return mMinPointSize; }
    CEGUI::OpenGLRenderer* getGuiRenderer() const { return mGuiRenderer; }
    uint32_t getVideoFlags() const { return mVideoFlags; }
    const std::vector<std::pair<int, int>>& getGLAttributes() const { return mGLAttributes; }

    // Reads the video settings; separate from init so that the reading can be checked alone.
    void readVideoSettings();

    // The GUI library's schemes and default font file the window starts with, in load order.
    static const std::vector<std::string>& guiSchemeFiles();
    static const char* const kGuiDefaultFontFile;

private:
    void setVideoMode();
    void setUpOpenGL();
    void startGui();

    double mFovx = 60.0;
    double mAspect = 4.0 / 3.0;
    double mNear = 1.0;
    double mFar = 2024.0;
    SDL_Surface* mSurface = nullptr;
    bool mIn3D = false;
    int mWidth = 640;
    int mHeight = 480;
    int mBpp = 16;
    uint32_t mVideoFlags = 0;
    std::vector<std::pair<int, int>> mGLAttributes;
    FpsCounter mFrameCounter;
    int mProjectionVersion = 1;
    CEGUI::OpenGLRenderer* mGuiRenderer = nullptr;
    FontRef mLoadingFont;
    float mMaxPointSize = 1.0f;
    float mMinPointSize = 1.0f;
};

// The running client's screen, from its OpenGL set-up on; null before and after.
extern VideoScreen* gVideoScreen;

// Parses "<w><one character><h>" with blanks before each part; false unless both numbers are positive.
bool parseResolution(const std::string& text, int& width, int& height);
