#include "server/PlayerCallRate.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr int64_t kReportIntervalMs = 10000;

const char* nameOf(PlayerCallRate::Kind kind)
{
    switch (kind) {
    case PlayerCallRate::Kind::Chat:
        return "chat lines";
    case PlayerCallRate::Kind::Command:
        return "commands";
    case PlayerCallRate::Kind::Input:
        break;
    }
    return "input calls";
}

double settingAtLeast(const char* name, double least)
{
    return std::max(static_cast<double>(gSettings.getFloat(name)), least);
}

} // namespace

PlayerCallRate::PlayerCallRate(int playerIndex, const Limits& limits, Clock clock)
    : mPlayerIndex(playerIndex), mClock(clock ? std::move(clock) : Clock(platform::ticks)),
      mChat(limits.chatBurst, limits.chatPerSecond, 1), mCommands(limits.commandBurst, limits.commandsPerSecond, 1), mInputs(limits.inputBurst, limits.inputsPerSecond, 1),
      mReports(kReportIntervalMs)
{
}

bool PlayerCallRate::take(Kind kind)
{
    MutexLock lock(mMutex);
    // Read under the lock, so that no stored time is ever later than this one.
    const int32_t now = mClock();
    KeyedRateLimit& limit = kind == Kind::Chat ? mChat : kind == Kind::Command ? mCommands : mInputs;
    if (limit.take("", now))
        return true;
    int skipped = 0;
    if (mReports.admit(nameOf(kind), now, skipped))
        gLog.warning() << "Player " << mPlayerIndex << " sends " << nameOf(kind)
                       << " faster than a player may; refused (" << skipped
                       << " more refused since the last report)" << std::endl;
    return false;
}

PlayerCallRate::Kind PlayerCallRate::kindOfCommand(const std::string& commandLine)
{
    std::istringstream words(commandLine);
    std::string first;
    words >> first;
    return first == "/chat" ? Kind::Chat : Kind::Command;
}

PlayerCallRate::Limits PlayerCallRate::fromSettings()
{
    Limits limits;
    limits.chatBurst = settingAtLeast("network_player_chat_burst", 1);
    limits.chatPerSecond = settingAtLeast("network_player_chat_per_second", 0);
    limits.commandBurst = settingAtLeast("network_player_commands_burst", 1);
    limits.commandsPerSecond = settingAtLeast("network_player_commands_per_second", 0);
    limits.inputBurst = settingAtLeast("network_player_inputs_burst", 1);
    limits.inputsPerSecond = settingAtLeast("network_player_inputs_per_second", 0);
    return limits;
}
