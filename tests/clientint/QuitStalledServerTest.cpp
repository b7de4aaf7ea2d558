// A player who quits while the server has stopped answering is not kept waiting for it:
// whichever way he quits (a signal, the console's "quit", the game menu's Quit), the client
// tells the server of his leaving for a short while at most and ends.

#include "support/ClientProcess.h"
#include "support/ConsoleKeys.h"
#include "support/LayoutGeometry.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

enum class QuitWay { Signal, Console, Menu };

struct QuitCase {
    const char* name;
    QuitWay way;
};

// The case's name in the test's name.
void PrintTo(const QuitCase& quitCase, std::ostream* out)
{
    *out << quitCase.name;
}

// The game menu's list of tanks: black inside, which the world behind it never is there.
bool gameMenuShown(const testsupport::Screenshot& shot)
{
    return testsupport::menuListShown(shot, "menu.ingame.layout", "ingame.frame.tanklist", kWidth, kHeight);
}

// Sends the signal to the server; a stopped server is let go on at the end of the test, so
// that its players (the watcher among them) can leave it.
class ServerSignals {
public:
    explicit ServerSignals(int pid) : mPid(pid) {}
    ~ServerSignals()
    {
        if (mStopped)
            ::kill(mPid, SIGCONT);
    }
    bool stop()
    {
        mStopped = ::kill(mPid, SIGSTOP) == 0;
        return mStopped;
    }

private:
    const int mPid;
    bool mStopped = false;
};

class QuitFromAStalledServer : public ::testing::TestWithParam<QuitCase> {};

} // namespace

TEST_P(QuitFromAStalledServer, EndsTheClientWithinThreeSeconds)
{
    const QuitWay way = GetParam().way;
    // The trace level tells each turn of the console; the menu case opens the game menu once
    // the tank is taken.
    testsupport::JoinedClient game("quitter", way == QuitWay::Menu ? "ingamemenu\n" : "", true,
                                   {"--log_level=-1", "--auto_ingame_menu=false"}, kWidth, kHeight);
    ASSERT_TRUE(game.ready) << game.clientLog();
    // In the game, with the tank the script asked for.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Creating tank for player") != std::string::npos; }, 60000))
        << game.clientLog();
    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    if (way == QuitWay::Console) {
        ASSERT_TRUE(testsupport::openConsoleByKey(
            game.display.display(), [&game] { return game.clientLog(); },
            [&game](const std::string& line) { return testsupport::typeConsoleLine(game, line); },
            [&game] { return game.client->isRunning(); }))
            << game.clientLog();
    }
    const testsupport::ScreenPoint quit = testsupport::widgetCentre("menu.ingame.layout", "ingame.frame.quit", kWidth,
                                                                    kHeight);
    if (way == QuitWay::Menu) {
        ASSERT_TRUE(quit.found());
        testsupport::Screenshot shot;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return shot.capture(game.display.display()) && gameMenuShown(shot); }, 30000))
            << game.clientLog();
    }

    ServerSignals server(game.server.pid());
    ASSERT_TRUE(server.stop());
    const auto start = std::chrono::steady_clock::now();
    switch (way) {
    case QuitWay::Signal:
        game.client->signal(SIGTERM);
        break;
    case QuitWay::Console:
        ASSERT_TRUE(testsupport::xdotool(game.display.display(), {"type", "--delay", "30", "quit"}));
        ASSERT_TRUE(testsupport::xdotool(game.display.display(), {"key", "Return"}));
        break;
    case QuitWay::Menu:
        ASSERT_TRUE(testsupport::clickAt(game.display.display(), quit));
        break;
    }
    // Waited for longer than allowed, so that a slow end tells how slow it was.
    const int status = game.client->waitForExit(10000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("The client ended %.2f s after the quit (%s)\n", seconds, GetParam().name);
    EXPECT_EQ(0, status) << game.clientLog();
    EXPECT_LE(seconds, testsupport::scaledMilliseconds(3000) / 1000.0) << game.clientLog();
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitFromAStalledServer,
                         ::testing::Values(QuitCase{"signal", QuitWay::Signal}, QuitCase{"console", QuitWay::Console},
                                           QuitCase{"menu", QuitWay::Menu}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });
