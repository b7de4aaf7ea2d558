#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"
#include "foundation/StreamSockets.h"
#include "foundation/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// Keeps one address from holding the ORB's connections and its threads. A peer address may
// have only a few connections open at once; more are closed as they are accepted, before
// anything is read from them. And a connection that has begun a message must bring the rest
// of it within a deadline: the ORB reads a begun message on one of its pool's threads until
// the message is whole, so a few connections that stop in the middle would otherwise hold
// the whole pool, and with it every player's calls.
//
// The ORB says when it accepts a connection but not when it closes one, so the gate finds
// the connection's socket and sees for itself whether the socket is still open.
class ConnectionGate {
public:
    using Clock = std::function<int32_t()>;

    // Milliseconds wrapping like platform::ticks.
    explicit ConnectionGate(Clock clock = Clock());
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // On the ORB's thread, as it accepts a connection (addresses as the ORB writes them,
    // "giop:tcp:127.0.0.1:32100"). A connection of a peer address that has as many open as it
    // may is refused (logged, at most once a while) by closing its socket; false when the ORB
    // must refuse it itself, its socket not being found.
    bool admit(const std::string& myAddress, const std::string& peerAddress);
    struct Limits {
        // The port the ORB accepts connections on.
        int listenPort = -1;
        int connectionsPerAddress = 8;
        int messageDeadlineMs = 5000;
        // The ORB reads each new message into a fresh buffer of this many bytes, so a thread
        // of its that asks for fewer already holds the beginning of a message.
        long wholeBufferBytes = 8192;
    };
    // Set as the ORB starts, before it accepts anything.
    void configure(const Limits& limits);
    // Closes every connection on which the ORB has waited for the rest of a message longer
    // than the deadline, and the connections of an address past its share that have not
    // said a word yet (the ORB asks the gate only when the first bytes come); forgets
    // connections that are closed. Called a few times a second.
    void watch();
    // Open connections of the host as last seen.
    int openConnections(const std::string& host);
    // Called as the ORB begins to shut down: from then on every connection is let in at once,
    // uncounted, for the ORB ends them all itself. The ORB waits a few seconds only for its
    // threads to finish with their connections before it frees what they use, and a backlog
    // of connections of a flood, each looked for in turn, would keep them past that.
    void stopCounting();

private:
    struct Connection {
        platform::SocketIdentity socket;
        std::string peer;
    };
    // A thread seen waiting for bytes on a connection, and since when.
    using Wait = std::tuple<int, int, uint64_t>;

    void enforceDeadline();
    void closeSilentExcess();
    bool isAdmitted(const std::string& host, uint64_t inode) const;
    void forgetClosed(std::vector<Connection>& connections);
    void forgetClosedEverywhere();
    const Connection* connectionOn(int descriptor) const;
    void logRefusal(const std::string& host, int32_t now);
    bool hasRoom(const std::string& host);
    bool refuse(const Connection& connection, bool socketFound);
    bool findSocket(int localPort, const std::string& host, int peerPort, platform::SocketIdentity& found);

    // Read under mMutex only: the reports and times kept under it must never meet a time
    // older than one already stored, which the wrapping tick arithmetic would take for a
    // span of weeks.
    Clock mClock;
    Mutex mMutex;
    std::map<std::string, std::vector<Connection>> mOpen;
    std::map<Wait, int32_t> mWaiting;
    // Connections the ORB has accepted but not shown the gate yet, by socket, since when.
    std::map<uint64_t, int32_t> mSilentSince;
    Limits mLimits;
    LogThrottle mRefusalReports;
    LogThrottle mDeadlineReports;

    // The sockets on the listening port by peer (host, port), from the last look at this
    // process's descriptors. Looking costs a few system calls per open descriptor, so a burst
    // of connections accepted together shares one look instead of one each; it is done under
    // its own lock, so the gate's other work never waits for it.
    Mutex mIndexMutex;
    std::map<std::pair<std::string, int>, platform::SocketIdentity> mSocketIndex;
    int mIndexPort = -1;
    std::atomic<uint64_t> mIndexLooks{0};
    std::atomic<bool> mStopped{false};
};

// The server's one gate, for the life of the process (the ORB may outlive the game).
ConnectionGate& connectionGate();

// Runs the gate's watch a few times a second while the ORB serves.
class ConnectionDeadlineWatch : public Thread {
public:
    explicit ConnectionDeadlineWatch(ConnectionGate& gate);
    int run() override;

private:
    ConnectionGate& mGate;
};
