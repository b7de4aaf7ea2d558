#include "server/OrbConnections.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "server/Admission.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/giopEndpoint.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/omniTransport.h>
// The accept interceptor hands over the connection as a member of the strand it is on.
#include <omniORB4/internal/giopStrand.h>

namespace {

// A closed connection keeps its descriptor until it is let go of here: at most this long, or
// this many accepts.
constexpr int kWatchPeriodMs = 20;
constexpr int kAcceptsPerRelease = 16;
// The overdue connections are looked for less often: their deadline is seconds.
constexpr int kOverduePeriodMs = 250;
// Refusals of one cause are logged once in this many milliseconds, with a count.
constexpr int64_t kReportIntervalMs = 10000;

// What the ORB writes for a peer whose address it could not read (a connection reset before
// it was accepted): no TCP peer has it.
const char* const kUnreadablePeerHost = "255.255.255.255";

// A reference the ORB's transport lock guards.
void holdConnection(omni::giopConnection& connection)
{
    omni_tracedmutex_lock lock(*omni::omniTransportLock);
    connection.incrRefCount();
}

// Under the ORB's transport lock, so that the ORB cannot let go in between: reads how many
// references are left. Once the ORB has let go of a connection, ours is its last reference,
// and the connection's strand is still there: the ORB deletes a strand and its connection
// together, through the strand, as the last reference goes, and so do we. True when it went.
bool endIfOnlyOursLeftLocked(omni::giopStrand& strand, omni::giopConnection& connection)
{
    connection.incrRefCount();
    if (connection.decrRefCount() != 1)
        return false;
    strand.deleteStrandAndConnection();
    return true;
}

bool endIfOnlyOursLeft(omni::giopStrand& strand, omni::giopConnection& connection)
{
    omni_tracedmutex_lock lock(*omni::omniTransportLock);
    return endIfOnlyOursLeftLocked(strand, connection);
}

// Ends the connection when ours is the last reference, else gives ours back, the ORB's own
// being then the last: one hold of the lock, for the ORB could let go between two.
void letGo(omni::giopStrand& strand, omni::giopConnection& connection)
{
    omni_tracedmutex_lock lock(*omni::omniTransportLock);
    if (!endIfOnlyOursLeftLocked(strand, connection))
        connection.decrRefCount();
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

OrbConnections::OrbConnections(ConnectionGate& gate) : mGate(gate), mReports(kReportIntervalMs)
{
}

void OrbConnections::install(long descriptorLimit)
{
    {
        MutexLock lock(mMutex);
        mDescriptorLimit = descriptorLimit;
    }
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
    if (++mAcceptsSinceRelease >= kAcceptsPerRelease)
        releaseEnded();
    // The ORB could not read the peer's address: there is no host to count it against, and
    // one shared bucket for all such would let them push each other out.
    if (callerFromOrbAddress(peerAddress).host == kUnreadablePeerHost || !*peerAddress) {
        reportRefusal("unreadable", "CORBA connection refused: its peer's address could not be read");
        return false;
    }
    if (!descriptorsToSpare()) {
        reportRefusal("descriptors", "CORBA connection refused: the server is at its limit of "
                                         + std::to_string(mDescriptorLimit) + " open descriptors");
        return false;
    }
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

void OrbConnections::releaseEnded()
{
    mAcceptsSinceRelease = 0;
    for (auto held = mHeld.begin(); held != mHeld.end();) {
        if (!endIfOnlyOursLeft(*held->second.strand, *held->second.connection)) {
            ++held;
            continue;
        }
        mGate.closed(held->first);
        held = mHeld.erase(held);
    }
}

bool OrbConnections::descriptorsToSpare()
{
    if (mDescriptorLimit <= 0)
        return true;
    const auto spare = [this] {
        const int lowestFree = platform::lowestFreeDescriptor();
        return lowestFree >= 0 && lowestFree < mDescriptorLimit - kDescriptorReserve;
    };
    if (spare())
        return true;
    releaseEnded();
    return spare();
}

void OrbConnections::reportRefusal(const std::string& cause, const std::string& message)
{
    LogThrottle::Skipped skipped;
    if (!mReports.admit(cause, platform::ticks(), skipped))
        return;
    gLog.warning() << message << skipped.note() << std::endl;
}

void OrbConnections::watch()
{
    MutexLock lock(mMutex);
    releaseEnded();
    const int32_t now = platform::ticks();
    if (tickSpan(mLastOverdueCheck, now) < kOverduePeriodMs)
        return;
    mLastOverdueCheck = now;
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
        letGo(*held.second.strand, *held.second.connection);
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
