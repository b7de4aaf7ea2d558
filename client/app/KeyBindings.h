#pragma once

#include "client/app/InputAcceptor.h"
#include "client/app/InputDispatcher.h"
#include "foundation/Mutex.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class Commander;

// The tank's actions as the server numbers them in its input buttons.
enum Action { kActionLeft = 0, kActionRight = 1, kActionUp = 2, kActionDown = 3, kActionFire = 4 };

// Gives the keys it is enabled for to its target before the console, the menus and the chat
// see them (nice 4); mouse buttons and motion always pass through to the target.
class InputForward : public InputAcceptor {
public:
    static constexpr int kNice = 4;

    InputForward() : InputAcceptor(kNice) {}

    void setTarget(InputAcceptor* target) { mTarget = target; }
    void setEnabled(int key, bool enabled);
    bool isEnabled(int key) const;
    void disableAll();

    bool keyDown(const SDL_keysym& key) override;
    bool keyUp(const SDL_keysym& key) override;
    bool mouseButton(int button, bool pressed) override;
    bool mouseMotion(int dx, int dy) override;
    bool wantsKey(const SDL_keysym& key) override { return isEnabled(key.sym); }

private:
    InputAcceptor* mTarget = nullptr;
    unsigned char mEnabled[InputDispatcher::kKeyCount] = {};
};

// Turns keys and mouse buttons bound to the tank's actions into the server's input buttons:
// only a change of an action's state is sent, so a held key's repeats send nothing. The
// dispatcher's default receiver while a game runs.
class InputToNetwork : public InputAcceptor {
public:
    static constexpr int kActionCount = 8;
    static constexpr int kFireAction = kActionFire;

    // What sending an action does (tests replace the network call).
    using Sender = std::function<void(int action, bool state)>;

    InputToNetwork();

    bool keyDown(const SDL_keysym& key) override;
    bool keyUp(const SDL_keysym& key) override;
    bool mouseButton(int button, bool pressed) override;
    bool wantsKey(const SDL_keysym& key) override;

    // False for action -1 (nothing bound, not consumed); true otherwise, sent or not.
    bool sendAction(int action, bool state);

    // -1 takes the key's or button's action away.
    void setKeyAction(int key, int action);
    int getKeyAction(int key);
    void setMouseButtonAction(int button, int action);
    int getMouseButtonAction(int button);
    void clearActions();
    // The state last sent for the action.
    bool getLastState(int action);
    // Forgets every state sent (a new game starts with nothing held).
    void resetStates();

    void setSender(Sender sender) { mSender = std::move(sender); }

private:
    // Sends the input button with the local tank's aim to the server.
    void send(bool state, int action);

    Mutex mMutex;
    int mKeyActions[InputDispatcher::kKeyCount];
    int mMouseActions[InputDispatcher::kMouseButtonCount];
    bool mLastStates[kActionCount] = {};
    Sender mSender;
};

// The player's bindings of keys and mouse buttons, either to a console command run on press
// or release, or to one of the tank's actions. Key names are SDL's with blanks as "_",
// mouse buttons are "mouse_0" to "mouse_254"; "----" names no key.
//
// A key bound to a command is owned by these bindings in the dispatcher: with high priority
// through the forwarder (before the console and the menus), else at nice 10 (after them).
// A key bound to an action has no owner: it goes straight to the network input.
class KeyBindings : public InputAcceptor {
public:
    static constexpr int kNice = 10;
    static constexpr int kKeyCount = InputDispatcher::kKeyCount;
    static constexpr int kMouseButtonCount = InputDispatcher::kMouseButtonCount;

    KeyBindings();

    // Names, forwarder (registered with the dispatcher) and actions. The dispatcher is the
    // application's unless one was set before.
    void init();
    void setDispatcher(InputDispatcher* dispatcher) { mDispatcher = dispatcher; }
    // Where bound commands are queued; the application's commander when none is set.
    void setCommander(Commander* commander) { mCommander = commander; }

    // The key (a single character 0 to 127 stands for its own code, else a key name) or
    // mouse button of that name gets the text: a command for press or release, or an action
    // name. "----" is accepted and changes nothing; an unknown name warns and gives false.
    bool bind(const std::string& name, bool onPress, const std::string& text, bool highPriority);
    void bindKey(const std::string& text, int key, bool onPress, bool highPriority);
    void bindMouseButton(int button, bool onPress, const std::string& text);
    // Takes every binding of the key (or else mouse button) of that name away.
    void unbind(const std::string& name);
    // Takes every binding away from each key and mouse button whose press command or action is
    // the text, as findKeyForCommand finds them.
    void unbindCommand(const std::string& text);
    // Takes the text, as press command or action, from the key (or else mouse button) of that
    // name; what else it does stays.
    void unbindFrom(const std::string& name, const std::string& text);
    void unbindAll();

    // The action by name ("left", "right", "up", "down", "fire") or number 0 to 7; false
    // for anything else.
    bool setActionState(const std::string& name, bool state);

    // The name of the first key, else mouse button, whose press command or action is the
    // text; "----" when none is.
    std::string findKeyForCommand(const std::string& text);
    // "----" outside 0 to 322 / 0 to 254.
    std::string getKeyName(int key);
    std::string getMouseButtonName(int button);
    // The key code of a name as bind reads it; -1 when no key has it.
    int findKey(const std::string& name);
    // The mouse button of a name; -1 when none has it.
    int findMouseButton(const std::string& name);
    // What a key or mouse button is bound to (empty when nothing).
    // The "bind" lines that make every binding in force again, in key then button order.
    std::vector<std::string> scriptLines();
    // Writes them as a start-up script to the file, followed by the lines of the script that
    // was there which are neither bindings nor comments (aliases, settings...), so that
    // nothing the player wrote there is lost; false when it cannot be written.
    bool writeScript(const std::string& path);

    std::string getPressCommand(int key);
    std::string getReleaseCommand(int key);
    std::string getKeyAction(int key);
    std::string getMousePressCommand(int button);
    std::string getMouseReleaseCommand(int button);
    std::string getMouseAction(int button);
    // -1 when the name is no action.
    int getActionNumber(const std::string& name);

    bool keyDown(const SDL_keysym& key) override;
    bool keyUp(const SDL_keysym& key) override;
    bool mouseButton(int button, bool pressed) override;
    bool wantsKey(const SDL_keysym& key) override;

    InputToNetwork& getInputToNetwork() { return mInputToNetwork; }
    InputForward& getInputForward() { return mForward; }

private:
    void unbindKeyCode(int key);
    void unbindMouseButtonNumber(int button);
    void initActions();
    InputDispatcher* dispatcher();
    void queueCommand(const std::string& command);
    static bool validKey(int key) { return key >= 0 && key < kKeyCount; }
    static bool validButton(int button) { return button >= 0 && button < kMouseButtonCount; }

    Mutex mMutex;
    std::string mPress[kKeyCount];
    std::string mRelease[kKeyCount];
    std::string mMousePress[kMouseButtonCount];
    std::string mMouseRelease[kMouseButtonCount];
    std::string mKeyActionNames[kKeyCount];
    std::string mMouseActionNames[kMouseButtonCount];
    std::string mKeyNames[kKeyCount];
    std::string mMouseNames[kMouseButtonCount];
    std::map<std::string, int> mActions;
    InputToNetwork mInputToNetwork;
    InputForward mForward;
    InputDispatcher* mDispatcher = nullptr;
    Commander* mCommander = nullptr;
};

// SDL's name of the key code with every blank as "_" ("unknown_key" for codes SDL does not
// name); needs no video.
std::string sdlKeyName(int key);
