#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Decides which of the ORB's connections the server keeps, so that neither one address nor a
// few dozen can hold the connections, and with them the threads, that players need.
//
// The ORB serves each connection on a thread of its own, so a connection that stops in the
// middle of a message holds only itself, and the ORB closes one whose message, once its
// header is in, does not come whole in time. What the ORB leaves open, the gate closes: a
// connection that has sent no whole message within the message deadline of being accepted
// (the ORB waits for a message's header without a deadline), connections past an address's
// share, and connections past the server's total. When a share or the total is full, the
// connections that have gone longest without a whole message make room, those that never
// sent one first; one that a player of the game holds never does. The mark is the game's,
// not the caller's: it is set as the game accepts a player and goes as he leaves, so a
// connection whose players have all left is as closable as any other.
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
    };

    // What to do with a connection being accepted.
    struct Verdict {
        bool admit = true;
        // Whether the gate follows it: false once it stopped counting.
        bool follow = true;
        // Connections to close to make room for it.
        std::vector<Id> close;
    };

    // Milliseconds wrapping like platform::ticks.
    explicit ConnectionGate(Clock clock = Clock());
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Set as the ORB starts, before it accepts anything.
    void configure(const Limits& limits);

    // As the ORB accepts a connection. An admitted one is followed until closed() is called
    // with its id. Refusals and closures are logged, at most once a while per address and a few
    // lines a while of all addresses together.
    Verdict accepted(Id id, const std::string& peerAddress);
    // The connection has sent a whole message.
    void spoke(const std::string& peerAddress);
    // The game accepted a player who came over the connection: it is not closed to make room
    // while he holds it. Several players may share one connection. Returns the connection's
    // id, for playerLeft; 0 when the gate follows no connection of that address.
    Id playerJoined(const std::string& peerAddress);
    // A player the game had accepted over the connection is gone (he left, was dropped or
    // refused). Nothing when the connection has closed meanwhile: its marks went with it.
    void playerLeft(Id id);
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
        int32_t lastWholeAt = 0;
        bool spoke = false;
        // Players of the game over this connection.
        int players = 0;
        // Told to the caller to close; no longer counted.
        bool closing = false;
    };

    // The connection among the candidates that has gone longest without a whole message,
    // those that never sent one first; none when players hold them all.
    bool pickVictim(const std::set<Id>& candidates, int32_t now, Id& victim) const;
    // A full share or total: logs the message (once a while per key) and closes a victim among
    // the candidates for the newcomer; false, the newcomer refused, when there is none.
    bool makeRoom(const std::set<Id>& candidates, const std::string& key,
                  const std::function<std::string()>& message, int32_t now, Verdict& verdict);
    const std::set<Id>& countedOf(const std::string& host) const;
    void markClosing(Id id);
    void uncount(Id id, const std::string& host);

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
    LogThrottle mReports;
    std::atomic<bool> mStopped{false};
};

// The server's one gate, for the life of the process (the ORB may outlive the game).
ConnectionGate& connectionGate();
