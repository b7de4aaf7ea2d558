#include "client/app/ApplicationClient.h"

#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "client/render/FontManager.h"
#include "client/render/FontTTF.h"
#include "client/render/Texture.h"
#include "client/sound/SoundControl.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/TaskManager.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <new>

ApplicationClient* gAppClient = nullptr;

ApplicationClient* getAppClient()
{
    if (!gAppClient)
        dieWithError("gAppClient is NULL. You probably try to use gAppClientin (sub) contructor of gAppClient");
    return gAppClient;
}

ApplicationClient::ApplicationClient(int argc, char** argv) : Application(argc, argv)
{
    mVideoScreen.reset(new (std::nothrow) VideoScreen());
    mSoundControl.reset(new (std::nothrow) SoundControl());
    if (!mVideoScreen || !mSoundControl)
        dieWithError("new failed");
}

ApplicationClient::~ApplicationClient() = default;

void ApplicationClient::init()
{
    initSettingsAndLog("logfile_client", "stderr_client", "Client setting and logging initialized.");
    GuiConfig::load();
    mVideoScreen->init();
    mSoundControl->init(*getTaskManager());
    if (!TTF_WasInit() && TTF_Init() < 0) {
        gLog.error() << "Unable to init TTF: " << TTF_GetError() << std::endl;
        die();
    }
    if (SDL_EnableKeyRepeat(500, 30) < 0)
        gLog.error() << "SDL_EnableKeyRepeat failed :-(" << std::endl;
    getTaskManager()->addTask(FontManager::getInstance());
}

void ApplicationClient::run()
{
    waitForQuit();
}

void ApplicationClient::waitForQuit()
{
    while (!mQuitRequested) {
        if (platform::quitSignalReceived()) {
            requestQuit();
            break;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT)
                requestQuit();
            else if (event.type == SDL_VIDEOEXPOSE)
                mVideoScreen->showLoadingScreen();
        }
        getTaskManager()->runCycle(false);
        SDL_Delay(10);
    }
}

void ApplicationClient::shutdown()
{
    mSoundControl->shutdown();
    getTaskManager()->removeTask(FontManager::peekInstance());
    mVideoScreen->shutdown();
    saveConfigFile();
    // Fonts hold SDL_ttf handles: they go before SDL_ttf does.
    FontManager::deleteInstance();
    quitTrueTypeFonts();
}

void ApplicationClient::requestQuit()
{
    gLog.setLevel(Log::kTrace) << "quit wanted";
    mQuitRequested = true;
}

Game* ApplicationClient::getGame()
{
    return nullptr;
}

Commander* ApplicationClient::getCommander()
{
    return nullptr;
}
