/*
 * Bounds how often the players of one host may call, and remembers each host's state across joins.
 * A join finds or makes the host's PlayerCallRate and returns a counted pointer to it; calls then
 * go through take, which draws on one of three buckets. When the last copy of a pointer goes,
 * leave lowers the host's player count and notes the time, from which later joins and host counts
 * decide whom to forget. Where both mutexes are needed, the registry's is taken before that of the
 * PlayerCallRate.
 */
#include "server/PlayerCallRate.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr int64_t kReportIntervalMs = 10000;
constexpr int64_t kLongestRefillMs = 24 * 3600 * 1000;

// Serves both as log text and as the key of the report throttle, so each kind needs a text of its
// own.
const char* nameOf(PlayerCallRate::Kind kind)
{
    switch (kind) {
    case PlayerCallRate::Kind::Chat:
        return "chat lines";
    case PlayerCallRate::Kind::Command:
        return "commands";
    case PlayerCallRate::Kind::Button:
        break;
    }
    return "button changes";
}

double settingAtLeast(const char* name, double least)
{
    return std::max(static_cast<double>(gSettings.getFloat(name)), least);
}

// The time an empty bucket needs to fill: 5 calls at 0.5 a second give 10000 ms, and the added 1
// makes up for the fraction the cast cuts off. At a rate of 0 a bucket would never fill, so the
// cap of a day stands in.
int64_t refillOf(double burst, double perSecond)
{
    if (perSecond <= 0.0)
        return kLongestRefillMs;
    return std::min(kLongestRefillMs, static_cast<int64_t>(burst * 1000.0 / perSecond) + 1);
}

} // namespace

PlayerCallRate::PlayerCallRate(const Limits& limits, std::string host, Clock clock)
    : mHost(std::move(host)), mClock(clock ? std::move(clock) : Clock(platform::ticks)), mLimits(limits),
      mChat(limits.chatBurst, limits.chatPerSecond, 1), mCommands(limits.commandBurst, limits.commandsPerSecond, 1),
      mButtons(limits.buttonBurst, limits.buttonsPerSecond, 1), mReports(kReportIntervalMs)
{
}

bool PlayerCallRate::take(Kind kind, int playerIndex)
{
    MutexLock lock(mMutex);
    // Read under the lock, so that no stored time is ever later than this one.
    const int32_t now = mClock();
    KeyedRateLimit& limit = kind == Kind::Chat ? mChat : kind == Kind::Command ? mCommands : mButtons;
    if (limit.take("", now))
        return true;
    int skipped = 0;
    if (mReports.admit(nameOf(kind), now, skipped)) {
        const std::string from = mHost.empty() ? std::string() : " of " + sanitizeText(mHost, 64);
        gLog.warning() << "Player " << playerIndex << from << " sends " << nameOf(kind)
                       << " faster than a player may; refused (" << skipped << " more refused since the last report)"
                       << std::endl;
    }
    return false;
}

void PlayerCallRate::configure(const Limits& limits)
{
    MutexLock lock(mMutex);
    mLimits = limits;
    mChat.configure(limits.chatBurst, limits.chatPerSecond);
    mCommands.configure(limits.commandBurst, limits.commandsPerSecond);
    mButtons.configure(limits.buttonBurst, limits.buttonsPerSecond);
}

// The slowest bucket decides: the default limits give 10001 for chat, 6001 for commands and 2001
// for buttons, so the result is 10001.
int64_t PlayerCallRate::refillMilliseconds()
{
    MutexLock lock(mMutex);
    return std::max({refillOf(mLimits.chatBurst, mLimits.chatPerSecond),
                     refillOf(mLimits.commandBurst, mLimits.commandsPerSecond),
                     refillOf(mLimits.buttonBurst, mLimits.buttonsPerSecond)});
}

PlayerCallRate::Kind PlayerCallRate::kindOfCommand(const std::string& commandLine)
{
    // Reading a word skips leading blanks, so "  /chat hi" is chat, while "/chatter" and an empty
    // line count as commands.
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
    limits.buttonBurst = settingAtLeast("network_player_inputs_burst", 1);
    limits.buttonsPerSecond = settingAtLeast("network_player_inputs_per_second", 0);
    return limits;
}

HostCallRates::HostCallRates(Clock clock) : mClock(clock ? std::move(clock) : Clock(platform::ticks))
{
}

std::shared_ptr<PlayerCallRate> HostCallRates::join(const std::string& host, const PlayerCallRate::Limits& limits)
{
    MutexLock lock(mMutex);
    // Comes before the lookup, so that a host whose time is up starts with new buckets, and so
    // that the sweep, which may dereference an entry's rate, never meets the new entry while its
    // rate is still null.
    forgetIdleHosts(mClock());
    Host& known = mHosts[host];
    if (known.rate)
        known.rate->configure(limits);
    else
        known.rate = std::make_shared<PlayerCallRate>(limits, host, mClock);
    ++known.players;
    // The player's copy keeps the rates alive and tells the registry when it goes.
    const std::shared_ptr<PlayerCallRate> rate = known.rate;
    // Each join makes a reference count of its own, so one player's going lowers players by one
    // while the host's others keep theirs. The deleter leaves the raw pointer alone, since the
    // captured rate owns the object.
    return std::shared_ptr<PlayerCallRate>(rate.get(), [this, rate, host](PlayerCallRate*) { leave(host); });
}

size_t HostCallRates::hostCount()
{
    MutexLock lock(mMutex);
    forgetIdleHosts(mClock());
    return mHosts.size();
}

void HostCallRates::leave(const std::string& host)
{
    MutexLock lock(mMutex);
    const auto found = mHosts.find(host);
    if (found == mHosts.end() || found->second.players <= 0)
        return;
    --found->second.players;
    found->second.lastLeft = mClock();
}

// The caller holds mMutex. lastLeft matters only once players is 0: with the default limits the
// host then stays for 60000 ms, with a chat rate of 0 for a whole day.
void HostCallRates::forgetIdleHosts(int32_t now)
{
    for (auto host = mHosts.begin(); host != mHosts.end();) {
        const Host& known = host->second;
        const int64_t idle = tickSpan(known.lastLeft, now);
        if (known.players == 0 &&
            idle >= std::max<int64_t>(kForgetAfterMilliseconds, known.rate->refillMilliseconds()))
            host = mHosts.erase(host);
        else
            ++host;
    }
}

HostCallRates& hostCallRates()
{
    // Never destroyed: see the header.
    static HostCallRates* const instance = new HostCallRates();
    return *instance;
}
