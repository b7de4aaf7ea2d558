// The client's discovery against the real QTV_server's address service: asking one host
// over loopback, and the broadcast search inside a network namespace that holds only
// loopback, so that no broadcast ever leaves the test.

#include "client/app/ServerDiscovery.h"

#include "support/LoopbackNamespace.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::ServerProcess;

namespace {

// Compares what requestServerIor and searchLanServers report with what is known of a server
// started by each test. The welcome text is handed to that server on its command line, and the
// expected IOR, where it is checked, is fetched separately through testsupport::requestIor. Each
// test waits until its server is serving before it asks.
const char* const kWelcome = "Welcome to the discovery test";

std::vector<std::string> serverArguments()
{
    return {std::string("--network_welcome_message=") + kWelcome};
}

TEST(ServerDiscoveryWithServer, AsksOneHostByAddressAndByName)
{
    ServerProcess server(testsupport::freePortPair(), serverArguments());
    ASSERT_TRUE(server.waitUntilServing()) << server.logText();
    const std::string ior = testsupport::requestIor("127.0.0.1", server.addressPort()).ior;
    // rfind from position 0 matches only a prefix. Without this check an empty IOR could equal an
    // entry left empty.
    ASSERT_EQ(ior.rfind("IOR:", 0), 0u);

    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        // A new entry for each host, so the second request cannot pass on fields the first one
        // filled.
        ServerListEntry entry;
        ASSERT_TRUE(requestServerIor(entry, host, server.addressPort()));
        EXPECT_EQ(entry.ior, ior);
        EXPECT_EQ(entry.welcome, kWelcome);
        EXPECT_EQ(entry.host, host);
        EXPECT_GE(entry.playerCount, 0);
    }
}

TEST(ServerDiscoveryWithServer, BroadcastFindsTheServerOnTheLocalNetwork)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        ServerProcess server(testsupport::freePortPair(), serverArguments());
        ASSERT_TRUE(server.waitUntilServing()) << server.logText();
        const std::string ior = testsupport::requestIor("127.0.0.1", server.addressPort()).ior;

        const std::vector<ServerListEntry> found = searchLanServers(server.addressPort());
        // Stops here unless there is exactly one entry: found[0] is read below, and a server
        // listed twice is an error too.
        ASSERT_EQ(found.size(), 1u) << server.logText();
        EXPECT_EQ(found[0].ior, ior);
        EXPECT_EQ(found[0].welcome, kWelcome);
        EXPECT_GE(found[0].playerCount, 0);
        EXPECT_FALSE(found[0].host.empty());

        // The same search two ports higher finds nothing, so the result above depends on the port
        // asked.
        EXPECT_TRUE(searchLanServers(server.addressPort() + 2).empty());
    });
}

TEST(ServerDiscoveryWithServer, ASinglePlayerServerAnswersOnLoopbackButNoBroadcastFindsIt)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        std::vector<std::string> arguments = serverArguments();
        arguments.push_back("--server_single_player=true");
        ServerProcess server(testsupport::freePortPair(), arguments);
        ASSERT_TRUE(server.waitUntilServing()) << server.logText();
        ServerListEntry entry;
        // The direct request comes first: it shows the server is up and answering, so the empty
        // search below cannot be put down to a server that is not running.
        ASSERT_TRUE(requestServerIor(entry, "127.0.0.1", server.addressPort()));
        EXPECT_EQ(entry.welcome, kWelcome);
        EXPECT_TRUE(searchLanServers(server.addressPort()).empty()) << server.logText();
    });
}

} // namespace
