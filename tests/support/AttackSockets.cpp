/*
 * Opens plain TCP connections to the server on loopback from many source addresses, so that one
 * test process looks like many peers. The address helpers turn a peer's index into a source,
 * connectFrom binds to it and connects, and closedByServer later tells whether the server dropped
 * the connection. The caller owns each descriptor it gets, while ConnectResetLoop opens and resets
 * its own on a thread until it is destroyed or reaches its bound.
 */
#include "support/AttackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace testsupport {

std::string attackerAddress(int index)
{
    const uint32_t address = htonl((127u << 24) + 2u + static_cast<uint32_t>(index));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string attackerAddressIn(const std::string& block, int index)
{
    char suffix[16];
    // In hexadecimal, as IPv6 groups are written: index 9 gives "a", index 15 gives "10".
    std::snprintf(suffix, sizeof suffix, "%x", index + 1);
    return block + suffix;
}

namespace {

int connectFromIpv6(const std::string& source, int port)
{
    const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    // Any address of the block may be the source, assigned to no interface.
    const int freeBind = 1;
    ::setsockopt(socket, SOL_IP, IP_FREEBIND, &freeBind, sizeof freeBind);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, source.c_str(), &local.sin6_addr);
    sockaddr_in6 server{};
    server.sin6_family = AF_INET6;
    server.sin6_port = htons(static_cast<uint16_t>(port));
    server.sin6_addr = in6addr_loopback;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0
        || ::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

int connectFrom(const std::string& source, int port)
{
    if (source.find(':') != std::string::npos)
        return connectFromIpv6(source, port);
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    // The port is picked at connect, for this source and the server: bound alone, each of an
    // attack's thousands of sockets would take a port of the system's whole range from every
    // other program of the machine (a newcomer's ORB among them).
    const int late = 1;
    ::setsockopt(socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late, sizeof late);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0
        || ::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

bool closedByServer(int socket)
{
    char bytes[256];
    ssize_t length = 0;
    // Data still queued hides the end of the stream, so it is read away first; MSG_DONTWAIT keeps
    // an open but silent connection from blocking the test.
    while ((length = ::recv(socket, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
    }
    // Zero is an orderly end and an error such as ECONNRESET a reset; EAGAIN only means that
    // nothing has arrived yet, so the connection still stands.
    return length == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

void raiseOwnDescriptorLimit(long atLeast)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(std::max(atLeast, 0L));
    if (files.rlim_max < wanted) {
        // Raising the hard limit needs privilege; when it is refused, the soft limit is still
        // raised below as far as the present hard limit goes.
        const rlimit raised{wanted, wanted};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return;
    }
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

ConnectResetLoop::ConnectResetLoop(int port, const std::string& source) : mPort(port), mSource(source)
{
    mThread = std::thread([this] { run(); });
}

ConnectResetLoop::~ConnectResetLoop()
{
    // The flag is looked at before each connection, so the join waits for the round under way,
    // including a pause.
    mStop = true;
    mThread.join();
}

void ConnectResetLoop::run()
{
    using Clock = std::chrono::steady_clock;
    // At 250 microseconds a connection, the bound is reached after 100 seconds at the earliest.
    constexpr int kMostConnections = 400000;
    // Pauses are measured from this one start, so time lost in slow connects is caught up: after
    // 40 connections the loop waits until 10 ms, after 80 until 20 ms.
    const Clock::time_point start = Clock::now();
    for (int index = 0; index < kMostConnections && !mStop; ++index) {
        const int socket = connectFrom(mSource, mPort);
        if (socket >= 0) {
            const linger reset{1, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(socket);
            ++mConnections;
        }
        // About 4000 a second at most.
        if (index % 40 == 39)
            std::this_thread::sleep_until(start + std::chrono::microseconds(250 * (index + 1)));
    }
}

} // namespace testsupport
