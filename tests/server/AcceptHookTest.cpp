// The server's accept stands between the ORB and its listening socket: it knows that socket by
// what it is, never by a descriptor's number, and the start check finds out when the ORB's
// accepts pass the pacer by.

#include "server/defence/AcceptHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A socket bound to the address and port (0: one the system picks); -1 when that fails.
int boundSocket(int type, const std::string& host, int port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    const int socket = ::socket(ipv6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr);
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &in4.sin_addr);
        length = sizeof in4;
    }
    if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) == 0)
        return socket;
    if (socket >= 0)
        ::close(socket);
    return -1;
}

int localPort(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

int listeningSocket(const std::string& host, int port = 0)
{
    const int socket = boundSocket(SOCK_STREAM, host, port);
    if (socket >= 0 && ::listen(socket, 16) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

int connectFrom(const char* source, int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

int connectTo(int port)
{
    return connectFrom("127.0.0.1", port);
}

// Whether the peer ended the connection (within the time given), and how.
std::string endOf(int socket, int waitMilliseconds = 1000)
{
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, testsupport::scaledMilliseconds(waitMilliseconds)) <= 0)
        return "open";
    char byte = 0;
    const ssize_t length = ::recv(socket, &byte, 1, 0);
    if (length == 0)
        return "closed";
    return length < 0 && errno == ECONNRESET ? "reset" : "other";
}

// Sockets made for one case, closed with it.
struct Sockets {
    ~Sockets()
    {
        for (const int socket : open)
            if (socket >= 0)
                ::close(socket);
    }
    int keep(int socket)
    {
        open.push_back(socket);
        return socket;
    }
    std::vector<int> open;
};

struct RecognitionCase {
    const char* what;
    // Makes the socket to be asked about and the listener the ORB would have been told of.
    std::function<int(Sockets&, accepthook::Listener&)> make;
    bool recognised;
};

TEST(AcceptHook, KnowsTheOrbsListeningSocketByWhatItIs)
{
    const RecognitionCase cases[] = {
        {"listening where told, no host",
         [](Sockets& sockets, accepthook::Listener& told) {
             const int socket = sockets.keep(listeningSocket("127.0.0.1"));
             told = {"", localPort(socket)};
             return socket;
         },
         true},
        {"listening on the host and port told",
         [](Sockets& sockets, accepthook::Listener& told) {
             const int socket = sockets.keep(listeningSocket("127.0.0.1"));
             told = {"127.0.0.1", localPort(socket)};
             return socket;
         },
         true},
        {"listening on another host than told",
         [](Sockets& sockets, accepthook::Listener& told) {
             const int socket = sockets.keep(listeningSocket("127.0.0.1"));
             told = {"127.0.0.2", localPort(socket)};
             return socket;
         },
         false},
        {"listening on another port",
         [](Sockets& sockets, accepthook::Listener& told) {
             const int socket = sockets.keep(listeningSocket("127.0.0.1"));
             const int other = sockets.keep(listeningSocket("127.0.0.1"));
             told = {"", localPort(other)};
             return socket;
         },
         false},
        {"a connection taken from the listening socket, on its port",
         [](Sockets& sockets, accepthook::Listener& told) {
             const int listener = sockets.keep(listeningSocket("127.0.0.1"));
             told = {"", localPort(listener)};
             sockets.keep(connectTo(told.port));
             return sockets.keep(static_cast<int>(::syscall(SYS_accept4, listener, nullptr, nullptr, SOCK_CLOEXEC)));
         },
         false},
        {"a datagram socket on the port",
         [](Sockets& sockets, accepthook::Listener& told) {
             const int listener = sockets.keep(listeningSocket("127.0.0.1"));
             told = {"", localPort(listener)};
             return sockets.keep(boundSocket(SOCK_DGRAM, "127.0.0.1", told.port));
         },
         false},
        {"the listening socket's descriptor number, now another listening socket's",
         [](Sockets& sockets, accepthook::Listener& told) {
             const int listener = listeningSocket("127.0.0.1");
             told = {"", localPort(listener)};
             const int other = listeningSocket("127.0.0.1");
             ::dup2(other, listener);
             ::close(other);
             return sockets.keep(listener);
         },
         false},
    };
    for (const RecognitionCase& testCase : cases) {
        Sockets sockets;
        accepthook::Listener told;
        const int socket = testCase.make(sockets, told);
        ASSERT_GE(socket, 0) << testCase.what;
        EXPECT_EQ(accepthook::isListener(socket, told), testCase.recognised) << testCase.what;
    }
}

TEST(AcceptHook, KnowsAnIpv6ListenerByItsBracketedHost)
{
    Sockets sockets;
    const int socket = sockets.keep(listeningSocket("::1"));
    if (socket < 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_TRUE(accepthook::isListener(socket, {"[::1]", localPort(socket)}));
    EXPECT_FALSE(accepthook::isListener(socket, {"[::2]", localPort(socket)}));
}

// Admits the hosts it is told to, counts the waits for room, and notes what each connection had
// said; it finds room for a part of a message or not, as told.
class ChoosyPacer : public AcceptPacer {
public:
    explicit ChoosyPacer(std::set<std::string> admitted, bool roomForParts = true)
        : mAdmitted(std::move(admitted)), mRoomForParts(roomForParts)
    {
    }
    bool worthRoom(FirstMessage what) override
    {
        said.push_back(what);
        return what != FirstMessage::kPart || mRoomForParts;
    }
    void waitForRoom() override { ++waits; }
    bool admits(const std::string& host) override
    {
        asked.push_back(host);
        return mAdmitted.count(host) > 0;
    }

    int waits = 0;
    std::vector<std::string> asked;
    std::vector<FirstMessage> said;

private:
    const std::set<std::string> mAdmitted;
    const bool mRoomForParts;
};

// The process's accept and accept4 alike ask the pacer first about the ORB's listener's
// connections: one it refuses is reset as it is taken, never handed to the caller, who gets
// the next admitted one or is told to come back later. Other sockets' accepts are the system's.
TEST(AcceptHook, RefusedConnectionsAreResetAndNeverHandedOn)
{
    using Accept = std::function<int(int, sockaddr*, socklen_t*)>;
    const std::pair<const char*, Accept> calls[] = {
        {"accept", [](int socket, sockaddr* peer, socklen_t* length) { return ::accept(socket, peer, length); }},
        {"accept4",
         [](int socket, sockaddr* peer, socklen_t* length) { return ::accept4(socket, peer, length, SOCK_CLOEXEC); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        Sockets sockets;
        const int listener = sockets.keep(listeningSocket("127.0.0.1"));
        ASSERT_GE(listener, 0);
        // It does not wait in accept, as the ORB's.
        ::fcntl(listener, F_SETFL, O_NONBLOCK);
        const int port = localPort(listener);
        ChoosyPacer pacer({"127.0.0.3"});
        accepthook::install(&pacer, {"", port});
        const int refused = sockets.keep(connectFrom("127.0.0.2", port));
        const int admitted = sockets.keep(connectFrom("127.0.0.3", port));
        ASSERT_GE(refused, 0);
        ASSERT_GE(admitted, 0);
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(1, ::poll(&waiting, 1, testsupport::scaledMilliseconds(1000)));

        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int accepted = call.second(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        ASSERT_GE(accepted, 0);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        EXPECT_EQ(std::string("127.0.0.3"), text);
        EXPECT_EQ((std::vector<std::string>{"127.0.0.2", "127.0.0.3"}), pacer.asked);
        // Each waited for room before the pacer decided on it.
        EXPECT_EQ(2, pacer.waits);
        EXPECT_EQ("reset", endOf(refused));
        // Reset before the admitted one was taken, which the listener has not closed.
        EXPECT_EQ("open", endOf(admitted, 0));
        // An admitted connection closes as it would have: its peer reads an end of stream.
        ::close(accepted);
        EXPECT_EQ("closed", endOf(admitted));

        // Nothing left to take but refusals: come back later.
        const int another = sockets.keep(connectFrom("127.0.0.4", port));
        ASSERT_EQ(1, ::poll(&waiting, 1, testsupport::scaledMilliseconds(1000)));
        errno = 0;
        EXPECT_EQ(-1, call.second(listener, nullptr, nullptr));
        EXPECT_EQ(EAGAIN, errno);
        EXPECT_EQ("reset", endOf(another));

        // Another listening socket's connections are the system's to take.
        const int other = sockets.keep(listeningSocket("127.0.0.1"));
        const int plain = sockets.keep(connectFrom("127.0.0.2", localPort(other)));
        ASSERT_GE(plain, 0);
        EXPECT_GE(sockets.keep(call.second(other, nullptr, nullptr)), 0);
        EXPECT_EQ(3u, pacer.asked.size()) << "the pacer was asked about another socket's connection";
        accepthook::install(nullptr, {});
    }
}

// What a connection has sent when it is taken is read without taking it: the ORB still reads
// all of it. Part of a message, where the pacer has no room, is reset before any wait for room,
// and the pacer never hears of its host; the rest go on to the pacer's decision.
TEST(AcceptHook, TellsWhatAConnectionHasSaidAndResetsAPartBeforeWaitingForRoom)
{
    using FirstMessage = AcceptPacer::FirstMessage;
    std::string whole = {'G', 'I', 'O', 'P', 1, 2, 1, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    std::string bigBodysStart = {'G', 'I', 'O', 'P', 1, 2, 0, 0, 0, 0, 0x23, 0x28};
    bigBodysStart.resize(48, 'x');
    struct Case {
        const char* source;
        std::string sent;
        FirstMessage said;
        const char* end;
    };
    const Case cases[] = {
        {"127.0.0.2", "", FirstMessage::kNothing, "open"},
        {"127.0.0.3", whole.substr(0, 8), FirstMessage::kPart, "reset"},
        {"127.0.0.4", whole, FirstMessage::kWhole, "open"},
        // A big-endian header announcing 9000 bytes, of which 36 came.
        {"127.0.0.5", bigBodysStart, FirstMessage::kPart, "reset"},
        {"127.0.0.6", "HTTP/1.1 GET /", FirstMessage::kPart, "reset"},
    };
    Sockets sockets;
    const int listener = sockets.keep(listeningSocket("127.0.0.1"));
    ASSERT_GE(listener, 0);
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    ChoosyPacer pacer({"127.0.0.2", "127.0.0.4"}, false);
    accepthook::install(&pacer, {"", localPort(listener)});
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.source);
        const int peer = sockets.keep(connectFrom(testCase.source, localPort(listener)));
        ASSERT_GE(peer, 0);
        if (!testCase.sent.empty()) {
            ASSERT_EQ(::send(peer, testCase.sent.data(), testCase.sent.size(), 0),
                      static_cast<ssize_t>(testCase.sent.size()));
        }
        pacer.said.clear();
        pacer.asked.clear();
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(1, ::poll(&waiting, 1, testsupport::scaledMilliseconds(1000)));
        // The bytes sent are in the connection before it is taken: the system queued it with them.
        const int accepted = sockets.keep(::accept(listener, nullptr, nullptr));
        EXPECT_EQ(pacer.said, std::vector<FirstMessage>{testCase.said});
        if (std::string(testCase.end) == "reset") {
            EXPECT_LT(accepted, 0);
            EXPECT_TRUE(pacer.asked.empty());
            EXPECT_EQ(endOf(peer), "reset");
        } else {
            ASSERT_GE(accepted, 0);
            EXPECT_EQ(pacer.asked, std::vector<std::string>{testCase.source});
            char bytes[64];
            EXPECT_EQ(::recv(accepted, bytes, sizeof bytes, MSG_DONTWAIT),
                      testCase.sent.empty() ? -1 : static_cast<ssize_t>(testCase.sent.size()));
        }
    }
    accepthook::install(nullptr, {});
}

// Counts what it is shown and admits all of it.
class CountingPacer : public AcceptPacer {
public:
    bool worthRoom(FirstMessage) override { return true; }
    void waitForRoom() override {}
    bool admits(const std::string& host) override
    {
        ++mAdmitted;
        return true;
    }
    int admitted() const { return mAdmitted; }

private:
    std::atomic<int> mAdmitted{0};
};

// Takes the connections of a listening socket on a thread of its own, as the ORB does: through
// the process's accept, or straight from the system, past any replacement.
class Acceptor {
public:
    enum class Way { ThroughAccept, PastIt };

    Acceptor(int listener, Way way) : mListener(listener), mWay(way)
    {
        mThread = std::thread([this] { run(); });
    }
    ~Acceptor()
    {
        mStop = true;
        mThread.join();
    }
    int taken() const { return mTaken; }

private:
    void run()
    {
        while (!mStop) {
            pollfd waiting{mListener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = mWay == Way::ThroughAccept
                                       ? ::accept(mListener, nullptr, nullptr)
                                       : static_cast<int>(::syscall(SYS_accept4, mListener, nullptr, nullptr, 0));
            if (connection < 0)
                continue;
            ++mTaken;
            ::close(connection);
        }
    }

    const int mListener;
    const Way mWay;
    std::atomic<bool> mStop{false};
    std::atomic<int> mTaken{0};
    std::thread mThread;
};

class AcceptHookStartCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        mListener = listeningSocket("127.0.0.1");
        ASSERT_GE(mListener, 0);
        mTold = {"", localPort(mListener)};
    }
    void TearDown() override
    {
        accepthook::install(nullptr, {});
        ::close(mListener);
    }

    int mListener = -1;
    accepthook::Listener mTold;
    CountingPacer mPacer;
};

TEST_F(AcceptHookStartCheck, PassesWhenTheListenersAcceptsGoThroughThePacerAndKeepsItsConnectionFromIt)
{
    accepthook::install(&mPacer, mTold);
    {
        Acceptor acceptor(mListener, Acceptor::Way::ThroughAccept);
        EXPECT_EQ(accepthook::checkAcceptsPaced(testsupport::scaledMilliseconds(10000)), "");
        // The check's own connection reached neither the pacer nor the accept's caller; a
        // peer's does both.
        EXPECT_EQ(mPacer.admitted(), 0);
        EXPECT_EQ(acceptor.taken(), 0);
        const int peer = connectTo(mTold.port);
        ASSERT_GE(peer, 0);
        EXPECT_TRUE(testsupport::waitUntil([&acceptor] { return acceptor.taken() == 1; }, 10000));
        EXPECT_EQ(mPacer.admitted(), 1);
        ::close(peer);
    }
}

// Each way the pacer may be passed by fails the check, which then says why. The check waits
// for its connection as long as it is told: here a moment, for it never comes.
TEST_F(AcceptHookStartCheck, FailsWhenThePacerIsPassedBy)
{
    struct Case {
        const char* what;
        bool installed;
        Acceptor::Way way;
        const char* why;
    };
    const Case cases[] = {
        {"a pacer never installed", false, Acceptor::Way::ThroughAccept, "no pacer is installed"},
        {"accepts that go straight to the system", true, Acceptor::Way::PastIt, "was not taken through the pacer"},
    };
    for (const Case& testCase : cases) {
        accepthook::install(testCase.installed ? &mPacer : nullptr, mTold);
        Acceptor acceptor(mListener, testCase.way);
        const std::string why = accepthook::checkAcceptsPaced(200);
        EXPECT_NE(why.find(testCase.why), std::string::npos) << testCase.what << ": " << why;
        EXPECT_EQ(mPacer.admitted(), 0) << testCase.what;
    }
}

} // namespace
