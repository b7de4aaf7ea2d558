// The real client's input when its frames are slow: keys typed and mouse moves made while a
// frame stands still all arrive, in their order, however many pile up meanwhile.

#include "support/ClientProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using testsupport::ClientProcess;
using testsupport::XvfbServer;

namespace {

bool xdotool(const XvfbServer& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments,
                                   {"DISPLAY=" + display.display(), "XAUTHORITY=/dev/null"}, testsupport::sourceDir())
               .exitStatus == 0;
}

// The console logs a line it cannot run with the line; the first key may still open it.
bool typedLineLogged(const ClientProcess& client, const std::string& line, int milliseconds)
{
    return testsupport::waitUntil(
        [&] { return client.logText().find(line.substr(1) + "\n") != std::string::npos; }, milliseconds);
}

} // namespace

TEST(SlowFrames, KeysTypedAndMouseMovesMadeDuringAStalledFrameAllReachTheConsole)
{
    XvfbServer display(800, 600);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600"});
    ASSERT_TRUE(client.waitUntilQuitSignalsHandled()) << client.logText();
    ASSERT_TRUE(xdotool(display, {"mousemove", "400", "300"}));
    // The console opens on the main menu; a loaded machine may still be starting, so the key
    // is pressed again until a typed line arrives.
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        const std::string line = "opened" + std::to_string(attempt);
        ASSERT_TRUE(xdotool(display, {"key", "grave"}));
        ASSERT_TRUE(xdotool(display, {"type", "--delay", "30", line}));
        ASSERT_TRUE(xdotool(display, {"key", "Return"}));
        open = typedLineLogged(client, line, 3000);
    }
    ASSERT_TRUE(open) << client.logText();

    // The client stands still, as in a long frame, while a line of 160 keys (320 presses and
    // releases) is typed with the mouse moving between its parts: far more events than SDL
    // keeps waiting for a program (128).
    client.signal(SIGSTOP);
    std::string line;
    for (int part = 0; part < 8; ++part) {
        const std::string text = "part" + std::to_string(part) + "abcdefghijklmnop";
        line += text;
        EXPECT_TRUE(xdotool(display, {"type", "--delay", "1", text}));
        for (int step = 0; step < 10; ++step) {
            const int x = 300 + part * 10 + step;
            EXPECT_TRUE(xdotool(display, {"mousemove", std::to_string(x), std::to_string(250 + step)}));
        }
    }
    EXPECT_TRUE(xdotool(display, {"key", "Return"}));
    client.signal(SIGCONT);
    EXPECT_TRUE(typedLineLogged(client, line, 10000)) << client.logText().substr(0, 20000);

    ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
    client.signal(SIGTERM);
    EXPECT_EQ(0, client.waitForExit());
}
