#pragma once

#include "client/app/InputAcceptor.h"
#include "client/app/InputString.h"
#include "client/render/FontManager.h"
#include "client/render/Layer.h"
#include "foundation/Log.h"
#include "foundation/Mutex.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Breaks a text into lines no wider than the width: characters (UTF-8) go one at a time into
// a buffer, which becomes a line as soon as its measured width reaches the width. An empty
// text is one empty line.
std::vector<std::string> breakTextByWidth(const std::string& text, int width,
                                          const std::function<int(const std::string&)>& measure);

// The drop-down text console, drawn over every screen. While shown it takes every key and
// feeds the typed line to the commander; command handlers and, when asked, the log print
// into it. It also draws the frame rate and a short-lived error message.
//
// Lines may be printed from any thread (the log is mirrored from wherever it is written);
// the console's mutex guards them, and the drawing takes a copy under it.
// A command line as the log may keep it: what follows a password command ("/wannabeadmin",
// "/su", in any case, wherever it stands in the line, so inside an alias or a binding too) and
// the value of a setting whose name holds "password" become "*****".
std::string maskSecrets(const std::string& line);

class Console : public InputAcceptor, public LogAcceptor, public Layer {
public:
    static constexpr int kNice = 5;
    // Pixels the box moves per drawn frame when it opens or closes.
    static constexpr float kSlideStep = 25.0f;

    Console();
    ~Console() override;

    // Registers the console for input, takes its fonts and starts mirroring the log when
    // the settings ask for it. After the window exists.
    void loadFonts();
    void shutdown();

    // Unlogged lines are for what must not reach the log file (a secret setting asked for).
    void printLine(const std::string& text, bool logged = true);
    void clear();
    // Shown for a while in the middle of the screen; the tick is when it was set.
    void setErrorMessage(const std::string& text);
    std::string getErrorMessage();
    // Whether the error message shows at the tick (ms): for con_errmsg_max_time after it was set.
    bool isErrorMessageShown(uint32_t now);
    // The error message still shown at the tick, handed over to whoever shows it instead of
    // the console: from then on the console shows nothing. Empty when none is shown.
    std::string takeErrorMessage(uint32_t now);
    std::deque<std::string> getLines();

    void setLogInConsole(bool mirror);
    bool isLogInConsole() const { return mMirrorLog; }

    // Shows a hidden console and hides a shown one; the slide follows frame by frame.
    void toggle();
    bool isShown() const { return mShown; }
    float getSlideOffset() const { return mSlideOffset; }
    float getBoxHeight() const { return mBoxHeight; }
    const InputString& getInputLine() const { return mInput; }
    // The typed line as the console draws it, with the cursor mark: a password being typed
    // (where maskSecrets hides one) shows a star for each of its characters.
    std::string getDrawnInputLine() const;

    // The typed line: echoed (a password as stars, see maskSecrets), then queued as a command
    // of the local player.
    void submitLine(const std::string& text);

    bool keyDown(const SDL_keysym& key) override;
    bool keyUp(const SDL_keysym& key) override;
    bool wantsKey(const SDL_keysym& key) override { return mShown; }

    void acceptLine(const std::string& line) override;

    void draw() override;
    void prepare() override {}

    // One slide step of a drawn frame; false when the console is fully hidden.
    bool slide();

private:
    void addLines(const std::string& text);
    void drawFrameRate(int width, int height);
    void drawErrorMessage(int width, int height);
    void drawBox(int width, int height);
    int fontHeight() const;

    size_t mMaxLines;
    // Newest first.
    std::deque<std::string> mLines;
    Mutex mMutex;
    // Set while the lines are drawn, by the thread that draws them.
    bool mDrawing = false;
    std::thread::id mDrawingThread;
    bool mWrap = true;
    bool mShown = false;
    // Keys whose press the open console took: their releases are the console's too, while a
    // key held down from before it opened goes back to the game when let go.
    bool mKeysTaken[SDLK_LAST] = {};
    InputString mInput;
    // Drawn with on the main thread only.
    FontRef mFont;
    // The same face opened once more, to measure lines under the mutex: lines come from any
    // thread, and a font may not be used by two threads at once.
    std::unique_ptr<Font> mMeasureFont;
    float mSlideOffset = 0.0f;
    float mBoxHeight = 0.0f;
    bool mMirrorLog = false;
    int mTitleSlot = -1;
    std::string mErrorMessage;
    uint32_t mErrorTick = 0;
    FontRef mErrorFont;
};
