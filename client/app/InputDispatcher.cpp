#include "client/app/InputDispatcher.h"

#include "client/app/ApplicationClient.h"
#include "client/app/InputAcceptor.h"
#include "client/app/VideoScreen.h"
#include "foundation/GameClock.h"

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
        else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            MutexLock lock(mMutex);
            mPending.push_back(event);
        }
    }
}

void InputDispatcher::dispatch()
{
    std::vector<SDL_Event> events;
    std::vector<InputAcceptor*> acceptors;
    {
        MutexLock lock(mMutex);
        events.swap(mPending);
        for (const auto& entry : mAcceptors)
            acceptors.push_back(entry.second);
    }
    for (const SDL_Event& event : events) {
        const bool pressed = event.type == SDL_KEYDOWN;
        for (InputAcceptor* acceptor : acceptors) {
            if (acceptor->key(event.key.keysym, pressed))
                break;
        }
    }
}

void InputDispatcher::registerAcceptor(InputAcceptor* acceptor)
{
    MutexLock lock(mMutex);
    mAcceptors[acceptor->getNice()] = acceptor;
}

void InputDispatcher::removeAcceptor(int nice)
{
    MutexLock lock(mMutex);
    mAcceptors.erase(nice);
}

void InputDispatcher::requestUnicode(bool enable)
{
    MutexLock lock(mMutex);
    mUnicodeRequests += enable ? 1 : -1;
    if (mUnicodeRequests < 0)
        mUnicodeRequests = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_EnableUNICODE(mUnicodeRequests > 0 ? 1 : 0);
}
