#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the server needs to know of the TCP connections its ORB holds, asked of the system:
// which descriptor carries a connection, whether it is still open, and which threads sit
// waiting for bytes on one.
namespace platform {

// One open socket of this process. The inode names the socket itself: a descriptor number
// is reused once closed, the inode is not (while this process runs).
struct SocketIdentity {
    int descriptor = -1;
    uint64_t inode = 0;
};

// The connected TCP socket of this process whose local port and peer (host as the ORB
// writes it, IPv4-mapped addresses as plain dotted text, and port) are these; false when none is.
bool findConnectedSocket(int localPort, const std::string& peerHost, int peerPort, SocketIdentity& found);

// A connected TCP socket of this process and its peer (host written as above, and port).
struct ConnectedSocket {
    SocketIdentity socket;
    std::string peerHost;
    int peerPort = -1;
};

// Every connected TCP socket of this process whose local port is this one: the connections
// accepted on a listening port.
std::vector<ConnectedSocket> connectedSocketsOnPort(int localPort);

// Whether the descriptor still holds that very socket.
bool socketStillOpen(const SocketIdentity& socket);

// Ends both directions of the connection: a thread waiting to receive on it wakes to an end of
// stream, and the owner of the descriptor closes it as it would any closed connection.
void shutdownSocket(const SocketIdentity& socket);

// A thread of this process blocked in a receive on a descriptor, and how many bytes it asked for.
struct ReceivingThread {
    int threadId = 0;
    int descriptor = -1;
    long requestedBytes = 0;
};

// Every thread of this process that is blocked in recv or read right now.
std::vector<ReceivingThread> threadsBlockedInReceive();

} // namespace platform
