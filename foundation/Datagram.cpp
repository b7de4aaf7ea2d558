/*
 * Wraps the system's IPv4 UDP calls: opening, binding, waiting, sending and receiving, with name
 * lookups and a search for free ports beside them. Addresses are handled in host byte order and
 * swapped to or from network order next to the system calls. A send by name is resolved first and
 * then takes the same path as a send to a known address or a broadcast. Both waits share one poll
 * loop. The caller owns each socket it opens and must close it; the port probes use short-lived
 * sockets of their own.
 */
#include "foundation/Datagram.h"

#include "foundation/Log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

sockaddr_in toSocketAddress(const DatagramAddress& address)
{
    sockaddr_in result;
    // Clears the padding bytes of the structure too, which the assignments below do not reach.
    std::memset(&result, 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_port = htons(address.port);
    result.sin_addr.s_addr = htonl(address.host);
    return result;
}

DatagramAddress fromSocketAddress(const sockaddr_in& address)
{
    DatagramAddress result;
    result.host = ntohl(address.sin_addr.s_addr);
    result.port = ntohs(address.sin_port);
    return result;
}

// Checked before a port is narrowed to 16 bits, where 65536 would wrap to 0. Port 0 passes, since
// a bind uses it to ask for any free port.
bool isPort(int port)
{
    return port >= 0 && port <= 65535;
}

int sendToAddress(SocketHandle socket, const char* bytes, size_t length, const sockaddr_in& address)
{
    ssize_t sent;
    // An interrupted call has sent nothing yet, so repeating it cannot send the datagram twice.
    do {
        sent = ::sendto(socket, bytes, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (sent < 0 && errno == EINTR);
    return static_cast<int>(sent);
}

// A signal that interrupts the wait does not end it: the wait goes on for the time left.
int waitFor(SocketHandle socket, short events, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the deadline right when the system time is changed. A negative wait
    // is treated as 0: one look without waiting.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    pollfd entry;
    entry.fd = socket;
    entry.events = events;
    for (;;) {
        entry.revents = 0;
        // Worked out anew on each pass, so signals cannot stretch the wait: one of 100 ms
        // interrupted after 30 ms polls again for about 70.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int result = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        // A pending socket error counts as ready: the next receive or send reports it.
        if (result > 0)
            return (entry.revents & POLLNVAL) ? -1 : 1;
        if (result == 0)
            return 0;
        // Only an interruption goes round again; any other failure of poll ends the wait.
        if (errno != EINTR)
            return -1;
    }
}

} // namespace

// The system's -1 on failure is the same value as kInvalidSocket, so it needs no translation.
SocketHandle openDatagramSocket()
{
    return ::socket(AF_INET, SOCK_DGRAM, 0);
}

// Does nothing for kInvalidSocket, so a handle whose opening failed may be passed here.
void closeSocket(SocketHandle socket)
{
    if (socket != kInvalidSocket)
        ::close(socket);
}

int enableBroadcast(SocketHandle socket)
{
    const int on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
}

// Returns the length, which is 0 for an empty datagram, so only a negative result is an error. The
// bytes are not zero-terminated here. When the system call itself fails, sender and fullLength
// stay as they were.
int receiveDatagram(SocketHandle socket, char* buffer, DatagramAddress& sender, size_t capacity, int* fullLength)
{
    sockaddr_in from;
    std::memset(&from, 0, sizeof(from));
    socklen_t fromLength = sizeof(from);
    ssize_t received;
    // MSG_TRUNC makes the system tell the datagram's true length, so that one longer than
    // the buffer is seen as the error it is instead of arriving cut short.
    do {
        received = ::recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (received < 0 && errno == EINTR);
    if (received < 0)
        return -1;
    // Filled in before the length check, so that the caller can also name the sender of a datagram
    // that is too long.
    sender = fromSocketAddress(from);
    if (fullLength)
        *fullLength = static_cast<int>(received);
    // With a capacity of 4104, a datagram of 5000 bytes gives received = 5000 and ends here, while
    // one of exactly 4104 passes.
    if (static_cast<size_t>(received) > capacity) {
        if (!fullLength)
            gLog.warning() << "Datagram of " << received << " bytes is longer than the buffer of " << capacity
                           << " bytes" << std::endl;
        // Set after the logging, which could change errno itself.
        errno = EMSGSIZE;
        return -1;
    }
    return static_cast<int>(received);
}

// May block while a name server is asked. On failure the address is left untouched.
bool resolveHost(const std::string& host, DatagramAddress& address)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    // Limiting the family to AF_INET is what allows the result to be copied into a sockaddr_in
    // below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    sockaddr_in first;
    // Copied out because the list that holds it is freed next.
    std::memcpy(&first, found->ai_addr, sizeof(first));
    ::freeaddrinfo(found);
    address.host = ntohl(first.sin_addr.s_addr);
    return true;
}

// The port is checked first, so a bad one costs no lookup. The lookup is repeated on each call; a
// caller that sends often to one host can resolve it once and use sendDatagramTo.
int sendDatagram(SocketHandle socket, const char* bytes, size_t length, const std::string& host, int port)
{
    DatagramAddress receiver;
    if (!isPort(port) || !resolveHost(host, receiver))
        return -1;
    receiver.port = static_cast<uint16_t>(port);
    return sendDatagramTo(socket, bytes, length, receiver);
}

int sendDatagramTo(SocketHandle socket, const char* bytes, size_t length, const DatagramAddress& receiver)
{
    return sendToAddress(socket, bytes, length, toSocketAddress(receiver));
}

int broadcastDatagram(SocketHandle socket, const char* bytes, size_t length, int port)
{
    if (!isPort(port))
        return -1;
    DatagramAddress everyone;
    // The INADDR_ constants are in host byte order, as DatagramAddress expects; toSocketAddress
    // does the swap.
    everyone.host = INADDR_BROADCAST;
    everyone.port = static_cast<uint16_t>(port);
    return sendDatagramTo(socket, bytes, length, everyone);
}

int waitWritable(SocketHandle socket)
{
    return waitFor(socket, POLLOUT, 100);
}

int waitReadable(SocketHandle socket, int milliseconds)
{
    return waitFor(socket, POLLIN, milliseconds);
}

int bindSocket(SocketHandle socket, int port)
{
    gLog.debug() << "Going to bind socket for port " << port << std::endl;
    if (!isPort(port)) {
        // The system is not asked about a port out of range, so errno is set by hand to let
        // callers report this failure like a refused bind.
        errno = EINVAL;
        return -1;
    }
    DatagramAddress any;
    any.host = INADDR_ANY;
    any.port = static_cast<uint16_t>(port);
    const sockaddr_in address = toSocketAddress(any);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

int bindSocketLoopback(SocketHandle socket, int port)
{
    if (!isPort(port)) {
        errno = EINVAL;
        return -1;
    }
    DatagramAddress loopback;
    loopback.host = INADDR_LOOPBACK;
    loopback.port = static_cast<uint16_t>(port);
    const sockaddr_in address = toSocketAddress(loopback);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

namespace {

// A socket of the type bound to 127.0.0.1 and the port (0: any free one), closed again;
// the port it got, or -1.
int tryLoopbackPort(int type, int port)
{
    const int handle = ::socket(AF_INET, type, 0);
    if (handle < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // getsockname replaces the address with the one really bound, so for port 0 the number read
    // back is the system's choice.
    socklen_t length = sizeof(address);
    int result = -1;
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        result = ntohs(address.sin_port);
    ::close(handle);
    return result;
}

} // namespace

// The upper limit leaves room for port + 1: 65534 is the highest accepted, paired with 65535. The
// four probes run one after another and each closes its socket, so the pair is not reserved for
// the caller.
bool isPortPairFree(int port)
{
    return port > 0 && port < 65535 && tryLoopbackPort(SOCK_STREAM, port) == port &&
           tryLoopbackPort(SOCK_DGRAM, port) == port && tryLoopbackPort(SOCK_STREAM, port + 1) == port + 1 &&
           tryLoopbackPort(SOCK_DGRAM, port + 1) == port + 1;
}

// Lets the system choose a TCP port, then tests it with its neighbour. If it offers 40000 while
// 40001 is taken, the next attempt asks for another; after 100 attempts it gives up.
int findFreePortPair()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = tryLoopbackPort(SOCK_STREAM, 0);
        // Skips a failed probe (-1) and 65535, which has no next port.
        if (port <= 0 || port >= 65535)
            continue;
        if (isPortPairFree(port))
            return port;
    }
    return 0;
}

// Tells which port the system chose after a bind to port 0.
int boundPort(SocketHandle socket)
{
    sockaddr_in address;
    socklen_t length = sizeof(address);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

bool isLocalAddress(const DatagramAddress& address)
{
    if ((address.host >> 24) == 127 || address.host == INADDR_ANY)
        return true;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;
    bool local = false;
    for (const ifaddrs* entry = interfaces; entry && !local; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, and other families are not laid out
        // as sockaddr_in.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const sockaddr_in* const own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        local = ntohl(own->sin_addr.s_addr) == address.host;
    }
    ::freeifaddrs(interfaces);
    return local;
}

// The host value 0x7f000001 is taken apart into 127, 0, 0 and 1.
std::string dottedAddress(const DatagramAddress& address)
{
    return std::to_string((address.host >> 24) & 0xff) + "." + std::to_string((address.host >> 16) & 0xff) + "."
         + std::to_string((address.host >> 8) & 0xff) + "." + std::to_string(address.host & 0xff);
}

std::string reverseLookup(const DatagramAddress& address)
{
    const sockaddr_in socketAddress = toSocketAddress(address);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes a missing name an error; without it the call would return the dotted
    // number as if it were a name.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof(socketAddress), name, sizeof(name),
                      nullptr, 0, NI_NAMEREQD) != 0)
        return std::string();
    return name;
}
