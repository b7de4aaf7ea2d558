#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"
#include "foundation/Thread.h"
#include "server/ConnectionGate.h"

#include <map>
#include <string>

namespace omni {
class giopConnection;
class giopStrand;
}

// The ORB's side of the connection gate. The ORB hands each connection it accepts to its
// accept interceptor, and each whole request to its request interceptor; the connections the
// gate admits are held by a reference of our own, so that one can be shut down from any
// thread, and ours is the last reference once the ORB has let go of a connection, which is
// how the gate learns that it closed. Ours is also what keeps a closed connection's
// descriptor open until we let go, so the connections the ORB has let go of are looked for
// often, and after every few accepts.
//
// Descriptors are kept in reserve: a connection accepted while fewer than that are free is
// refused at once (after the closed ones have been let go of), so that the ORB never runs
// out. At the limit its accept fails and is tried again at once, for as long as connections
// wait in the listening queue, which keeps a thread busy and lets nobody in.
class OrbConnections {
public:
    // Descriptors the server keeps free of connections: for those accepted but not yet gated,
    // those being ended, its files and its own sockets.
    static constexpr int kDescriptorReserve = 64;

    explicit OrbConnections(ConnectionGate& gate);
    OrbConnections(const OrbConnections&) = delete;
    OrbConnections& operator=(const OrbConnections&) = delete;

    // After ORB_init, before the ORB accepts anything; descriptorLimit is the process's.
    void install(long descriptorLimit);
    // Forgets the connections the ORB has let go of and shuts down those the gate finds
    // overdue. Called many times a second.
    void watch();
    // Once the ORB serves no more: lets go of every connection still held.
    void releaseAll();

private:
    // A connection the gate follows, with the strand the ORB serves it on.
    struct Held {
        omni::giopStrand* strand = nullptr;
        omni::giopConnection* connection = nullptr;
    };

    bool accept(omni::giopStrand& strand, const char* peerAddress);
    // Lets go of the connections the ORB has let go of; mMutex held.
    void releaseEnded();
    // Whether a newcomer leaves the reserve of descriptors free; mMutex held.
    bool descriptorsToSpare();
    // Logs the refusals of one cause once a while, with a count; mMutex held.
    void reportRefusal(const std::string& cause, const std::string& message);

    ConnectionGate& mGate;
    // Guards the held connections; taken before the gate's lock and the ORB's transport lock.
    Mutex mMutex;
    std::map<ConnectionGate::Id, Held> mHeld;
    ConnectionGate::Id mNextId = 1;
    int mAcceptsSinceRelease = 0;
    int32_t mLastOverdueCheck = 0;
    long mDescriptorLimit = 0;
    LogThrottle mReports;

    friend struct OrbConnectionsInterceptors;
};

// The server's one instance, for the life of the process (the ORB may outlive the game).
OrbConnections& orbConnections();

// Runs the watch a few times a second while the ORB serves.
class ConnectionWatch : public Thread {
public:
    explicit ConnectionWatch(OrbConnections& connections);
    int run() override;

private:
    OrbConnections& mConnections;
};
