/*
 * Decides which CORBA connections the server keeps, counting them per peer key and in all, and
 * picks the ones to close when room is needed. A connection passes mayEnter before it is accepted
 * and accepted afterwards; calls such as spoke, hold, callBegan and replyAwaited then change
 * whether it may be closed, and closed drops its record. The closable sets, mSilent, mClosable and
 * both rankings are derived from the connections' own fields, so a changed field needs refresh,
 * and a changed ranking key needs unrank before and rank after. One mutex, taken through Locked,
 * guards this state and the join slots; helpers such as refresh and settle expect it to be held.
 */
#include "server/defence/ConnectionGate.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "server/defence/Admission.h"
#include "server/defence/PeerKey.h"

#include <algorithm>
#include <sstream>

// Verdict::cause points at one of these three when accepted refuses; being string literals, they
// outlive any verdict.
const char* const ConnectionGate::kShareFull = "the server keeps no more connections of that address";
const char* const ConnectionGate::kTotalFull = "the server keeps no more connections";
const char* const ConnectionGate::kNoDescriptors = "the server is at its limit of open descriptors";

namespace {

// Refusals and closures are logged once in this many milliseconds per kind and peer, and only
// a few of all peers together, with counts.
constexpr int64_t kReportIntervalMs = 10000;
// Connections found ended, while looking for one to close, let go of at once at most.
constexpr int kMostEndedAtOnce = 8;
// A connection let in is decided on within this, or never (the ORB could not serve it).
constexpr int kLetInForgottenMs = 1000;
// Idle peers forgotten by one call at most, beside what it does: the watch's round forgets
// more, so that a flood's peers go within a minute even when nobody calls.
constexpr size_t kForgottenPerCall = 4;
// Comes on top of the few that expire forgets in the same call of overdue.
constexpr size_t kForgottenPerRound = 256;

std::string keyOfPeerAddress(const std::string& peerAddress)
{
    return peerKeyOf(callerFromOrbAddress(peerAddress).host);
}

} // namespace

// Holds the gate's mutex for a scope. Log lines queued by report meanwhile are written when the
// scope ends.
ConnectionGate::Locked::Locked(ConnectionGate& gate) : mGate(gate)
{
    mGate.mMutex.lock();
}

ConnectionGate::Locked::~Locked()
{
    std::vector<Line> lines;
    // The lines are taken out under the lock and written after it is released, so a slow log does
    // not hold up other threads at the gate.
    lines.swap(mGate.mLines);
    mGate.mMutex.unlock();
    for (const Line& line : lines) {
        if (line.warning)
            gLog.warning() << line.text << std::endl;
        else
            gLog.info() << line.text << std::endl;
    }
}

// An empty clock means platform::ticks. Moving the clock inside the conditional happens only when
// there is one.
ConnectionGate::ConnectionGate(Clock clock)
    : mClock(clock ? std::move(clock) : Clock(platform::ticks)), mConnectionReports(kReportIntervalMs),
      mJoinReports(kReportIntervalMs)
{
}

void ConnectionGate::configure(const Limits& limits)
{
    Locked lock(*this);
    mLimits = limits;
    // With a limit of zero here or in maxConnections, a peer with nothing open could never enter.
    // A negative maxConnections would be worse: it is cast to size_t later and would turn into a
    // huge limit.
    mLimits.connectionsPerAddress = std::max(limits.connectionsPerAddress, 1);
    mLimits.maxConnections = std::max(limits.maxConnections, 1);
    // A deadline of zero would be over at once, since the checks compare elapsed time with "not
    // less than". A standing time of zero is allowed: a loss is then forgotten immediately and all
    // peers stay in good standing.
    mLimits.firstMessageDeadlineMs = std::max(limits.firstMessageDeadlineMs, 1);
    mLimits.replyDeadlineMs = std::max(limits.replyDeadlineMs, 1);
    mLimits.standingMs = std::max(limits.standingMs, 0);
}

bool ConnectionGate::mayEnter(const std::string& host, long freeDescriptors)
{
    if (mStopped)
        return true;
    const std::string key = peerKeyOf(host);
    Locked lock(*this);
    const int32_t now = mClock();
    expire(now);
    // Looked up after expire, which may end let-ins of this peer or forget its record.
    const Peer* const peer = mPeers.find(key);
    // Those let in before it come first: the room they will take is not this one's.
    const int held = peer ? peer->connections + static_cast<int>(peer->lettingIn.size()) : 0;
    if (held + 1 > mLimits.connectionsPerAddress) {
        // The peer must be able to make room for itself and for its connections still on the way.
        // With a limit of 4, 3 open and 2 let in, held is 5 and 2 of its own must be closable.
        const size_t needed = static_cast<size_t>(held + 1 - mLimits.connectionsPerAddress);
        if (ownClosable(peer, now, needed) < needed) {
            reportShareFull(key, now);
            return false;
        }
    } else {
        // Those let in count as if already open. With a maximum of 100, 98 counted and 3 let in,
        // total is 102, so 2 closable connections are needed. Each one let in is also expected to
        // use up a descriptor, hence the raised reserve below.
        const size_t total = mCounted + mLetIns.size() + 1;
        const size_t most = static_cast<size_t>(mLimits.maxConnections);
        const bool shortOfDescriptors =
            freeDescriptors < mLimits.descriptorReserve + static_cast<long>(mLetIns.size());
        if (total > most || shortOfDescriptors) {
            const size_t needed = total > most ? total - most : 1;
            // Nothing is closed here; this only tests that accepted would probably find room. The
            // count comes first because victimFor finds one victim, not several.
            if (mClosable < needed || victimFor(key, held, now) == 0) {
                reportTotalFull(key, now, shortOfDescriptors && total <= most);
                return false;
            }
        }
    }
    Peer& entering = mPeers.get(key);
    // The same entry is reachable from both lists: the gate's holds time and key, the peer's holds
    // the iterator to it. eraseLetIn removes both.
    entering.lettingIn.push_back(mLetIns.emplace(mLetIns.end(), now, key));
    settle(key, now);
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
    const std::string key = keyOfPeerAddress(peerAddress);
    Locked lock(*this);
    // Read under the lock, so that no stored time is ever later than this one.
    const int32_t now = mClock();
    // Ended before anything is counted, or the newcomer would appear in held as a connection still
    // on its way.
    endLetIn(key);
    expire(now);
    const Peer* const peer = mPeers.find(key);
    const int ownConnections = peer ? peer->connections : 0;
    const int held = peer ? ownConnections + static_cast<int>(peer->lettingIn.size()) : 0;
    const Id ownOldest = ownVictim(peer, now);
    const bool shortOfDescriptors = freeDescriptors < mLimits.descriptorReserve;
    // Only open connections count against the limit here; others still being let in get their own
    // decision when they are accepted.
    if (ownConnections >= mLimits.connectionsPerAddress) {
        // The peer makes room itself, with its oldest connection that may go.
        if (ownOldest == 0) {
            reportShareFull(key, now);
            verdict.admit = false;
            verdict.cause = kShareFull;
            return verdict;
        }
        makeRoom(ownOldest, key, now, verdict);
    } else if (mCounted >= static_cast<size_t>(mLimits.maxConnections) || shortOfDescriptors) {
        // Those whose peers closed them already are only let go of, whoever's they are; one
        // that ended frees a descriptor as well, once let go of.
        int dead = 0;
        // markClosing takes the front connection out of the ranking, so begin() is a different one
        // on the next turn. The loop stops at the first that has not ended, even if ended ones are
        // ranked behind it.
        while (ended && dead < kMostEndedAtOnce && !mRanking.empty() && ended(std::get<2>(*mRanking.begin()))) {
            const Id gone = std::get<2>(*mRanking.begin());
            markClosing(gone);
            verdict.close.push_back(gone);
            ++dead;
        }
        // The total is checked again because the ended ones no longer count. For descriptors, one
        // ended connection is enough, as closing it frees the one the newcomer needs.
        if (mCounted >= static_cast<size_t>(mLimits.maxConnections) || (shortOfDescriptors && dead == 0)) {
            const Id victim = victimFor(key, held, now);
            if (victim == 0) {
                reportTotalFull(key, now, shortOfDescriptors);
                verdict.admit = false;
                verdict.cause = shortOfDescriptors ? kNoDescriptors : kTotalFull;
                return verdict;
            }
            makeRoom(victim, key, now, verdict);
        }
    }
    // Short of descriptors, the newcomer waits until his room is free.
    verdict.waitForClose = shortOfDescriptors;
    // A new record has no holds, no calls and no awaited reply, so refresh below puts it among
    // both the silent and the closable connections.
    Connection& connection = mConnections[id];
    connection.key = key;
    connection.peer = peerAddress;
    connection.acceptedAt = now;
    // Replaces the entry of an older connection with the same address that is not yet reported
    // closed; closed compares the id for this reason.
    mByPeer[peerAddress] = id;
    Peer& owner = mPeers.get(key);
    // The connection count is part of a ranking key, so the old entry must go before the count
    // changes. refresh unranks and ranks again in between, which does no harm: erasing an absent
    // entry or inserting a present one leaves the sets as they are.
    unrank(owner);
    ++owner.connections;
    ++mCounted;
    refresh(id, connection);
    rank(owner);
    settle(key, now);
    return verdict;
}

void ConnectionGate::notAccepted(const std::string& peerAddress)
{
    if (mStopped)
        return;
    // Without an address the key stays empty, and endLetIn drops the oldest let-in of all peers
    // instead.
    const std::string key = peerAddress.empty() ? std::string() : keyOfPeerAddress(peerAddress);
    Locked lock(*this);
    endLetIn(key);
}

void ConnectionGate::spoke(const std::string& peerAddress)
{
    Locked lock(*this);
    Id id = 0;
    if (Connection* const connection = findByPeer(peerAddress, id)) {
        connection->spoke = true;
        refresh(id, *connection);
    }
}

void ConnectionGate::answered(const std::string& peerAddress)
{
    Locked lock(*this);
    Id id = 0;
    // Needs no refresh: being answered affects neither silence nor closability, only mayGoForOwn,
    // which reads it when asked.
    if (Connection* const connection = findByPeer(peerAddress, id))
        connection->answered = true;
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

// Shared by hold and callBegan, which differ in the counter they name. The id returned is what the
// caller gives back to release or callEnded; it stays right even if the peer address is later
// reused by another connection.
ConnectionGate::Id ConnectionGate::raise(const std::string& peerAddress, int Connection::*count)
{
    Locked lock(*this);
    Id id = 0;
    Connection* const connection = findByPeer(peerAddress, id);
    // Zero stands for no connection, so a holder has nothing to give back.
    if (!connection)
        return 0;
    if (count == &Connection::holds) {
        // Its place among the victims changes with it.
        Peer& peer = mPeers.get(connection->key);
        unrank(peer);
        connection->joinedOver = true;
        rank(peer);
        // Counted per peer as well as per connection: a peer with a joiner is in good standing
        // whatever it lost.
        ++peer.joiners;
        peer.hadPlayer = true;
        peer.playerAt = mClock();
        // Keeps the record for the standing time even if the peer goes idle, because
        // inGoodStanding reads playerAt from it.
        remember(peer, peer.playerAt, mLimits.standingMs);
    }
    ++(connection->*count);
    refresh(id, *connection);
    return id;
}

void ConnectionGate::lower(Id id, int Connection::*count)
{
    Locked lock(*this);
    Connection* const connection = find(id);
    // The connection may have closed before its holder let go. closed has then already taken its
    // holds off the peer's joiners, so nothing may be subtracted a second time.
    if (!connection || connection->*count == 0)
        return;
    --(connection->*count);
    if (count == &Connection::holds) {
        Peer& peer = mPeers.get(connection->key);
        --peer.joiners;
        // The standing time runs from the last player's leaving, not from his joining.
        peer.playerAt = mClock();
        remember(peer, peer.playerAt, mLimits.standingMs);
    }
    refresh(id, *connection);
}

void ConnectionGate::replyAwaited(const std::string& peerAddress)
{
    Locked lock(*this);
    Id id = 0;
    Connection* const connection = findByPeer(peerAddress, id);
    if (!connection)
        return;
    // A further call restarts the wait: the connection leaves its old place and goes to the end,
    // which keeps the list in order of replyAwaitedAt as expireReplies needs.
    stopAwaitingReply(*connection);
    connection->awaitingReply = true;
    connection->replyAwaitedAt = mClock();
    connection->replyPlace = mRepliesAwaited.insert(mRepliesAwaited.end(), id);
    refresh(id, *connection);
}

void ConnectionGate::replyCame(const std::string& peerAddress)
{
    Locked lock(*this);
    Id id = 0;
    Connection* const connection = findByPeer(peerAddress, id);
    if (!connection || !connection->awaitingReply)
        return;
    stopAwaitingReply(*connection);
    refresh(id, *connection);
}

std::vector<ConnectionGate::Id> ConnectionGate::overdue()
{
    std::vector<Id> late;
    Locked lock(*this);
    const int32_t now = mClock();
    expire(now);
    // The round's larger share of forgetting, so that idle peers also go while no connections or
    // joins arrive.
    forgetIdlePeers(now, kForgottenPerRound);
    while (!mSilent.empty()) {
        const Id id = *mSilent.begin();
        const Connection& connection = mConnections.at(id);
        // Accepted in the order of their ids: when the oldest is not late, none is.
        if (tickSpan(connection.acceptedAt, now) < mLimits.firstMessageDeadlineMs)
            break;
        // Also removes the id from mSilent through refresh, which is what moves the loop on. The
        // record itself stays until closed, so the reference above remains valid.
        markClosing(id);
        late.push_back(id);
        const std::string peer = connection.peer;
        report(true, "late " + connection.key, mConnectionReports, now, [&](const LogThrottle::Skipped& skipped) {
            std::ostringstream line;
            line << "CORBA connection from " << sanitizeText(peer, 80) << " closed: it sent no whole message within "
                 << mLimits.firstMessageDeadlineMs << " ms" << skipped.note();
            return line.str();
        });
    }
    return late;
}

void ConnectionGate::closed(Id id)
{
    Locked lock(*this);
    const auto found = mConnections.find(id);
    if (found == mConnections.end())
        return;
    Connection& connection = found->second;
    const auto byPeer = mByPeer.find(connection.peer);
    // A new connection may have taken the same peer address after this one closed.
    if (byPeer != mByPeer.end() && byPeer->second == id)
        mByPeer.erase(byPeer);
    // Must come before the erase: the silent and closable sets and the rankings may still name
    // this id, and looking it up in mConnections later would throw. If it was marked earlier, the
    // counts have already been lowered.
    if (!connection.closing)
        markClosing(id);
    // A call of the server's may have gone out over it after it was marked closing.
    stopAwaitingReply(connection);
    // Copied, because the record that owns it is erased before settle uses it.
    const std::string key = connection.key;
    // Its joiners hold it no more: what they give back later finds it gone.
    mPeers.get(key).joiners -= connection.holds;
    mConnections.erase(found);
    settle(key, mClock());
}

int ConnectionGate::openConnections(const std::string& host)
{
    Locked lock(*this);
    const Peer* const peer = mPeers.find(peerKeyOf(host));
    // Connections marked closing are not included, even though their records remain until closed.
    return peer ? peer->connections : 0;
}

int ConnectionGate::openConnections()
{
    Locked lock(*this);
    return static_cast<int>(mCounted);
}

void ConnectionGate::stopCounting()
{
    // From here on mayEnter lets all in, and accepted tells its caller not to follow the
    // connection. Those already followed are still tracked by the other calls.
    mStopped = true;
}

void ConnectionGate::forgetQuietReports()
{
    Locked lock(*this);
    const int32_t now = mClock();
    mConnectionReports.forgetQuiet(now);
    mJoinReports.forgetQuiet(now);
}

size_t ConnectionGate::peersKnown()
{
    Locked lock(*this);
    return mPeers.size();
}

size_t ConnectionGate::lettingIn()
{
    Locked lock(*this);
    return mLetIns.size();
}

// Run before decisions so that they see current counts. It can drop peer records, so callers look
// a peer up only afterwards.
void ConnectionGate::expire(int32_t now)
{
    expireReplies(now);
    expireLetIns(now);
    forgetIdlePeers(now, kForgottenPerCall);
}

void ConnectionGate::expireReplies(int32_t now)
{
    while (!mRepliesAwaited.empty()) {
        const Id id = mRepliesAwaited.front();
        Connection& connection = mConnections.at(id);
        // The list is in order of time, so the first one still within its deadline ends the
        // search. With a deadline of 5000, a reply awaited since 1000 still protects its
        // connection at 5999 and no longer at 6000.
        if (tickSpan(connection.replyAwaitedAt, now) < mLimits.replyDeadlineMs)
            return;
        mRepliesAwaited.pop_front();
        connection.awaitingReply = false;
        // A missed reply does not close the connection; it only becomes closable again, unless it
        // is held or in a call.
        refresh(id, connection);
    }
}

void ConnectionGate::expireLetIns(int32_t now)
{
    // Entries are appended with times read under the lock, so the front is the oldest. One let in
    // at 5000 is dropped at 6000.
    while (!mLetIns.empty() && tickSpan(mLetIns.front().first, now) >= kLetInForgottenMs)
        eraseLetIn(mLetIns.begin());
}

void ConnectionGate::endLetIn(const std::string& key)
{
    // When this peer has no entry, perhaps because it expired, the oldest of any peer is dropped
    // instead, so one decided connection still ends one let-in.
    const Peer* const peer = key.empty() ? nullptr : mPeers.find(key);
    if (peer && !peer->lettingIn.empty())
        eraseLetIn(peer->lettingIn.front());
    else if (!mLetIns.empty())
        eraseLetIn(mLetIns.begin());
}

// A key's entries are in the list in the order of its own list, so the one erased is always
// the front of its key's list.
void ConnectionGate::eraseLetIn(LetIns::iterator entry)
{
    // Copied because the entry holding it is erased before settle needs it.
    const std::string key = entry->second;
    Peer& peer = mPeers.get(key);
    peer.lettingIn.pop_front();
    mLetIns.erase(entry);
    settle(key, mClock());
}

bool ConnectionGate::inGoodStanding(const Peer* peer, int32_t now) const
{
    // Only a peer that lost a connection no player had joined over, within the standing time, and
    // has no joiner now, is in doubt.
    if (!peer || !peer->lostUnjoined || tickSpan(peer->lostAt, now) >= mLimits.standingMs || peer->joiners > 0)
        return true;
    // Such a peer is still in good standing if a player of his joined or left within the same
    // span.
    return peer->hadPlayer && tickSpan(peer->playerAt, now) < mLimits.standingMs;
}

ConnectionGate::Id ConnectionGate::victimFor(const std::string& key, int held, int32_t now) const
{
    // The first other peer of each ranking: the one with the most closable connections is
    // asked first, and the one holding the most connections may give room where that one may
    // not.
    for (const Rank& ranked : mRanking) {
        const Id victim = std::get<2>(ranked);
        if (mConnections.at(victim).key == key)
            continue;
        // The ranking orders by closable connections, but the fairness test compares all open
        // ones, so a peer may be first here and still be too small to give.
        if (mayTake(key, held, mPeers.find(mConnections.at(victim).key)->connections, now))
            return victim;
        // Peers further down are not tried, so the search ends at the first peer other than the
        // newcomer.
        break;
    }
    // Only a peer in good standing evens out shares with the peer holding the most: whoever
    // lost a connection a moment ago would take back the room of the newcomer who took his.
    for (const std::pair<long, Id>& ranked : mByConnections) {
        if (!inGoodStanding(mPeers.find(key), now))
            break;
        if (mConnections.at(ranked.second).key == key)
            continue;
        // The count is stored negated. The peer must hold at least as many as the newcomer already
        // has.
        if (-ranked.first >= held)
            return ranked.second;
        break;
    }
    // A trade with itself costs nobody else.
    return ownVictim(mPeers.find(key), now);
}

bool ConnectionGate::mayTake(const std::string& key, int held, long theirs, int32_t now) const
{
    // With held at 3, a peer with 5 gives one up and both end at 4, so anyone may ask. A peer with
    // 3 or 4 would end below the newcomer, which only good standing allows; one with 2 is not
    // touched.
    const bool fairer = theirs >= held + 2;
    const bool lateral = theirs >= held;
    return fairer || (lateral && inGoodStanding(mPeers.find(key), now));
}

// A connection answered once, or open a moment, has had its chance to say what it came for; a
// younger one may be the newcomer of its own address, whose first request (his join) holds
// it before it is answered.
bool ConnectionGate::mayGoForOwn(Id id, int32_t now) const
{
    const Connection& connection = mConnections.at(id);
    return connection.answered || tickSpan(connection.acceptedAt, now) >= mLimits.graceMs;
}

size_t ConnectionGate::ownClosable(const Peer* peer, int32_t now, size_t most) const
{
    if (!peer)
        return 0;
    size_t count = 0;
    for (const Id id : peer->closable) {
        // Stops at the number asked for, so a peer with many closable connections costs no full
        // walk.
        if (count >= most)
            break;
        count += mayGoForOwn(id, now) ? 1 : 0;
    }
    return count;
}

ConnectionGate::Id ConnectionGate::ownVictim(const Peer* peer, int32_t now) const
{
    if (!peer)
        return 0;
    // Ids rise in the order of accepting, so the first that qualifies is the peer's oldest.
    // Younger ones that were answered can be chosen past an older one that was not, while that one
    // is within its grace time.
    for (const Id id : peer->closable) {
        if (mayGoForOwn(id, now))
            return id;
    }
    return 0;
}

void ConnectionGate::makeRoom(Id victim, const std::string& newcomerKey, int32_t now, Verdict& verdict)
{
    const Connection& closing = mConnections.at(victim);
    const std::string peer = closing.peer;
    report(false, "room " + closing.key, mConnectionReports, now, [&peer](const LogThrottle::Skipped& skipped) {
        return "CORBA connection from " + sanitizeText(peer, 80) + " closed to make room" + skipped.note();
    });
    // Standing is lost only to another peer, and only over a connection no player ever joined
    // over. Replacing one's own connection costs nothing.
    if (closing.key != newcomerKey && !closing.joinedOver) {
        Peer& loser = mPeers.get(closing.key);
        loser.lostUnjoined = true;
        loser.lostAt = now;
        // Without this the record could be forgotten as idle, and the peer would return with its
        // loss unknown.
        remember(loser, now, mLimits.standingMs);
    }
    markClosing(victim);
    verdict.close.push_back(victim);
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

void ConnectionGate::refresh(Id id, Connection& connection)
{
    // Silence ends with a whole message, a hold or a call. Awaiting a reply does not end it, so a
    // connection can be silent and not closable, or closable and no longer silent.
    if (!connection.closing && !connection.spoke && connection.holds == 0 && connection.calls == 0)
        mSilent.insert(id);
    else
        mSilent.erase(id);
    const bool closable =
        !connection.closing && connection.holds == 0 && connection.calls == 0 && !connection.awaitingReply;
    Peer& peer = mPeers.get(connection.key);
    // The peer's set already agrees, so the rankings can stay untouched.
    if (closable == (peer.closable.count(id) > 0))
        return;
    // Ranking keys are computed from the closable set's size and oldest id. They must be erased
    // while the set still gives the stored values, or stale entries would remain.
    unrank(peer);
    if (closable) {
        peer.closable.insert(id);
        ++mClosable;
    } else {
        peer.closable.erase(id);
        --mClosable;
    }
    rank(peer);
}

void ConnectionGate::stopAwaitingReply(Connection& connection)
{
    if (!connection.awaitingReply)
        return;
    // Erasing by the stored place avoids a search through the list. Callers refresh afterwards
    // where closability may change; this does not.
    mRepliesAwaited.erase(connection.replyPlace);
    connection.awaitingReply = false;
}

void ConnectionGate::markClosing(Id id)
{
    Connection& connection = mConnections.at(id);
    // Makes a second marking harmless: the counts below are lowered once per connection.
    if (connection.closing)
        return;
    stopAwaitingReply(connection);
    Peer& peer = mPeers.get(connection.key);
    unrank(peer);
    // From now on it counts neither for its peer nor in the total, though the socket may still be
    // open. Its room can be given away at once.
    connection.closing = true;
    --peer.connections;
    --mCounted;
    // Ranked again with the lowered count so that the unrank inside refresh finds the entry. For a
    // peer with 3 open and 7 and 9 closable, closing 7 turns (-3, 7) into (-2, 7) here and into
    // (-2, 9) after refresh.
    rank(peer);
    refresh(id, connection);
    settle(connection.key, mClock());
}

void ConnectionGate::settle(const std::string& key, int32_t now)
{
    const Peer* const peer = mPeers.find(key);
    if (!peer)
        return;
    // Player slots keep a peer from being idle even after its connections are gone.
    const bool idle = peer->connections == 0 && peer->lettingIn.empty() && peer->slots == 0;
    // A peer idle before stays so from when it became so: only what it holds changes that.
    if (idle && mPeers.isIdle(key))
        return;
    mPeers.settle(key, idle, now);
}

void ConnectionGate::remember(Peer& peer, int32_t now, int64_t forMs)
{
    const int64_t span = std::min(std::max<int64_t>(forMs, 0), kForgetIdleMs);
    // A shorter wish never cuts a longer one. With 5000 ms left, asking for 3000 changes nothing,
    // while asking for 8000 extends it, up to kForgetIdleMs.
    if (remembers(peer, now) && tickSpan(now, peer.remembersUntil) >= span)
        return;
    // Added in 64 bits and wrapped, so that a clock close to its wrap does not overflow the 32-bit
    // time.
    peer.remembersUntil = static_cast<int32_t>((int64_t{now} + span) % kTickWrap);
}

// What it remembers lies ahead within the longest it is remembered; a time past wraps far ahead.
bool ConnectionGate::remembers(const Peer& peer, int32_t now)
{
    const int64_t ahead = tickSpan(now, peer.remembersUntil);
    return ahead > 0 && ahead <= kForgetIdleMs;
}

void ConnectionGate::forgetIdlePeers(int32_t now, size_t most)
{
    mPeers.forget(
        now, [now](const Peer& peer, int64_t idleMs) { return idleMs < kForgetIdleMs && remembers(peer, now); },
        most);
}

ConnectionGate::Rank ConnectionGate::rankOf(const Peer& peer) const
{
    // Requires a closable connection, since begin() of an empty set must not be read; rank and
    // unrank check this first.
    const Id oldest = *peer.closable.begin();
    // The size is negated so that ascending order puts the largest first: -5 comes before -2. At
    // equal size, a peer whose oldest closable connection was never joined over comes first, then
    // the lower id, which also keeps the keys of two peers distinct.
    return Rank(-static_cast<long>(peer.closable.size()), mConnections.at(oldest).joinedOver ? 1 : 0, oldest);
}

std::pair<long, ConnectionGate::Id> ConnectionGate::connectionsRankOf(const Peer& peer)
{
    return std::make_pair(-static_cast<long>(peer.connections), *peer.closable.begin());
}

void ConnectionGate::rank(const Peer& peer)
{
    if (peer.closable.empty())
        return;
    mRanking.insert(rankOf(peer));
    mByConnections.insert(connectionsRankOf(peer));
}

void ConnectionGate::unrank(const Peer& peer)
{
    // Recomputes the key instead of storing it, so it works only while the peer's counts, closable
    // set and joinedOver are as they were at rank.
    if (peer.closable.empty())
        return;
    mRanking.erase(rankOf(peer));
    mByConnections.erase(connectionsRankOf(peer));
}

void ConnectionGate::report(bool warning, const std::string& throttleKey, LogThrottle& throttle, int32_t now,
                            const std::function<std::string(const LogThrottle::Skipped&)>& line)
{
    LogThrottle::Skipped skipped;
    // The text is built only when the throttle lets the report through, and then right here, so
    // the callbacks may capture locals by reference. The line waits in mLines until Locked writes
    // it.
    if (throttle.admit(throttleKey, now, skipped))
        mLines.push_back(Line{warning, line(skipped)});
}

void ConnectionGate::reportShareFull(const std::string& key, int32_t now)
{
    // The word before the key keeps the kinds apart in the throttle: one peer's refusals for its
    // share do not silence those for the total.
    report(true, "share " + key, mConnectionReports, now, [&key](const LogThrottle::Skipped& skipped) {
        return "CORBA connection refused: " + sanitizeText(key, 64) + " has as many connections open as one address may"
               + skipped.note();
    });
}

void ConnectionGate::reportTotalFull(const std::string& key, int32_t now, bool shortOfDescriptors)
{
    const long reserve = mLimits.descriptorReserve;
    report(true, (shortOfDescriptors ? "descriptors " : "total ") + key, mConnectionReports, now,
           [&](const LogThrottle::Skipped& skipped) {
               if (shortOfDescriptors)
                   return "CORBA connection refused: fewer than " + std::to_string(reserve)
                          + " descriptors are free and every connection is held (the newest from "
                          + sanitizeText(key, 64) + ")" + skipped.note();
               return "CORBA connection refused: the server has as many connections open as it keeps (the newest from "
                      + sanitizeText(key, 64) + ")" + skipped.note();
           });
}

// Recounts the derived state from mConnections and mLetIns and describes each difference found; an
// empty string means none. It walks all records under the lock, so its cost grows with them.
std::string ConnectionGate::inconsistency()
{
    Locked lock(*this);
    std::ostringstream problems;
    std::map<std::string, int> counted;
    std::map<std::string, std::set<Id>> closable;
    std::map<std::string, size_t> lettingIn;
    std::map<std::string, int> joiners;
    size_t countedAll = 0;
    for (const auto& entry : mConnections) {
        const Connection& connection = entry.second;
        if (!connection.closing) {
            ++counted[connection.key];
            ++countedAll;
        }
        joiners[connection.key] += connection.holds;
        if (!connection.closing && connection.holds == 0 && connection.calls == 0 && !connection.awaitingReply)
            closable[connection.key].insert(entry.first);
        const bool silent = !connection.closing && !connection.spoke && connection.holds == 0 && connection.calls == 0;
        if (silent != (mSilent.count(entry.first) > 0))
            problems << "connection " << entry.first << " is silent: " << silent << ", the set says otherwise; ";
    }
    for (const auto& entry : mLetIns)
        ++lettingIn[entry.second];
    size_t awaiting = 0;
    for (const Id id : mRepliesAwaited) {
        const auto found = mConnections.find(id);
        if (found == mConnections.end() || !found->second.awaitingReply)
            problems << "connection " << id << " awaits a reply it is not owed; ";
    }
    for (const auto& entry : mConnections)
        awaiting += entry.second.awaitingReply ? 1 : 0;
    // The loop above shows that listed connections are marked as awaiting; equal numbers then show
    // that no marked one is absent from the list.
    if (awaiting != mRepliesAwaited.size())
        problems << awaiting << " connections await a reply, the list holds " << mRepliesAwaited.size() << "; ";
    size_t closableAll = 0;
    size_t ranked = 0;
    const auto countOf = [](const auto& counts, const std::string& key) {
        const auto found = counts.find(key);
        // A key without an entry counts as zero or as an empty set, so peers with nothing open
        // compare correctly.
        return found == counts.end() ? decltype(found->second)() : found->second;
    };
    mPeers.forEach([&](const std::string& key, const Peer& peer) {
        if (peer.connections != countOf(counted, key))
            problems << key << " counts " << peer.connections << " connections, follows " << countOf(counted, key)
                     << "; ";
        const std::set<Id>& both = peer.closable;
        if (both != countOf(closable, key))
            problems << key << "'s closable connections differ; ";
        if (peer.lettingIn.size() != countOf(lettingIn, key))
            problems << key << " counts " << peer.lettingIn.size() << " let in, the list " << countOf(lettingIn, key)
                     << "; ";
        if (peer.joiners != countOf(joiners, key))
            problems << key << " counts " << peer.joiners << " joiners, its connections " << countOf(joiners, key)
                     << "; ";
        const bool idle = peer.connections == 0 && peer.lettingIn.empty() && peer.slots == 0;
        if (idle != mPeers.isIdle(key))
            problems << key << " is idle: " << idle << ", the table says otherwise; ";
        closableAll += both.size();
        if (!both.empty()) {
            ++ranked;
            if (mRanking.count(rankOf(peer)) == 0 || mByConnections.count(connectionsRankOf(peer)) == 0)
                problems << key << " is not ranked; ";
        }
    });
    // The walk over the peers cannot notice a peer that has no record, so the connections' keys
    // are checked the other way round.
    for (const auto& entry : counted) {
        if (entry.second > 0 && !mPeers.find(entry.first))
            problems << entry.first << " has connections and no record; ";
    }
    if (countedAll != mCounted)
        problems << "the total is " << mCounted << ", the connections " << countedAll << "; ";
    if (closableAll != mClosable)
        problems << mClosable << " closable counted, " << closableAll << " closable; ";
    // Each peer with closable connections was looked up in both rankings above; equal sizes then
    // rule out entries left behind under old keys.
    if (ranked != mRanking.size() || ranked != mByConnections.size())
        problems << mRanking.size() << " ranked, " << ranked << " peers with closable connections; ";
    if (mPeers.idleCount() > kMostIdlePeers)
        problems << mPeers.idleCount() << " idle peers remembered; ";
    return problems.str();
}

// The gate shared by the whole server. A local static is initialised once even when several
// threads make the first call together.
ConnectionGate& connectionGate()
{
    // Never destroyed: the ORB's threads may still accept while the program ends.
    static ConnectionGate* const instance = new ConnectionGate();
    return *instance;
}
