#include "server/ConnectionGate.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "server/Admission.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Refusals and closures are logged once in this many milliseconds per address, with a count.
constexpr int64_t kReportIntervalMs = 10000;
constexpr int kWatchPeriodMs = 250;
// A connection that has said nothing this long (milliseconds) counts as silent.
constexpr int64_t kSilentGraceMs = 1000;

int portOf(const std::string& orbAddress)
{
    const std::string::size_type colon = orbAddress.rfind(':');
    if (colon == std::string::npos)
        return -1;
    char* end = nullptr;
    const long port = std::strtol(orbAddress.c_str() + colon + 1, &end, 10);
    return end == orbAddress.c_str() + colon + 1 || *end != '\0' ? -1 : static_cast<int>(port);
}

std::string skippedNote(int skipped)
{
    return skipped > 0 ? " (" + std::to_string(skipped) + " more like it not logged)" : std::string();
}

} // namespace

ConnectionGate::ConnectionGate(Clock clock)
    : mClock(clock ? std::move(clock) : Clock(platform::ticks)), mRefusalReports(kReportIntervalMs),
      mDeadlineReports(kReportIntervalMs)
{
}

bool ConnectionGate::admit(const std::string& myAddress, const std::string& peerAddress)
{
    if (mStopped)
        return true;
    const std::string host = callerFromOrbAddress(peerAddress).host;
    const bool room = hasRoom(host);
    Connection connection;
    connection.peer = peerAddress;
    const bool found = findSocket(portOf(myAddress), host, portOf(peerAddress), connection.socket);
    if (mStopped)
        return true;
    if (!room)
        return refuse(connection, found);
    // Without its socket the connection cannot be followed; it is let in uncounted, as the
    // ORB would have let it in anyway.
    if (!found) {
        gLog.debug() << "No socket found for the connection from " << sanitizeText(peerAddress, 80) << std::endl;
        return true;
    }
    MutexLock lock(mMutex);
    // Another connection of the host may have been let in while the socket was looked for.
    std::vector<Connection>& connections = mOpen[host];
    if (static_cast<int>(connections.size()) >= mLimits.connectionsPerAddress) {
        logRefusal(host, mClock());
        return refuse(connection, found);
    }
    connections.push_back(connection);
    return true;
}

bool ConnectionGate::refuse(const Connection& connection, bool socketFound)
{
    // The connection is ended from our side, and the ORB closes it as any connection its peer
    // closed. Its own refusal is left for a socket we cannot find: the ORB (omniORB 4.3) can
    // crash when it shuts down while it refuses connections.
    if (!socketFound)
        return false;
    platform::shutdownSocket(connection.socket);
    return true;
}

bool ConnectionGate::hasRoom(const std::string& host)
{
    MutexLock lock(mMutex);
    const int32_t now = mClock();
    std::vector<Connection>& connections = mOpen[host];
    forgetClosed(connections);
    if (static_cast<int>(connections.size()) < mLimits.connectionsPerAddress)
        return true;
    logRefusal(host, now);
    return false;
}

bool ConnectionGate::findSocket(int localPort, const std::string& host, int peerPort, platform::SocketIdentity& found)
{
    // The connection was accepted before this call: any look begun after this point sees it.
    const uint64_t looksBefore = mIndexLooks.load();
    MutexLock lock(mIndexMutex);
    if (mStopped)
        return false;
    const auto lookUp = [&] {
        if (mIndexPort != localPort)
            return false;
        const auto entry = mSocketIndex.find({host, peerPort});
        if (entry == mSocketIndex.end() || !platform::socketStillOpen(entry->second))
            return false;
        found = entry->second;
        return true;
    };
    if (lookUp())
        return true;
    if (mIndexLooks.load() != looksBefore && mIndexPort == localPort)
        return false;
    ++mIndexLooks;
    mSocketIndex.clear();
    mIndexPort = localPort;
    for (const platform::ConnectedSocket& socket : platform::connectedSocketsOnPort(localPort))
        mSocketIndex[{socket.peerHost, socket.peerPort}] = socket.socket;
    return lookUp();
}

void ConnectionGate::stopCounting()
{
    mStopped = true;
}

void ConnectionGate::configure(const Limits& limits)
{
    MutexLock lock(mMutex);
    mLimits = limits;
    mLimits.connectionsPerAddress = std::max(limits.connectionsPerAddress, 1);
    mLimits.messageDeadlineMs = std::max(limits.messageDeadlineMs, 1);
}

void ConnectionGate::watch()
{
    enforceDeadline();
    closeSilentExcess();
}

void ConnectionGate::closeSilentExcess()
{
    int port = -1;
    {
        MutexLock lock(mMutex);
        port = mLimits.listenPort;
    }
    if (port < 0)
        return;
    const std::vector<platform::ConnectedSocket> sockets = platform::connectedSocketsOnPort(port);
    MutexLock lock(mMutex);
    const int32_t now = mClock();
    // The connections not admitted yet, by address, with the time each was first seen so.
    std::map<std::string, std::vector<std::pair<int32_t, platform::SocketIdentity>>> silent;
    std::map<uint64_t, int32_t> silentSince;
    for (const platform::ConnectedSocket& connection : sockets) {
        if (isAdmitted(connection.peerHost, connection.socket.inode))
            continue;
        const auto seen = mSilentSince.find(connection.socket.inode);
        const int32_t since = seen == mSilentSince.end() ? now : seen->second;
        silentSince.emplace(connection.socket.inode, since);
        silent[connection.peerHost].emplace_back(since, connection.socket);
    }
    mSilentSince.swap(silentSince);
    for (auto& host : silent) {
        const auto admitted = mOpen.find(host.first);
        const int room = mLimits.connectionsPerAddress - (admitted == mOpen.end() ? 0 : static_cast<int>(admitted->second.size()));
        int excess = static_cast<int>(host.second.size()) - std::max(room, 0);
        // A new connection is silent only until the ORB gets round to it; one that has said
        // nothing for a while is the one to go, the longest silent first.
        std::sort(host.second.begin(), host.second.end(),
                  [now](const auto& left, const auto& right) {
                      return tickSpan(left.first, now) > tickSpan(right.first, now);
                  });
        for (const auto& connection : host.second) {
            if (excess <= 0 || tickSpan(connection.first, now) < kSilentGraceMs)
                break;
            platform::shutdownSocket(connection.second);
            logRefusal(host.first, now);
            --excess;
        }
    }
}

bool ConnectionGate::isAdmitted(const std::string& host, uint64_t inode) const
{
    const auto found = mOpen.find(host);
    if (found == mOpen.end())
        return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [inode](const Connection& connection) { return connection.socket.inode == inode; });
}

void ConnectionGate::enforceDeadline()
{
    const std::vector<platform::ReceivingThread> receiving = platform::threadsBlockedInReceive();
    MutexLock lock(mMutex);
    const int32_t now = mClock();
    const int deadlineMs = mLimits.messageDeadlineMs;
    forgetClosedEverywhere();
    std::map<Wait, int32_t> waiting;
    for (const platform::ReceivingThread& thread : receiving) {
        // A thread waiting for a new message to begin is an idle connection, not a late one.
        const Connection* const connection = connectionOn(thread.descriptor);
        if (!connection || thread.requestedBytes >= mLimits.wholeBufferBytes)
            continue;
        const Wait wait{thread.threadId, thread.descriptor, connection->socket.inode};
        const auto seen = mWaiting.find(wait);
        const int32_t since = seen == mWaiting.end() ? now : seen->second;
        waiting.emplace(wait, since);
        if (tickSpan(since, now) < deadlineMs)
            continue;
        platform::shutdownSocket(connection->socket);
        int skipped = 0;
        const std::string host = callerFromOrbAddress(connection->peer).host;
        if (mDeadlineReports.admit(host, now, skipped))
            gLog.warning() << "CORBA connection from " << sanitizeText(connection->peer, 80)
                           << " closed: a message it began did not arrive whole within "
                           << deadlineMs << " ms" << skippedNote(skipped) << std::endl;
    }
    mWaiting.swap(waiting);
}

int ConnectionGate::openConnections(const std::string& host)
{
    MutexLock lock(mMutex);
    const auto found = mOpen.find(host);
    if (found == mOpen.end())
        return 0;
    forgetClosed(found->second);
    return static_cast<int>(found->second.size());
}

void ConnectionGate::forgetClosed(std::vector<Connection>& connections)
{
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const Connection& connection) {
                                         return !platform::socketStillOpen(connection.socket);
                                     }),
                      connections.end());
}

void ConnectionGate::forgetClosedEverywhere()
{
    for (auto host = mOpen.begin(); host != mOpen.end();) {
        forgetClosed(host->second);
        if (host->second.empty())
            host = mOpen.erase(host);
        else
            ++host;
    }
}

const ConnectionGate::Connection* ConnectionGate::connectionOn(int descriptor) const
{
    for (const auto& host : mOpen) {
        for (const Connection& connection : host.second) {
            if (connection.socket.descriptor == descriptor)
                return &connection;
        }
    }
    return nullptr;
}

void ConnectionGate::logRefusal(const std::string& host, int32_t now)
{
    int skipped = 0;
    if (mRefusalReports.admit(host, now, skipped))
        gLog.warning() << "CORBA connection refused: " << sanitizeText(host, 64)
                       << " has as many connections open as one address may" << skippedNote(skipped) << std::endl;
}

ConnectionGate& connectionGate()
{
    // Never destroyed: the ORB's threads may still accept while the program ends.
    static ConnectionGate* const instance = new ConnectionGate();
    return *instance;
}

ConnectionDeadlineWatch::ConnectionDeadlineWatch(ConnectionGate& gate) : mGate(gate)
{
}

int ConnectionDeadlineWatch::run()
{
    while (!stopRequested()) {
        mGate.watch();
        platform::sleepMilliseconds(kWatchPeriodMs);
    }
    return 0;
}
