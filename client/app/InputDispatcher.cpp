#include "client/app/InputDispatcher.h"

#include "client/app/ApplicationClient.h"
#include "client/app/VideoScreen.h"
#include "foundation/GameClock.h"

#include <SDL.h>

void InputDispatcher::poll()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            getAppClient()->requestQuit();
        // Outside a game nothing else draws yet: the window keeps its loading screen.
        else if (event.type == SDL_VIDEOEXPOSE && gVideoScreen && !gGameClock.inGame())
            gVideoScreen->showLoadingScreen();
    }
}

void InputDispatcher::dispatch()
{
}
