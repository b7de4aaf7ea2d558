#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

// The plain sockets of the tests' attacks on the server's CORBA port, which speak to it from
// addresses of their own (127.0.0.2 and up) rather than through an ORB.

// The source address of an attack's index-th peer: 127.0.0.2, 127.0.0.3, ..., 127.0.1.1, ...
std::string attackerAddress(int index);

// A TCP connection to the port on 127.0.0.1 (on ::1 from an IPv6 source) that comes from the
// source address; -1 when it could not be made. Not handed down to a program the test starts,
// which would hold it open. An IPv6 source need not be an address of an interface, only in a
// block routed to loopback (addLocalIpv6Block).
int connectFrom(const std::string& source, int port);

// The source address of an attack's index-th peer within an IPv6 /64 ("2001:db8:1::" and the
// index plus one): one machine's block.
std::string attackerAddressIn(const std::string& block, int index);

// Whether the server has ended the connection (end of stream or reset); what it sent is read away.
bool closedByServer(int socket);

// Raises this process's descriptor limit to its hard limit, and both to at least the given
// number where the system lets it (root may raise the hard limit): a descriptor for each
// connection an attack holds, and those of the test itself.
void raiseOwnDescriptorLimit(long atLeast = 0);

// Connects from one address and resets each connection at once (a zero linger turns the close
// into a reset), as fast as the machine goes, up to a bounded number, from its making to its end.
class ConnectResetLoop {
public:
    ConnectResetLoop(int port, const std::string& source);
    ~ConnectResetLoop();
    ConnectResetLoop(const ConnectResetLoop&) = delete;
    ConnectResetLoop& operator=(const ConnectResetLoop&) = delete;
    int connections() const { return mConnections; }

private:
    void run();

    const int mPort;
    const std::string mSource;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    std::thread mThread;
};

} // namespace testsupport
