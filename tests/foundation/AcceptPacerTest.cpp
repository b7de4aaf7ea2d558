#include "foundation/Platform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace {

// Admits the hosts it is told to, and counts the waits before each accept.
class ChoosyPacer : public platform::AcceptPacer {
public:
    explicit ChoosyPacer(std::set<std::string> admitted) : mAdmitted(std::move(admitted)) {}
    void waitForRoom() override { ++waits; }
    bool admits(const std::string& host) override
    {
        asked.push_back(host);
        return mAdmitted.count(host) > 0;
    }

    int waits = 0;
    std::vector<std::string> asked;

private:
    const std::set<std::string> mAdmitted;
};

// A listening socket on a free loopback port that does not wait in accept, as the ORB's.
struct Listener {
    Listener()
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket, 16);
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::fcntl(socket, F_SETFL, O_NONBLOCK);
    }
    ~Listener() { ::close(socket); }
    int socket = -1;
    int port = 0;
};

int connectFrom(const char* source, int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Whether the peer ended the connection (within the time given), and how.
std::string endOf(int socket, int waitMilliseconds = 1000)
{
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, waitMilliseconds) <= 0)
        return "open";
    char byte = 0;
    const ssize_t length = ::recv(socket, &byte, 1, 0);
    if (length == 0)
        return "closed";
    return length < 0 && errno == ECONNRESET ? "reset" : "other";
}

} // namespace

// The process's accept asks the pacer first: a connection it refuses is reset as it is taken,
// never handed to the caller, who gets the next admitted one or is told to come back later.
TEST(AcceptPacer, RefusedConnectionsAreResetAndNeverHandedOn)
{
    Listener listener;
    ChoosyPacer pacer({"127.0.0.3"});
    platform::setAcceptPacer(&pacer);
    const int refused = connectFrom("127.0.0.2", listener.port);
    const int admitted = connectFrom("127.0.0.3", listener.port);
    ASSERT_GE(refused, 0);
    ASSERT_GE(admitted, 0);
    pollfd waiting{listener.socket, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&waiting, 1, 1000));

    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int accepted = ::accept(listener.socket, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_GE(accepted, 0);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    EXPECT_EQ(std::string("127.0.0.3"), text);
    EXPECT_EQ((std::vector<std::string>{"127.0.0.2", "127.0.0.3"}), pacer.asked);
    EXPECT_EQ(1, pacer.waits);
    EXPECT_EQ("reset", endOf(refused));
    // Reset before the admitted one was taken, which the listener has not closed.
    EXPECT_EQ("open", endOf(admitted, 0));
    // An admitted connection closes as it would have: its peer reads an end of stream.
    ::close(accepted);
    EXPECT_EQ("closed", endOf(admitted));

    // Nothing left to take but refusals: come back later.
    const int another = connectFrom("127.0.0.4", listener.port);
    ASSERT_EQ(1, ::poll(&waiting, 1, 1000));
    errno = 0;
    EXPECT_EQ(-1, ::accept(listener.socket, nullptr, nullptr));
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_EQ("reset", endOf(another));
    platform::setAcceptPacer(nullptr);

    // Without a pacer, accept is the system's.
    const int plain = connectFrom("127.0.0.2", listener.port);
    ASSERT_EQ(1, ::poll(&waiting, 1, 1000));
    const int taken = ::accept(listener.socket, nullptr, nullptr);
    EXPECT_GE(taken, 0);
    EXPECT_EQ(3u, pacer.asked.size()) << "the pacer was not asked";
    for (const int socket : {refused, admitted, another, plain, taken})
        ::close(socket);
}

// The count of open descriptors is what is open, whatever their numbers: a hole low in the
// table is one free descriptor, not a sign that all above it are free.
TEST(OpenDescriptors, AreCountedNotJudgedByTheLowestFreeNumber)
{
    const long before = platform::openDescriptorCount();
    ASSERT_GE(before, 3);
    std::vector<int> opened;
    for (int index = 0; index < 16; ++index)
        opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(before + 16, platform::openDescriptorCount());
    ::close(opened.front());
    EXPECT_EQ(before + 15, platform::openDescriptorCount());
    for (size_t index = 1; index < opened.size(); ++index)
        ::close(opened[index]);
    EXPECT_EQ(before, platform::openDescriptorCount());
}
