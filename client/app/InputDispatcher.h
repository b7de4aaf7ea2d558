#pragma once

#include "foundation/Mutex.h"

// Takes SDL's input events on the main thread once per frame-loop turn and routes them.
class InputDispatcher {
public:
    // Reads every pending SDL event; a request to close the window quits the program.
    void poll();
    // Hands the events read by poll to their receivers.
    void dispatch();

    Mutex& getMutex() { return mMutex; }

private:
    Mutex mMutex;
};
