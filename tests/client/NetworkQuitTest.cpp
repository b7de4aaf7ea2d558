// The client's network manager at quit: the calls still waiting are dropped, the server is
// told that we leave, and a call the server holds up keeps neither the leave nor the quit.

#include "NetworkManagerFixture.h"

#include "client/app/NetworkManagerClient.h"
#include "support/FakeServer.h"
#include "support/TestSupport.h"

#include <chrono>
#include <memory>
#include <string>

using testsupport::FakeServer;

namespace {

class NetworkQuitTest : public NetworkManagerFixture {
protected:
    NetworkQuitTest() { server->setConnectAnswer(FakeServer::ConnectAnswer::Accept, 2, "OK"); }

    ~NetworkQuitTest() override
    {
        // A call left behind at shutdown is waited for here, where the test no longer measures.
        network.reset();
        server.reset();
    }

    bool connect()
    {
        AsyncResult<ConnectReply> reply = network->connect(server->ior(), "quitter");
        return reply.waitFor(2000) && network->isConnected();
    }

    // How long the shutdown took, in milliseconds.
    long timedShutdown()
    {
        const auto start = std::chrono::steady_clock::now();
        network->shutdown();
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
};

// The bound of the leave, and the time a busy machine may add to it.
long quitBound()
{
    return static_cast<long>(NetworkManagerClient::kLeaveTimeoutMilliseconds) + testsupport::scaledMilliseconds(500);
}

} // namespace

TEST_F(NetworkQuitTest, CallsStillWaitingAreDroppedAndTheLeaveIsMade)
{
    ASSERT_TRUE(connect());
    // A slow server: one command is under way, the others wait behind it.
    server->setCallTime(std::chrono::milliseconds(300));
    for (int line = 0; line < 5; ++line)
        network->sendCommand("/say " + std::to_string(line));
    ASSERT_TRUE(testsupport::waitUntil([&] { return network->pendingCalls() < 5; }, 2000));

    EXPECT_LE(timedShutdown(), quitBound());
    EXPECT_EQ(1, server->disconnects());
    // The command under way was let finish; those waiting were never made.
    EXPECT_EQ(1u, server->commands().size());
    EXPECT_FALSE(network->hasAbandonedCall());
}

TEST_F(NetworkQuitTest, ACallTheServerHoldsUpIsLeftBehindAndTheLeaveStillMade)
{
    ASSERT_TRUE(connect());
    // Longer than the leave's bound, shorter than a call's time-out.
    server->holdNextYawPitch(std::chrono::milliseconds(NetworkManagerClient::kLeaveTimeoutMilliseconds +
                                                       testsupport::scaledMilliseconds(1500)));
    network->sendYawPitch(10.0, 0.0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->yawPitchCalls() == 1; }, 2000));
    // What the player did last waits behind the held aim, and the leave after it.
    network->sendCommand("/say bye");
    network->disconnect();

    EXPECT_LE(timedShutdown(), quitBound());
    EXPECT_EQ(1, server->disconnects());
    EXPECT_TRUE(server->commands().empty());
    EXPECT_TRUE(network->hasAbandonedCall());
}

TEST_F(NetworkQuitTest, ALeaveOfALostConnectionIsNotMade)
{
    ASSERT_TRUE(connect());
    // A call that fails ends the connection as lost: the server is not called again.
    server->failCalls(true);
    network->sendCommand("/say lost");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !network->isConnected(); }, 2000));
    network->disconnect();
    EXPECT_LE(timedShutdown(), quitBound());
    EXPECT_EQ(0, server->disconnects());
    EXPECT_FALSE(network->hasAbandonedCall());
}
