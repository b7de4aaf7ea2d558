/*
 * Keeps the number of open CORBA connections within a limit per address and a limit in total.
 * accepted() records a newcomer or refuses it, and names an older connection to close when a limit
 * is reached; spoke(), playerJoined() and playerLeft() update what decides who may be closed.
 * overdue() picks out connections that stayed silent from the start. Nothing is closed here: the
 * caller gets ids to close, and closed() then removes the record. A connection marked as closing
 * leaves the counts at once, so its place is free before it has really ended. One mutex guards the
 * records and the indexes over them.
 */
#include "server/ConnectionGate.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "server/Admission.h"

#include <algorithm>

namespace {

// Refusals and closures are logged once in this many milliseconds per address and cause, and
// only a few of all addresses together, with counts.
constexpr int64_t kReportIntervalMs = 10000;

} // namespace

ConnectionGate::ConnectionGate(Clock clock)
    : mClock(clock ? std::move(clock) : Clock(platform::ticks)), mReports(kReportIntervalMs)
{
}

// Limits below 1 are raised to 1: with 0, even an address without connections would count as full,
// and with no victim to find everybody would be refused. Lowering a limit closes nothing by
// itself; each later newcomer over it replaces one connection.
void ConnectionGate::configure(const Limits& limits)
{
    MutexLock lock(mMutex);
    mLimits = limits;
    mLimits.connectionsPerAddress = std::max(limits.connectionsPerAddress, 1);
    mLimits.maxConnections = std::max(limits.maxConnections, 1);
    mLimits.firstMessageDeadlineMs = std::max(limits.firstMessageDeadlineMs, 1);
}

ConnectionGate::Verdict ConnectionGate::accepted(Id id, const std::string& peerAddress)
{
    Verdict verdict;
    if (mStopped) {
        verdict.follow = false;
        return verdict;
    }
    MutexLock lock(mMutex);
    // Read under the lock, so that no stored time is ever later than this one.
    const int32_t now = mClock();
    const std::string host = callerFromOrbAddress(peerAddress).host;
    // The address makes room itself: its connection that has said least lately goes.
    if (static_cast<int>(countedOf(host).size()) >= mLimits.connectionsPerAddress
        && !makeRoom(countedOf(host), "share " + host,
                     [&host] {
                         return "CORBA connection refused: " + sanitizeText(host, 64)
                                + " has as many connections open as one address may";
                     },
                     now, verdict))
        return verdict;
    // Checked after the address's share, because a victim found there already frees a place: at
    // 100 of 100 connections the total is then 99 and nobody else has to go.
    if (static_cast<int>(mCounted.size()) >= mLimits.maxConnections
        && !makeRoom(mCounted, "total " + host,
                     [&host] {
                         return "CORBA connection refused: the server has as many connections open as it keeps "
                                "(the newest from "
                                + sanitizeText(host, 64) + ")";
                     },
                     now, verdict))
        return verdict;
    Connection connection;
    connection.host = host;
    connection.peer = peerAddress;
    connection.acceptedAt = now;
    connection.lastWholeAt = now;
    mConnections[id] = connection;
    mByPeer[peerAddress] = id;
    mCounted.insert(id);
    mCountedByHost[host].insert(id);
    return verdict;
}

void ConnectionGate::spoke(const std::string& peerAddress)
{
    MutexLock lock(mMutex);
    const auto found = mByPeer.find(peerAddress);
    if (found == mByPeer.end())
        return;
    Connection& connection = mConnections[found->second];
    connection.spoke = true;
    connection.lastWholeAt = mClock();
}

// The caller keeps the id for playerLeft(), since the peer address may belong to another
// connection by then. 0 means that no connection is recorded for the address.
ConnectionGate::Id ConnectionGate::playerJoined(const std::string& peerAddress)
{
    MutexLock lock(mMutex);
    const auto found = mByPeer.find(peerAddress);
    if (found == mByPeer.end())
        return 0;
    ++mConnections[found->second].players;
    return found->second;
}

void ConnectionGate::playerLeft(Id id)
{
    MutexLock lock(mMutex);
    const auto found = mConnections.find(id);
    // A count below zero would hide the next player: from -1 a join leads to 0, and his connection
    // could be closed under him.
    if (found != mConnections.end() && found->second.players > 0)
        --found->second.players;
}

// Marking each late connection as closing makes sure its id is handed out only once. With a
// deadline of 5000 ms, one accepted at tick 1000 is kept at 5999 and late at 6000, unless it has
// spoken or carries a player.
std::vector<ConnectionGate::Id> ConnectionGate::overdue()
{
    std::vector<Id> late;
    MutexLock lock(mMutex);
    const int32_t now = mClock();
    for (auto& entry : mConnections) {
        Connection& connection = entry.second;
        if (connection.spoke || connection.players > 0 || connection.closing
            || tickSpan(connection.acceptedAt, now) < mLimits.firstMessageDeadlineMs)
            continue;
        connection.closing = true;
        uncount(entry.first, connection.host);
        late.push_back(entry.first);
        LogThrottle::Skipped skipped;
        if (mReports.admit("late " + connection.host, now, skipped))
            gLog.warning() << "CORBA connection from " << sanitizeText(connection.peer, 80)
                           << " closed: it sent no whole message within " << mLimits.firstMessageDeadlineMs
                           << " ms" << skipped.note() << std::endl;
    }
    return late;
}

void ConnectionGate::closed(Id id)
{
    MutexLock lock(mMutex);
    const auto found = mConnections.find(id);
    if (found == mConnections.end())
        return;
    const auto byPeer = mByPeer.find(found->second.peer);
    // A new connection may have taken the same peer address after this one closed.
    if (byPeer != mByPeer.end() && byPeer->second == id)
        mByPeer.erase(byPeer);
    // A closing connection left the counts when it was marked.
    if (!found->second.closing)
        uncount(id, found->second.host);
    mConnections.erase(found);
}

int ConnectionGate::openConnections(const std::string& host)
{
    MutexLock lock(mMutex);
    return static_cast<int>(countedOf(host).size());
}

int ConnectionGate::openConnections()
{
    MutexLock lock(mMutex);
    return static_cast<int>(mCounted.size());
}

void ConnectionGate::stopCounting()
{
    // Connections already recorded stay under watch; only later calls of accepted() pass without
    // being followed.
    mStopped = true;
}

// Runs under the caller's lock. The message is a function so that its text is built only when the
// throttle lets it through.
bool ConnectionGate::makeRoom(const std::set<Id>& candidates, const std::string& key,
                              const std::function<std::string()>& message, int32_t now, Verdict& verdict)
{
    LogThrottle::Skipped skipped;
    if (mReports.admit(key, now, skipped))
        gLog.warning() << message() << skipped.note() << std::endl;
    Id victim = 0;
    if (!pickVictim(candidates, now, victim)) {
        verdict.admit = false;
        return false;
    }
    // The candidates may be the victim's own set: it is not looked at again.
    markClosing(victim);
    verdict.close.push_back(victim);
    return true;
}

// Connections with players are never chosen. One that never spoke goes before one that did, and
// among equals the longest silent goes. With A spoken and silent for 60000 ms, B unspoken for 200
// and C unspoken for 900, B replaces A and C replaces B. False means every candidate carries a
// player, or there is none.
bool ConnectionGate::pickVictim(const std::set<Id>& candidates, int32_t now, Id& victim) const
{
    bool found = false;
    bool victimSpoke = true;
    int64_t victimSilentMs = -1;
    for (const Id id : candidates) {
        const Connection& connection = mConnections.at(id);
        if (connection.players > 0)
            continue;
        const int64_t silentMs = tickSpan(connection.lastWholeAt, now);
        const bool better = !found || (victimSpoke && !connection.spoke)
                            || (victimSpoke == connection.spoke && silentMs > victimSilentMs);
        if (!better)
            continue;
        found = true;
        victim = id;
        victimSpoke = connection.spoke;
        victimSilentMs = silentMs;
    }
    return found;
}

// The reference points into the map and dies when uncount() removes the host's last connection.
const std::set<ConnectionGate::Id>& ConnectionGate::countedOf(const std::string& host) const
{
    static const std::set<Id> kNone;
    const auto found = mCountedByHost.find(host);
    return found == mCountedByHost.end() ? kNone : found->second;
}

void ConnectionGate::markClosing(Id id)
{
    Connection& connection = mConnections.at(id);
    connection.closing = true;
    uncount(id, connection.host);
}

void ConnectionGate::uncount(Id id, const std::string& host)
{
    mCounted.erase(id);
    const auto ofHost = mCountedByHost.find(host);
    if (ofHost == mCountedByHost.end())
        return;
    ofHost->second.erase(id);
    // Empty sets are removed, or the map would grow with every address ever seen.
    if (ofHost->second.empty())
        mCountedByHost.erase(ofHost);
}

ConnectionGate& connectionGate()
{
    // Never destroyed: the ORB's threads may still accept while the program ends.
    static ConnectionGate* const instance = new ConnectionGate();
    return *instance;
}
