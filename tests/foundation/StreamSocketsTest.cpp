/*
 * Tries the socket lookup functions on real loopback connections whose two ends both belong to the
 * test process. A connection is found by its listening port and peer address, which yields an
 * identity that is later used to ask whether it is still open or to shut it down. The second test
 * adds a thread blocked in a receive, which has to be seen from outside and then woken.
 */
#include "foundation/StreamSockets.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Gives the port in host byte order. If the call fails, the zeroed address makes the result 0.
int portOf(int socket, bool peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (peer)
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    else
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A listening socket on loopback, a connection to it from 127.0.0.2 and its accepted end.
struct LoopbackConnection {
    LoopbackConnection()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 4);
        // Binding with port 0 let the kernel choose a free port, so the real one has to be read
        // back before the client can connect.
        address.sin_port = htons(static_cast<uint16_t>(portOf(listener, false)));
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &source.sin_addr);
        ::bind(client, reinterpret_cast<sockaddr*>(&source), sizeof(source));
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        // One thread can play both sides: the kernel completes the connection into the listen
        // queue, so connect() returns before accept() is called.
        accepted = ::accept(listener, nullptr, nullptr);
    }
    ~LoopbackConnection()
    {
        for (const int socket : {listener, client, accepted}) {
            if (socket >= 0)
                ::close(socket);
        }
    }
    int listener = -1;
    int client = -1;
    int accepted = -1;
};

} // namespace

TEST(StreamSockets, AnAcceptedConnectionIsFoundByItsAddressesAndFollowedUntilItCloses)
{
    LoopbackConnection connection;
    ASSERT_GE(connection.accepted, 0);
    const int listenPort = portOf(connection.listener, false);

    platform::SocketIdentity found;
    ASSERT_TRUE(platform::findConnectedSocket(listenPort, "127.0.0.2", portOf(connection.client, false), found));
    EXPECT_EQ(found.descriptor, connection.accepted);
    // Only the host differs from the successful lookup, so a match on ports alone would fail here.
    EXPECT_FALSE(platform::findConnectedSocket(listenPort, "127.0.0.3", portOf(connection.client, false), found));

    const std::vector<platform::ConnectedSocket> onPort = platform::connectedSocketsOnPort(listenPort);
    // The client end is in this process too, but the listening port is its peer port and not its
    // own, so only the accepted end counts.
    ASSERT_EQ(onPort.size(), 1u);
    EXPECT_EQ(onPort[0].peerHost, "127.0.0.2");
    EXPECT_EQ(onPort[0].socket.descriptor, connection.accepted);

    EXPECT_TRUE(platform::socketStillOpen(onPort[0].socket));
    ::close(connection.accepted);
    // The same number may hold another socket now; it is not the same connection.
    const int reused = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel gives out the lowest free number, so the new socket normally gets the one just
    // closed. Checking the number alone would then report the old connection as open.
    EXPECT_FALSE(platform::socketStillOpen(onPort[0].socket));
    ::close(reused);
    // The test has closed this one itself; without the reset the destructor would close the number
    // a second time.
    connection.accepted = -1;
}

TEST(StreamSockets, AThreadWaitingForTheRestOfAMessageIsSeenAndWokenByAShutdown)
{
    LoopbackConnection connection;
    ASSERT_GE(connection.accepted, 0);
    platform::SocketIdentity accepted;
    ASSERT_TRUE(platform::findConnectedSocket(portOf(connection.listener, false), "127.0.0.2",
                                              portOf(connection.client, false), accepted));
    // recv() returns -1 or more, so -2 means that it has not returned yet.
    std::atomic<long> received{-2};
    std::thread reader([&] {
        char bytes[100];
        // The client sends nothing, so this blocks. The odd size of 37 tells this thread apart
        // from others that may be receiving.
        received = ::recv(connection.accepted, bytes, 37, 0);
    });
    const auto waiting = [&] {
        const std::vector<platform::ReceivingThread> threads = platform::threadsBlockedInReceive();
        return std::any_of(threads.begin(), threads.end(), [&](const platform::ReceivingThread& thread) {
            return thread.descriptor == connection.accepted && thread.requestedBytes == 37;
        });
    };
    // The thread needs time to reach recv(). Shutting down earlier would test a call that never
    // had to wait.
    EXPECT_TRUE(testsupport::waitUntil(waiting, 5000));
    // Only shuts the connection down: the descriptor stays open for the reader, whose recv()
    // returns 0, and is closed later by the destructor.
    platform::shutdownSocket(accepted);
    reader.join();
    EXPECT_EQ(received, 0) << "an end of stream";
    EXPECT_FALSE(waiting());
}
