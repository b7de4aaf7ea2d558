#include "foundation/Datagram.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long millisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A receiver bound to a free loopback port and a sender, closed at the end of the test.
class LoopbackPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        mReceiver = openDatagramSocket();
        mSender = openDatagramSocket();
        ASSERT_NE(kInvalidSocket, mReceiver);
        ASSERT_NE(kInvalidSocket, mSender);
        // Port 0 lets the system pick a free port, so runs side by side do not collide; boundPort
        // then tells which one it was.
        ASSERT_EQ(0, bindSocket(mReceiver, 0));
        mPort = boundPort(mReceiver);
        ASSERT_GT(mPort, 0);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a failed ASSERT in SetUp, so either handle may
        // still be kInvalidSocket here.
        closeSocket(mReceiver);
        closeSocket(mSender);
    }

    int send(const std::string& bytes) { return sendDatagram(mSender, bytes.data(), bytes.size(), "127.0.0.1", mPort); }

    SocketHandle mReceiver = kInvalidSocket;
    SocketHandle mSender = kInvalidSocket;
    int mPort = 0;
};

TEST_F(LoopbackPair, DatagramsUpToTheLargestFrameArriveWhole)
{
    for (const size_t size : {size_t(1), size_t(4096), kMaxDatagramSize}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(static_cast<int>(size), send(bytes)) << size;
        ASSERT_EQ(1, waitReadable(mReceiver, 1000)) << size;

        // receiveDatagram is given no buffer length, so the caller must provide at least
        // kMaxDatagramSize bytes. The one byte beyond shows whether the largest datagram spilled
        // over.
        std::vector<char> buffer(kMaxDatagramSize + 1, '\0');
        DatagramAddress sender;
        ASSERT_EQ(static_cast<int>(size), receiveDatagram(mReceiver, buffer.data(), sender)) << size;
        EXPECT_EQ(bytes, std::string(buffer.data(), size)) << size;
        EXPECT_EQ(0, buffer[kMaxDatagramSize]) << size;
        EXPECT_EQ("127.0.0.1", dottedAddress(sender));
        // The sender was never bound by hand: the system gives it a port at its first send, so
        // this port can be compared only after sending.
        EXPECT_EQ(boundPort(mSender), sender.port);
    }
}

TEST_F(LoopbackPair, OversizedDatagramIsAnErrorAndStaysInsideTheBuffer)
{
    // Sending one byte too many succeeds; the limit is enforced on the receiving side.
    ASSERT_EQ(int(kMaxDatagramSize + 1), send(std::string(kMaxDatagramSize + 1, 'x')));
    ASSERT_EQ(1, waitReadable(mReceiver, 1000));

    // The 16 bytes past the limit are guards: a '#' that changed means the receive wrote too far.
    std::vector<char> buffer(kMaxDatagramSize + 16, '#');
    DatagramAddress sender;
    EXPECT_EQ(-1, receiveDatagram(mReceiver, buffer.data(), sender));
    for (size_t i = kMaxDatagramSize; i < buffer.size(); ++i)
        ASSERT_EQ('#', buffer[i]) << i;

    // The next datagram is unaffected.
    ASSERT_EQ(3, send("abc"));
    ASSERT_EQ(1, waitReadable(mReceiver, 1000));
    EXPECT_EQ(3, receiveDatagram(mReceiver, buffer.data(), sender));
}

TEST_F(LoopbackPair, AnsweringTheSenderReachesIt)
{
    ASSERT_EQ(4, send("ping"));
    ASSERT_EQ(1, waitReadable(mReceiver, 1000));
    char buffer[kMaxDatagramSize + 1];
    DatagramAddress sender;
    ASSERT_EQ(4, receiveDatagram(mReceiver, buffer, sender));

    // The reply leaves through the bound socket, which is why the other side sees mPort as its
    // origin.
    ASSERT_EQ(1, waitWritable(mReceiver));
    ASSERT_EQ(4, sendDatagramTo(mReceiver, "pong", 4, sender));
    ASSERT_EQ(1, waitReadable(mSender, 1000));
    DatagramAddress answerer;
    ASSERT_EQ(4, receiveDatagram(mSender, buffer, answerer));
    EXPECT_EQ("pong", std::string(buffer, 4));
    EXPECT_EQ(mPort, answerer.port);
}

TEST_F(LoopbackPair, WaitsTimeOut)
{
    // A wait of 0 only looks: one that blocked would wait for a datagram that never comes, or
    // for a default time of a second or more, while a busy machine delays the look by far less.
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, waitReadable(mReceiver, 0));
    EXPECT_LT(millisecondsSince(start), testsupport::scaledMilliseconds(1000));

    start = Clock::now();
    EXPECT_EQ(0, waitReadable(mReceiver, 120));
    // The 5 ms of slack allow for timer granularity and for millisecondsSince cutting off
    // fractions.
    EXPECT_GE(millisecondsSince(start), 115);
}

// SIGALRM needs a real handler: its default action ends the process, and an ignored signal would
// not interrupt the wait.
void ignoreSignal(int) {}

TEST_F(LoopbackPair, InterruptedWaitGoesOnForTheTimeLeft)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = ignoreSignal;  // no SA_RESTART: poll returns EINTR
    struct sigaction previous;
    ASSERT_EQ(0, sigaction(SIGALRM, &action, &previous));
    itimerval timer;
    std::memset(&timer, 0, sizeof(timer));
    // An alarm every 30 ms interrupts a 200 ms wait about six times. A wait that gave up on EINTR
    // would return after about 30 ms; one that started over with the full 200 ms would not end
    // while the timer runs.
    timer.it_value.tv_usec = 30000;
    timer.it_interval.tv_usec = 30000;
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &timer, nullptr));

    const Clock::time_point start = Clock::now();
    const int result = waitReadable(mReceiver, 200);
    const long waited = millisecondsSince(start);

    // A zero it_value disarms the timer. This must come before the old handler returns, or a late
    // alarm could end the process.
    std::memset(&timer, 0, sizeof(timer));
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &previous, nullptr);

    EXPECT_EQ(0, result);
    EXPECT_GE(waited, 195);
    EXPECT_LT(waited, 1000);
}

TEST(Datagram, BindsAndAllowsBroadcastWithoutSending)
{
    const SocketHandle socket = openDatagramSocket();
    ASSERT_NE(kInvalidSocket, socket);
    EXPECT_EQ(0, enableBroadcast(socket));
    // Ports are 16 bits wide, so 70000 exceeds the highest, 65535, and must be refused rather than
    // cut to 4464.
    EXPECT_EQ(-1, bindSocket(socket, 70000));
    EXPECT_EQ(-1, sendDatagram(socket, "x", 1, "127.0.0.1", -1));
    closeSocket(socket);
}

TEST(Datagram, DottedAddressIsMostSignificantByteFirst)
{
    DatagramAddress address;
    // The bytes read from the top are c0, a8, 0a and 01, that is 192, 168, 10 and 1.
    address.host = 0xc0a80a01;
    EXPECT_EQ("192.168.10.1", dottedAddress(address));
}

} // namespace
