#pragma once

#include "foundation/Mutex.h"

#include <map>
#include <string>

// Turns the tank's actions into calls of the server: only a change of an action's state is
// sent, so a held key's repeats send nothing.
class InputToNetwork {
public:
    static constexpr int kActionCount = 8;
    static constexpr int kFireAction = 4;

    // False for action -1 (nothing bound); true otherwise, sent or not.
    bool sendAction(int action, bool state);

private:
    void send(bool state, int action);

    Mutex mMutex;
    bool mLastStates[kActionCount] = {};
};

// The player's bindings of keys to commands and to the tank's actions.
class KeyBindings {
public:
    KeyBindings();

    void init();
    // The action by name ("left", "right", "up", "down", "fire") or number 0 to 7; false
    // for anything else.
    bool setActionState(const std::string& name, bool state);

    InputToNetwork& getInputToNetwork() { return mInputToNetwork; }
    // The name of the key bound to the command; "----" when none is.
    std::string findKeyForCommand(const std::string& command);

private:
    void initActions();

    Mutex mMutex;
    std::map<std::string, int> mActions;
    // Key name -> command.
    std::map<std::string, std::string> mKeyCommands;
    InputToNetwork mInputToNetwork;
};
