#pragma once

#include <SDL.h>

// A receiver of keyboard and mouse input. The dispatcher asks the receivers in ascending
// nice; each operation returns true when the receiver consumed the event. The key symbol
// record carries the key code (0 to 322), the modifiers and the typed character (0 while
// character input is off).
class InputAcceptor {
public:
    explicit InputAcceptor(int nice = 0) : mNice(nice) {}
    virtual ~InputAcceptor() = default;

    virtual bool keyDown(const SDL_keysym& key) { return wantsKey(key); }
    virtual bool keyUp(const SDL_keysym& key) { return wantsKey(key); }
    virtual bool key(const SDL_keysym& symbol, bool pressed) { return pressed ? keyDown(symbol) : keyUp(symbol); }
    virtual bool mouseButton(int button, bool pressed) { return false; }
    virtual bool mouseMotion(int dx, int dy) { return false; }
    virtual bool wantsKey(const SDL_keysym& key) { return false; }

    int getNice() const { return mNice; }

protected:
    // The lower, the earlier the receiver is asked.
    int mNice = 0;
};
