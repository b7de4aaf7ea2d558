// The real client in a real game: its tank fires, and the shell that hits the ground starts
// the ground explosion of its type on the client.

#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

using testsupport::ClientProcess;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::XvfbServer;

namespace {

bool loopbackPortIsFree(int port, int type)
{
    const int socket = ::socket(AF_INET, type, 0);
    if (socket < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return free;
}

// A port the system picks for the server's remote objects, with the next one free for its
// address service.
int serverPorts()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        const int port = ntohs(address.sin_port);
        ::close(socket);
        if (port < 65535 && loopbackPortIsFree(port, SOCK_STREAM) && loopbackPortIsFree(port + 1, SOCK_DGRAM))
            return port;
    }
    return -1;
}

} // namespace

TEST(ClientShot, AShellThatHitsTheGroundExplodesOnTheClient)
{
    const int port = serverPorts();
    ASSERT_GT(port, 0);
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    TestClient watcher;
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort());
    ASSERT_TRUE(answer.ok);
    ASSERT_TRUE(watcher.connect(answer.ior, "watcher"));
    ASSERT_TRUE(watcher.sendCommand("/ready"));

    // The start-up script joins, takes the first tank and holds fire.
    testsupport::TempDir user;
    std::filesystem::create_directories(user.path() + "/QTV");
    testsupport::writeFile(user.path() + "/QTV/defaultkeybind.txt",
                           "connect 127.0.0.1 " + std::to_string(server.addressPort()) +
                               "\n/ready\nsleep 1000\n/newtank 0\nsleep 1000\nkey fire true\n");
    XvfbServer display(800, 600);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--player_name=gunner", "--log_level=1"},
                         {"APPDATA=" + user.path()});
    const std::string clientLog = user.path() + "/QTV/qtv.client.log";
    const auto clientLogText = [&clientLog] { return testsupport::readFile(clientLog); };
    // The shell's ground explosion is type 0 (a hit on a tank would be type 1).
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return clientLogText().find(": Explosion 0 at ") != std::string::npos; }, 40000))
        << clientLogText();
    EXPECT_TRUE(client.isRunning());
    ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
    client.signal(SIGTERM);
    EXPECT_EQ(0, client.waitForExit());
}
