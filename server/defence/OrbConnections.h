#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"
#include "foundation/Thread.h"
#include "server/defence/AcceptHook.h"
#include "server/defence/ConnectionGate.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace omni {
class giopConnection;
class giopStrand;
}

// The ORB's side of the connection gate. The ORB hands each connection it accepts to its
// accept interceptor, and each request to its request interceptor; the connections the gate
// admits are held by a reference of our own, so that one can be shut down from any thread,
// and ours is the last reference once the ORB has let go of a connection, which is how the
// gate learns that it closed. Ours is also what keeps a closed connection's descriptor open
// until we let go, so the connections the gate closed are looked for every millisecond until
// the ORB has ended them, and the others (those their peers closed) every few hundredths.
//
// Each connection costs the server a thread and a descriptor from the moment the ORB takes it
// from its listening queue until the ORB has ended it, and the ORB takes every connection that
// comes and gives it a thread before its interceptor runs. So every accept of the process goes
// through this pacer first (AcceptHook.h): the ORB takes no connection while it
// holds as many as it may (those the gate keeps, and as many again that the gate closed and
// the ORB is still ending, or that it took and has not handed on), and a connection the gate
// would refuse is reset as it is taken, before the ORB spends anything on it (AcceptHook.h).
// Such refusals cost a peer that opens connections again at once more than they cost the
// server.
//
// Descriptors are kept in reserve besides: short of them, the gate makes room as for a full
// server, and the newcomer waits until the connection closed for him has let go of its
// descriptor; with no room to make he is refused, so that the ORB never runs out. At the limit
// its accept fails and is tried again at once, for as long as connections wait in the
// listening queue, which keeps a thread busy and lets nobody in.
class OrbConnections : public AcceptPacer {
public:
    // Descriptors the server keeps free of connections: for its files, its own sockets and
    // those of connections being refused.
    static constexpr int kDescriptorReserve = 64;
    // Connections the ORB holds beyond twice those the gate keeps.
    static constexpr int kHeldMargin = 32;

    explicit OrbConnections(ConnectionGate& gate);
    OrbConnections(const OrbConnections&) = delete;
    OrbConnections& operator=(const OrbConnections&) = delete;

    // The most connections the ORB holds at once (kept, closed and still being ended, taken and
    // not yet decided) when the gate keeps at most maxConnections.
    static int mostHeld(int maxConnections) { return 2 * maxConnections + kHeldMargin; }

    // After ORB_init, before the ORB accepts anything; descriptorLimit is the process's, and
    // the listener where the ORB was told to listen.
    void install(long descriptorLimit, int maxConnections, const accepthook::Listener& listener);
    // One round of the watch: shuts down the connections the gate closed, lets go of those the
    // ORB has ended, and now and then shuts down those the gate finds overdue. Returns how
    // long the watch may wait before the next round: not long while connections the gate
    // closed are still being ended.
    int watch();
    // Waits for the next round: the given time, or until the gate closes a connection.
    void waitForWork(int milliseconds);
    // Once the ORB serves no more and the watch has stopped: lets go of every connection held.
    void releaseAll();
    // The connections the server is closing and the ORB has not ended yet.
    std::vector<const omni::giopConnection*> closingConnections();

    // The ORB takes no connection while it holds as many as it may, and none the gate would
    // refuse: those are reset as they are taken, before the ORB gives them a thread. Nor, while
    // the server keeps as many connections as it may or the ORB holds its most, one that has
    // sent part of a message only: it could only take another's room (AcceptHook.h).
    bool worthRoom(FirstMessage said) override;
    void waitForRoom() override;
    bool admits(const std::string& host) override;

private:
    // A connection the gate follows, with the strand the ORB serves it on. Only the watch
    // lets go of it, under the mutex (and releaseAll, once the watch has stopped), so the
    // watch may use it without the mutex.
    struct Held {
        omni::giopStrand* strand = nullptr;
        omni::giopConnection* connection = nullptr;
    };

    // Null when the connection is admitted, else why it is refused.
    const char* accept(omni::giopStrand& strand, const char* peerAddress);
    // The gate closed the connection: the watch shuts it down at once. mMutex held.
    void close(ConnectionGate::Id id);
    // Descriptors free now: the limit less the server's own and one for each connection held
    // or taken by the ORB. mMutex held.
    long freeDescriptors() const;
    // Waits, the mutex let go meanwhile, until the ORB has ended the connections closed for a
    // newcomer who needs their descriptors, or a moment has passed. mMutex held once.
    void waitUntilEnded(const std::vector<ConnectionGate::Id>& closed);
    // Logs the refusals of one cause once a while, with a count; mMutex held.
    void reportRefusal(const std::string& cause, const std::string& message);
    // After a flood, gives the memory the allocator keeps free back to the system now and then.
    // The watch's own: no lock.
    void giveBackMemory(size_t ended);

    ConnectionGate& mGate;
    // Guards what follows; taken before the gate's lock and the ORB's transport lock.
    Mutex mMutex;
    Condition mWork;
    bool mWatchResting = false;
    // Signalled as the ORB's connections end.
    Condition mRoom;
    bool mStopped = false;
    // When each connection the ORB took and has not yet handed to the interceptor was taken.
    std::deque<int32_t> mTaken;
    std::map<ConnectionGate::Id, Held> mHeld;
    // Of those, the ones the gate closed, to be shut down, and those shut down and not yet
    // ended by the ORB.
    std::vector<ConnectionGate::Id> mToShutDown;
    std::set<ConnectionGate::Id> mClosing;
    ConnectionGate::Id mNextId = 1;
    int mMostHeld = 0;
    int mMaxConnections = 0;
    int32_t mLastSweep = 0;
    int32_t mLastOverdueCheck = 0;
    long mDescriptorLimit = 0;
    // Descriptors of the server's own (files, sockets, pipes), counted now and then.
    long mOwnDescriptors = 0;
    LogThrottle mReports;
    // The watch's own: connections ended in this period of giving memory back, and the last
    // period that had many.
    size_t mEndedThisPeriod = 0;
    int32_t mPeriodStart = 0;
    int32_t mLastBusy = 0;
    bool mBusy = false;

    friend struct OrbConnectionsInterceptors;
};

// The server's one instance, for the life of the process (the ORB may outlive the game).
OrbConnections& orbConnections();

// Runs the watch while the ORB serves.
class ConnectionWatch : public Thread {
public:
    explicit ConnectionWatch(OrbConnections& connections);
    int run() override;

private:
    OrbConnections& mConnections;
};
