#include "server/defence/OrbConnections.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "server/defence/Admission.h"
#include "server/defence/OrbLog.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/callDescriptor.h>
#include <omniORB4/giopEndpoint.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/omniTransport.h>
// The accept interceptor hands over the connection as a member of the strand it is on.
#include <omniORB4/internal/giopStrand.h>

#include <algorithm>
#include <vector>

namespace {

// The connections the gate closed are looked for this often until the ORB has ended them;
// all of them (those their peers closed) less often.
constexpr int kClosingPeriodMs = 1;
constexpr int kSweepPeriodMs = 20;
// The overdue connections are looked for less often: their deadline is seconds. The server's
// own descriptors are counted as often.
constexpr int kOverduePeriodMs = 250;
// How long a newcomer waits for a connection closed to free a descriptor for him.
constexpr int kDescriptorWaitMs = 100;
// A connection the ORB took is handed to the interceptor within this, or never.
constexpr int kTakenForgottenMs = 1000;
// Refusals of one cause are logged once in this many milliseconds, with a count.
constexpr int64_t kReportIntervalMs = 10000;
// A flood leaves the allocator with memory it keeps free (the buffers of thousands of ended
// connections, the peers the gate forgot after): it is given back to the system once every
// period for as long as a period with this many connections ended lies within the last one
// and a bit more, by when the flood's threads have ended and its peers are forgotten.
constexpr int kGiveBackPeriodMs = 10000;
constexpr size_t kEndedInABusyPeriod = 1000;
constexpr int kGiveBackAfterBusyMs = 70000;

// What the ORB writes for a peer whose address it could not read (a connection reset before
// it was accepted): no TCP peer has it.
const char* const kUnreadablePeerHost = "255.255.255.255";

// Why a connection is refused, as the ORB's log says.
const char* const kUnreadable = "its peer's address could not be read";
const char* const kStillEnding = "the server is still ending as many connections as it may hold";
const char* const kNotFollowed = "the server could not follow it";

// The peer of the request this ORB thread has read last, until a call of ours takes it.
thread_local std::string tRequestPeer;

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
        const char* why = kNotFollowed;
        try {
            why = info.strand.connection ? orbConnections().accept(info.strand, peer ? peer : "") : kNotFollowed;
        } catch (...) {
            // What accept() counted is undone by now; the connection goes unfollowed.
            why = kNotFollowed;
        }
        if (why) {
            info.reject = 1;
            info.why = why;
        }
        return 1;
    }

    static CORBA::Boolean request(omni::omniInterceptors::serverReceiveRequest_T::info_T& info)
    {
        const char* const peer = info.peeraddress();
        tRequestPeer = peer ? peer : "";
        if (peer)
            orbConnections().mGate.spoke(peer);
        return 1;
    }

    // Whatever the answer, a reply or an exception.
    static CORBA::Boolean reply(omni::omniInterceptors::serverSendReply_T::info_T& info)
    {
        if (const char* const peer = info.peeraddress())
            orbConnections().mGate.answered(peer);
        return 1;
    }

    static CORBA::Boolean exception(omni::omniInterceptors::serverSendException_T::info_T& info)
    {
        if (const char* const peer = info.peeraddress())
            orbConnections().mGate.answered(peer);
        return 1;
    }

    // Runs on the thread that read the request, once its arguments are in: the call is in
    // flight until the servant is done with it.
    static void localCall(omniCallDescriptor* call, omniServant* servant)
    {
        std::string peer;
        peer.swap(tRequestPeer);
        ConnectionGate& gate = orbConnections().mGate;
        struct InFlight {
            ConnectionGate& gate;
            const ConnectionGate::Id id;
            ~InFlight()
            {
                if (id != 0)
                    gate.callEnded(id);
            }
        } inFlight{gate, peer.empty() ? 0 : gate.callBegan(peer)};
        call->interceptedCall(servant);
    }

    // The server calls its clients back over their own connections.
    static CORBA::Boolean sendRequest(omni::omniInterceptors::clientSendRequest_T::info_T& info)
    {
        if (const char* const peer = info.peeraddress())
            orbConnections().mGate.replyAwaited(peer);
        return 1;
    }

    static CORBA::Boolean receiveReply(omni::omniInterceptors::clientReceiveReply_T::info_T& info)
    {
        if (const char* const peer = info.peeraddress())
            orbConnections().mGate.replyCame(peer);
        return 1;
    }
};

OrbConnections::OrbConnections(ConnectionGate& gate) : mGate(gate), mReports(kReportIntervalMs)
{
}

void OrbConnections::install(long descriptorLimit, int maxConnections, const accepthook::Listener& listener)
{
    {
        MutexLock lock(mMutex);
        mDescriptorLimit = descriptorLimit;
        mMaxConnections = std::max(maxConnections, 1);
        mMostHeld = mostHeld(mMaxConnections);
        const long open = platform::openDescriptorCount();
        mOwnDescriptors = std::max(open, 0L);
        mStopped = false;
        mTaken.clear();
    }
    accepthook::install(this, listener);
    // Once each, however many ORBs the process starts one after another.
    omni::omniInterceptors* const interceptors = omniORB::getInterceptors();
    interceptors->serverAcceptConnection.remove(OrbConnectionsInterceptors::accept);
    interceptors->serverAcceptConnection.add(OrbConnectionsInterceptors::accept);
    interceptors->serverReceiveRequest.remove(OrbConnectionsInterceptors::request);
    interceptors->serverReceiveRequest.add(OrbConnectionsInterceptors::request);
    interceptors->serverSendReply.remove(OrbConnectionsInterceptors::reply);
    interceptors->serverSendReply.add(OrbConnectionsInterceptors::reply);
    interceptors->serverSendException.remove(OrbConnectionsInterceptors::exception);
    interceptors->serverSendException.add(OrbConnectionsInterceptors::exception);
    interceptors->invokeLocalCall.remove(OrbConnectionsInterceptors::localCall);
    interceptors->invokeLocalCall.add(OrbConnectionsInterceptors::localCall);
    interceptors->clientSendRequest.remove(OrbConnectionsInterceptors::sendRequest);
    interceptors->clientSendRequest.add(OrbConnectionsInterceptors::sendRequest);
    interceptors->clientReceiveReply.remove(OrbConnectionsInterceptors::receiveReply);
    interceptors->clientReceiveReply.add(OrbConnectionsInterceptors::receiveReply);
}

bool OrbConnections::worthRoom(FirstMessage said)
{
    if (said != FirstMessage::kPart)
        return true;
    MutexLock lock(mMutex);
    const int taken = static_cast<int>(mTaken.size());
    const bool full = static_cast<int>(mHeld.size()) + taken >= mMostHeld
                      || mGate.openConnections() + taken >= mMaxConnections;
    if (full)
        reportRefusal("part", "CORBA connection refused: the server has as many connections open as it keeps, and "
                              "this one had sent part of a message only");
    return !full;
}

void OrbConnections::waitForRoom()
{
    MutexLock lock(mMutex);
    while (!mStopped && static_cast<int>(mHeld.size() + mTaken.size()) >= mMostHeld)
        mRoom.waitTimeout(mMutex, kSweepPeriodMs);
}

bool OrbConnections::admits(const std::string& host)
{
    MutexLock lock(mMutex);
    if (!mGate.mayEnter(host, freeDescriptors()))
        return false;
    mTaken.push_back(platform::ticks());
    return true;
}

const char* OrbConnections::accept(omni::giopStrand& strand, const char* peerAddress)
{
    omni::giopConnection& connection = *strand.connection;
    MutexLock lock(mMutex);
    if (!mTaken.empty())
        mTaken.pop_front();
    // The ORB could not read the peer's address: there is no host to count it against, and
    // one shared bucket for all such would let them push each other out. What the gate let in
    // for it ends here all the same, or it would count as open for a while.
    if (callerFromOrbAddress(peerAddress).host == kUnreadablePeerHost || !*peerAddress) {
        mGate.notAccepted(std::string());
        reportRefusal("unreadable", "CORBA connection refused: its peer's address could not be read");
        return kUnreadable;
    }
    // What the gate closed counts until the ORB has ended it, its thread and descriptor free.
    if (static_cast<int>(mHeld.size()) >= mMostHeld) {
        mGate.notAccepted(peerAddress);
        reportRefusal("ending", "CORBA connection refused: the server is still ending the connections it closed ("
                                    + std::to_string(mHeld.size()) + " held)");
        return kStillEnding;
    }
    const ConnectionGate::Id id = mNextId++;
    const auto ended = [this](ConnectionGate::Id candidate) {
        const auto held = mHeld.find(candidate);
        if (held == mHeld.end())
            return true;
        omni_tracedmutex_lock transport(*omni::omniTransportLock);
        held->second.connection->incrRefCount();
        return held->second.connection->decrRefCount() == 1;
    };
    const long free = freeDescriptors();
    // Its place is made first (empty until it is held, all under the mutex): once the gate
    // follows it, nothing may fail before it is held, or the gate would count it for good.
    const auto place = mHeld.emplace(id, Held{}).first;
    ConnectionGate::Verdict verdict;
    try {
        verdict = mGate.accepted(id, peerAddress, free, ended);
    } catch (...) {
        mHeld.erase(place);
        throw;
    }
    if (verdict.admit && verdict.follow) {
        holdConnection(connection);
        place->second = Held{&strand, &connection};
    } else {
        mHeld.erase(place);
    }
    for (const ConnectionGate::Id victim : verdict.close)
        close(victim);
    if (!verdict.admit)
        return verdict.cause ? verdict.cause : ConnectionGate::kTotalFull;
    if (verdict.waitForClose)
        waitUntilEnded(verdict.close);
    return nullptr;
}

void OrbConnections::close(ConnectionGate::Id id)
{
    if (mHeld.count(id) == 0)
        return;
    mToShutDown.push_back(id);
    // The watch shuts it down, outside the lock: that wakes the thread reading it, which
    // would often run at once, in the middle of the next newcomer's decision.
    if (mWatchResting) {
        mWatchResting = false;
        mWork.signal();
    }
}

long OrbConnections::freeDescriptors() const
{
    if (mDescriptorLimit <= 0)
        return ConnectionGate::kPlenty;
    return mDescriptorLimit - mOwnDescriptors - static_cast<long>(mHeld.size() + mTaken.size());
}

void OrbConnections::waitUntilEnded(const std::vector<ConnectionGate::Id>& closed)
{
    const int32_t start = platform::ticks();
    const auto held = [this, &closed] {
        return std::any_of(closed.begin(), closed.end(), [this](ConnectionGate::Id id) { return mHeld.count(id) > 0; });
    };
    while (held() && tickSpan(start, platform::ticks()) < kDescriptorWaitMs) {
        mMutex.unlock();
        platform::sleepMilliseconds(kClosingPeriodMs);
        mMutex.lock();
    }
}

void OrbConnections::reportRefusal(const std::string& cause, const std::string& message)
{
    LogThrottle::Skipped skipped;
    if (!mReports.admit(cause, platform::ticks(), skipped))
        return;
    gLog.warning() << message << skipped.note() << std::endl;
}

int OrbConnections::watch()
{
    std::vector<std::pair<ConnectionGate::Id, omni::giopConnection*>> toShutDown;
    bool sweep = false;
    bool countDescriptors = false;
    {
        MutexLock lock(mMutex);
        const int32_t now = platform::ticks();
        sweep = tickSpan(mLastSweep, now) >= kSweepPeriodMs;
        if (sweep)
            mLastSweep = now;
        if (tickSpan(mLastOverdueCheck, now) >= kOverduePeriodMs) {
            mLastOverdueCheck = now;
            countDescriptors = true;
            for (const ConnectionGate::Id late : mGate.overdue())
                close(late);
        }
        for (const ConnectionGate::Id id : mToShutDown) {
            const auto held = mHeld.find(id);
            if (held != mHeld.end() && mClosing.count(id) == 0)
                toShutDown.emplace_back(id, held->second.connection);
        }
        mToShutDown.clear();
    }
    // A shut down connection wakes the thread reading it to an end of stream, and the ORB
    // ends it as any connection its peer closed. Only the watch lets go of a connection, so
    // these stay while the mutex is free.
    for (const auto& entry : toShutDown)
        entry.second->Shutdown();
    const long open = countDescriptors ? platform::openDescriptorCount() : -1;
    std::vector<ConnectionGate::Id> ended;
    bool ending = false;
    {
        MutexLock lock(mMutex);
        for (const auto& entry : toShutDown)
            mClosing.insert(entry.first);
        {
            // One hold of the ORB's lock for all of them: the ORB takes it for much of its
            // work. Those their peers closed are looked for too, less often.
            omni_tracedmutex_lock transport(*omni::omniTransportLock);
            const auto release = [&ended](ConnectionGate::Id id, Held& held) {
                if (endIfOnlyOursLeftLocked(*held.strand, *held.connection))
                    ended.push_back(id);
            };
            if (sweep) {
                for (auto& held : mHeld)
                    release(held.first, held.second);
            } else {
                for (const ConnectionGate::Id id : mClosing)
                    release(id, mHeld.at(id));
            }
        }
        for (const ConnectionGate::Id id : ended) {
            mHeld.erase(id);
            mClosing.erase(id);
        }
        // A connection the ORB took and never handed on (it could not start a thread for it)
        // is not waited for long.
        const int32_t now = platform::ticks();
        while (!mTaken.empty() && tickSpan(mTaken.front(), now) >= kTakenForgottenMs)
            mTaken.pop_front();
        if (!ended.empty())
            mRoom.signal();
        // Whatever else the server has open (files, its own sockets, and connections the ORB
        // took and is still handing to the interceptor) counts as its own.
        if (open >= 0)
            mOwnDescriptors = std::max(0L, open - static_cast<long>(mHeld.size() + mTaken.size()));
        ending = !mClosing.empty() || !mToShutDown.empty();
    }
    for (const ConnectionGate::Id id : ended)
        mGate.closed(id);
    giveBackMemory(ended.size());
    return ending ? kClosingPeriodMs : kSweepPeriodMs;
}

void OrbConnections::giveBackMemory(size_t ended)
{
    mEndedThisPeriod += ended;
    const int32_t now = platform::ticks();
    if (tickSpan(mPeriodStart, now) < kGiveBackPeriodMs)
        return;
    mPeriodStart = now;
    if (mEndedThisPeriod >= kEndedInABusyPeriod) {
        mBusy = true;
        mLastBusy = now;
    }
    mEndedThisPeriod = 0;
    if (!mBusy)
        return;
    mBusy = tickSpan(mLastBusy, now) < kGiveBackAfterBusyMs;
    // What the flood's peers left in the throttles of the log goes first.
    mGate.forgetQuietReports();
    orbLog().forgetQuiet();
    platform::releaseFreeMemory();
}

void OrbConnections::waitForWork(int milliseconds)
{
    MutexLock lock(mMutex);
    if (!mToShutDown.empty())
        return;
    mWatchResting = true;
    mWork.waitTimeout(mMutex, milliseconds);
    mWatchResting = false;
}

std::vector<const omni::giopConnection*> OrbConnections::closingConnections()
{
    MutexLock lock(mMutex);
    std::vector<const omni::giopConnection*> closing;
    const auto add = [this, &closing](ConnectionGate::Id id) {
        const auto held = mHeld.find(id);
        if (held != mHeld.end())
            closing.push_back(held->second.connection);
    };
    std::for_each(mToShutDown.begin(), mToShutDown.end(), add);
    std::for_each(mClosing.begin(), mClosing.end(), add);
    return closing;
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
    mToShutDown.clear();
    mClosing.clear();
    mTaken.clear();
    mStopped = true;
    mRoom.signal();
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
    while (!stopRequested())
        mConnections.waitForWork(mConnections.watch());
    return 0;
}
