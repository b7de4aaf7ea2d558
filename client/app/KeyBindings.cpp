/*
 * Keeps the tables that turn keys and mouse buttons into queued console commands or into tank
 * actions for the server. Binding resolves a name to a key first and a button second, then files
 * the text as an action in InputToNetwork or as a command here; a key command also claims its key
 * in the dispatcher. On an event the command is copied under the lock and queued after its
 * release, while actions pass through sendAction, which drops repeated states. KeyBindings::init
 * has to run before binding, because until then no action name is known and "fire" would be stored
 * as a command.
 */
#include "client/app/KeyBindings.h"

#include "client/app/ApplicationClient.h"
#include "client/app/GameClient.h"
#include "client/app/NetworkManagerClient.h"
#include "foundation/Commander.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Given back by the name lookups when there is nothing to name, and accepted by bind, so such a
// result can be passed to bind without a warning.
constexpr const char* kNoKey = "----";

} // namespace

void InputForward::setEnabled(int key, bool enabled)
{
    // Codes outside the table are ignored here and read as disabled in isEnabled, so a key code
    // from an event cannot index past the array.
    if (key >= 0 && key < InputDispatcher::kKeyCount)
        mEnabled[key] = enabled ? 1 : 0;
}

bool InputForward::isEnabled(int key) const
{
    return key >= 0 && key < InputDispatcher::kKeyCount && mEnabled[key] != 0;
}

void InputForward::disableAll()
{
    std::fill(std::begin(mEnabled), std::end(mEnabled), 0);
}

bool InputForward::keyDown(const SDL_keysym& key)
{
    // The target's own answer is returned. An enabled key that has just a release command
    // therefore gives false on its press and true on its release.
    return mTarget && isEnabled(key.sym) && mTarget->keyDown(key);
}

bool InputForward::keyUp(const SDL_keysym& key)
{
    return mTarget && isEnabled(key.sym) && mTarget->keyUp(key);
}

bool InputForward::mouseButton(int button, bool pressed)
{
    return mTarget && mTarget->mouseButton(button, pressed);
}

bool InputForward::mouseMotion(int dx, int dy)
{
    return mTarget && mTarget->mouseMotion(dx, dy);
}

InputToNetwork::InputToNetwork()
{
    // The arrays have no initializer, and 0 would mean kActionLeft, so "no action" has to be
    // written as -1.
    std::fill(std::begin(mKeyActions), std::end(mKeyActions), -1);
    std::fill(std::begin(mMouseActions), std::end(mMouseActions), -1);
}

bool InputToNetwork::keyDown(const SDL_keysym& key)
{
    // A key without an action yields -1, which sendAction refuses with false, leaving the key
    // unconsumed.
    return sendAction(getKeyAction(key.sym), true);
}

bool InputToNetwork::keyUp(const SDL_keysym& key)
{
    return sendAction(getKeyAction(key.sym), false);
}

bool InputToNetwork::mouseButton(int button, bool pressed)
{
    return sendAction(getMouseButtonAction(button), pressed);
}

bool InputToNetwork::wantsKey(const SDL_keysym& key)
{
    return getKeyAction(key.sym) != -1;
}

bool InputToNetwork::sendAction(int action, bool state)
{
    // Guards the index into mLastStates. The setters store an action number unchecked, so this is
    // where a number outside 0 to 7 is stopped.
    if (action < 0 || action >= kActionCount)
        return false;
    {
        // The state is compared and recorded in one locked step, so two threads reporting the same
        // change cannot both send it. The lock ends before send, which lets a sender call
        // getLastState without meeting a held lock.
        MutexLock lock(mMutex);
        // For a held key the first press changes false to true and is sent; its repeats find true
        // already there and return here, still consumed.
        if (mLastStates[action] == state)
            return true;
        mLastStates[action] = state;
    }
    send(state, action);
    gLog.setLevel(Log::kTrace) << "Sended " << action << "=" << state << std::endl;
    return true;
}

void InputToNetwork::send(bool state, int action)
{
    // A sender replaces the whole of the rest, including the fire flag set at the end.
    if (mSender) {
        mSender(action, state);
        return;
    }
    // From here on an application with a game client and a network manager is required.
    ApplicationClient* const application = getAppClient();
    GameClient& game = *application->getGameClient();
    double yaw = 0.0;
    double pitch = 0.0;
    game.getYawPitch().getAim(yaw, pitch);
    application->getNetwork()->sendInputButton(action, state, yaw, pitch);
    // Both the press and the release of fire are passed on, so the flag follows the button.
    if (action == kFireAction)
        game.getYawPitch().setFireHeld(state);
}

void InputToNetwork::setKeyAction(int key, int action)
{
    if (key < 0 || key >= InputDispatcher::kKeyCount)
        return;
    MutexLock lock(mMutex);
    mKeyActions[key] = action;
}

int InputToNetwork::getKeyAction(int key)
{
    if (key < 0 || key >= InputDispatcher::kKeyCount)
        return -1;
    MutexLock lock(mMutex);
    return mKeyActions[key];
}

void InputToNetwork::setMouseButtonAction(int button, int action)
{
    if (button < 0 || button >= InputDispatcher::kMouseButtonCount)
        return;
    MutexLock lock(mMutex);
    mMouseActions[button] = action;
}

int InputToNetwork::getMouseButtonAction(int button)
{
    if (button < 0 || button >= InputDispatcher::kMouseButtonCount)
        return -1;
    MutexLock lock(mMutex);
    return mMouseActions[button];
}

void InputToNetwork::clearActions()
{
    // The sent states are left as they are: an action that was down when its key was unbound still
    // counts as down until a release is sent or resetStates runs.
    MutexLock lock(mMutex);
    std::fill(std::begin(mKeyActions), std::end(mKeyActions), -1);
    std::fill(std::begin(mMouseActions), std::end(mMouseActions), -1);
}

bool InputToNetwork::getLastState(int action)
{
    if (action < 0 || action >= kActionCount)
        return false;
    MutexLock lock(mMutex);
    return mLastStates[action];
}

void InputToNetwork::resetStates()
{
    MutexLock lock(mMutex);
    std::fill(std::begin(mLastStates), std::end(mLastStates), false);
}

KeyBindings::KeyBindings() : InputAcceptor(kNice)
{
    // The names are filled here as well as in init, so names can be looked up on an object that
    // was not initialised.
    for (int key = 0; key < kKeyCount; ++key)
        mKeyNames[key] = sdlKeyName(key);
    for (int button = 0; button < kMouseButtonCount; ++button)
        mMouseNames[button] = "mouse_" + std::to_string(button);
}

void KeyBindings::init()
{
    {
        MutexLock lock(mMutex);
        for (int key = 0; key < kKeyCount; ++key)
            mKeyNames[key] = sdlKeyName(key);
        for (int button = 0; button < kMouseButtonCount; ++button)
            mMouseNames[button] = "mouse_" + std::to_string(button);
    }
    // The target is set before registration, so the forwarder has somewhere to pass events from
    // the moment the dispatcher knows it.
    mForward.setTarget(this);
    if (InputDispatcher* const input = dispatcher())
        input->registerAcceptor(&mForward);
    // Takes mMutex itself, hence the call after the locked block above has ended.
    initActions();
}

void KeyBindings::initActions()
{
    MutexLock lock(mMutex);
    mActions = {{"left", kActionLeft}, {"right", kActionRight}, {"up", kActionUp}, {"down", kActionDown},
                {"fire", kActionFire}};
}

InputDispatcher* KeyBindings::dispatcher()
{
    // A dispatcher set by hand wins over the application's. With neither the result is null, and
    // callers then skip the ownership step while the tables still change.
    if (mDispatcher)
        return mDispatcher;
    return gAppClient ? gAppClient->getInputDispatcher() : nullptr;
}

void KeyBindings::queueCommand(const std::string& command)
{
    // Uses the commander set by hand, then the application's. If there is neither, the command is
    // dropped silently.
    Commander* const commander = mCommander ? mCommander : gApplication ? gApplication->getCommander() : nullptr;
    if (commander)
        commander->enqueue(command, -1);
}

// "a" gives 97 straight away without the table. A character that takes several bytes in UTF-8 is
// longer than one and is looked up as a name.
int KeyBindings::findKey(const std::string& name)
{
    // A single plain character stands for its own code, whatever the key of that name.
    if (name.size() == 1 && static_cast<unsigned char>(name[0]) < 128)
        return static_cast<unsigned char>(name[0]);
    MutexLock lock(mMutex);
    // The lowest code wins when several share a name, as the codes named "unknown_key" do.
    for (int key = 0; key < kKeyCount; ++key) {
        if (mKeyNames[key] == name)
            return key;
    }
    return -1;
}

int KeyBindings::findMouseButton(const std::string& name)
{
    MutexLock lock(mMutex);
    for (int button = 0; button < kMouseButtonCount; ++button) {
        if (mMouseNames[button] == name)
            return button;
    }
    return -1;
}

int KeyBindings::getActionNumber(const std::string& name)
{
    MutexLock lock(mMutex);
    const auto found = mActions.find(name);
    return found == mActions.end() ? -1 : found->second;
}

bool KeyBindings::bind(const std::string& name, bool onPress, const std::string& text, bool highPriority)
{
    // Keys are tried before buttons, so a name that fits both means the key.
    const int key = findKey(name);
    if (key >= 0) {
        bindKey(text, key, onPress, highPriority);
        return true;
    }
    const int button = findMouseButton(name);
    if (button >= 0) {
        // The priority is not passed on, since mouse buttons have no owner in the dispatcher.
        bindMouseButton(button, onPress, text);
        return true;
    }
    if (name == kNoKey)
        return true;
    gLog.warning() << "Unknown key name: " << name << std::endl;
    return false;
}

void KeyBindings::bindKey(const std::string& text, int key, bool onPress, bool highPriority)
{
    if (!validKey(key))
        return;
    // The text alone decides the kind of binding: "fire" gives 4 and becomes an action, while a
    // text that is no action name is kept as a command. For an action onPress and highPriority
    // have no effect, because InputToNetwork handles both press and release. The lookup locks
    // mMutex itself, so it must come before the blocks below.
    const int action = getActionNumber(text);
    if (action >= 0) {
        {
            MutexLock lock(mMutex);
            mKeyActionNames[key] = text;
        }
        // The action is held twice, and both must change together: the name serves lookups and the
        // script, the number serves sending.
        mInputToNetwork.setKeyAction(key, action);
        return;
    }
    {
        // Press and release have separate slots, so binding one leaves the other's command in
        // place.
        MutexLock lock(mMutex);
        (onPress ? mPress : mRelease)[key] = text;
        gLog.setLevel(Log::kTrace) << (highPriority ? "High" : "Low") << " priority key " << mKeyNames[key]
                                   << std::endl;
        if (highPriority)
            mForward.setEnabled(key, true);
    }
    // The dispatcher's lock is taken outside ours: it calls into us with its own held.
    if (InputDispatcher* const input = dispatcher())
        input->setKeyOwner(key, highPriority ? static_cast<InputAcceptor*>(&mForward) : this);
}

void KeyBindings::bindMouseButton(int button, bool onPress, const std::string& text)
{
    if (!validButton(button))
        return;
    const int action = getActionNumber(text);
    if (action >= 0) {
        {
            MutexLock lock(mMutex);
            mMouseActionNames[button] = text;
        }
        mInputToNetwork.setMouseButtonAction(button, action);
        return;
    }
    // Storing the command is enough for a button; there is no owner to set.
    MutexLock lock(mMutex);
    (onPress ? mMousePress : mMouseRelease)[button] = text;
}

void KeyBindings::unbind(const std::string& name)
{
    const int key = findKey(name);
    if (key >= 0) {
        unbindKeyCode(key);
        return;
    }
    // A name that fits neither a key nor a button is ignored without a warning, unlike in bind.
    const int button = findMouseButton(name);
    if (button >= 0)
        unbindMouseButtonNumber(button);
}

// Indexes the tables directly, so the key must already be in range. Callers take it from findKey
// or from a loop over the table.
void KeyBindings::unbindKeyCode(int key)
{
    {
        MutexLock lock(mMutex);
        mPress[key].clear();
        mRelease[key].clear();
        mKeyActionNames[key].clear();
        mForward.setEnabled(key, false);
    }
    // Done after the lock is released, in the same lock order as in bindKey.
    if (InputDispatcher* const input = dispatcher())
        input->setKeyOwner(key, nullptr);
    mInputToNetwork.setKeyAction(key, -1);
}

void KeyBindings::unbindMouseButtonNumber(int button)
{
    {
        MutexLock lock(mMutex);
        mMousePress[button].clear();
        mMouseRelease[button].clear();
        mMouseActionNames[button].clear();
    }
    mInputToNetwork.setMouseButtonAction(button, -1);
}

void KeyBindings::unbindCommand(const std::string& text)
{
    // Unused slots hold empty strings, so an empty text would match nearly every key and button
    // and wipe their other bindings.
    if (text.empty())
        return;
    // Matches are collected first and unbound afterwards, because the unbinding methods take
    // mMutex themselves. Release commands are not searched, but a matching key loses its release
    // command too.
    std::vector<int> keys;
    std::vector<int> buttons;
    {
        MutexLock lock(mMutex);
        for (int key = 0; key < kKeyCount; ++key) {
            if (mPress[key] == text || mKeyActionNames[key] == text)
                keys.push_back(key);
        }
        for (int button = 0; button < kMouseButtonCount; ++button) {
            if (mMousePress[button] == text || mMouseActionNames[button] == text)
                buttons.push_back(button);
        }
    }
    for (const int key : keys)
        unbindKeyCode(key);
    for (const int button : buttons)
        unbindMouseButtonNumber(button);
}

void KeyBindings::unbindFrom(const std::string& name, const std::string& text)
{
    if (text.empty())
        return;
    const int key = findKey(name);
    if (key >= 0) {
        // These two flags carry the decisions out of the locked block, so that the network input
        // and the dispatcher are called with mMutex free.
        bool action = false;
        bool ownerless = false;
        {
            MutexLock lock(mMutex);
            // A release command equal to the text is kept. If one remains, the key stays owned,
            // since its release still has work to do.
            if (mPress[key] == text)
                mPress[key].clear();
            action = mKeyActionNames[key] == text;
            if (action)
                mKeyActionNames[key].clear();
            // A key with no command left is nobody's: its presses go to the game again.
            ownerless = mPress[key].empty() && mRelease[key].empty();
            if (ownerless)
                mForward.setEnabled(key, false);
        }
        if (action)
            mInputToNetwork.setKeyAction(key, -1);
        if (InputDispatcher* const input = dispatcher(); input && ownerless)
            input->setKeyOwner(key, nullptr);
        return;
    }
    const int button = findMouseButton(name);
    if (button < 0)
        return;
    bool action = false;
    {
        MutexLock lock(mMutex);
        if (mMousePress[button] == text)
            mMousePress[button].clear();
        // Compared before the name is cleared, as the number in InputToNetwork must be removed
        // only when this text was the button's action.
        action = mMouseActionNames[button] == text;
        if (action)
            mMouseActionNames[button].clear();
    }
    if (action)
        mInputToNetwork.setMouseButtonAction(button, -1);
}

void KeyBindings::unbindAll()
{
    {
        MutexLock lock(mMutex);
        for (int key = 0; key < kKeyCount; ++key) {
            mPress[key].clear();
            mRelease[key].clear();
            mKeyActionNames[key].clear();
        }
        for (int button = 0; button < kMouseButtonCount; ++button) {
            mMousePress[button].clear();
            mMouseRelease[button].clear();
            mMouseActionNames[button].clear();
        }
        mForward.disableAll();
    }
    // Clears the numbers that match the action names just erased; otherwise the keys would go on
    // driving the tank.
    mInputToNetwork.clearActions();
    if (InputDispatcher* const input = dispatcher()) {
        // Keys may be owned by this object or by the forwarder, depending on their priority, so
        // both are released.
        input->clearKeyOwner(this);
        input->clearKeyOwner(&mForward);
    }
}

bool KeyBindings::setActionState(const std::string& name, bool state)
{
    // Names are tried before numbers, so "fire" and "4" mean the same. Numbers 5 to 7 have no name
    // but are accepted, and "8" is refused.
    int action = getActionNumber(name);
    if (action < 0) {
        long number = 0;
        // The range is checked on the long, before the cast to int could change a large value.
        if (!try_get_long(name, number) || number < 0 || number >= InputToNetwork::kActionCount)
            return false;
        action = static_cast<int>(number);
    }
    // The result is ignored: the action is in range here, so sendAction gives true whether or not
    // the state changed.
    mInputToNetwork.sendAction(action, state);
    return true;
}

std::string KeyBindings::findKeyForCommand(const std::string& text)
{
    MutexLock lock(mMutex);
    // Goes by rising key code and then through the buttons, so a command bound several times is
    // reported by its lowest key.
    for (int key = 0; key < kKeyCount; ++key) {
        if (mPress[key] == text || mKeyActionNames[key] == text)
            return mKeyNames[key];
    }
    for (int button = 0; button < kMouseButtonCount; ++button) {
        if (mMousePress[button] == text || mMouseActionNames[button] == text)
            return mMouseNames[button];
    }
    return kNoKey;
}

std::string KeyBindings::getKeyName(int key)
{
    if (!validKey(key))
        return kNoKey;
    MutexLock lock(mMutex);
    // Returned by value, so the caller's string stays valid when another thread changes the table.
    return mKeyNames[key];
}

std::string KeyBindings::getMouseButtonName(int button)
{
    if (!validButton(button))
        return kNoKey;
    MutexLock lock(mMutex);
    return mMouseNames[button];
}

// One key can give up to three lines. With the action "left" the key "a" yields "bind a 1 0 left";
// a press command is written as "bind +a", a release command as "bind -a", followed by the
// priority and the command.
std::vector<std::string> KeyBindings::scriptLines()
{
    std::vector<std::string> lines;
    MutexLock lock(mMutex);
    for (int key = 0; key < InputDispatcher::kKeyCount; ++key) {
        const std::string& name = mKeyNames[key];
        // An action drives the tank whatever the flags; commands keep their priority.
        if (!mKeyActionNames[key].empty())
            lines.push_back("bind " + name + " 1 0 " + mKeyActionNames[key]);
        // The forwarder's flag is where a key's priority is kept; press and release share it, so
        // both lines carry the same value.
        const char* const priority = mForward.isEnabled(key) ? " 1 " : " 0 ";
        if (!mPress[key].empty())
            lines.push_back("bind +" + name + priority + mPress[key]);
        if (!mRelease[key].empty())
            lines.push_back("bind -" + name + priority + mRelease[key]);
    }
    for (int button = 0; button < InputDispatcher::kMouseButtonCount; ++button) {
        const std::string& name = mMouseNames[button];
        if (!mMouseActionNames[button].empty())
            lines.push_back("bind " + name + " 1 0 " + mMouseActionNames[button]);
        // The priority is written as 0, as none is stored for a button.
        if (!mMousePress[button].empty())
            lines.push_back("bind +" + name + " 0 " + mMousePress[button]);
        if (!mMouseRelease[button].empty())
            lines.push_back("bind -" + name + " 0 " + mMouseRelease[button]);
    }
    return lines;
}

bool KeyBindings::writeScript(const std::string& path)
{
    // Both heading lines start with "#", so the next write drops them with the other comments and
    // they do not pile up.
    std::string text = "# The player's key bindings, written when the options were accepted. Run at every\n"
                       "# start of the client in place of the shipped bindings.\n";
    // scriptLines holds the lock only while it builds its list, so the file work below does not
    // block key events.
    for (const std::string& line : scriptLines())
        text += line + "\n";
    // If there is no earlier script, the first read fails and nothing is carried over.
    std::ifstream previous(path, std::ios::binary);
    for (std::string line; std::getline(previous, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        // Only the first word is judged, so indented "bind" lines are recognised too. Old bindings
        // are replaced by the fresh ones above; an old "unbindall" must go as well, because it
        // would now run after them.
        if (!first.empty() && first[0] != '#' && first != "bind" && first != "unbindall")
            text += line + "\n";
    }
    // Closed before the rename below puts the new file in its place.
    previous.close();
    // Whole or not at all: a half-written script would lose bindings at the next start.
    const std::string temporary = path + ".new";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    // The flush forces the buffered text out, so that a full disk shows up here, while the old
    // script is still untouched.
    if (!file || !(file << text) || !(file.flush())) {
        gLog.error() << "Unable to write the key bindings to " << path << std::endl;
        std::remove(temporary.c_str());
        return false;
    }
    file.close();
    // Until this succeeds the old script keeps its name; on failure just the temporary file is
    // removed.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        gLog.error() << "Unable to write the key bindings to " << path << std::endl;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string KeyBindings::getPressCommand(int key)
{
    if (!validKey(key))
        return std::string();
    MutexLock lock(mMutex);
    return mPress[key];
}

std::string KeyBindings::getReleaseCommand(int key)
{
    if (!validKey(key))
        return std::string();
    MutexLock lock(mMutex);
    return mRelease[key];
}

std::string KeyBindings::getKeyAction(int key)
{
    if (!validKey(key))
        return std::string();
    MutexLock lock(mMutex);
    return mKeyActionNames[key];
}

std::string KeyBindings::getMousePressCommand(int button)
{
    if (!validButton(button))
        return std::string();
    MutexLock lock(mMutex);
    return mMousePress[button];
}

std::string KeyBindings::getMouseReleaseCommand(int button)
{
    if (!validButton(button))
        return std::string();
    MutexLock lock(mMutex);
    return mMouseRelease[button];
}

std::string KeyBindings::getMouseAction(int button)
{
    if (!validButton(button))
        return std::string();
    MutexLock lock(mMutex);
    return mMouseActionNames[button];
}

bool KeyBindings::keyDown(const SDL_keysym& key)
{
    std::string command;
    {
        MutexLock lock(mMutex);
        // The range test must come first, as the key code is used as an index right after it.
        if (!validKey(key.sym) || mPress[key.sym].empty())
            return false;
        gLog.setLevel(Log::kTrace) << "Know keysym " << mKeyNames[key.sym] << std::endl;
        command = mPress[key.sym];
    }
    // Queued with mMutex free, so the commander is not entered while the bindings are locked. The
    // copy keeps the command intact if the key is rebound meanwhile.
    queueCommand(command);
    return true;
}

bool KeyBindings::keyUp(const SDL_keysym& key)
{
    std::string command;
    {
        MutexLock lock(mMutex);
        // The press plays no part here: a key with just a release command is consumed when it goes
        // up.
        if (!validKey(key.sym) || mRelease[key.sym].empty())
            return false;
        command = mRelease[key.sym];
    }
    queueCommand(command);
    return true;
}

bool KeyBindings::mouseButton(int button, bool pressed)
{
    // A bound button drives the game only while the game has the input: while the console,
    // a menu or the chat line takes typed characters, the mouse is theirs (a right-click on
    // a menu must not switch mouse targeting, the wheel scrolls its lists).
    if (InputDispatcher* const input = dispatcher(); input && input->getUnicodeCount() > 0)
        return false;
    std::string command;
    {
        MutexLock lock(mMutex);
        if (!validButton(button))
            return false;
        // A button with a command for one direction only falls through to the empty check for the
        // other and is not consumed.
        command = pressed ? mMousePress[button] : mMouseRelease[button];
    }
    if (command.empty())
        return false;
    queueCommand(command);
    return true;
}

bool KeyBindings::wantsKey(const SDL_keysym& key)
{
    MutexLock lock(mMutex);
    // True if either direction has a command, so a key may be wanted although keyDown then returns
    // false for it. A key bound to an action alone is not wanted here; InputToNetwork answers for
    // that.
    return validKey(key.sym) && (!mPress[key.sym].empty() || !mRelease[key.sym].empty());
}
