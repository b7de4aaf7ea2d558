// The real QTV_server against peers that join over every connection they may open, leave at
// once and keep the connections: an honest player still joins and plays beside them.
//
// The attack speaks GIOP itself, over plain sockets bound to its source addresses, since a
// process's ORB keeps one connection to the server whatever it calls: each connection
// offers itself for callbacks (bidirectional GIOP), joins with a Client reference that only
// it can serve, answers the server's calls, calls disconnect on the Server object it was
// given, and then makes a cheap call now and then so that the server never finds it idle.

#include "support/AimingCalls.h"
#include "support/AttackSockets.h"
#include "support/GiopMessages.h"
#include "support/HelperProcess.h"
#include "support/ServerProcess.h"
#include "support/StateGaps.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::beginMessage;
using testsupport::beginRequest;
using testsupport::CdrReader;
using testsupport::CdrWriter;
using testsupport::finish;
using testsupport::kCloseConnection;
using testsupport::kFragment;
using testsupport::kLocateReply;
using testsupport::kLocateRequest;
using testsupport::kMoreFragments;
using testsupport::kReply;
using testsupport::kRequest;
using testsupport::objectKeyOf;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::wholeMilliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// One connection of the attack, from its source address, that answers the callbacks meant for
// the Client object at its listen point (the source address and a port of its own that nothing
// listens on: the server can reach that Client only back over this connection).
class JoiningConnection {
public:
    enum class Stage { Closed, Joining, Left };

    JoiningConnection(std::string source, uint16_t listenPort) : mSource(std::move(source)), mListenPort(listenPort) {}
    ~JoiningConnection() { close(); }

    Stage stage() const { return mStage; }
    int socket() const { return mSocket; }
    bool everLeft() const { return mEverLeft; }

    // Opens the connection and asks to join over it.
    bool open(int port, const std::string& connectorKey)
    {
        close();
        mSocket = testsupport::connectFrom(mSource, port);
        if (mSocket < 0)
            return false;
        mInput.clear();
        mStage = Stage::Joining;
        sendConnect(connectorKey);
        return true;
    }
    void close()
    {
        if (mSocket >= 0) {
            ::close(mSocket);
            mClosedAt = Clock::now();
        }
        mSocket = -1;
        mStage = Stage::Closed;
    }
    // Closed a second ago or more, or never opened.
    bool mayOpen(Clock::time_point now) const
    {
        return mStage == Stage::Closed && (mClosedAt == Clock::time_point() || now - mClosedAt >= std::chrono::seconds(1));
    }

    // Reads what the server sent and answers it. False when the server ended the connection.
    bool read(const std::string& connectorKey, Clock::time_point now)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t length = ::recv(mSocket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (length > 0) {
                mInput.append(buffer, static_cast<size_t>(length));
                continue;
            }
            if (length == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            break;
        }
        std::string message;
        while (testsupport::takeMessage(mInput, message)) {
            if (!handle(message, connectorKey, now))
                return false;
        }
        return true;
    }

    // A cheap call, so that the connection never looks idle; and a join refused is asked again.
    void tick(const std::string& connectorKey, Clock::time_point now, std::chrono::milliseconds keepAlive)
    {
        if (mStage == Stage::Left && now - mLastCall >= keepAlive)
            send(finish(beginRequest(mNextRequest++, connectorKey, "_non_existent")), now);
        if (mStage == Stage::Joining && mRefusedAt != Clock::time_point() && now - mRefusedAt >= std::chrono::seconds(1)) {
            mRefusedAt = Clock::time_point();
            sendConnect(connectorKey);
        }
    }

private:
    void sendConnect(const std::string& connectorKey)
    {
        mConnectRequest = mNextRequest++;
        send(testsupport::connectRequest(mConnectRequest, connectorKey, "leaver", mSource, mListenPort), Clock::now());
    }

    bool handle(const std::string& message, const std::string& connectorKey, Clock::time_point now)
    {
        const bool little = (message[6] & 1) != 0;
        const uint8_t type = static_cast<uint8_t>(message[7]);
        CdrReader reader(message, 12, little);
        if (type == kCloseConnection)
            return false;
        if (type == kReply) {
            const uint32_t requestId = reader.ulong();
            const uint32_t status = reader.ulong();
            // A join the server refused at once (too many from this address now) is asked again.
            if (requestId == mConnectRequest && status != 0)
                mRefusedAt = now;
            return true;
        }
        // The server asks where the Client object is before its first call: here.
        if (type == kLocateRequest) {
            CdrWriter reply = beginMessage(kLocateReply);
            reply.ulong(reader.ulong());
            reply.ulong(1);
            send(finish(reply), now);
            return true;
        }
        if (type == kFragment) {
            const uint32_t requestId = reader.ulong();
            if ((message[6] & kMoreFragments) == 0 && requestId == mFragmentedRequest)
                answer(requestId, now);
            return true;
        }
        if (type != kRequest)
            return true;
        const uint32_t requestId = reader.ulong();
        const uint8_t responseFlags = reader.octet();
        reader.octet();
        reader.octet();
        reader.octet();
        if (reader.ushort() == 0)
            reader.octets();
        const std::string operation = reader.string();
        reader.skipServiceContexts();
        if (operation == "connectCallback" && (message[6] & kMoreFragments) == 0) {
            reader.align(8);
            const std::string serverKey = objectKeyOf(reader);
            const int32_t playerId = static_cast<int32_t>(reader.ulong());
            if (!reader.failed() && playerId >= 0 && !serverKey.empty()) {
                send(finish(beginRequest(mNextRequest++, serverKey, "disconnect")), now);
                mStage = Stage::Left;
                mEverLeft = true;
            } else {
                mRefusedAt = now;
            }
        }
        if (responseFlags == 0)
            return true;
        if ((message[6] & kMoreFragments) != 0)
            mFragmentedRequest = requestId;
        else
            answer(requestId, now);
        return true;
    }
    void answer(uint32_t requestId, Clock::time_point now)
    {
        CdrWriter reply = beginMessage(kReply);
        reply.ulong(requestId);
        reply.ulong(0);
        reply.ulong(0);
        send(finish(reply), now);
    }
    void send(const std::string& bytes, Clock::time_point now)
    {
        mLastCall = now;
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t length = ::send(mSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (length <= 0)
                return;
            sent += static_cast<size_t>(length);
        }
    }

    const std::string mSource;
    const uint16_t mListenPort;
    int mSocket = -1;
    Stage mStage = Stage::Closed;
    std::string mInput;
    uint32_t mNextRequest = 1;
    uint32_t mConnectRequest = 0;
    uint32_t mFragmentedRequest = 0;
    Clock::time_point mRefusedAt;
    Clock::time_point mLastCall;
    Clock::time_point mClosedAt;
    bool mEverLeft = false;
};

// Connections from several addresses that each join, leave and stay. One the server closes is
// opened again a second later, a bounded number a round, and joins again: the attack holds
// connections, it does not flood the server with new ones.
class JoinLeaveAttack {
public:
    JoinLeaveAttack(int port, const std::string& ior, int addresses, int perAddress,
                    std::chrono::milliseconds keepAlive)
        : mPort(port), mConnectorKey(objectKeyOf(ior)), mKeepAlive(keepAlive)
    {
        testsupport::raiseOwnDescriptorLimit();
        for (int address = 0; address < addresses; ++address) {
            for (int connection = 0; connection < perAddress; ++connection)
                mConnections.push_back(std::make_unique<JoiningConnection>(
                    testsupport::attackerAddress(address), static_cast<uint16_t>(20000 + connection)));
        }
        mThread = std::thread([this] { run(); });
    }
    ~JoinLeaveAttack() { stop(); }
    void stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        mConnections.clear();
    }

    bool keyFound() const { return !mConnectorKey.empty(); }
    int size() const { return static_cast<int>(mConnections.size()); }
    // Connections that have joined and left at least once, and those that are now left and held.
    int everLeft() const { return mEverLeft; }
    int holdingLeft() const { return mHoldingLeft; }
    int closedByTheServer() const { return mClosed; }

private:
    void run()
    {
        while (!mStop) {
            const Clock::time_point now = Clock::now();
            std::vector<pollfd> waiting;
            std::vector<JoiningConnection*> polled;
            int reopened = 0;
            int everLeft = 0;
            int holdingLeft = 0;
            for (const std::unique_ptr<JoiningConnection>& connection : mConnections) {
                if (connection->mayOpen(now) && reopened < 32) {
                    connection->open(mPort, mConnectorKey);
                    ++reopened;
                }
                if (connection->stage() == JoiningConnection::Stage::Closed)
                    continue;
                connection->tick(mConnectorKey, now, mKeepAlive);
                waiting.push_back(pollfd{connection->socket(), POLLIN, 0});
                polled.push_back(connection.get());
                everLeft += connection->everLeft() ? 1 : 0;
                holdingLeft += connection->stage() == JoiningConnection::Stage::Left ? 1 : 0;
            }
            mEverLeft = everLeft;
            mHoldingLeft = holdingLeft;
            if (::poll(waiting.data(), waiting.size(), 50) <= 0)
                continue;
            for (size_t index = 0; index < waiting.size(); ++index) {
                if (waiting[index].revents == 0)
                    continue;
                if (!polled[index]->read(mConnectorKey, Clock::now())) {
                    polled[index]->close();
                    ++mClosed;
                }
            }
        }
    }

    const int mPort;
    const std::string mConnectorKey;
    const std::chrono::milliseconds mKeepAlive;
    std::vector<std::unique_ptr<JoiningConnection>> mConnections;
    std::atomic<bool> mStop{false};
    std::atomic<int> mEverLeft{0};
    std::atomic<int> mHoldingLeft{0};
    std::atomic<int> mClosed{0};
    std::thread mThread;
};

// A player on 127.0.0.1 who records the longest time between two of his states, and aims
// every 50 ms as a playing client does, counting the calls that failed.
class HonestPlayer {
public:
    HonestPlayer(const std::string& ior, const std::string& name)
    {
        joined = client.connect(ior, name) && client.connectText() == "OK";
    }
    int takeLongestGapMs() { return mGaps.takeLongestGapMs(); }
    void startAiming() { mAiming = std::make_unique<testsupport::AimingCalls>(client); }
    void stopAiming()
    {
        if (mAiming)
            mAiming->stop();
    }
    int calls() const { return mAiming ? mAiming->calls() : 0; }
    int failedCalls() const { return mAiming ? mAiming->failed() : 0; }

    TestClient client;
    bool joined = false;

private:
    testsupport::StateGaps mGaps{client};
    std::unique_ptr<testsupport::AimingCalls> mAiming;
};

// Joins as a player would, again and again half a second apart, until one join gets in or the
// time a player waits has run out.
struct JoinTries {
    std::unique_ptr<HonestPlayer> player;
    int failed = 0;
    int milliseconds = 0;
    std::string errors;
};

JoinTries joinWithin(const std::string& ior, const std::string& name, std::chrono::seconds time)
{
    JoinTries tries;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + testsupport::scaledDuration(time);
    for (;;) {
        tries.player = std::make_unique<HonestPlayer>(ior, name);
        tries.milliseconds = wholeMilliseconds(Clock::now() - start);
        if (tries.player->joined)
            return tries;
        ++tries.failed;
        tries.errors += tries.player->client.lastError() + tries.player->client.connectText() + "; ";
        if (Clock::now() > deadline)
            return tries;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

} // namespace

// The newcomer's side, in a process of his own: reports how long his join took, how many tries
// failed, whether his states came, and what the failed tries were told.
TEST(JoinLeaveNewcomer, DISABLED_Run)
{
    const char* const ior = std::getenv("QTV_TEST_IOR");
    if (!ior)
        GTEST_SKIP();
    const JoinTries tries = joinWithin(ior, "newcomer", std::chrono::seconds(5));
    const bool states = tries.player->joined && tries.player->client.waitForStates(10, 5000)
                        && tries.player->client.states().appliedInOrder();
    std::printf("report %d %d %d %s\n", tries.milliseconds, tries.failed, states ? 1 : 0, tries.errors.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

// 32 addresses with 8 connections each, as many as the server keeps: every one joins, leaves
// at once and stays, with a cheap call every few seconds. The connections hold no player, so
// they make room for an honest one, who joins at his first try and plays as in a quiet game.
TEST(JoinLeaveAttack, ConnectionsThatJoinedAndLeftMakeRoomForAnHonestPlayer)
{
    constexpr int kAddresses = 32;
    constexpr int kPerAddress = 8;
    const int port = testsupport::freePortPair();
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    ASSERT_TRUE(answer.ok) << answer.error;
    HonestPlayer steady(answer.ior, "steady");
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    // The gaps of a quiet game on this machine, now, as the measure for the attack's, over
    // about as long as they are watched under it.
    constexpr std::chrono::seconds kAttackWatch(8);
    steady.takeLongestGapMs();
    std::this_thread::sleep_for(kAttackWatch);
    const int quietGapMs = steady.takeLongestGapMs();

    JoinLeaveAttack attack(port, answer.ior, kAddresses, kPerAddress, std::chrono::seconds(3));
    ASSERT_TRUE(attack.keyFound());
    steady.startAiming();
    // Joins from one address are let in a few at once, then one a second. The steady player
    // holds one of the connections the server keeps, so one of the attack's is always out.
    const bool allJoined = testsupport::waitUntil([&attack] { return attack.everLeft() >= attack.size() - 1; },
                                                  testsupport::scaledMilliseconds(30000));
    RecordProperty("attack_joined_and_left", attack.everLeft());
    ASSERT_TRUE(allJoined) << attack.everLeft() << " of " << attack.size() << "\n"
                           << testsupport::lastLines(server.logPath());
    steady.takeLongestGapMs();

    // The honest newcomer tries as a player would, again and again, for the time a player
    // waits. He joins from a process of his own: test clients of one process share its ORB's
    // one connection to the server, which the steady player holds already.
    testsupport::HelperProcess newcomer("JoinLeaveNewcomer.DISABLED_Run", {"QTV_TEST_IOR=" + answer.ior});
    std::istringstream report(newcomer.report());
    int joinMs = -1;
    int failedJoins = -1;
    int statesCame = 0;
    std::string errors;
    report >> joinMs >> failedJoins >> statesCame;
    std::getline(report, errors);
    RecordProperty("join_ms", joinMs);
    RecordProperty("failed_joins", failedJoins);
    EXPECT_EQ(failedJoins, 0) << "in " << joinMs << " ms:" << errors;
    EXPECT_GE(joinMs, 0);
    EXPECT_LT(joinMs, testsupport::scaledMilliseconds(5000));
    EXPECT_EQ(statesCame, 1) << "the newcomer's states came, in order";

    // The attack goes on, its connections reopened and joined again as the server closes them
    // to make room.
    std::this_thread::sleep_for(kAttackWatch);
    const int longestGapMs = steady.takeLongestGapMs();
    steady.stopAiming();
    RecordProperty("longest_gap_ms", longestGapMs);
    RecordProperty("quiet_gap_ms", quietGapMs);
    RecordProperty("closed_by_the_server", attack.closedByTheServer());
    EXPECT_EQ(steady.failedCalls(), 0) << "of " << steady.calls() << ": " << steady.client.lastError();
    EXPECT_GT(steady.calls(), 20);
    EXPECT_GT(attack.closedByTheServer(), 0) << "the attack's connections made room";
    EXPECT_GE(attack.holdingLeft(), attack.size() - kPerAddress) << "the attack held on";
    // Half a second (in the suite's time), or twice the gaps of this machine's quiet game just
    // before, where a loaded machine's own are longer than a quarter of that.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    attack.stop();
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}
