#include "client/app/InputDispatcher.h"

#include "client/app/ApplicationClient.h"
#include "client/app/InputAcceptor.h"
#include "client/app/VideoScreen.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"

#include <vector>

namespace {

// The dispatcher SDL's event filter hands the events to; main thread only.
InputDispatcher* gCapturing = nullptr;

} // namespace

InputDispatcher::InputDispatcher() = default;

InputDispatcher::~InputDispatcher()
{
    if (gCapturing != this)
        return;
    gCapturing = nullptr;
    if (SDL_GetEventFilter() == &InputDispatcher::captureEvent)
        SDL_SetEventFilter(nullptr);
}

int InputDispatcher::captureEvent(const SDL_Event* event)
{
    InputDispatcher* const dispatcher = gCapturing;
    if (!dispatcher || !event)
        return 1;
    MutexLock lock(dispatcher->mMutex);
    if (dispatcher->mWaiting.size() < kMaxWaitingEvents)
        dispatcher->mWaiting.push_back(*event);
    else
        ++dispatcher->mDroppedWaiting;
    // Never into SDL's own queue.
    return 0;
}

void InputDispatcher::captureSdlEvents()
{
    gCapturing = this;
    if (SDL_GetEventFilter() != &InputDispatcher::captureEvent)
        SDL_SetEventFilter(&InputDispatcher::captureEvent);
}

bool InputDispatcher::takeQuitRequest()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    captureSdlEvents();
    SDL_PumpEvents();
    SDL_Event event;
    bool quit = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_QUIT)) > 0;
    MutexLock lock(mMutex);
    for (auto waiting = mWaiting.begin(); waiting != mWaiting.end(); ++waiting) {
        if (waiting->type == SDL_QUIT) {
            mWaiting.erase(waiting);
            quit = true;
            break;
        }
    }
    return quit;
}

size_t InputDispatcher::waitingEvents()
{
    MutexLock lock(mMutex);
    return mWaiting.size();
}

void InputDispatcher::registerAcceptor(InputAcceptor* acceptor)
{
    gLog.setLevel(Log::kTrace) << "ia.getNice() = " << acceptor->getNice() << std::endl;
    MutexLock lock(mMutex);
    InputAcceptor*& slot = mAcceptors[acceptor->getNice()];
    if (slot && slot != acceptor)
        forgetPresses(slot);
    slot = acceptor;
}

void InputDispatcher::removeAcceptor(InputAcceptor* acceptor)
{
    MutexLock lock(mMutex);
    const auto found = mAcceptors.find(acceptor->getNice());
    if (found == mAcceptors.end() || found->second != acceptor)
        return;
    forgetPresses(found->second);
    mAcceptors.erase(found);
}

InputAcceptor* InputDispatcher::getAcceptor(int nice)
{
    MutexLock lock(mMutex);
    const auto found = mAcceptors.find(nice);
    return found == mAcceptors.end() ? nullptr : found->second;
}

void InputDispatcher::pollEvents()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    captureSdlEvents();
    SDL_PumpEvents();
    const uint32_t now = SDL_GetTicks();
    mPollGap = mPolled ? now - mLastPoll : 0;
    mLastPoll = now;
    mPolled = true;
    // What SDL still holds came first: events pushed by the program, or read before the
    // filter was in place.
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
        handlePolled(event);
    std::deque<SDL_Event> polled;
    size_t dropped = 0;
    {
        MutexLock lock(mMutex);
        polled.swap(mWaiting);
        std::swap(dropped, mDroppedWaiting);
    }
    if (dropped > 0)
        gLog.warning() << "Dropped " << dropped << " input events that came while a frame took too long." << std::endl;
    for (const SDL_Event& waiting : polled)
        handlePolled(waiting);
}

void InputDispatcher::handlePolled(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        onKeyEvent(event.key.keysym, event.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        onMouseButtonEvent(event);
        break;
    default:
        queueEvent(event);
        break;
    }
}

void InputDispatcher::onMouseButtonEvent(const SDL_Event& event)
{
    {
        // Behind keys typed earlier and still waiting, a click waits too: a double-click on a
        // list after a name typed in the same frame must find the name in its box.
        MutexLock lock(mMutex);
        if (!mQueue.empty()) {
            mQueue.push_back(event);
            return;
        }
        setPointer(event.button.x, event.button.y);
    }
    dispatchMouseButton(event.button.button, event.button.state == SDL_PRESSED);
}

void InputDispatcher::queueEvent(const SDL_Event& event)
{
    MutexLock lock(mMutex);
    mQueue.push_back(event);
}

void InputDispatcher::onKeyEvent(const SDL_keysym& key, bool pressed)
{
    const int code = key.sym;
    if (code < 0 || code >= kKeyCount) {
        gLog.error() << "Received invalid key value " << code << std::endl;
        return;
    }
    // Every key as it comes from the window, before it is routed: a key that a receiver should
    // have had can be told from one that never came.
    gLog.setLevel(Log::kTrace) << "Key " << code << (pressed ? " pressed" : " released") << std::endl;
    InputAcceptor* direct = nullptr;
    {
        MutexLock lock(mMutex);
        // A release whose press another receiver took goes the long way, to that receiver.
        const bool takenElsewhere = !pressed && mPressTakers[code] && mPressTakers[code] != mDefaultAcceptor;
        if (mKeyOwners[code] || mUnicodeCount > 0 || takenElsewhere) {
            SDL_Event event;
            event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.type = event.type;
            event.key.which = 0;
            event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym = key;
            mQueue.push_back(event);
            return;
        }
        direct = mDefaultAcceptor;
        mPressTakers[code] = pressed ? direct : nullptr;
    }
    // Keys nobody has bound reach the game's network input without waiting for the queue.
    if (direct)
        direct->key(key, pressed);
}

void InputDispatcher::processQueue()
{
    for (;;) {
        SDL_Event event;
        {
            MutexLock lock(mMutex);
            if (mQueue.empty())
                return;
            event = mQueue.front();
            mQueue.pop_front();
            if (event.type == SDL_MOUSEMOTION)
                setPointer(event.motion.x, event.motion.y);
            else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
                setPointer(event.button.x, event.button.y);
        }
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            dispatchKey(event.type == SDL_KEYDOWN, event.key.keysym);
            break;
        case SDL_MOUSEMOTION:
            dispatchMouseMotion(event.motion.xrel, event.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            dispatchMouseButton(event.button.button, event.button.state == SDL_PRESSED);
            break;
        case SDL_QUIT:
            gLog.debug() << "SDL_QUIT" << std::endl;
            getAppClient()->requestQuit();
            break;
        case SDL_VIDEOEXPOSE:
            // Outside a game nothing else draws: the window keeps its loading screen.
            if (gVideoScreen && !gGameClock.inGame())
                gVideoScreen->showLoadingScreen();
            break;
        default:
            break;
        }
    }
}

void InputDispatcher::dispatchKey(bool pressed, const SDL_keysym& key)
{
    const int code = key.sym;
    if (code < 0 || code >= kKeyCount) {
        gLog.error() << "Received invalid key value " << code << std::endl;
        return;
    }
    MutexLock lock(mMutex);
    if (!pressed && mPressTakers[code]) {
        // Once: the memory goes before the receiver runs, which may open or close things.
        InputAcceptor* const taker = mPressTakers[code];
        mPressTakers[code] = nullptr;
        taker->key(key, false);
        return;
    }
    if (pressed)
        mPressTakers[code] = nullptr;
    // A copy: a receiver may register or remove receivers while it handles the key.
    const std::map<int, InputAcceptor*> acceptors = mAcceptors;
    for (const auto& entry : acceptors) {
        gLog.setLevel(Log::kTrace) << "Testing againts priority " << entry.first << std::endl;
        if (entry.second->key(key, pressed)) {
            if (pressed)
                mPressTakers[code] = entry.second;
            return;
        }
    }
    InputAcceptor* const owner = mKeyOwners[code];
    if (owner && owner->key(key, pressed)) {
        if (pressed)
            mPressTakers[code] = owner;
        return;
    }
    // A key nobody in the order took still belongs to the game.
    if (!owner && mDefaultAcceptor && mDefaultAcceptor->key(key, pressed)) {
        if (pressed)
            mPressTakers[code] = mDefaultAcceptor;
        return;
    }
    // A press that nobody wants means nobody types: a request for characters that was never
    // withdrawn ends here. Releases say nothing of that (a key let go in the game while the
    // console is open), so they leave typing alone.
    if (pressed)
        mUnicodeCount = 0;
}

void InputDispatcher::dispatchMouseButton(int button, bool pressed)
{
    if (button < 0 || button >= kMouseButtonCount) {
        gLog.error() << "Received invalid button value " << button << std::endl;
        return;
    }
    MutexLock lock(mMutex);
    if (!pressed && mButtonTakers[button]) {
        // As with keys: the release goes to whoever took the press, once (fire held in the
        // game and let go over a menu still stops firing).
        InputAcceptor* const taker = mButtonTakers[button];
        mButtonTakers[button] = nullptr;
        taker->mouseButton(button, false);
        return;
    }
    if (pressed)
        mButtonTakers[button] = nullptr;
    const std::map<int, InputAcceptor*> acceptors = mAcceptors;
    for (const auto& entry : acceptors) {
        gLog.setLevel(Log::kTrace) << "Testing againts priority " << entry.first << std::endl;
        if (entry.second->mouseButton(button, pressed)) {
            if (pressed)
                mButtonTakers[button] = entry.second;
            return;
        }
    }
    // The game gets the buttons only while nobody else takes the input.
    if (mDefaultAcceptor && mUnicodeCount <= 0 && mDefaultAcceptor->mouseButton(button, pressed) && pressed)
        mButtonTakers[button] = mDefaultAcceptor;
}

void InputDispatcher::dispatchMouseMotion(int dx, int dy)
{
    MutexLock lock(mMutex);
    const std::map<int, InputAcceptor*> acceptors = mAcceptors;
    for (const auto& entry : acceptors) {
        if (entry.second->mouseMotion(dx, dy))
            return;
    }
}

void InputDispatcher::setPointer(int x, int y)
{
    mPointerKnown = true;
    mPointerX = x;
    mPointerY = y;
}

bool InputDispatcher::pointerPosition(int& x, int& y)
{
    MutexLock lock(mMutex);
    if (!mPointerKnown)
        return false;
    x = mPointerX;
    y = mPointerY;
    return true;
}

void InputDispatcher::requestUnicode(bool on)
{
    MutexLock lock(mMutex);
    mUnicodeCount += on ? 1 : -1;
    // A withdrawal without its request (the count was reset meanwhile) must not leave a debt
    // that swallows the next request.
    if (mUnicodeCount < 0)
        mUnicodeCount = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_EnableUNICODE(mUnicodeCount > 0 ? 1 : 0);
}

int InputDispatcher::getUnicodeCount()
{
    MutexLock lock(mMutex);
    return mUnicodeCount;
}

void InputDispatcher::setDefaultAcceptor(InputAcceptor* acceptor)
{
    MutexLock lock(mMutex);
    if (mDefaultAcceptor && mDefaultAcceptor != acceptor)
        forgetPresses(mDefaultAcceptor);
    mDefaultAcceptor = acceptor;
}

InputAcceptor* InputDispatcher::getDefaultAcceptor()
{
    MutexLock lock(mMutex);
    return mDefaultAcceptor;
}

void InputDispatcher::setKeyOwner(int key, InputAcceptor* owner)
{
    if (key < 0 || key >= kKeyCount)
        return;
    MutexLock lock(mMutex);
    mKeyOwners[key] = owner;
}

InputAcceptor* InputDispatcher::getKeyOwner(int key)
{
    if (key < 0 || key >= kKeyCount)
        return nullptr;
    MutexLock lock(mMutex);
    return mKeyOwners[key];
}

void InputDispatcher::clearKeyOwner(InputAcceptor* owner)
{
    MutexLock lock(mMutex);
    for (InputAcceptor*& entry : mKeyOwners) {
        if (entry == owner)
            entry = nullptr;
    }
}

InputAcceptor* InputDispatcher::getPressTaker(int key)
{
    if (key < 0 || key >= kKeyCount)
        return nullptr;
    MutexLock lock(mMutex);
    return mPressTakers[key];
}

void InputDispatcher::forgetPresses(InputAcceptor* taker)
{
    MutexLock lock(mMutex);
    for (InputAcceptor*& entry : mPressTakers) {
        if (entry == taker)
            entry = nullptr;
    }
    for (InputAcceptor*& entry : mButtonTakers) {
        if (entry == taker)
            entry = nullptr;
    }
}
