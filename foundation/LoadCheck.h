#pragma once

#include <functional>

// A long load on the main thread (a map with its terrain textures) asks now and then whether it
// is still wanted, so that a close of the window or a SIGTERM does not wait for its end. The
// application installs the question; while none is installed every load is wanted.

// Thrown out of a load that is no longer wanted; whoever started the load catches it.
struct LoadAbandoned {};

// The question: false once the load is to end. It runs on the thread that loads.
void setLoadCheck(std::function<bool()> check);

// Asks the question, at most every few tens of milliseconds however often it is called, and
// throws LoadAbandoned when the answer is no.
void checkLoadWanted();
