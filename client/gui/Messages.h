#pragma once

#include "client/app/InputAcceptor.h"
#include "client/app/InputString.h"
#include "client/render/FontManager.h"

#include <list>
#include <string>

class Commander;

// The message lines over the 3D view (chat lines, picked bonuses), each fading out after a
// while, newest lowest, and the chat input line that sends what the player types to the
// server as "/chat".
class Messages : public InputAcceptor {
public:
    static constexpr int kNice = 7;

    struct Line {
        std::string text;
        int tick = 0;
    };

    Messages();

    // Takes keys from the dispatcher and the font; stop gives both back. Lines survive.
    void start();
    void stop();
    void addMessage(const std::string& text);
    void draw();
    // Opens the chat line; nothing while it is open.
    void activateChat();

    bool keyDown(const SDL_keysym& key) override;
    // Releases stay with the game: a key held when the chat opened must still stop the tank.
    bool keyUp(const SDL_keysym&) override { return false; }
    bool wantsKey(const SDL_keysym&) override { return mChatActive; }

    bool isChatActive() const { return mChatActive; }
    // The chat line being typed.
    const InputString& getEditor() const { return mEditor; }
    // Where typed lines go; the application's command queue when none is set.
    void setCommander(Commander* commander) { mCommander = commander; }
    const std::list<Line>& getLines() const { return mLines; }
    // Removes the lines older than messages_max_time at the tick; gives each remaining
    // line's opacity, newest first.
    std::list<float> age(int now);

    // The client's tick count (platform::ticks), which the lines' ages are taken in.
    static int ticksNow();

private:
    std::list<Line> mLines;
    InputString mEditor;
    FontRef mFont;
    bool mChatActive = false;
    Commander* mCommander = nullptr;
};
