#include "client/app/ApplicationClient.h"

#include "client/sound/SoundControl.h"
#include "foundation/Log.h"
#include "foundation/TaskManager.h"

ApplicationClient* gAppClient = nullptr;

ApplicationClient* getAppClient()
{
    if (!gAppClient)
        dieWithError("gAppClient is NULL. You probably try to use gAppClientin (sub) contructor of gAppClient");
    return gAppClient;
}

ApplicationClient::ApplicationClient(int argc, char** argv)
    : Application(argc, argv)
    , mSoundControl(std::make_unique<SoundControl>())
{
}

ApplicationClient::~ApplicationClient() = default;

void ApplicationClient::init()
{
    initSettingsAndLog("logfile_client", "stderr_client", "Client setting and logging initialized.");
    // Sound starts once the screen is up.
    mSoundControl->init(*getTaskManager());
}

void ApplicationClient::run() {}

void ApplicationClient::shutdown()
{
    mSoundControl->shutdown();
    saveConfigFile();
}

void ApplicationClient::requestQuit() {}

Game* ApplicationClient::getGame()
{
    return nullptr;
}

Commander* ApplicationClient::getCommander()
{
    return nullptr;
}
