// Joins: the part of the gate's one state that the Connector's calls and the players' tickets
// use (ConnectionGate.h tells the whole).

#include "server/defence/Admission.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "server/defence/ConnectionGate.h"
#include "server/defence/PeerKey.h"

#include <algorithm>

namespace {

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

AdmissionTicket::AdmissionTicket(ConnectionGate& gate, CallerAddress caller, std::string peerKey)
    : mGate(gate), mCaller(std::move(caller)), mPeerKey(std::move(peerKey))
{
}

AdmissionTicket::~AdmissionTicket()
{
    releaseConnection();
    mGate.releaseJoin(mPeerKey, mCaller.connection);
}

void AdmissionTicket::holdConnection(ConnectionGate& gate)
{
    releaseConnection();
    mHoldGate = &gate;
    mHeldConnection = gate.hold(mCaller.connection);
}

void AdmissionTicket::releaseConnection()
{
    if (mHoldGate && mHeldConnection != 0)
        mHoldGate->release(mHeldConnection);
    mHeldConnection = 0;
}

Admission::Admission(ConnectionGate& gate) : mGate(gate)
{
}

Admission::Admission() : mOwnGate(std::make_unique<ConnectionGate>()), mGate(*mOwnGate)
{
}

Admission::~Admission() = default;

std::shared_ptr<AdmissionTicket> Admission::admit(const CallerAddress& caller)
{
    return mGate.admit(caller);
}

void Admission::refuse(const AdmissionTicket& ticket, const char* reason)
{
    mGate.refuse(ticket, reason);
}

int Admission::slotsOf(const std::string& host)
{
    return mGate.slotsOf(host);
}

Admission& admission()
{
    // Never destroyed: tickets may go on ORB threads after the game is gone.
    static Admission* const instance = new Admission(connectionGate());
    return *instance;
}

std::shared_ptr<AdmissionTicket> ConnectionGate::admit(const CallerAddress& caller)
{
    const std::string key = peerKeyOf(caller.host);
    // Read before the lock: the settings have a lock of their own.
    const int slotsPerAddress = settingAtLeast("network_max_slots_per_address", 1);
    const int slotsPerConnection = settingAtLeast("network_max_slots_per_connection", 1);
    const double perSecond = std::max(static_cast<double>(gSettings.getFloat("network_connects_per_second")), 0.0);
    const double burst = joinBurst();
    std::shared_ptr<AdmissionTicket> ticket;
    Locked lock(*this);
    // Read under the lock, so that no peer's stored time is ever later than this one.
    const int32_t now = mClock();
    expire(now);
    Peer& peer = mPeers.get(key);
    if (!peer.tokensKnown) {
        peer.tokensKnown = true;
        peer.tokens = burst;
        peer.tokensAt = now;
    }
    peer.tokens = std::min(burst, peer.tokens + static_cast<double>(tickSpan(peer.tokensAt, now)) * perSecond / 1000.0);
    peer.tokensAt = now;
    // Every join asked for takes one, refused or not.
    const bool tokenTaken = peer.tokens >= 1.0;
    if (tokenTaken)
        peer.tokens -= 1.0;
    if (!tokenTaken)
        reportJoinRefused(key, "rate", "asks to join too often", now);
    else if (peer.slots >= slotsPerAddress)
        reportJoinRefused(key, "address", "holds as many player slots as one address may", now);
    else if (mConnectionSlots[caller.connection] >= slotsPerConnection)
        reportJoinRefused(key, "connection", "holds as many player slots as one connection may", now);
    else {
        ++peer.slots;
        ++mConnectionSlots[caller.connection];
        ticket = std::make_shared<AdmissionTicket>(*this, caller, key);
    }
    if (mConnectionSlots[caller.connection] == 0)
        mConnectionSlots.erase(caller.connection);
    // Its bucket matters until full again; one that never refills, as long as any record.
    const double missing = burst - peer.tokens;
    remember(peer, now, perSecond > 0.0 ? static_cast<int64_t>(missing * 1000.0 / perSecond) + 1 : kForgetIdleMs);
    // A peer that asked is remembered from now, so that forgetting him early gives him nothing.
    mPeers.settle(key, false, now);
    settle(key, now);
    return ticket;
}

void ConnectionGate::refuse(const AdmissionTicket& ticket, const char* reason)
{
    Locked lock(*this);
    reportJoinRefused(ticket.mPeerKey, reason, reason, mClock());
}

int ConnectionGate::slotsOf(const std::string& host)
{
    Locked lock(*this);
    const Peer* const peer = mPeers.find(peerKeyOf(host));
    return peer ? peer->slots : 0;
}

void ConnectionGate::releaseJoin(const std::string& key, const std::string& connection)
{
    Locked lock(*this);
    const auto slots = mConnectionSlots.find(connection);
    if (slots != mConnectionSlots.end() && --slots->second <= 0)
        mConnectionSlots.erase(slots);
    Peer* const peer = mPeers.find(key);
    if (!peer || peer->slots == 0)
        return;
    --peer->slots;
    settle(key, mClock());
}

void ConnectionGate::reportJoinRefused(const std::string& key, const std::string& kind, const std::string& reason,
                                       int32_t now)
{
    report(true, kind + " " + key, mJoinReports, now, [&](const LogThrottle::Skipped& skipped) {
        const std::string others = skipped.otherKeys > 0
                                       ? "; " + std::to_string(skipped.otherKeys) + " of other peers not logged"
                                       : std::string();
        return "Connect refused: " + sanitizeText(key, 64) + " " + reason + " (" + std::to_string(skipped.sameKey)
               + " more refused since the last report" + others + ")";
    });
}
