#include "server/OrbConnections.h"

#include "foundation/Platform.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/giopEndpoint.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/omniTransport.h>
// The accept interceptor hands over the connection as a member of the strand it is on.
#include <omniORB4/internal/giopStrand.h>

namespace {

constexpr int kWatchPeriodMs = 250;

// A reference the ORB's transport lock guards; the count left after giving one back.
void holdConnection(omni::giopConnection& connection)
{
    omni_tracedmutex_lock lock(*omni::omniTransportLock);
    connection.incrRefCount();
}

int releaseConnection(omni::giopConnection& connection)
{
    omni_tracedmutex_lock lock(*omni::omniTransportLock);
    return connection.decrRefCount();
}

// Once the ORB has let go of a connection, ours is its last reference, and the connection's
// strand is still there: the ORB deletes a strand and its connection together, through the
// strand, as the last reference goes, and so do we. True when it went.
bool endIfOnlyOursLeft(omni::giopStrand& strand, omni::giopConnection& connection)
{
    omni_tracedmutex_lock lock(*omni::omniTransportLock);
    connection.incrRefCount();
    if (connection.decrRefCount() != 1)
        return false;
    strand.deleteStrandAndConnection();
    return true;
}

} // namespace

struct OrbConnectionsInterceptors {
    static CORBA::Boolean accept(omni::omniInterceptors::serverAcceptConnection_T::info_T& info)
    {
        const char* const peer = info.peeraddress();
        if (info.strand.connection && !orbConnections().accept(info.strand, peer ? peer : "")) {
            info.reject = 1;
            info.why = "the server keeps no more connections of that address";
        }
        return 1;
    }

    static CORBA::Boolean request(omni::omniInterceptors::serverReceiveRequest_T::info_T& info)
    {
        const char* const peer = info.peeraddress();
        if (peer)
            orbConnections().mGate.spoke(peer);
        return 1;
    }
};

OrbConnections::OrbConnections(ConnectionGate& gate) : mGate(gate)
{
}

void OrbConnections::install()
{
    // Once each, however many ORBs the process starts one after another.
    omni::omniInterceptors* const interceptors = omniORB::getInterceptors();
    interceptors->serverAcceptConnection.remove(OrbConnectionsInterceptors::accept);
    interceptors->serverAcceptConnection.add(OrbConnectionsInterceptors::accept);
    interceptors->serverReceiveRequest.remove(OrbConnectionsInterceptors::request);
    interceptors->serverReceiveRequest.add(OrbConnectionsInterceptors::request);
}

bool OrbConnections::accept(omni::giopStrand& strand, const char* peerAddress)
{
    omni::giopConnection& connection = *strand.connection;
    MutexLock lock(mMutex);
    const ConnectionGate::Id id = mNextId++;
    const ConnectionGate::Verdict verdict = mGate.accepted(id, peerAddress);
    for (const ConnectionGate::Id victim : verdict.close) {
        const auto held = mHeld.find(victim);
        if (held != mHeld.end())
            held->second.connection->Shutdown();
    }
    if (!verdict.admit)
        return false;
    if (verdict.follow) {
        holdConnection(connection);
        mHeld[id] = Held{&strand, &connection};
    }
    return true;
}

void OrbConnections::watch()
{
    MutexLock lock(mMutex);
    for (auto held = mHeld.begin(); held != mHeld.end();) {
        if (!endIfOnlyOursLeft(*held->second.strand, *held->second.connection)) {
            ++held;
            continue;
        }
        mGate.closed(held->first);
        held = mHeld.erase(held);
    }
    // A shut down connection wakes the thread reading it to an end of stream, and the ORB
    // closes it as any connection its peer closed.
    for (const ConnectionGate::Id late : mGate.overdue()) {
        const auto held = mHeld.find(late);
        if (held != mHeld.end())
            held->second.connection->Shutdown();
    }
}

void OrbConnections::releaseAll()
{
    MutexLock lock(mMutex);
    for (const auto& held : mHeld) {
        // Those the ORB has let go of already end here; the ORB ends the others as its own.
        if (!endIfOnlyOursLeft(*held.second.strand, *held.second.connection))
            releaseConnection(*held.second.connection);
        mGate.closed(held.first);
    }
    mHeld.clear();
}

OrbConnections& orbConnections()
{
    // Never destroyed: the ORB's threads may still accept while the program ends.
    static OrbConnections* const instance = new OrbConnections(connectionGate());
    return *instance;
}

ConnectionWatch::ConnectionWatch(OrbConnections& connections) : mConnections(connections)
{
}

int ConnectionWatch::run()
{
    while (!stopRequested()) {
        mConnections.watch();
        platform::sleepMilliseconds(kWatchPeriodMs);
    }
    return 0;
}
