#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Where a remote call came from: the peer's host address, and its whole address with the
// port, which names the one connection.
struct CallerAddress {
    std::string host;
    std::string connection;
};

// The caller of an ORB call as the ORB names the peer ("giop:tcp:127.0.0.1:40000",
// "giop:tcp:[::ffff:10.0.0.1]:40000"); an IPv4 peer has the same host in either form.
CallerAddress callerFromOrbAddress(const std::string& orbAddress);

class Admission;
class ConnectionGate;

// A slot a caller holds: given back when the last holder lets go of it (a refused connect,
// a player who is gone).
class AdmissionTicket {
public:
    AdmissionTicket(Admission& admission, CallerAddress caller);
    ~AdmissionTicket();
    AdmissionTicket(const AdmissionTicket&) = delete;
    AdmissionTicket& operator=(const AdmissionTicket&) = delete;

    const CallerAddress& caller() const { return mCaller; }

    // The connection the caller came over is not closed to make room while he holds the
    // ticket, or until releaseConnection (he was dropped, his slot not yet given back).
    void holdConnection(ConnectionGate& gate);
    void releaseConnection();

private:
    Admission& mAdmission;
    const CallerAddress mCaller;
    ConnectionGate* mGate = nullptr;
    uint64_t mHeldConnection = 0;
};

// Keeps one peer from taking the server over: it may hold only a few player slots at once,
// fewer over one connection, and may ask to join only a few times a second. Asked on the
// ORB's threads before a connect reaches the game, so a refused one starts nothing.
class Admission {
public:
    using Clock = std::function<int32_t()>;

    // Milliseconds wrapping like platform::ticks; the settings are read at each request.
    explicit Admission(Clock clock = Clock());
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // Null when the caller is over one of his limits (logged, at most once a while per peer and a
    // few lines a while of all peers together).
    std::shared_ptr<AdmissionTicket> admit(const CallerAddress& caller);
    // A join admitted within the limits but refused all the same, for the reason given: logged
    // with the caller's other refusals. It took one of his joins; its slot goes back with the
    // ticket.
    void refuse(const AdmissionTicket& ticket, const char* reason);
    int slotsOf(const std::string& host);

private:
    friend class AdmissionTicket;

    struct Peer {
        int slots = 0;
        // Joins the peer may still ask for; refilled at the connect rate.
        double tokens = 0.0;
        int32_t refilledAt = 0;
    };

    void release(const CallerAddress& caller);
    bool takeToken(Peer& peer, int32_t now);
    void logRefusal(const std::string& host, const char* reason, int32_t now);
    void forgetIdlePeers(int32_t now);

    Clock mClock;
    Mutex mMutex;
    std::map<std::string, Peer> mPeers;
    std::map<std::string, int> mConnectionSlots;
    LogThrottle mRefusalReports;
};

// The server's one admission, for the life of the process (the ORB may outlive the game).
Admission& admission();
