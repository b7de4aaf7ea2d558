/*
 * Decides call by call whether a player exceeds his rate, and keeps what he has used up with his
 * host after he goes. A join moves one bucket per kind from the host's kept ones, or a full new
 * one, into a PlayerCallRate, whose take draws on it; the shared pointer's deleter moves the
 * buckets back through leave. A bucket so has one owner at a time, and that owner's mutex guards
 * it. Where both mutexes are held, in leave, the registry's is taken before the rate's.
 */
#include "server/defence/PlayerCallRate.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "server/defence/PeerKey.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace {

constexpr int64_t kReportIntervalMs = 10000;
// A kind with a rate of zero never refills; this bound lets its host be forgotten all the same.
constexpr int64_t kLongestRefillMs = 24 * 3600 * 1000;
// Hosts without a player forgotten by one join at most, beside what it does.
constexpr size_t kForgottenPerCall = 4;

const PlayerCallRate::Kind kAllKinds[] = {PlayerCallRate::Kind::Chat, PlayerCallRate::Kind::Command,
                                          PlayerCallRate::Kind::Button};

// The values 0, 1 and 2 index arrays of kKinds elements, so a new kind needs kKinds and kAllKinds
// extended with it.
size_t slotOf(PlayerCallRate::Kind kind)
{
    return static_cast<size_t>(kind);
}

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
    // A burst set to 0 becomes 1, and a negative rate becomes 0, which means no refill.
    return std::max(static_cast<double>(gSettings.getFloat(name)), least);
}

PlayerCallRate::Buckets fullBuckets(const PlayerCallRate::Limits& limits, int32_t now)
{
    PlayerCallRate::Buckets buckets;
    for (const PlayerCallRate::Kind kind : kAllKinds)
        buckets[slotOf(kind)] = std::make_unique<CallBucket>(limits.burstOf(kind), now);
    return buckets;
}

} // namespace

CallBucket::CallBucket(double burst, int32_t now) : mTokens(burst), mRefilledAt(now), mReports(kReportIntervalMs)
{
}

bool CallBucket::take(double burst, double perSecond, int32_t now)
{
    // The refill is stored even when the call is refused, so moving mRefilledAt loses no fraction.
    // With 0.2 left at 0.5 a second, 3 s later the level is 1.7: the call passes and leaves 0.7.
    mTokens = level(burst, perSecond, now);
    mRefilledAt = now;
    if (mTokens < 1.0)
        return false;
    mTokens -= 1.0;
    return true;
}

double CallBucket::level(double burst, double perSecond, int32_t now) const
{
    const double gained = static_cast<double>(tickSpan(mRefilledAt, now)) * std::max(perSecond, 0.0) / 1000.0;
    // The cap is applied at each reading, so a lower burst cuts the level at once, while a higher
    // one is reached only at the rate.
    return std::min(std::max(burst, 1.0), mTokens + gained);
}

double PlayerCallRate::Limits::burstOf(Kind kind) const
{
    return kind == Kind::Chat ? chatBurst : kind == Kind::Command ? commandBurst : buttonBurst;
}

double PlayerCallRate::Limits::perSecondOf(Kind kind) const
{
    return kind == Kind::Chat ? chatPerSecond : kind == Kind::Command ? commandsPerSecond : buttonsPerSecond;
}

int64_t PlayerCallRate::Limits::refillMillisecondsOf(Kind kind) const
{
    const double perSecond = perSecondOf(kind);
    if (perSecond <= 0.0)
        return kLongestRefillMs;
    // A burst of 5 at 0.5 a second gives 10001 ms; the added one makes up for the fraction the
    // cast drops.
    return std::min(kLongestRefillMs, static_cast<int64_t>(std::max(burstOf(kind), 1.0) * 1000.0 / perSecond) + 1);
}

// Members are built in the order they are declared, so mClock is ready when mBuckets asks it for
// the time.
PlayerCallRate::PlayerCallRate(const Limits& limits, std::string host, Clock clock)
    : mHost(std::move(host)), mClock(clock ? std::move(clock) : Clock(platform::ticks)), mLimits(limits),
      mBuckets(fullBuckets(limits, mClock()))
{
}

PlayerCallRate::PlayerCallRate(const Limits& limits, std::string host, Clock clock, Buckets buckets)
    : mHost(std::move(host)), mClock(clock ? std::move(clock) : Clock(platform::ticks)), mLimits(limits),
      mBuckets(std::move(buckets))
{
}

bool PlayerCallRate::take(Kind kind, int playerIndex)
{
    MutexLock lock(mMutex);
    CallBucket* const bucket = mBuckets[slotOf(kind)].get();
    // Null once giveBack has moved the buckets out.
    if (!bucket)
        return false;
    // Read under the lock, so that no stored time is ever later than this one.
    const int32_t now = mClock();
    if (bucket->take(mLimits.burstOf(kind), mLimits.perSecondOf(kind), now))
        return true;
    int skipped = 0;
    // The throttle belongs to this bucket, so a flood of chat does not use up the report on
    // refused commands.
    if (bucket->reports().admit("", now, skipped)) {
        const std::string from = mHost.empty() ? std::string() : " of " + sanitizeText(mHost, 64);
        gLog.warning() << "Player " << playerIndex << from << " sends " << nameOf(kind)
                       << " faster than a player may; refused (" << skipped << " more refused since the last report)"
                       << std::endl;
    }
    return false;
}

PlayerCallRate::Buckets PlayerCallRate::giveBack()
{
    MutexLock lock(mMutex);
    return std::move(mBuckets);
}

PlayerCallRate::Kind PlayerCallRate::kindOfCommand(const std::string& commandLine)
{
    std::istringstream words(commandLine);
    std::string first;
    // Leading blanks are skipped and the word ends at the next blank: "  /chat hi" is chat,
    // "/chatter" is a command, and so is an empty line.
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
    const std::string key = peerKeyOf(host);
    MutexLock lock(mMutex);
    const int32_t now = mClock();
    // Must come before the reference below is taken, as it may erase this very host; get then
    // starts it anew.
    forgetIdleHosts(now, kForgottenPerCall);
    Host& known = mHosts.get(key);
    // Set before the loop, because takeEmptiest works out the levels from the host's limits.
    known.limits = limits;
    PlayerCallRate::Buckets buckets;
    for (const PlayerCallRate::Kind kind : kAllKinds)
        buckets[slotOf(kind)] = takeEmptiest(known, kind, now);
    ++known.players;
    mHosts.settle(key, false, now);
    // The deleter runs on whichever thread drops the last copy, and leave locks mMutex, so that
    // thread must not hold it already.
    return std::shared_ptr<PlayerCallRate>(new PlayerCallRate(limits, host, mClock, std::move(buckets)),
                                           [this, key](PlayerCallRate* rate) {
                                               leave(key, *rate);
                                               delete rate;
                                           });
}

// Of the buckets the host's players left, the one that allows the fewest calls now; a full one
// when none is left, for a player beyond as many as the host has had at once.
std::unique_ptr<CallBucket> HostCallRates::takeEmptiest(Host& host, PlayerCallRate::Kind kind, int32_t now)
{
    std::vector<std::unique_ptr<CallBucket>>& kept = host.kept[slotOf(kind)];
    const double burst = host.limits.burstOf(kind);
    const double perSecond = host.limits.perSecondOf(kind);
    // Stored counts date from different moments, so levels are compared at one time. At 0.5 a
    // second with a burst of 5, a bucket left with 1 a minute ago is full again, and one left with
    // 3 just now is emptier.
    const auto emptiest = std::min_element(kept.begin(), kept.end(), [&](const auto& left, const auto& right) {
        return left->level(burst, perSecond, now) < right->level(burst, perSecond, now);
    });
    if (emptiest == kept.end())
        return std::make_unique<CallBucket>(burst, now);
    std::unique_ptr<CallBucket> taken = std::move(*emptiest);
    kept.erase(emptiest);
    return taken;
}

size_t HostCallRates::hostCount()
{
    MutexLock lock(mMutex);
    // Unlike a join, this may forget as many hosts as there are, but it stops at the first that
    // must stay.
    forgetIdleHosts(mClock(), mHosts.size());
    return mHosts.size();
}

size_t HostCallRates::keptBuckets(const std::string& host, PlayerCallRate::Kind kind)
{
    MutexLock lock(mMutex);
    forgetIdleHosts(mClock(), mHosts.size());
    const Host* const found = mHosts.find(peerKeyOf(host));
    return found ? found->kept[slotOf(kind)].size() : 0;
}

void HostCallRates::leave(const std::string& key, PlayerCallRate& rate)
{
    MutexLock lock(mMutex);
    PlayerCallRate::Buckets buckets = rate.giveBack();
    Host* const known = mHosts.find(key);
    if (!known || known->players <= 0)
        return;
    for (const PlayerCallRate::Kind kind : kAllKinds) {
        if (buckets[slotOf(kind)])
            known->kept[slotOf(kind)].push_back(std::move(buckets[slotOf(kind)]));
    }
    --known->players;
    // Idle time runs from the last player's leaving; until then the host cannot be forgotten, nor
    // the buckets others left.
    if (known->players == 0)
        mHosts.settle(key, true, mClock());
}

// A host's buckets refill at the limits of its last join, so it is forgotten once they are
// full again, or after kForgetAfterMilliseconds when that comes later.
void HostCallRates::forgetIdleHosts(int32_t now, size_t most)
{
    mHosts.forget(
        now,
        [](const Host& host, int64_t idleMs) {
            // The slowest kind decides. The default limits need 10001 ms at most, so the minute
            // holds; a chat burst of 5 at 0.05 a second keeps the host about 100 s.
            int64_t refill = kForgetAfterMilliseconds;
            for (const PlayerCallRate::Kind kind : kAllKinds)
                refill = std::max(refill, host.limits.refillMillisecondsOf(kind));
            return idleMs < refill;
        },
        most);
}

HostCallRates& hostCallRates()
{
    // Never destroyed: see the header.
    static HostCallRates* const instance = new HostCallRates();
    return *instance;
}
