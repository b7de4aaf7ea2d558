#pragma once

#include "foundation/Application.h"

#include <memory>

class SoundControl;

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

    SoundControl* getSoundControl() const { return mSoundControl.get(); }

private:
    std::unique_ptr<SoundControl> mSoundControl;
};

extern ApplicationClient* gAppClient;
// The running client application; ends the program when there is none yet.
ApplicationClient* getAppClient();
