#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"
#include "server/defence/PeerTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class AdmissionTicket;
struct CallerAddress;

// The one state between a peer and the game: which of the ORB's connections the server keeps,
// and which peers may join over them. DESIGN.md beside this file tells why it is so.
//
// A peer is what peerKeyOf makes of an address: an IPv4 address, or the /64 of an IPv6 one.
// Room is shared by peer, never earned by behaviour (a hostile peer's connections can always
// behave better than a newcomer's, which has not said a word yet):
// - A peer keeps at most its share of connections; past it, its newest push out its own
//   oldest, once those have said what they came for: had a request answered (a newcomer's
//   first is his join, which holds his connection before it is answered), or had a moment
//   (graceMs) to.
// - Past the server's total (or short of descriptors), the newcomer takes the room of a
//   closable connection of the peer that holds the most: any peer may when that leaves his
//   own peer with no more than the other ("fairer"); a peer in good standing may as long as
//   the other holds at least as many as his own ("lateral"). No peer takes from one holding
//   fewer. A peer loses its standing for standingMs when a connection of its own goes to make
//   room for another's and no joiner had ever held it; a joiner of the peer, then or since,
//   keeps or gives it back. So peers with more addresses than the server keeps connections
//   cannot churn them, each opening one again as soon as it lost the last (a newcomer's
//   connection, the newest, must live to make its first call, which then holds it), while a
//   rejoiner, a LAN-mate or a second player of a peer get in whenever another peer holding
//   as many connections can give room.
// - Never closable: a connection held for a joiner (from his connect call until he is refused,
//   leaves or is dropped), one with a call of ours in flight, or one whose client owes us a
//   reply (for at most replyDeadlineMs). A connection that sends no whole message within
//   firstMessageDeadlineMs of its acceptance is overdue.
// - A peer holds at most network_max_slots_per_address player slots, at most
//   network_max_slots_per_connection over one connection, and asks to join at most
//   network_connect_burst times at once, then network_connects_per_second.
//
// Invariants, kept by every call and checked by inconsistency():
// - Counts: a peer's connection count is the number of its followed connections not closing,
//   and the total is their sum; its closable set is those of them neither held, nor in a
//   call, nor awaiting a reply; its joiners are the holds on its connections; its let-in
//   count is its entries in the let-in list; its slots are its tickets alive. Every let-in ends exactly once: decided by accepted() or
//   notAccepted() (refused before the gate decided, or its peer unreadable), or forgotten a
//   second on when the ORB never handed it on. So no path (a reset before the first byte, an
//   unreadable peer, a refusal or an exception on the ORB's side) leaves a count behind.
// - Bounds: connections are those the ORB holds (the accept pacer bounds them); peers are
//   those that hold something, and at most kMostIdlePeers idle ones, each forgotten once what
//   it remembers has lapsed (within kForgetIdleMs).
// - Cost: every call holds the one mutex once, for a bounded number of steps of O(log n) in
//   the connections and peers known (a few idle peers forgotten per call, a few hundred per
//   round of the watch; a peer's own connections, at most its share); its lines for the log
//   are written after the mutex is let go. So the game thread, which gives back joins
//   (AdmissionTicket), never waits on work that grows with the number of peers.
//
// It knows connections by the id the caller gives them (never 0) and by the peer address the
// ORB writes for them ("giop:tcp:127.0.0.1:40000"), which names one open connection. The
// caller closes what the gate says and tells it when the ORB has let go of a connection.
class ConnectionGate {
public:
    using Clock = std::function<int32_t()>;
    using Id = uint64_t;

    struct Limits {
        int connectionsPerAddress = 8;
        int maxConnections = 256;
        // For a connection's first whole message, counted from its acceptance.
        int firstMessageDeadlineMs = 5000;
        // The longest the server waits for a client to answer one of its calls: a reply awaited
        // longer than this is not coming (the call failed).
        int replyDeadlineMs = 6000;
        // How long a peer stands back after losing a connection no joiner had held, and how
        // long a joiner of a peer stands for it; how old a connection must be before its own
        // peer's newer ones may push it out.
        int standingMs = 10000;
        int graceMs = 1000;
        // Descriptors kept free beside the connections: short of them, the server is as full
        // as when it holds the most connections it keeps.
        long descriptorReserve = 64;
    };

    // What to do with a connection being accepted.
    struct Verdict {
        bool admit = true;
        // Whether the gate follows it: false once it stopped counting.
        bool follow = true;
        // Connections to close to make room for it.
        std::vector<Id> close;
        // Whether it is to wait until those have let go of their descriptors.
        bool waitForClose = false;
        // Why it was refused, for the ORB's log: a text that lives as long as the program.
        const char* cause = nullptr;
    };

    static const char* const kShareFull;
    static const char* const kTotalFull;
    static const char* const kNoDescriptors;
    // Plenty of free descriptors, for a caller that does not count them.
    static constexpr long kPlenty = 1L << 30;
    // Idle peers remembered at most, and the longest one is remembered idle (whatever it
    // remembers: a join bucket that refills slower is full again then).
    static constexpr size_t kMostIdlePeers = 16384;
    static constexpr int64_t kForgetIdleMs = 60000;

    // Milliseconds wrapping like platform::ticks.
    explicit ConnectionGate(Clock clock = Clock());
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Set as the ORB starts, before it accepts anything.
    void configure(const Limits& limits);

    // --- The ORB's connections, from the accept pacer and the ORB's interceptors.

    // Before the ORB takes a connection from the host, with so many descriptors free: false
    // when the gate would refuse it anyway, so that it is closed at once, before the ORB spends
    // a thread on it. One let in counts, until accepted() or notAccepted(), as if decided.
    bool mayEnter(const std::string& host, long freeDescriptors = kPlenty);
    // Whether the connection has ended already (its peer closed it), only not yet told.
    using Ended = std::function<bool(Id)>;
    // As the ORB accepts a connection, with so many descriptors free. An admitted one is
    // followed until closed() is called with its id. One that ended already makes room for
    // nothing: it goes with the verdict's closures, and whose it was loses nothing by it.
    // Refusals and closures to make room are logged, at most once a while per kind and peer
    // and a few lines a while of all peers together.
    Verdict accepted(Id id, const std::string& peerAddress, long freeDescriptors = kPlenty,
                     const Ended& ended = Ended());
    // A connection the ORB took was refused before accepted() decided on it (its peer's
    // address empty when the ORB could not read it): what mayEnter let in for it ends.
    void notAccepted(const std::string& peerAddress);
    // The connection has sent a whole message header; we answered a request of it.
    void spoke(const std::string& peerAddress);
    void answered(const std::string& peerAddress);

    // A joiner's connect call arrived over the connection: it is not closed to make room until
    // release() with the id returned (0 when the gate follows no connection of that address).
    // Several joiners may hold one connection.
    Id hold(const std::string& peerAddress);
    // Nothing when the connection has closed meanwhile: its marks went with it.
    void release(Id id);
    // A call of ours is in flight over the connection, from its whole request to our reply.
    Id callBegan(const std::string& peerAddress);
    void callEnded(Id id);
    // We called the client over the connection and wait for his reply; and it came.
    void replyAwaited(const std::string& peerAddress);
    void replyCame(const std::string& peerAddress);

    // The connections whose first message is past its deadline, now to be closed.
    std::vector<Id> overdue();
    // The ORB has let go of the connection.
    void closed(Id id);

    // Connections of the host's peer the gate follows and does not mean to close.
    int openConnections(const std::string& host);
    int openConnections();

    // Called as the ORB begins to shut down: from then on every connection is let in at once,
    // unfollowed, for the ORB ends them all itself.
    void stopCounting();

    // --- Joins, from the Connector's calls.

    // A ticket for a join of the caller, or null when he is over one of his limits (logged, at
    // most once a while per kind and peer and a few lines a while of all peers together).
    std::shared_ptr<AdmissionTicket> admit(const CallerAddress& caller);
    // A join admitted within the limits but refused all the same, for the reason given: logged
    // with the caller's other refusals. It took one of his joins; its slot goes back with the
    // ticket.
    void refuse(const AdmissionTicket& ticket, const char* reason);
    int slotsOf(const std::string& host);
    // Forgets what the reports' throttles remember of peers not heard of lately (at most their
    // few thousand records): called now and then, so that what a flood left there goes though
    // nothing more is reported.
    void forgetQuietReports();

    // --- For tests of the state as a whole.

    size_t peersKnown();
    size_t lettingIn();
    // What breaks an invariant of the counts, empty when none does. Looks at everything.
    std::string inconsistency();

private:
    friend class AdmissionTicket;

    struct Line {
        bool warning = true;
        std::string text;
    };

    // Holds the mutex for one call, and writes the lines the call reported once it has let go.
    class Locked {
    public:
        explicit Locked(ConnectionGate& gate);
        ~Locked();
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        ConnectionGate& mGate;
    };

    using LetIns = std::list<std::pair<int32_t, std::string>>;
    // A peer's place among those that may give room (mRanking).
    using Rank = std::tuple<long, int, Id>;

    struct Connection {
        std::string key;
        std::string peer;
        int32_t acceptedAt = 0;
        bool spoke = false;
        // Whether we have answered a request of it.
        bool answered = false;
        // Joiners who hold it, and our calls in flight over it; whether a joiner ever held it.
        int holds = 0;
        int calls = 0;
        bool joinedOver = false;
        bool awaitingReply = false;
        int32_t replyAwaitedAt = 0;
        std::list<Id>::iterator replyPlace;
        // Told to the caller to close; no longer counted.
        bool closing = false;
    };

    struct Peer {
        int connections = 0;
        // Of those, the ones that may be closed now; ids rise with acceptance, so the first is
        // the oldest, the one that goes (a newcomer's, the newest, goes last).
        std::set<Id> closable;
        // Its entries in the let-in list, oldest first (a list: an empty one costs no memory).
        std::list<LetIns::iterator> lettingIn;
        int slots = 0;
        // Joins it may still ask for, refilled at the connect rate; a new peer's are full.
        bool tokensKnown = false;
        double tokens = 0.0;
        int32_t tokensAt = 0;
        // When it last lost a connection no joiner had held, to make room for another peer's
        // newcomer; when a joiner of it last held a connection.
        bool lostUnjoined = false;
        int32_t lostAt = 0;
        bool hadPlayer = false;
        int32_t playerAt = 0;
        // Joiners holding its connections now.
        int joiners = 0;
        // Until when what it remembers matters (a bucket not yet full, a mark not yet lapsed):
        // idle, it is forgotten then.
        int32_t remembersUntil = 0;
    };

    // Called with the mutex held.
    void expire(int32_t now);
    void expireReplies(int32_t now);
    void expireLetIns(int32_t now);
    // Ends one let-in: the key's oldest, or when it has none (its connection was taken for
    // another's, or the peer could not be read), the oldest of all.
    void endLetIn(const std::string& key);
    void eraseLetIn(LetIns::iterator entry);
    // Whether the peer may take the room of one of another's connections in a lateral trade.
    bool inGoodStanding(const Peer* peer, int32_t now) const;
    // The connection whose room a newcomer of the key, whose peer holds `held` (let-ins
    // counted), may take to make room at the total; 0 when none.
    Id victimFor(const std::string& key, int held, int32_t now) const;
    // The peer's closable connections that its own newcomer may push out (those answered once,
    // or open graceMs), up to `most`; and the first of them, 0 when none.
    size_t ownClosable(const Peer* peer, int32_t now, size_t most) const;
    Id ownVictim(const Peer* peer, int32_t now) const;
    bool mayGoForOwn(Id id, int32_t now) const;
    // Closes the connection for a newcomer of newcomerKey (the same key: its own).
    void makeRoom(Id victim, const std::string& newcomerKey, int32_t now, Verdict& verdict);
    Id raise(const std::string& peerAddress, int Connection::*count);
    void lower(Id id, int Connection::*count);
    Connection* find(Id id);
    Connection* findByPeer(const std::string& peerAddress, Id& id);
    // Puts the connection into the closable and silent sets or takes it out, as its marks say.
    void refresh(Id id, Connection& connection);
    void markClosing(Id id);
    // Takes the connection off the replies awaited, when it is on them.
    void stopAwaitingReply(Connection& connection);
    // Tells the table whether the peer holds anything.
    void settle(const std::string& key, int32_t now);
    // The peer remembers something that matters for so long from now (at most kForgetIdleMs).
    static void remember(Peer& peer, int32_t now, int64_t forMs);
    static bool remembers(const Peer& peer, int32_t now);
    void forgetIdlePeers(int32_t now, size_t most);
    void rank(const Peer& peer);
    void unrank(const Peer& peer);
    Rank rankOf(const Peer& peer) const;
    static std::pair<long, Id> connectionsRankOf(const Peer& peer);
    // Whether a newcomer of the key's peer, which holds `held`, may take the room of the
    // victim's peer, which holds `theirs`.
    bool mayTake(const std::string& key, int held, long theirs, int32_t now) const;
    void releaseJoin(const std::string& key, const std::string& connection);
    bool takeJoinToken(Peer& peer, int32_t now) const;
    void report(bool warning, const std::string& throttleKey, LogThrottle& throttle, int32_t now,
                const std::function<std::string(const LogThrottle::Skipped&)>& line);
    void reportShareFull(const std::string& key, int32_t now);
    void reportTotalFull(const std::string& key, int32_t now, bool shortOfDescriptors);
    void reportJoinRefused(const std::string& key, const std::string& kind, const std::string& reason, int32_t now);

    Clock mClock;
    Mutex mMutex;
    Limits mLimits;
    std::map<Id, Connection> mConnections;
    std::map<std::string, Id> mByPeer;
    PeerTable<Peer> mPeers{kMostIdlePeers};
    size_t mCounted = 0;
    size_t mClosable = 0;
    // Peers with a closable connection, those with the most closable ones first, then those
    // whose oldest no joiner played over (a client whose player left uses his again, and would
    // find it closed under his call), then by their oldest: (-closable, 0 or 1, its id); the
    // id names the peer. And the same peers by how many connections they hold: (-connections,
    // oldest closable id).
    std::set<Rank> mRanking;
    std::set<std::pair<long, Id>> mByConnections;
    // Followed connections that have sent no whole message and are neither held nor in a call:
    // the overdue ones are the first.
    std::set<Id> mSilent;
    // Connections awaiting a reply, the longest waiting first.
    std::list<Id> mRepliesAwaited;
    // When mayEnter let each in, and for which key, oldest first.
    LetIns mLetIns;
    // Player slots taken over each connection (by the ORB's peer address).
    std::map<std::string, int> mConnectionSlots;
    LogThrottle mConnectionReports;
    LogThrottle mJoinReports;
    // Lines reported under the mutex, written once it is let go.
    std::vector<Line> mLines;
    std::atomic<bool> mStopped{false};
};

// The server's one gate, for the life of the process (the ORB may outlive the game).
ConnectionGate& connectionGate();
