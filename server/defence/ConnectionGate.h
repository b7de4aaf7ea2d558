#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

// Decides which of the ORB's connections the server keeps, so that neither one address nor a
// few thousand can hold the connections, and with them the threads, that players need.
//
// The ORB serves each connection on a thread of its own, so a connection that stops in the
// middle of a message holds only itself, and the ORB closes one whose message, once its
// header is in, does not come whole in time. What the ORB leaves open, the gate closes: a
// connection that has sent no whole message within the message deadline of being accepted
// (the ORB waits for a message's header without a deadline), connections past an address's
// share, and connections past the server's total.
//
// Room is shared by address, not earned by behaviour: a hostile peer's connections can always
// behave better than a newcomer's, which has not said a word yet. When the total is full, a
// connection of the address that holds the most closable ones goes, the oldest of them: an
// address with one connection loses it only when every address holds one, and a newcomer is
// the newest of all. An address past its share makes room with its own oldest, once that one
// has had a moment to say what it came for. Never closable is a connection held for a joiner
// (from his connect call until he is refused, leaves or is dropped), one with a call of ours
// in flight (its request whole, our reply not yet sent), or one whose client owes us a reply.
//
// An address that lost a connection to make room for another's may not take another's room
// for a while: peers with more addresses than the server keeps connections, each opening a
// new one as soon as the server closes its last, would otherwise take the connections from
// each other as fast as they can open them, the server doing little else, and a newcomer's
// connection, the newest, would go the same way before his first call is read.
//
// It knows connections by the id the caller gives them (never 0) and by the peer address the ORB
// writes for them ("giop:tcp:127.0.0.1:40000"), which names one open connection. The caller
// closes what the gate says and tells it when the ORB has let go of a connection.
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
        // How long an address that lost a connection to make room for another's may not take
        // another's room, and how old a connection must be before its own address's newer
        // ones may push it out.
        int cooldownMs = 10000;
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

    // Milliseconds wrapping like platform::ticks.
    explicit ConnectionGate(Clock clock = Clock());
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Set as the ORB starts, before it accepts anything.
    void configure(const Limits& limits);

    // Before the ORB takes a connection from the host, with so many descriptors free: false
    // when the gate would refuse it anyway, so that it is closed at once, before the ORB spends
    // a thread on it. Those let in count, until accepted() decides on them, as if decided.
    bool mayEnter(const std::string& host, long freeDescriptors = kPlenty);
    // Whether the connection has ended already (its peer closed it), only not yet told.
    using Ended = std::function<bool(Id)>;

    // As the ORB accepts a connection, with so many descriptors free. An admitted one is
    // followed until closed() is called with its id. One that ended already makes room for
    // nothing: it goes with the verdict's closures, and whose it was loses nothing by it.
    // Refusals and closures to make room are logged, at most once a while per cause and address
    // and a few lines a while of all addresses together.
    Verdict accepted(Id id, const std::string& peerAddress, long freeDescriptors = kPlenty,
                     const Ended& ended = Ended());
    // The connection has sent a whole message header.
    void spoke(const std::string& peerAddress);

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

    // Connections of the host the gate follows and does not mean to close.
    int openConnections(const std::string& host);
    int openConnections();

    // Called as the ORB begins to shut down: from then on every connection is let in at once,
    // unfollowed, for the ORB ends them all itself.
    void stopCounting();

private:
    struct Connection {
        std::string host;
        std::string peer;
        int32_t acceptedAt = 0;
        bool spoke = false;
        // Joiners who hold it, and our calls in flight over it.
        int holds = 0;
        int calls = 0;
        bool awaitingReply = false;
        int32_t replyAwaitedAt = 0;
        // Told to the caller to close; no longer counted.
        bool closing = false;
    };

    // Raises or lowers one of the connection's marks (holds, calls); raise gives its id, 0
    // when the gate follows no connection of that peer address.
    Id raise(const std::string& peerAddress, int Connection::*count);
    void lower(Id id, int Connection::*count);
    // The oldest connection of the host that may be closed now, and has been open at least
    // the given time; 0 when none.
    Id oldestClosable(const std::string& host, int32_t now, int minimumAgeMs = 0) const;
    Id oldestClosable(const std::set<Id>& closable, int32_t now, int minimumAgeMs = 0) const;
    // How many of the host's connections may be closed now and have been open at least the
    // given time, counted up to the most asked for.
    size_t closableCount(const std::string& host, int32_t now, int minimumAgeMs, size_t most) const;
    // Those let in by mayEnter and not yet decided on: of the host, and of all.
    size_t letIn(const std::string& host, int32_t now);
    // False when mayEnter had not let one of the host in.
    bool decided(const std::string& host);
    // Replies awaited past the deadline are not coming: their connections are closable again.
    void expireReplies(int32_t now);
    // The oldest closable connection of the address that holds the most; 0 when none.
    Id victimOfAll() const;
    // Closes the victim for the newcomer; false, the newcomer refused, when there is none.
    bool makeRoom(Id victim, Verdict& verdict);
    Connection* find(Id id);
    Connection* findByPeer(const std::string& peerAddress, Id& id);
    const std::set<Id>& countedOf(const std::string& host) const;
    bool coolingDown(const std::string& host, int32_t now);
    void startCooldown(const std::string& host, int32_t now);
    void reportShareFull(const std::string& host, int32_t now);
    void reportTotalFull(const std::string& host, int32_t now, bool shortOfDescriptors);
    // Puts the connection into the closable sets or takes it out, as its marks say.
    void refresh(Id id, const Connection& connection);
    void changeClosable(const std::string& host, Id id, bool closable);
    void markClosing(Id id);

    Clock mClock;
    Mutex mMutex;
    Limits mLimits;
    std::map<Id, Connection> mConnections;
    std::map<std::string, Id> mByPeer;
    // The connections counted against the total and against each address's share: those
    // followed and not closing. Kept as they change, for a flood makes each accept look at
    // them while the ORB still ends thousands of closed ones.
    std::set<Id> mCounted;
    std::map<std::string, std::set<Id>> mCountedByHost;
    // Of those, the ones neither held, nor in a call, nor awaiting a reply, by address; the ids
    // rise with acceptance,
    // so each set begins with the address's oldest. The addresses are ranked by how many they
    // have, most first, then by their oldest, oldest first: (-count, oldest id, host).
    std::map<std::string, std::set<Id>> mClosableByHost;
    std::set<std::tuple<long, Id, std::string>> mRanking;
    // How many connections are closable at all (the sizes of mClosableByHost's sets).
    size_t mClosable = 0;
    // When mayEnter let each connection in that accepted() has not yet decided on, by address
    // and of all: one the ORB never hands on is forgotten after a while.
    std::map<std::string, std::deque<int32_t>> mLetInByHost;
    std::deque<int32_t> mLetIn;
    // The replies awaited, oldest first, as (since, connection): those whose connection has
    // had its reply or awaits a newer one meanwhile are passed over.
    std::deque<std::pair<int32_t, Id>> mRepliesAwaited;
    // When each address last lost a connection to make room for another's.
    std::unordered_map<std::string, int32_t> mCooldowns;
    LogThrottle mReports;
    std::atomic<bool> mStopped{false};
};

// The server's one gate, for the life of the process (the ORB may outlive the game).
ConnectionGate& connectionGate();
