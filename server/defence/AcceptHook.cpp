// The process's accept and accept4 in place of the C library's, and what they need of the
// system: the only file of the server's defences that calls it directly.

#include "server/defence/AcceptHook.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// On a listening socket that does not wait, one call refuses at most this many connections
// before it says to try again later.
constexpr int kMostRefusedPerAccept = 256;

// The share of its time the accepting thread may spend on connections the pacer refuses, and
// how much of that time it may spend at once. A peer that opens a new connection as soon as the
// last was refused would otherwise keep the thread busy for as long as he likes; beyond its
// share, connections wait in the listening queue, to be taken in turn.
constexpr double kRefusingShare = 0.3;
constexpr int64_t kMostRefusingAtOnceNs = 20000000;

struct Installed {
    AcceptPacer* pacer = nullptr;
    accepthook::Listener listener;
};

std::atomic<const Installed*> gInstalled{nullptr};

// Each installation is kept for the life of the process: a thread of the ORB may be reading the
// one before while the next is installed, and there are only ever a few.
const Installed* kept(Installed installed)
{
    static std::mutex mutex;
    static std::deque<Installed>* const all = new std::deque<Installed>();
    std::lock_guard<std::mutex> lock(mutex);
    all->push_back(std::move(installed));
    return &all->back();
}

using Accept4 = int (*)(int, sockaddr*, socklen_t*, int);

// The C library's accept4 (or a sanitizer's in front of it): the next one after ours.
int systemAccept(int socket, sockaddr* address, socklen_t* length, int flags)
{
    static const Accept4 next = reinterpret_cast<Accept4>(::dlsym(RTLD_NEXT, "accept4"));
    if (next)
        return next(socket, address, length, flags);
    return static_cast<int>(::syscall(SYS_accept4, socket, address, length, flags));
}

// A refused connection is reset: nothing lingers, and the peer hears at once.
void reset(int socket)
{
    const linger option{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(socket);
}

// The host of an address as the ORB writes a peer's: an IPv4 address, also one mapped into
// IPv6, in dotted form.
std::string hostOf(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&ip))
            ::inet_ntop(AF_INET, &ip.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &ip, text, sizeof text);
    }
    return text;
}

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// An endpoint's host as the ORB takes it: an IPv6 address may be written in brackets.
std::string bareHost(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

bool optionSet(int socket, int level, int name, int wanted)
{
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(socket, level, name, &value, &length) == 0 && value == wanted;
}

// What the connection has sent so far, read and left in place: a GIOP message's header says
// how long its body is.
AcceptPacer::FirstMessage firstMessageOf(int socket)
{
    constexpr size_t kHeaderSize = 12;
    unsigned char header[kHeaderSize];
    const ssize_t read = ::recv(socket, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (read <= 0)
        return AcceptPacer::FirstMessage::kNothing;
    if (static_cast<size_t>(read) < kHeaderSize || std::memcmp(header, "GIOP", 4) != 0)
        return AcceptPacer::FirstMessage::kPart;
    const bool littleEndian = (header[6] & 1) != 0;
    uint32_t bodySize = 0;
    for (int byte = 0; byte < 4; ++byte)
        bodySize |= static_cast<uint32_t>(header[8 + (littleEndian ? byte : 3 - byte)]) << (8 * byte);
    int waiting = 0;
    if (::ioctl(socket, FIONREAD, &waiting) != 0 || static_cast<uint64_t>(waiting) < kHeaderSize + uint64_t{bodySize})
        return AcceptPacer::FirstMessage::kPart;
    return AcceptPacer::FirstMessage::kWhole;
}

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The processor time of the calling thread: what refusing costs it, whatever else the machine does.
int64_t threadNanoseconds()
{
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The refusing time the accepting thread has left: it grows with the time at the share, up to the
// most at once, and shrinks by the processor time the refusals took.
class RefusingTime {
public:
    // Waits until some is left.
    void waitForSome()
    {
        int64_t owed = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const int64_t now = steadyNanoseconds();
            if (mLast != 0)
                mLeft = std::min(mLeft + static_cast<int64_t>(static_cast<double>(now - mLast) * kRefusingShare),
                                 kMostRefusingAtOnceNs);
            mLast = now;
            owed = mLeft < 0 ? -mLeft : 0;
        }
        if (owed > 0)
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(owed) / kRefusingShare)));
    }
    void spend(int64_t nanoseconds)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLeft -= nanoseconds;
    }

private:
    std::mutex mMutex;
    int64_t mLeft = kMostRefusingAtOnceNs;
    int64_t mLast = 0;
};

RefusingTime& refusingTime()
{
    static RefusingTime* const instance = new RefusingTime();
    return *instance;
}

// The server's own connection of the start check, known by its source address and port, until
// an accept of the listener has taken it.
class Probe {
public:
    void expect(const sockaddr_storage& source)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSource = source;
        mTaken = false;
        mExpected = true;
    }
    // True when the connection from the peer is the probe: it is then taken.
    bool take(const sockaddr_storage& peer)
    {
        if (!mExpected.load(std::memory_order_relaxed))
            return false;
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mExpected || hostOf(peer) != hostOf(mSource) || portOf(peer) != portOf(mSource))
            return false;
        mExpected = false;
        mTaken = true;
        mTakenChanged.notify_all();
        return true;
    }
    bool waitUntilTaken(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        const bool taken = mTakenChanged.wait_for(lock, timeout, [this] { return mTaken; });
        mExpected = false;
        return taken;
    }

private:
    std::mutex mMutex;
    std::condition_variable mTakenChanged;
    std::atomic<bool> mExpected{false};
    bool mTaken = false;
    sockaddr_storage mSource{};
};

Probe& probe()
{
    static Probe* const instance = new Probe();
    return *instance;
}

// What the refusals of one call cost the thread, counted as it returns.
struct Refusals {
    const int64_t start = threadNanoseconds();
    int count = 0;
    ~Refusals()
    {
        if (count > 0)
            refusingTime().spend(threadNanoseconds() - start);
    }
};

// Whether the pacer lets the connection from the peer through to the ORB; it may wait for room
// first, for a connection worth it.
bool letThrough(AcceptPacer& pacer, int connection, const sockaddr_storage& peer)
{
    if (probe().take(peer) || !pacer.worthRoom(firstMessageOf(connection)))
        return false;
    pacer.waitForRoom();
    return pacer.admits(hostOf(peer));
}

int pacedAccept(int socket, sockaddr* address, socklen_t* length, int flags)
{
    const Installed* const installed = gInstalled.load();
    if (!installed || !installed->pacer || !accepthook::isListener(socket, installed->listener))
        return systemAccept(socket, address, length, flags);
    AcceptPacer& pacer = *installed->pacer;
    refusingTime().waitForSome();
    const bool waits = (::fcntl(socket, F_GETFL) & O_NONBLOCK) == 0 && (flags & SOCK_NONBLOCK) == 0;
    Refusals refusals;
    for (;; ++refusals.count) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int accepted = systemAccept(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength, flags);
        if (accepted < 0)
            return accepted;
        if (letThrough(pacer, accepted, peer)) {
            if (address && length) {
                std::memcpy(address, &peer, std::min<size_t>(*length, peerLength));
                *length = peerLength;
            }
            return accepted;
        }
        reset(accepted);
        // The caller of a listening socket that does not wait comes back when more wait.
        if (!waits && refusals.count + 1 >= kMostRefusedPerAccept) {
            errno = EAGAIN;
            return -1;
        }
    }
}

// A connection from loopback (or the listener's own host) to the listener's port, its source
// address and port filled in; -1 with why when it cannot be made.
int connectToListener(const accepthook::Listener& listener, sockaddr_storage& source, std::string& why)
{
    const std::string host = listener.host.empty() ? "127.0.0.1" : bareHost(listener.host);
    sockaddr_storage target{};
    socklen_t targetLength = 0;
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(target);
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(target);
    if (::inet_pton(AF_INET, host.c_str(), &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(static_cast<uint16_t>(listener.port));
        targetLength = sizeof ipv4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &ipv6.sin6_addr) == 1) {
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(static_cast<uint16_t>(listener.port));
        targetLength = sizeof ipv6;
    } else {
        why = "its listening address " + host + " is no address it can connect to";
        return -1;
    }
    const int socket = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto fail = [&why, &host, &listener, socket](const char* what) {
        why = std::string(what) + " to its own port " + host + ":" + std::to_string(listener.port) + ": "
              + std::strerror(errno);
        if (socket >= 0)
            ::close(socket);
        return -1;
    };
    if (socket < 0)
        return fail("no socket for a connection");
    // Bound first, so that the hook knows the connection by its source before it comes.
    sockaddr_storage local{};
    local.ss_family = target.ss_family;
    if (target.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(local).sin_addr = ipv4.sin_addr;
    else
        reinterpret_cast<sockaddr_in6&>(local).sin6_addr = ipv6.sin6_addr;
    socklen_t localLength = targetLength;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), localLength) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return fail("no source address for a connection");
    probe().expect(local);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&target), targetLength) != 0)
        return fail("no connection");
    source = local;
    return socket;
}

} // namespace

namespace accepthook {

void install(AcceptPacer* pacer, const Listener& listener)
{
    gInstalled = kept(Installed{pacer, listener});
}

bool isListener(int socket, const Listener& listener)
{
    if (!optionSet(socket, SOL_SOCKET, SO_ACCEPTCONN, 1) || !optionSet(socket, SOL_SOCKET, SO_PROTOCOL, IPPROTO_TCP))
        return false;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || portOf(local) != listener.port)
        return false;
    // Told no host, the ORB binds every interface, or the host its configuration names.
    return listener.host.empty() || hostOf(local) == bareHost(listener.host);
}

std::string checkAcceptsPaced(int timeoutMilliseconds)
{
    const Installed* const installed = gInstalled.load();
    if (!installed || !installed->pacer)
        return "no pacer is installed";
    std::string why;
    sockaddr_storage source{};
    const int socket = connectToListener(installed->listener, source, why);
    if (socket < 0)
        return why;
    const bool taken = probe().waitUntilTaken(std::chrono::milliseconds(timeoutMilliseconds));
    ::close(socket);
    if (taken)
        return std::string();
    return "its own connection from " + hostOf(source) + ":" + std::to_string(portOf(source)) + " to port "
           + std::to_string(installed->listener.port) + " was not taken through the pacer within "
           + std::to_string(timeoutMilliseconds) + " ms";
}

} // namespace accepthook

// The process's accept and accept4, declared by the system's headers with C linkage.
int accept(int socket, sockaddr* __restrict address, socklen_t* __restrict length)
{
    return pacedAccept(socket, address, length, 0);
}

int accept4(int socket, sockaddr* __restrict address, socklen_t* __restrict length, int flags)
{
    return pacedAccept(socket, address, length, flags);
}
