#include "client/app/KeyBindings.h"

#include "client/app/ApplicationClient.h"
#include "client/app/GameClient.h"
#include "client/app/NetworkManagerClient.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"

bool InputToNetwork::sendAction(int action, bool state)
{
    if (action < 0 || action >= kActionCount)
        return false;
    {
        MutexLock lock(mMutex);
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
    ApplicationClient* const application = getAppClient();
    GameClient& game = *application->getGameClient();
    double yaw = 0.0;
    double pitch = 0.0;
    game.getYawPitch().getAim(yaw, pitch);
    application->getNetwork()->sendInputButton(action, state, yaw, pitch);
    if (action == kFireAction)
        game.getYawPitch().setFireHeld(state);
}

KeyBindings::KeyBindings() = default;

void KeyBindings::init()
{
    initActions();
}

void KeyBindings::initActions()
{
    MutexLock lock(mMutex);
    mActions = {{"left", 0}, {"right", 1}, {"up", 2}, {"down", 3}, {"fire", 4}};
}

bool KeyBindings::setActionState(const std::string& name, bool state)
{
    int action = -1;
    {
        MutexLock lock(mMutex);
        const auto found = mActions.find(name);
        if (found != mActions.end()) {
            action = found->second;
        } else {
            long number = 0;
            if (!try_get_long(name, number) || number < 0 || number >= InputToNetwork::kActionCount)
                return false;
            action = static_cast<int>(number);
        }
    }
    mInputToNetwork.sendAction(action, state);
    return true;
}

std::string KeyBindings::findKeyForCommand(const std::string& command)
{
    MutexLock lock(mMutex);
    for (const auto& binding : mKeyCommands) {
        if (binding.second == command)
            return binding.first;
    }
    return "----";
}
