#pragma once

#include "foundation/Mutex.h"

#include <SDL.h>

#include <deque>
#include <map>

class InputAcceptor;

// Takes SDL's input events on the main thread once per frame-loop turn and routes them to
// the registered receivers, asked in ascending nice until one consumes the event.
//
// A key that no receiver owns goes straight to the default receiver (the network input
// while a game runs) as long as nobody wants typed characters; every other key waits in the
// queue and passes through the receivers in order, then to its owner, then to the default
// receiver. Mouse buttons are dispatched at once, mouse motion and the rest are queued.
//
// A key's release goes to the receiver that took its press, once, whatever opened or closed
// in between: a key held in the game and let go while the console or a menu is open still
// stops the tank, and a key typed into the console never lets go of a game action.
class InputDispatcher {
public:
    // Key codes 0 to 322.
    static constexpr int kKeyCount = 323;
    // Mouse buttons 0 to 254.
    static constexpr int kMouseButtonCount = 255;
    // Events read from the window system and not yet polled; more are dropped with a warning
    // (a minute of fast typing with the mouse moving, in one frame).
    static constexpr size_t kMaxWaitingEvents = 8192;

    InputDispatcher();
    ~InputDispatcher();
    InputDispatcher(const InputDispatcher&) = delete;
    InputDispatcher& operator=(const InputDispatcher&) = delete;

    // One receiver per nice: a receiver registered with a taken nice replaces the other.
    void registerAcceptor(InputAcceptor* acceptor);
    // Removes the receiver where it is registered; a receiver that took its nice meanwhile
    // (a menu opened before the one closing went away) stays.
    void removeAcceptor(InputAcceptor* acceptor);
    // The receiver registered at the nice; null when none is.
    InputAcceptor* getAcceptor(int nice);

    // Reads every pending SDL event (once per frame, before processQueue).
    //
    // SDL keeps at most 128 events for the program, and reads everything the window system has
    // for it at once: after a slow frame with typing and mouse motion it would drop the rest,
    // keys among them. So every event SDL reads is taken at once into a queue of our own
    // (through SDL's event filter, on the main thread, which alone reads events), and SDL's
    // queue stays empty.
    void pollEvents();
    // Milliseconds between the last two pollEvents (0 before the second): how much later than
    // it was made an input may be handed on.
    uint32_t pollGapMs() const { return mPollGap; }
    // Reads what the window system has; true when a request to close the window was among it,
    // which is taken (the loading screen's way out). The other events wait for pollEvents.
    bool takeQuitRequest();
    // Events read and waiting for pollEvents.
    size_t waitingEvents();
    // Hands the queued events to their receivers.
    void processQueue();

    // A key event as polled: straight to the default receiver or into the queue.
    void onKeyEvent(const SDL_keysym& key, bool pressed);
    // Appends a copy of the event to the queue (what polling does with queued kinds).
    void queueEvent(const SDL_Event& event);
    // A mouse button as polling sees it: dispatched at once, or queued behind the events
    // still waiting so that it keeps its place after them.
    void onMouseButtonEvent(const SDL_Event& event);
    void dispatchKey(bool pressed, const SDL_keysym& key);
    // Buttons outside 0 to 254 are refused with an error line.
    void dispatchMouseButton(int button, bool pressed);
    void dispatchMouseMotion(int dx, int dy);
    // Where the pointer was at the mouse event being handed on, or at the last one handed on;
    // false before the first. After a slow frame, SDL's own pointer is already where the last
    // of the frame's motions took it: a click made before a quick move goes where it was made.
    bool pointerPosition(int& x, int& y);

    // Counts a request for typed characters (on) or its end; SDL's character translation
    // is on exactly while the count is above 0. The count never goes below 0.
    void requestUnicode(bool on);
    int getUnicodeCount();

    // Gets the keys nobody else claims and the mouse buttons nobody consumed; may be null.
    void setDefaultAcceptor(InputAcceptor* acceptor);
    InputAcceptor* getDefaultAcceptor();
    // The receiver that owns the key: bound keys pass through the priority order to it.
    void setKeyOwner(int key, InputAcceptor* owner);
    InputAcceptor* getKeyOwner(int key);
    // Clears every key owned by the receiver.
    void clearKeyOwner(InputAcceptor* owner);
    // The receiver that took the key's last press and will get its release; null when none.
    InputAcceptor* getPressTaker(int key);
    // Forgets the presses the receiver took (it closes or goes away): their releases take the
    // ordinary way.
    void forgetPresses(InputAcceptor* taker);

    // Guards the receivers, the queue, the owners, the count and the default receiver; the
    // receivers are called with it held (the same thread may lock it again).
    Mutex& getMutex() { return mMutex; }

private:
    static int captureEvent(const SDL_Event* event);
    // Makes this dispatcher the one SDL's filter hands events to (SDL drops the filter when
    // its video starts).
    void captureSdlEvents();
    void handlePolled(const SDL_Event& event);
    // With the mutex held.
    void setPointer(int x, int y);

    Mutex mMutex;
    std::deque<SDL_Event> mWaiting;
    size_t mDroppedWaiting = 0;
    std::map<int, InputAcceptor*> mAcceptors;
    std::deque<SDL_Event> mQueue;
    InputAcceptor* mKeyOwners[kKeyCount] = {};
    int mUnicodeCount = 0;
    InputAcceptor* mDefaultAcceptor = nullptr;
    InputAcceptor* mPressTakers[kKeyCount] = {};
    InputAcceptor* mButtonTakers[kMouseButtonCount] = {};
    // Main thread only, like polling.
    bool mPolled = false;
    uint32_t mLastPoll = 0;
    uint32_t mPollGap = 0;
    bool mPointerKnown = false;
    int mPointerX = 0;
    int mPointerY = 0;
};
