#pragma once

#include "client/app/Frame.h"
#include "client/app/InputAcceptor.h"
#include "client/render/Layer.h"
#include "client/render/Texture.h"
#include "foundation/Task.h"

#include <string>

#include <CEGUI/Exceptions.h>
#include <CEGUI/String.h>
#include <CEGUI/Window.h>

// What every menu screen has in common: a layer that draws the GUI sheet over an optional
// background, a task that feeds elapsed time to the GUI, a frame that shows its sheet while
// active, and an input receiver that passes keys, characters and the mouse to the GUI.
class MenuBasic : public Layer, public Task, public Frame, public InputAcceptor {
public:
    // Between the console (5), which sees keys first, and the chat line (7).
    static constexpr int kNice = 6;

    MenuBasic();
    ~MenuBasic() override;

    void draw() override;
    void prepare() override {}
    // Runs the menu as a frame of its own until the frame stops.
    virtual void run();

    void advance(double elapsed, int32_t now) override;

    void activate() override;
    void deactivate() override;

    bool keyDown(const SDL_keysym& key) override;
    bool keyUp(const SDL_keysym& key) override;
    bool mouseButton(int button, bool pressed) override;
    bool mouseMotion(int dx, int dy) override;
    bool wantsKey(const SDL_keysym&) override { return true; }

    bool isActive() const { return mActive; }
    CEGUI::Window* getSheet() const { return mSheet; }

    // The sheet's message box: its own name followed by ".error".
    static std::string messageBoxName(const CEGUI::Window& sheet);

protected:
    // Messages for the player (the console's error message) are shown in the sheet's message
    // box: a place of its own, clear of every control, where long texts wrap. The console
    // would draw them in one line across the middle of the screen, over the buttons. A sheet
    // without such a box leaves them to the console.
    void showMessageInBox();

    bool mActive = false;
    // Shown as the GUI sheet while the menu is active; owned by the subclass.
    CEGUI::Window* mSheet = nullptr;
    TextureRef mBackground;

private:
    // The message taken from the console, and the tick (ms) it was taken at.
    std::string mMessage;
    uint32_t mMessageTick = 0;
    // The box the message was last put into, and that message's tick: each box cuts the text
    // for its own width.
    const CEGUI::Window* mFilledBox = nullptr;
    uint32_t mFilledTick = 0;
};

// Sets every text of the window and its children, recursively, to its translation.
void translateWindowTree(CEGUI::Window* window);

// The GUI's scan code of an SDL key; 0 (with a trace line) for keys the GUI does not know.
unsigned int guiScanCode(int sdlKey);

// Texts between our UTF-8 and the GUI's strings.
CEGUI::String toGuiString(const std::string& text);
std::string fromGuiString(const CEGUI::String& text);

// Shows text that comes from outside (the network, files, the player) as it is: markup
// parsing is off, so a "[font='x']" in it is shown instead of being obeyed.
void setPlainText(CEGUI::Window& window, const std::string& text);

// Puts a message for the player into a message box: as plain text, in the colour of error
// messages, with every word too wide for the box cut where the box ends (the GUI wraps lines
// at blanks only, and an address or a name may be one long word).
void setMessageText(CEGUI::Window& box, const std::string& text);
// The width (pixels) the box's text is wrapped to.
float messageTextWidth(const CEGUI::Window& box);

// The error every menu reports for a GUI exception: the message, then the fatal "CEGUI ERROR".
[[noreturn]] void dieOnGuiException(const CEGUI::Exception& exception);
// As above without ending the program.
void logGuiException(const CEGUI::Exception& exception);

// The descendant of root with the given name, as the widget class the code expects; a
// missing widget or one of another class throws the GUI's UnknownObjectException.
CEGUI::Window* findWidget(CEGUI::Window* root, const std::string& name);
template <typename Widget>
Widget* findWidgetAs(CEGUI::Window* root, const std::string& name)
{
    Widget* const widget = dynamic_cast<Widget*>(findWidget(root, name));
    if (!widget)
        throw CEGUI::UnknownObjectException("The widget " + toGuiString(name) + " is not of the expected type.");
    return widget;
}
