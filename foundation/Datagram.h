#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thin helpers over UDP sockets for the address exchange that precedes a connection.
// They keep no state and return the system's results unchanged (-1 on error); the callers
// decide what a failure means.

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// The largest datagram of the exchange: an 8-byte header and at most 4096 bytes of body.
// Receive buffers hold one byte more for a terminating zero.
constexpr size_t kMaxDatagramSize = 4104;

// An IPv4 address and port, both in host byte order.
struct DatagramAddress {
    uint32_t host = 0;
    uint16_t port = 0;
};

// A new UDP socket, or kInvalidSocket.
SocketHandle openDatagramSocket();
void closeSocket(SocketHandle socket);
// Allows sending to the broadcast address; 0 on success.
int enableBroadcast(SocketHandle socket);

// Receives one datagram of at most capacity bytes and notes its sender. A datagram longer
// than the buffer is an error (-1), never a silently shortened one: with fullLength the
// caller learns its true length and reports it; without, a warning is logged here.
int receiveDatagram(SocketHandle socket, char* buffer, DatagramAddress& sender,
                    size_t capacity = kMaxDatagramSize, int* fullLength = nullptr);
// The first IPv4 address of a host name or dotted address (its host part; the port is left
// as it was); false when it cannot be resolved.
bool resolveHost(const std::string& host, DatagramAddress& address);
// Sends to the first address of a host name or dotted address; -1 when it cannot be resolved.
int sendDatagram(SocketHandle socket, const char* bytes, size_t length, const std::string& host, int port);
int sendDatagramTo(SocketHandle socket, const char* bytes, size_t length, const DatagramAddress& receiver);
// Sends to 255.255.255.255; the socket must allow broadcasting.
int broadcastDatagram(SocketHandle socket, const char* bytes, size_t length, int port);

// 1 ready, 0 time-out, -1 error. Writability is waited for at most 100 ms.
int waitWritable(SocketHandle socket);
int waitReadable(SocketHandle socket, int milliseconds);

// Binds to the port on every local address; 0 on success. Port 0 takes a free port.
int bindSocket(SocketHandle socket, int port);
// The same on 127.0.0.1 only: nothing from other machines, and no broadcast, reaches it.
int bindSocketLoopback(SocketHandle socket, int port);
// The local port a socket is bound to, or -1.
int boundPort(SocketHandle socket);
// A port that, with the next one, is free for TCP and UDP on this machine now, as the system
// hands out free ports; 0 when none was found.
int findFreePortPair();
// Whether the port and the next one are free for TCP and UDP on this machine now.
bool isPortPairFree(int port);

// Whether the address is one of this machine's own (loopback or an interface's).
bool isLocalAddress(const DatagramAddress& address);

// "a.b.c.d", most significant byte first.
std::string dottedAddress(const DatagramAddress& address);
// The name the address resolves back to; empty when it has none.
std::string reverseLookup(const DatagramAddress& address);
