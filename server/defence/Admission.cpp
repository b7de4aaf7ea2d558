#include "server/defence/Admission.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "server/defence/ConnectionGate.h"

#include <algorithm>

namespace {

// Refusals of one peer are logged once in this many milliseconds, and only a few of all peers
// together, with the counts of the rest.
constexpr int64_t kRefusalLogIntervalMs = 10000;
// Peers that hold nothing are forgotten once there are this many.
constexpr size_t kRememberedPeers = 4096;

int settingAtLeast(const char* name, int lowest)
{
    return std::max(gSettings.getInt(name), lowest);
}

// Players behind one address (a LAN party) may all join at once: as many joins as the
// address may hold slots, or the burst set when that is more.
double joinBurst()
{
    return std::max(settingAtLeast("network_connect_burst", 1), settingAtLeast("network_max_slots_per_address", 1));
}

} // namespace

CallerAddress callerFromOrbAddress(const std::string& orbAddress)
{
    CallerAddress caller;
    caller.connection = orbAddress;
    std::string address = orbAddress;
    const std::string::size_type scheme = address.rfind("giop:", 0) == 0 ? address.find(':', 5) : std::string::npos;
    if (scheme != std::string::npos)
        address = address.substr(scheme + 1);
    const std::string::size_type port = address.rfind(':');
    std::string host = port == std::string::npos ? address : address.substr(0, port);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string mapped = "::ffff:";
    if (host.rfind(mapped, 0) == 0 && host.find('.') != std::string::npos)
        host = host.substr(mapped.size());
    caller.host = host;
    return caller;
}

AdmissionTicket::AdmissionTicket(Admission& admission, CallerAddress caller)
    : mAdmission(admission), mCaller(std::move(caller))
{
}

AdmissionTicket::~AdmissionTicket()
{
    releaseConnection();
    mAdmission.release(mCaller);
}

void AdmissionTicket::holdConnection(ConnectionGate& gate)
{
    releaseConnection();
    mGate = &gate;
    mHeldConnection = gate.hold(mCaller.connection);
}

void AdmissionTicket::releaseConnection()
{
    if (mGate && mHeldConnection != 0)
        mGate->release(mHeldConnection);
    mHeldConnection = 0;
}

Admission::Admission(Clock clock)
    : mClock(clock ? std::move(clock) : Clock(platform::ticks)), mRefusalReports(kRefusalLogIntervalMs)
{
}

std::shared_ptr<AdmissionTicket> Admission::admit(const CallerAddress& caller)
{
    MutexLock lock(mMutex);
    // Read under the lock, so that no peer's stored time is ever later than this one.
    const int32_t now = mClock();
    forgetIdlePeers(now);
    const bool known = mPeers.count(caller.host) > 0;
    Peer& peer = mPeers[caller.host];
    if (!known) {
        peer.tokens = joinBurst();
        peer.refilledAt = now;
    }
    if (!takeToken(peer, now)) {
        logRefusal(caller.host, "asks to join too often", now);
        return nullptr;
    }
    if (peer.slots >= settingAtLeast("network_max_slots_per_address", 1)) {
        logRefusal(caller.host, "holds as many player slots as one address may", now);
        return nullptr;
    }
    int& connectionSlots = mConnectionSlots[caller.connection];
    if (connectionSlots >= settingAtLeast("network_max_slots_per_connection", 1)) {
        logRefusal(caller.host, "holds as many player slots as one connection may", now);
        return nullptr;
    }
    ++peer.slots;
    ++connectionSlots;
    return std::make_shared<AdmissionTicket>(*this, caller);
}

void Admission::refuse(const AdmissionTicket& ticket, const char* reason)
{
    MutexLock lock(mMutex);
    logRefusal(ticket.caller().host, reason, mClock());
}

int Admission::slotsOf(const std::string& host)
{
    MutexLock lock(mMutex);
    const auto found = mPeers.find(host);
    return found == mPeers.end() ? 0 : found->second.slots;
}

void Admission::release(const CallerAddress& caller)
{
    MutexLock lock(mMutex);
    const auto peer = mPeers.find(caller.host);
    if (peer != mPeers.end() && peer->second.slots > 0)
        --peer->second.slots;
    const auto connection = mConnectionSlots.find(caller.connection);
    if (connection != mConnectionSlots.end() && --connection->second <= 0)
        mConnectionSlots.erase(connection);
}

bool Admission::takeToken(Peer& peer, int32_t now)
{
    const double perSecond = std::max(gSettings.getFloat("network_connects_per_second"), 0.0);
    const double burst = joinBurst();
    const double refill = static_cast<double>(tickSpan(peer.refilledAt, now)) * perSecond / 1000.0;
    peer.tokens = std::min(burst, peer.tokens + refill);
    peer.refilledAt = now;
    if (peer.tokens < 1.0)
        return false;
    peer.tokens -= 1.0;
    return true;
}

void Admission::logRefusal(const std::string& host, const char* reason, int32_t now)
{
    LogThrottle::Skipped skipped;
    if (!mRefusalReports.admit(host, now, skipped))
        return;
    const std::string others =
        skipped.otherKeys > 0 ? "; " + std::to_string(skipped.otherKeys) + " of other peers not logged" : std::string();
    gLog.warning() << "Connect refused: " << sanitizeText(host, 64) << " " << reason << " (" << skipped.sameKey
                   << " more refused since the last report" << others << ")" << std::endl;
}

// Only peers that hold no slot and have had their tokens back for a while can go; a peer
// that is refused keeps his record, so forgetting him gives him nothing.
void Admission::forgetIdlePeers(int32_t now)
{
    if (mPeers.size() < kRememberedPeers)
        return;
    for (auto peer = mPeers.begin(); peer != mPeers.end();) {
        if (peer->second.slots == 0 && tickSpan(peer->second.refilledAt, now) > 60000)
            peer = mPeers.erase(peer);
        else
            ++peer;
    }
}

Admission& admission()
{
    // Never destroyed: tickets may go on ORB threads after the game is gone.
    static Admission* const instance = new Admission();
    return *instance;
}
