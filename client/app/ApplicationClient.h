#pragma once

#include "foundation/Application.h"

#include <memory>

class SoundControl;
class VideoScreen;

// The game client's application object.
class ApplicationClient : public Application {
public:
    ApplicationClient(int argc, char** argv);
    ~ApplicationClient() override;

    void init() override;
    void run() override;
    void shutdown() override;
    void requestQuit() override;
    Game* getGame() override;
    Commander* getCommander() override;

    VideoScreen* getVideoScreen() const { return mVideoScreen.get(); }
    SoundControl* getSoundControl() const { return mSoundControl.get(); }

private:
    // Handles the window's events until a quit is asked for; the menus take this place.
    void waitForQuit();

    std::unique_ptr<VideoScreen> mVideoScreen;
    std::unique_ptr<SoundControl> mSoundControl;
    bool mQuitRequested = false;
};

extern ApplicationClient* gAppClient;
// The running client application; ends the program when there is none yet.
ApplicationClient* getAppClient();
