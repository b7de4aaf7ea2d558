// The real QTV_server's standard error and log under attacks that make it, or its ORB, say
// something for each thing a peer does: requests the ORB does not serve, at full speed on one
// connection; a loop that connects and resets; half-open connections from 4,000 addresses. Each
// grows by a few lines per 10 s of each kind at most, whatever the number of addresses, and the
// first line of a kind is said with a count of those like it left out when it is said again;
// beside each attack, a player plays on.

#include "support/AttackSockets.h"
#include "support/GiopMessages.h"
#include "support/HeldConnectionsAttack.h"
#include "support/OutputGrowth.h"
#include "support/PlayingPlayer.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using testsupport::OutputGrowth;
using testsupport::PlayingPlayer;
using testsupport::ServerProcess;
using Clock = std::chrono::steady_clock;

namespace {

// Requests to the Connector on one connection, as fast as the server answers them: each a
// request the ORB does not serve, "_implementation" (which the ORB warns of) and "_interface"
// in turn, many at once, the next ones sent as soon as their answers are in.
class UnsupportedRequests {
public:
    UnsupportedRequests(int port, const std::string& ior)
        : mPort(port), mConnectorKey(testsupport::objectKeyOf(ior))
    {
        mThread = std::thread([this] { run(); });
    }
    ~UnsupportedRequests()
    {
        mStop = true;
        mThread.join();
    }
    int answered() const { return mAnswered; }

private:
    static constexpr int kAtOnce = 64;

    void run()
    {
        std::string batch;
        for (int index = 0; index < kAtOnce; ++index) {
            const char* const operation = index % 2 == 0 ? "_implementation" : "_interface";
            batch += testsupport::finish(testsupport::beginRequest(static_cast<uint32_t>(index + 1), mConnectorKey, operation));
        }
        while (!mStop) {
            const int socket = testsupport::connectFrom(testsupport::attackerAddress(0), mPort);
            if (socket < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // So that the attack notices its end while it waits for answers.
            const timeval wait{0, 200000};
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            while (!mStop && sendAll(socket, batch) && readAnswers(socket, kAtOnce)) {
            }
            ::close(socket);
        }
    }

    static bool sendAll(int socket, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t length = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (length <= 0)
                return false;
            sent += static_cast<size_t>(length);
        }
        return true;
    }

    bool readAnswers(int socket, int count)
    {
        std::string input;
        std::string message;
        char buffer[16384];
        while (count > 0 && !mStop) {
            const ssize_t length = ::recv(socket, buffer, sizeof buffer, 0);
            if (length == 0 || (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            if (length > 0)
                input.append(buffer, static_cast<size_t>(length));
            while (testsupport::takeMessage(input, message)) {
                --count;
                ++mAnswered;
            }
        }
        return count == 0;
    }

    const int mPort;
    const std::string mConnectorKey;
    std::atomic<bool> mStop{false};
    std::atomic<int> mAnswered{0};
    std::thread mThread;
};

// One of the attacks, running from its making to its end.
class Attack {
public:
    virtual ~Attack() = default;
    // Whether it does what it does at full strength now.
    virtual bool underWay() const = 0;
};

class UnsupportedRequestsAttack : public Attack {
public:
    UnsupportedRequestsAttack(int port, const std::string& ior) : mRequests(port, ior) {}
    bool underWay() const override { return mRequests.answered() >= 10000; }

private:
    UnsupportedRequests mRequests;
};

class ConnectResetAttack : public Attack {
public:
    explicit ConnectResetAttack(int port) : mLoop(port, testsupport::attackerAddress(0)) {}
    bool underWay() const override { return mLoop.connections() >= 2000; }

private:
    testsupport::ConnectResetLoop mLoop;
};

class HalfOpenAttack : public Attack {
public:
    explicit HalfOpenAttack(int port) : mHeld(port, 4000, 1, testsupport::HeldConnectionsAttack::Style::HalfOpen) {}
    // Every address has had its connection; those the server ends are opened again.
    bool underWay() const override { return mHeld.allTried(); }

private:
    testsupport::HeldConnectionsAttack mHeld;
};

struct OutputCase {
    const char* name;
    int orbTraceLevel;
    std::function<std::unique_ptr<Attack>(int port, const std::string& ior)> start;
    // A line the attack makes the server say, which it says again with a count of those like it
    // it left out; empty when the attack makes it say nothing.
    const char* saidWithCount;
};

void PrintTo(const OutputCase& outputCase, std::ostream* stream)
{
    *stream << outputCase.name;
}

std::string caseName(const ::testing::TestParamInfo<OutputCase>& info)
{
    return info.param.name;
}

int linesMatching(const std::string& path, const std::regex& pattern)
{
    int count = 0;
    for (const std::string& line : testsupport::readLines(path))
        count += std::regex_search(line, pattern) ? 1 : 0;
    return count;
}

} // namespace

class ServerOutputUnderAttack : public ::testing::TestWithParam<OutputCase> {
};

TEST_P(ServerOutputUnderAttack, GrowsByAFewLinesPerKindAndTenSeconds)
{
    const OutputCase& outputCase = GetParam();
    const int port = testsupport::freePortPair();
    // Its log echoed to standard error, as a server runs unless told otherwise.
    ServerProcess server(port, {"--stderr_server=true",
                                "--network_corba_trace_level=" + std::to_string(outputCase.orbTraceLevel)});
    ASSERT_TRUE(server.waitUntilServing());
    PlayingPlayer steady(server);
    ASSERT_TRUE(steady.joined);
    ASSERT_TRUE(steady.client.waitForStates(20, 10000));
    const int quietGapMs = steady.quietGapMs(std::chrono::seconds(5));

    constexpr std::chrono::seconds kWatch(10);
    OutputGrowth::Measure standardError;
    OutputGrowth::Measure log;
    int longestGapMs = 0;
    {
        const std::unique_ptr<Attack> attack = outputCase.start(port, steady.ior);
        steady.startAiming();
        ASSERT_TRUE(testsupport::waitUntil([&attack] { return attack->underWay(); }, 30000));
        steady.takeLongestGapMs();
        OutputGrowth standardErrorGrowth(server.standardErrorPath());
        OutputGrowth logGrowth(server.logPath());
        std::this_thread::sleep_for(kWatch);
        standardError = standardErrorGrowth.measure();
        log = logGrowth.measure();
        longestGapMs = steady.takeLongestGapMs();
        // The attack goes on until the line it makes the server say has been said again.
        if (*outputCase.saidWithCount) {
            const std::regex counted(std::string(outputCase.saidWithCount) + R"(.*\(\d+ (more like it|others).* not logged\))");
            EXPECT_TRUE(testsupport::waitUntil([&] { return linesMatching(server.logPath(), counted) > 0; }, 15000))
                << "no line of \"" << outputCase.saidWithCount << "\" with a count; the log's last lines:\n"
                << testsupport::lastLines(server.logPath());
        }
        steady.stopAiming();
    }
    RecordProperty("stderr_lines", static_cast<int>(standardError.lines));
    RecordProperty("stderr_bytes", static_cast<int>(standardError.bytes));
    RecordProperty("log_lines", static_cast<int>(log.lines));
    RecordProperty("log_bytes", static_cast<int>(log.bytes));
    RecordProperty("longest_gap_ms", longestGapMs);
    // A few lines of each kind, and a few kinds; once thousands of lines a second.
    for (const OutputGrowth::Measure* const growth : {&standardError, &log}) {
        EXPECT_LE(growth->mostOfOneKind(), 5) << growth->describe();
        EXPECT_LE(growth->lines, 20u) << growth->describe();
        EXPECT_LE(growth->bytes, 4096u) << growth->describe();
    }
    // Nothing of these attacks is the ORB's to tell at the trace level a server has by default.
    if (outputCase.orbTraceLevel <= 1) {
        EXPECT_EQ(std::string::npos, server.logText().find("omniORB")) << testsupport::lastLines(server.logPath());
        EXPECT_EQ(std::string::npos, server.standardErrorText().find("omniORB"));
    }
    EXPECT_EQ(steady.failedCalls(), 0) << "of " << steady.calls();
    // Half a second, or twice the gaps of this machine's quiet game just before where a busy
    // machine's own are longer than a quarter of that.
    EXPECT_LT(longestGapMs, std::max(testsupport::scaledMilliseconds(500), 2 * quietGapMs));
    EXPECT_TRUE(steady.client.states().appliedInOrder());
    server.typeLine("/quit");
    EXPECT_EQ(server.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, ServerOutputUnderAttack,
    ::testing::Values(
        // The ORB's trace at its default level says nothing of them.
        OutputCase{"UnsupportedRequestsAtTheDefaultTraceLevel", 1,
                   [](int port, const std::string& ior) { return std::make_unique<UnsupportedRequestsAttack>(port, ior); },
                   ""},
        // Asked for a deeper trace, the ORB warns of each one.
        OutputCase{"UnsupportedRequestsAtTraceLevelTwo", 2,
                   [](int port, const std::string& ior) { return std::make_unique<UnsupportedRequestsAttack>(port, ior); },
                   "omniORB: WARNING -- received GIOP request '_implementation'"},
        // The ORB tells each connection refused; the server each it could not tell the peer of.
        OutputCase{"ConnectAndResetLoopAtTraceLevelTwo", 2,
                   [](int port, const std::string&) { return std::make_unique<ConnectResetAttack>(port); },
                   "omniORB: Connection from giop:tcp:.* is rejected"},
        // The server tells connections refused and closed, each address on its own.
        OutputCase{"HalfOpenConnectionsFromFourThousandAddresses", 1,
                   [](int port, const std::string&) { return std::make_unique<HalfOpenAttack>(port); },
                   "CORBA connection"}),
    caseName);
