#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ConnectionGate;

// Where a remote call came from: the peer's host address, and its whole address with the
// port, which names the one connection.
struct CallerAddress {
    std::string host;
    std::string connection;
};

// The caller of an ORB call as the ORB names the peer ("giop:tcp:127.0.0.1:40000",
// "giop:tcp:[::ffff:10.0.0.1]:40000"); an IPv4 peer has the same host in either form.
CallerAddress callerFromOrbAddress(const std::string& orbAddress);

// A join's player slot, taken by the gate's admission: given back when the last holder lets go
// of it (a refused connect, a player who is gone). Giving it back costs the same however many
// peers the gate knows: the game thread does it.
class AdmissionTicket {
public:
    AdmissionTicket(ConnectionGate& gate, CallerAddress caller, std::string peerKey);
    ~AdmissionTicket();
    AdmissionTicket(const AdmissionTicket&) = delete;
    AdmissionTicket& operator=(const AdmissionTicket&) = delete;

    const CallerAddress& caller() const { return mCaller; }

    // The connection the caller came over is not closed to make room while he holds the
    // ticket, or until releaseConnection (he was dropped, his slot not yet given back).
    void holdConnection(ConnectionGate& gate);
    void releaseConnection();

private:
    friend class ConnectionGate;

    ConnectionGate& mGate;
    const CallerAddress mCaller;
    const std::string mPeerKey;
    ConnectionGate* mHoldGate = nullptr;
    uint64_t mHeldConnection = 0;
};

// The joins' side of a gate, as the Connector asks: one peer may hold only a few player slots
// at once, fewer over one connection, and may ask to join only a few times a second (the
// limits and their reasons are in ConnectionGate.h). Asked on the ORB's threads before a
// connect reaches the game, so a refused one starts nothing.
class Admission {
public:
    explicit Admission(ConnectionGate& gate);
    // Of a gate of its own, which follows no connection.
    Admission();
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // Null when the caller is over one of his limits.
    std::shared_ptr<AdmissionTicket> admit(const CallerAddress& caller);
    // A join admitted within the limits but refused all the same, for the reason given.
    void refuse(const AdmissionTicket& ticket, const char* reason);
    int slotsOf(const std::string& host);

private:
    std::unique_ptr<ConnectionGate> mOwnGate;
    ConnectionGate& mGate;
};

// The admission of the server's one gate (connectionGate()).
Admission& admission();
