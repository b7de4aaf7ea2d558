#pragma once

#include "foundation/Mutex.h"

#include <SDL.h>

#include <map>
#include <vector>

class InputAcceptor;

// Takes SDL's input events on the main thread once per frame-loop turn and routes them to
// the registered receivers, asked in ascending nice until one consumes the event.
class InputDispatcher {
public:
    // Reads every pending SDL event; a request to close the window quits the program.
    void poll();
    // Hands the events read by poll to their receivers.
    void dispatch();

    // One receiver per nice: a receiver registered with a taken nice replaces the other.
    void registerAcceptor(InputAcceptor* acceptor);
    void removeAcceptor(int nice);
    // Asks SDL for the typed characters of key events (counted: every request needs its withdrawal).
    void requestUnicode(bool enable);

    Mutex& getMutex() { return mMutex; }

private:
    Mutex mMutex;
    std::map<int, InputAcceptor*> mAcceptors;
    std::vector<SDL_Event> mPending;
    int mUnicodeRequests = 0;
};
