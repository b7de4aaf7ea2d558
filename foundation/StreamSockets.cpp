// The Linux side of looking at this process's TCP connections: /proc for the descriptors
// and the threads' current system calls, the socket calls for the addresses.

#include "foundation/StreamSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

struct Endpoint {
    std::string host;
    int port = -1;
};

// Hosts as the ORB writes them: dotted IPv4 text, also for IPv4-mapped IPv6 addresses.
Endpoint endpointOf(const sockaddr_storage& address)
{
    Endpoint endpoint;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const sockaddr_in& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        endpoint.port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const sockaddr_in6& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        endpoint.port = ntohs(v6.sin6_port);
    }
    endpoint.host = text;
    return endpoint;
}

bool localAndPeer(int descriptor, Endpoint& local, Endpoint& peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    local = endpointOf(address);
    length = sizeof address;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    peer = endpointOf(address);
    return true;
}

bool socketInode(int descriptor, uint64_t& inode)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;
    inode = static_cast<uint64_t>(status.st_ino);
    return true;
}

bool isReceiveCall(long number)
{
    return number == SYS_recvfrom || number == SYS_read;
}

// Calls the visitor with each connected socket of this process until it returns true.
template <typename Visitor>
void visitConnectedSockets(const Visitor& visitor)
{
    DIR* const directory = opendir("/proc/self/fd");
    if (!directory)
        return;
    while (const dirent* entry = readdir(directory)) {
        char* end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || descriptor == dirfd(directory))
            continue;
        SocketIdentity socket;
        socket.descriptor = static_cast<int>(descriptor);
        Endpoint local;
        Endpoint peer;
        if (!socketInode(socket.descriptor, socket.inode) || !localAndPeer(socket.descriptor, local, peer))
            continue;
        if (visitor(socket, local, peer))
            break;
    }
    closedir(directory);
}

} // namespace

bool findConnectedSocket(int localPort, const std::string& peerHost, int peerPort, SocketIdentity& found)
{
    bool matched = false;
    visitConnectedSockets([&](const SocketIdentity& socket, const Endpoint& local, const Endpoint& peer) {
        matched = local.port == localPort && peer.port == peerPort && peer.host == peerHost;
        if (matched)
            found = socket;
        return matched;
    });
    return matched;
}

std::vector<ConnectedSocket> connectedSocketsOnPort(int localPort)
{
    std::vector<ConnectedSocket> sockets;
    visitConnectedSockets([&](const SocketIdentity& socket, const Endpoint& local, const Endpoint& peer) {
        if (local.port == localPort)
            sockets.push_back(ConnectedSocket{socket, peer.host, peer.port});
        return false;
    });
    return sockets;
}

bool socketStillOpen(const SocketIdentity& socket)
{
    uint64_t inode = 0;
    return socket.descriptor >= 0 && socketInode(socket.descriptor, inode) && inode == socket.inode;
}

void shutdownSocket(const SocketIdentity& socket)
{
    // The descriptor belongs to another thread, which may close it, and a new socket may take
    // its number, at any moment: a copy holds on to whatever it names now, and only that very
    // socket is ended through the copy.
    if (socket.descriptor < 0)
        return;
    const int copy = fcntl(socket.descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    uint64_t inode = 0;
    if (socketInode(copy, inode) && inode == socket.inode)
        shutdown(copy, SHUT_RDWR);
    close(copy);
}

std::vector<ReceivingThread> threadsBlockedInReceive()
{
    std::vector<ReceivingThread> threads;
    DIR* const directory = opendir("/proc/self/task");
    if (!directory)
        return threads;
    while (const dirent* entry = readdir(directory)) {
        char* end = nullptr;
        const long threadId = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        // "number arg1 arg2 ..." while in a system call, "running" or "-1 ..." otherwise.
        std::ifstream file(std::string("/proc/self/task/") + entry->d_name + "/syscall");
        std::string number;
        std::string firstArgument;
        std::string secondArgument;
        std::string thirdArgument;
        if (!(file >> number >> firstArgument >> secondArgument >> thirdArgument))
            continue;
        char* numberEnd = nullptr;
        const long call = std::strtol(number.c_str(), &numberEnd, 10);
        if (numberEnd == number.c_str() || !isReceiveCall(call))
            continue;
        const long descriptor = std::strtol(firstArgument.c_str(), nullptr, 16);
        const long requested = std::strtol(thirdArgument.c_str(), nullptr, 16);
        threads.push_back(ReceivingThread{static_cast<int>(threadId), static_cast<int>(descriptor), requested});
    }
    closedir(directory);
    return threads;
}

} // namespace platform
