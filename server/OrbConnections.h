#pragma once

#include "foundation/Mutex.h"
#include "foundation/Thread.h"
#include "server/ConnectionGate.h"

#include <map>

namespace omni {
class giopConnection;
class giopStrand;
}

// The ORB's side of the connection gate. The ORB hands each connection it accepts to its
// accept interceptor, and each whole request to its request interceptor; the connections the
// gate admits are held by a reference of our own, so that one can be shut down from any
// thread, and ours is the last reference once the ORB has let go of a connection, which is
// how the gate learns that it closed.
class OrbConnections {
public:
    explicit OrbConnections(ConnectionGate& gate);
    OrbConnections(const OrbConnections&) = delete;
    OrbConnections& operator=(const OrbConnections&) = delete;

    // After ORB_init, before the ORB accepts anything.
    void install();
    // Forgets the connections the ORB has let go of and shuts down those the gate finds
    // overdue. Called a few times a second.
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

    ConnectionGate& mGate;
    // Guards the held connections; taken before the gate's lock and the ORB's transport lock.
    Mutex mMutex;
    std::map<ConnectionGate::Id, Held> mHeld;
    ConnectionGate::Id mNextId = 1;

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
