#include "server/defence/ConnectionGate.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "server/defence/Admission.h"

#include <algorithm>

const char* const ConnectionGate::kShareFull = "the server keeps no more connections of that address";
const char* const ConnectionGate::kTotalFull = "the server keeps no more connections";
const char* const ConnectionGate::kNoDescriptors = "the server is at its limit of open descriptors";

namespace {

// Refusals and closures are logged once in this many milliseconds per address and cause, and
// only a few of all addresses together, with counts.
constexpr int64_t kReportIntervalMs = 10000;
// Addresses whose cooldown is remembered at once.
constexpr size_t kMostCooldowns = 8192;
// Connections found ended, while looking for one to close, let go of at once at most.
constexpr int kMostEndedAtOnce = 8;
// A connection let in is decided on within this, or never (the ORB could not serve it).
constexpr int kLetInForgottenMs = 1000;

void eraseFrom(std::map<std::string, std::set<ConnectionGate::Id>>& byHost, const std::string& host,
               ConnectionGate::Id id)
{
    const auto ofHost = byHost.find(host);
    if (ofHost == byHost.end())
        return;
    ofHost->second.erase(id);
    if (ofHost->second.empty())
        byHost.erase(ofHost);
}

} // namespace

ConnectionGate::ConnectionGate(Clock clock)
    : mClock(clock ? std::move(clock) : Clock(platform::ticks)), mReports(kReportIntervalMs)
{
}

void ConnectionGate::configure(const Limits& limits)
{
    MutexLock lock(mMutex);
    mLimits = limits;
    mLimits.connectionsPerAddress = std::max(limits.connectionsPerAddress, 1);
    mLimits.maxConnections = std::max(limits.maxConnections, 1);
    mLimits.firstMessageDeadlineMs = std::max(limits.firstMessageDeadlineMs, 1);
    mLimits.replyDeadlineMs = std::max(limits.replyDeadlineMs, 1);
}

bool ConnectionGate::mayEnter(const std::string& host, long freeDescriptors)
{
    if (mStopped)
        return true;
    MutexLock lock(mMutex);
    const int32_t now = mClock();
    expireReplies(now);
    const size_t letInHere = letIn(host, now);
    // Those let in before it come first: the room they will take is not this one's.
    const size_t ofHost = countedOf(host).size() + letInHere + 1;
    const size_t share = static_cast<size_t>(mLimits.connectionsPerAddress);
    if (ofHost > share) {
        const size_t needed = ofHost - share;
        if (closableCount(host, now, mLimits.graceMs, needed) < needed) {
            reportShareFull(host, now);
            return false;
        }
    } else {
        const size_t total = mCounted.size() + mLetIn.size() + 1;
        const size_t most = static_cast<size_t>(mLimits.maxConnections);
        const bool shortOfDescriptors = freeDescriptors < mLimits.descriptorReserve + static_cast<long>(mLetIn.size());
        if (total > most || shortOfDescriptors) {
            const size_t needed = total > most ? total - most : 1;
            if (coolingDown(host, now) || mClosable < needed) {
                reportTotalFull(host, now, shortOfDescriptors && total <= most);
                return false;
            }
        }
    }
    mLetInByHost[host].push_back(now);
    mLetIn.push_back(now);
    return true;
}

ConnectionGate::Verdict ConnectionGate::accepted(Id id, const std::string& peerAddress, long freeDescriptors,
                                                 const Ended& ended)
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
    // What mayEnter let in keeps its word where it can: an address that lost a connection since
    // does not lose this one's room too.
    const bool letInBefore = decided(host);
    expireReplies(now);
    const bool shortOfDescriptors = freeDescriptors < mLimits.descriptorReserve;
    if (static_cast<int>(countedOf(host).size()) >= mLimits.connectionsPerAddress) {
        // The address makes room itself, with its oldest connection that may go.
        if (!makeRoom(oldestClosable(host, now, mLimits.graceMs), verdict)) {
            reportShareFull(host, now);
            verdict.cause = kShareFull;
            return verdict;
        }
    } else if (static_cast<int>(mCounted.size()) >= mLimits.maxConnections || shortOfDescriptors) {
        // Those whose peers closed them already are only let go of; the first that is open is
        // closed to make room, and its address loses it.
        Id victim = victimOfAll();
        int dead = 0;
        for (; victim != 0 && ended && dead < kMostEndedAtOnce && ended(victim); ++dead) {
            markClosing(victim);
            verdict.close.push_back(victim);
            victim = victimOfAll();
        }
        // One that ended frees a descriptor as well, once let go of.
        if (static_cast<int>(mCounted.size()) >= mLimits.maxConnections || (shortOfDescriptors && dead == 0)) {
            if (!letInBefore && coolingDown(host, now))
                victim = 0;
            const std::string victimHost = victim != 0 ? mConnections.at(victim).host : std::string();
            if (!makeRoom(victim, verdict)) {
                reportTotalFull(host, now, shortOfDescriptors);
                verdict.cause = shortOfDescriptors ? kNoDescriptors : kTotalFull;
                return verdict;
            }
            if (victimHost != host)
                startCooldown(victimHost, now);
        }
    }
    // Short of descriptors, the newcomer waits until his room is free.
    verdict.waitForClose = shortOfDescriptors;
    Connection connection;
    connection.host = host;
    connection.peer = peerAddress;
    connection.acceptedAt = now;
    mConnections[id] = connection;
    mByPeer[peerAddress] = id;
    mCounted.insert(id);
    mCountedByHost[host].insert(id);
    changeClosable(host, id, true);
    return verdict;
}

void ConnectionGate::spoke(const std::string& peerAddress)
{
    MutexLock lock(mMutex);
    Id id = 0;
    if (Connection* const connection = findByPeer(peerAddress, id))
        connection->spoke = true;
}

ConnectionGate::Id ConnectionGate::hold(const std::string& peerAddress)
{
    return raise(peerAddress, &Connection::holds);
}

void ConnectionGate::release(Id id)
{
    lower(id, &Connection::holds);
}

ConnectionGate::Id ConnectionGate::callBegan(const std::string& peerAddress)
{
    return raise(peerAddress, &Connection::calls);
}

void ConnectionGate::callEnded(Id id)
{
    lower(id, &Connection::calls);
}

ConnectionGate::Id ConnectionGate::raise(const std::string& peerAddress, int Connection::*count)
{
    MutexLock lock(mMutex);
    Id id = 0;
    Connection* const connection = findByPeer(peerAddress, id);
    if (!connection)
        return 0;
    ++(connection->*count);
    refresh(id, *connection);
    return id;
}

void ConnectionGate::lower(Id id, int Connection::*count)
{
    MutexLock lock(mMutex);
    Connection* const connection = find(id);
    if (!connection || connection->*count == 0)
        return;
    --(connection->*count);
    refresh(id, *connection);
}

void ConnectionGate::replyAwaited(const std::string& peerAddress)
{
    MutexLock lock(mMutex);
    Id id = 0;
    Connection* const connection = findByPeer(peerAddress, id);
    if (!connection)
        return;
    connection->awaitingReply = true;
    connection->replyAwaitedAt = mClock();
    mRepliesAwaited.emplace_back(connection->replyAwaitedAt, id);
    refresh(id, *connection);
}

void ConnectionGate::replyCame(const std::string& peerAddress)
{
    MutexLock lock(mMutex);
    Id id = 0;
    Connection* const connection = findByPeer(peerAddress, id);
    if (!connection)
        return;
    connection->awaitingReply = false;
    refresh(id, *connection);
}

void ConnectionGate::expireReplies(int32_t now)
{
    while (!mRepliesAwaited.empty()) {
        const std::pair<int32_t, Id> oldest = mRepliesAwaited.front();
        Connection* const connection = find(oldest.second);
        if (connection && connection->awaitingReply && connection->replyAwaitedAt == oldest.first) {
            if (tickSpan(oldest.first, now) < mLimits.replyDeadlineMs)
                return;
            connection->awaitingReply = false;
            refresh(oldest.second, *connection);
        }
        mRepliesAwaited.pop_front();
    }
}

std::vector<ConnectionGate::Id> ConnectionGate::overdue()
{
    std::vector<Id> late;
    MutexLock lock(mMutex);
    const int32_t now = mClock();
    expireReplies(now);
    for (auto& entry : mConnections) {
        Connection& connection = entry.second;
        if (connection.spoke || connection.holds > 0 || connection.calls > 0 || connection.closing
            || tickSpan(connection.acceptedAt, now) < mLimits.firstMessageDeadlineMs)
            continue;
        markClosing(entry.first);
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
    Connection& connection = found->second;
    const auto byPeer = mByPeer.find(connection.peer);
    // A new connection may have taken the same peer address after this one closed.
    if (byPeer != mByPeer.end() && byPeer->second == id)
        mByPeer.erase(byPeer);
    if (!connection.closing)
        markClosing(id);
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
    mStopped = true;
}

ConnectionGate::Id ConnectionGate::oldestClosable(const std::string& host, int32_t now, int minimumAgeMs) const
{
    const auto ofHost = mClosableByHost.find(host);
    return ofHost == mClosableByHost.end() ? 0 : oldestClosable(ofHost->second, now, minimumAgeMs);
}

ConnectionGate::Id ConnectionGate::oldestClosable(const std::set<Id>& closable, int32_t now, int minimumAgeMs) const
{
    // The oldest comes first: when it is too young, so are the rest.
    if (closable.empty())
        return 0;
    const Id oldest = *closable.begin();
    return tickSpan(mConnections.at(oldest).acceptedAt, now) < minimumAgeMs ? 0 : oldest;
}

size_t ConnectionGate::closableCount(const std::string& host, int32_t now, int minimumAgeMs, size_t most) const
{
    const auto ofHost = mClosableByHost.find(host);
    if (ofHost == mClosableByHost.end())
        return 0;
    size_t count = 0;
    for (const Id id : ofHost->second) {
        if (count >= most)
            break;
        if (tickSpan(mConnections.at(id).acceptedAt, now) < minimumAgeMs)
            break;
        ++count;
    }
    return count;
}

size_t ConnectionGate::letIn(const std::string& host, int32_t now)
{
    const auto forget = [now](std::deque<int32_t>& times) {
        while (!times.empty() && tickSpan(times.front(), now) >= kLetInForgottenMs)
            times.pop_front();
    };
    forget(mLetIn);
    const auto ofHost = mLetInByHost.find(host);
    if (ofHost == mLetInByHost.end())
        return 0;
    forget(ofHost->second);
    if (ofHost->second.empty()) {
        mLetInByHost.erase(ofHost);
        return 0;
    }
    return ofHost->second.size();
}

bool ConnectionGate::decided(const std::string& host)
{
    if (!mLetIn.empty())
        mLetIn.pop_front();
    const auto ofHost = mLetInByHost.find(host);
    if (ofHost == mLetInByHost.end())
        return false;
    ofHost->second.pop_front();
    if (ofHost->second.empty())
        mLetInByHost.erase(ofHost);
    return true;
}

ConnectionGate::Id ConnectionGate::victimOfAll() const
{
    return mRanking.empty() ? 0 : *mClosableByHost.at(std::get<2>(*mRanking.begin())).begin();
}

bool ConnectionGate::makeRoom(Id victim, Verdict& verdict)
{
    if (victim == 0) {
        verdict.admit = false;
        return false;
    }
    const Connection& closed = mConnections.at(victim);
    const int32_t now = mClock();
    LogThrottle::Skipped skipped;
    if (mReports.admit("room", now, skipped))
        gLog.info() << "CORBA connection from " << sanitizeText(closed.peer, 80) << " closed to make room"
                    << skipped.note() << std::endl;
    markClosing(victim);
    verdict.close.push_back(victim);
    return true;
}

bool ConnectionGate::coolingDown(const std::string& host, int32_t now)
{
    const auto found = mCooldowns.find(host);
    if (found == mCooldowns.end())
        return false;
    if (tickSpan(found->second, now) < mLimits.cooldownMs)
        return true;
    mCooldowns.erase(found);
    return false;
}

void ConnectionGate::startCooldown(const std::string& host, int32_t now)
{
    // Addresses beyond counting (a flood of them) forget the oldest first; one forgotten early
    // only takes its turn sooner.
    if (mCooldowns.size() >= kMostCooldowns) {
        for (auto entry = mCooldowns.begin(); entry != mCooldowns.end();) {
            if (tickSpan(entry->second, now) >= mLimits.cooldownMs)
                entry = mCooldowns.erase(entry);
            else
                ++entry;
        }
        if (mCooldowns.size() >= kMostCooldowns)
            mCooldowns.clear();
    }
    mCooldowns[host] = now;
}

void ConnectionGate::reportShareFull(const std::string& host, int32_t now)
{
    LogThrottle::Skipped skipped;
    if (mReports.admit("share " + host, now, skipped))
        gLog.warning() << "CORBA connection refused: " << sanitizeText(host, 64)
                       << " has as many connections open as one address may" << skipped.note() << std::endl;
}

void ConnectionGate::reportTotalFull(const std::string& host, int32_t now, bool shortOfDescriptors)
{
    LogThrottle::Skipped skipped;
    if (!mReports.admit(shortOfDescriptors ? "descriptors" : "total", now, skipped))
        return;
    if (shortOfDescriptors)
        gLog.warning() << "CORBA connection refused: fewer than " << mLimits.descriptorReserve
                       << " descriptors are free and every connection is held (the newest from "
                       << sanitizeText(host, 64) << ")" << skipped.note() << std::endl;
    else
        gLog.warning() << "CORBA connection refused: the server has as many connections open as it keeps (the newest "
                          "from "
                       << sanitizeText(host, 64) << ")" << skipped.note() << std::endl;
}

ConnectionGate::Connection* ConnectionGate::find(Id id)
{
    const auto found = mConnections.find(id);
    return found == mConnections.end() ? nullptr : &found->second;
}

ConnectionGate::Connection* ConnectionGate::findByPeer(const std::string& peerAddress, Id& id)
{
    const auto found = mByPeer.find(peerAddress);
    if (found == mByPeer.end())
        return nullptr;
    id = found->second;
    return find(id);
}

const std::set<ConnectionGate::Id>& ConnectionGate::countedOf(const std::string& host) const
{
    static const std::set<Id> kNone;
    const auto found = mCountedByHost.find(host);
    return found == mCountedByHost.end() ? kNone : found->second;
}

void ConnectionGate::refresh(Id id, const Connection& connection)
{
    changeClosable(connection.host, id,
                   !connection.closing && connection.holds == 0 && connection.calls == 0 && !connection.awaitingReply);
}

void ConnectionGate::changeClosable(const std::string& host, Id id, bool closable)
{
    const auto ofHost = mClosableByHost.find(host);
    if (ofHost == mClosableByHost.end()) {
        if (closable) {
            mClosableByHost[host].insert(id);
            mRanking.emplace(-1L, id, host);
            ++mClosable;
        }
        return;
    }
    std::set<Id>& ids = ofHost->second;
    if (closable == (ids.count(id) > 0))
        return;
    mRanking.erase(std::make_tuple(-static_cast<long>(ids.size()), *ids.begin(), host));
    if (closable) {
        ids.insert(id);
        ++mClosable;
    } else {
        ids.erase(id);
        --mClosable;
    }
    if (ids.empty())
        mClosableByHost.erase(ofHost);
    else
        mRanking.emplace(-static_cast<long>(ids.size()), *ids.begin(), host);
}

void ConnectionGate::markClosing(Id id)
{
    Connection& connection = mConnections.at(id);
    connection.closing = true;
    mCounted.erase(id);
    eraseFrom(mCountedByHost, connection.host, id);
    changeClosable(connection.host, id, false);
}

ConnectionGate& connectionGate()
{
    // Never destroyed: the ORB's threads may still accept while the program ends.
    static ConnectionGate* const instance = new ConnectionGate();
    return *instance;
}
