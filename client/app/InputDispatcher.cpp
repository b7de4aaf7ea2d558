#include "client/app/InputDispatcher.h"

#include "client/app/ApplicationClient.h"

#include <SDL.h>

void InputDispatcher::poll()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            getAppClient()->requestQuit();
    }
}

void InputDispatcher::dispatch()
{
}
