// The menus of the real client, driven with the mouse at the places the layouts give: the
// main menu over its background, the in-game menu of a joined game, leaving to the main
// menu, quitting; and a server whose welcome text holds GUI markup in the game list.

#include "support/ClientProcess.h"
#include "support/ConsoleKeys.h"
#include "support/LayoutGeometry.h"
#include "support/LoopbackNamespace.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <memory>
#include <string>

using testsupport::ClientProcess;
using testsupport::MenuBackground;
using testsupport::Rgb;
using testsupport::ScreenPoint;
using testsupport::Screenshot;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::XvfbServer;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

ScreenPoint at(const std::string& layout, const std::string& widget)
{
    return testsupport::widgetCentre(layout, widget, kWidth, kHeight);
}

bool mainMenuShown(const Screenshot& shot, const MenuBackground& background)
{
    return testsupport::mainMenuShown(shot, background, kWidth, kHeight);
}

// A list of a menu: black inside, which the 3D view never is over such an area.
bool listShown(const Screenshot& shot, const std::string& layout, const std::string& list)
{
    return testsupport::menuListShown(shot, layout, list, kWidth, kHeight);
}

bool waitForScreen(const std::string& display, const std::function<bool(const Screenshot&)>& shown)
{
    Screenshot shot;
    return testsupport::waitUntil([&] { return shot.capture(display) && shown(shot); }, 30000);
}

std::string joiningScript(int addressPort)
{
    return "connect 127.0.0.1 " + std::to_string(addressPort) + "\n";
}

// From the main menu to the multiplayer sheet, until the search lists a server in the list's
// first row (text appears in it); that row's point.
bool openServerList(const std::string& display, ScreenPoint& firstRow)
{
    if (!testsupport::clickAt(display, at("menu.main.layout", "main.multi")))
        return false;
    const ScreenPoint list = testsupport::widgetPoint("menu.multi.layout", "multi.gameslist", kWidth, kHeight, 0.05, 0.0);
    firstRow = ScreenPoint{list.x, list.y + 34};
    const ScreenPoint row = firstRow;
    return waitForScreen(display, [&row](const Screenshot& shot) {
        return shot.distinctColours(row.x, row.y - 6, 300, 12) > 4;
    });
}

TEST(MenuScreen, GameMenuEntersTheGameReopensLeavesToTheMainMenuAndQuitEndsTheProgram)
{
    const MenuBackground background(kWidth, kHeight);
    ASSERT_TRUE(background.ok()) << IMG_GetError();
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing()) << server.logText();
    // A second, ready player: the match starts once the client is ready too, and tanks come.
    TestClient watcher;
    ASSERT_TRUE(testsupport::joinReadyWatcher(server, watcher));
    testsupport::TempDir user;
    std::filesystem::create_directories(user.path() + "/QTV");
    // Joined without a tank: the game menu opens by itself to choose one.
    testsupport::writeFile(user.path() + "/QTV/defaultkeybind.txt",
                           "bind escape 1 0 ingamemenu\n" + joiningScript(server.addressPort()) + "/ready\n");
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--log_level=1"}, {"APPDATA=" + user.path()});
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };

    ASSERT_TRUE(testsupport::waitUntil([&] { return clientLog().find("Loaded map") != std::string::npos; }, 30000))
        << clientLog();
    ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
        return listShown(shot, "menu.ingame.layout", "ingame.frame.tanklist");
    })) << clientLog();

    // Enter the game with the chosen tank: the menu closes and the server gives the tank.
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.ingame.layout", "ingame.frame.togame")));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return clientLog().find("Creating tank for player") != std::string::npos; }, 30000))
        << clientLog();
    ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
        return !listShown(shot, "menu.ingame.layout", "ingame.frame.tanklist");
    })) << clientLog();

    // Escape, bound to the menu, opens it again; leave the game from it.
    ASSERT_EQ(0, testsupport::runProgram("/usr/bin/xdotool", {"key", "Escape"},
                                         {"DISPLAY=" + display.display(), "XAUTHORITY=/dev/null"},
                                         testsupport::sourceDir())
                     .exitStatus);
    ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
        return listShown(shot, "menu.ingame.layout", "ingame.frame.tanklist");
    })) << clientLog();
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.ingame.layout", "ingame.frame.exitgame")));
    EXPECT_TRUE(waitForScreen(display.display(),
                              [&background](const Screenshot& shot) { return mainMenuShown(shot, background); }))
        << clientLog();

    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.quit")));
    EXPECT_EQ(0, client.waitForExit(30000)) << clientLog();
}

TEST(MenuScreen, AServerWithMarkupInItsWelcomeIsListedAndJoinedFromTheList)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        const MenuBackground background(kWidth, kHeight);
        ASSERT_TRUE(background.ok()) << IMG_GetError();
        // An unknown font in the text would end the client if the list obeyed the markup.
        ServerProcess server(testsupport::freePortPair(),
                             {"--network_welcome_message=[font='NoSuchFont']Welcome [image='None/Thing']"});
        ASSERT_TRUE(server.waitUntilServing()) << server.logText();
        XvfbServer display(kWidth, kHeight);
        ASSERT_TRUE(display.ok());
        ClientProcess client(display.display(),
                             {"--resolution=800x600", "--tmp_network_connect_port=" + std::to_string(server.addressPort()),
                              "--update_server_list_delay=1000"});
        const auto clientLog = [&client] { return client.logText(); };
        ASSERT_TRUE(waitForScreen(display.display(),
                                  [&background](const Screenshot& shot) { return mainMenuShown(shot, background); }))
            << clientLog();

        ScreenPoint firstRow;
        ASSERT_TRUE(openServerList(display.display(), firstRow)) << clientLog();
        EXPECT_TRUE(client.isRunning());

        ASSERT_TRUE(testsupport::clickAt(display.display(), firstRow, 2));
        ASSERT_TRUE(testsupport::waitUntil([&] { return clientLog().find("Loaded map") != std::string::npos; }, 30000))
            << clientLog();
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.ingame.layout", "ingame.frame.tanklist");
        })) << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.ingame.layout", "ingame.frame.exitgame")));
        // Back on the sheet the game was joined from.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return clientLog().find("Client was disconnected from server.") != std::string::npos; }, 30000))
            << clientLog();
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.multi.layout", "multi.gameslist");
        })) << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.multi.layout", "multi.back")));
        ASSERT_TRUE(waitForScreen(display.display(),
                                  [&background](const Screenshot& shot) { return mainMenuShown(shot, background); }))
            << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.quit")));
        EXPECT_EQ(0, client.waitForExit(30000)) << clientLog();
        EXPECT_EQ(std::string::npos, clientLog().find("CEGUI exception")) << clientLog();
    });
}

// A connection lost while the in-game menu is open: the sheet the game was joined from is
// back and takes the mouse, although the in-game menu went away after that sheet took input
// again.
TEST(MenuScreen, AConnectionLostWhileTheGameMenuIsOpenLeavesTheSheetItWasJoinedFromTakingClicks)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        const MenuBackground background(kWidth, kHeight);
        ASSERT_TRUE(background.ok()) << IMG_GetError();
        ServerProcess server(testsupport::freePortPair());
        ASSERT_TRUE(server.waitUntilServing()) << server.logText();
        XvfbServer display(kWidth, kHeight);
        ASSERT_TRUE(display.ok());
        ClientProcess client(display.display(),
                             {"--resolution=800x600", "--tmp_network_connect_port=" + std::to_string(server.addressPort()),
                              "--update_server_list_delay=1000", "--auto_ingame_menu=true"});
        const auto clientLog = [&client] { return client.logText(); };
        ASSERT_TRUE(waitForScreen(display.display(),
                                  [&background](const Screenshot& shot) { return mainMenuShown(shot, background); }))
            << clientLog();
        ScreenPoint firstRow;
        ASSERT_TRUE(openServerList(display.display(), firstRow)) << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display.display(), firstRow, 2));
        ASSERT_TRUE(testsupport::waitUntil([&] { return clientLog().find("Loaded map") != std::string::npos; }, 30000))
            << clientLog();
        // The in-game menu is open (the player has no tank yet) when the server goes.
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.ingame.layout", "ingame.frame.tanklist");
        })) << clientLog();
        server.kill();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return clientLog().find("Connection to the server lost.") != std::string::npos; }, 30000))
            << clientLog();
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.multi.layout", "multi.gameslist");
        })) << clientLog();
        // Back takes the click: the main menu comes.
        const MenuBackground& shown = background;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                Screenshot shot;
                if (shot.capture(display.display()) && mainMenuShown(shot, shown))
                    return true;
                testsupport::clickAt(display.display(), at("menu.multi.layout", "multi.back"));
                return false;
            },
            20000))
            << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.quit")));
        EXPECT_EQ(0, client.waitForExit(30000)) << clientLog();
    });
}

} // namespace

namespace {

// The pixels of a rectangle, to see whether what it shows changed.
std::vector<int> pixelsOf(const Screenshot& shot, const ScreenPoint& from, const ScreenPoint& to)
{
    std::vector<int> pixels;
    for (int y = from.y; y < to.y; y += 2) {
        for (int x = from.x; x < to.x; x += 2) {
            const Rgb colour = shot.pixel(x, y);
            pixels.push_back(colour.r * 65536 + colour.g * 256 + colour.b);
        }
    }
    return pixels;
}

std::string pointerLocation(const std::string& display)
{
    return testsupport::runProgram("/usr/bin/xdotool", {"getmouselocation", "--shell"},
                                   {"DISPLAY=" + display, "XAUTHORITY=/dev/null"}, testsupport::sourceDir())
        .standardOutput;
}

bool xdotoolOn(const std::string& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display, "XAUTHORITY=/dev/null"},
                                   testsupport::sourceDir())
               .exitStatus == 0;
}

} // namespace

// The shipped bindings put mouse targeting on the right button and the weapons on the wheel;
// in the menus the mouse is the menus': a right-click neither switches targeting nor warps
// the pointer, and the wheel scrolls a list (the single-player maps, more than it shows).
TEST(MenuScreen, RightClicksAndTheWheelBelongToTheMenusNotToTheGameBindings)
{
    const MenuBackground background(kWidth, kHeight);
    ASSERT_TRUE(background.ok()) << IMG_GetError();
    testsupport::TempDir user;
    std::filesystem::create_directories(user.path() + "/QTV/maps");
    const std::string map = testsupport::readFile(testsupport::sourceDir() + "/data/maps/green_valley.xml");
    for (int copy = 10; copy < 40; ++copy)
        testsupport::writeFile(user.path() + "/QTV/maps/valley_" + std::to_string(copy) + ".xml", map);
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--log_level=-1"}, {"APPDATA=" + user.path()});
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };
    ASSERT_TRUE(waitForScreen(display.display(),
                              [&background](const Screenshot& shot) { return mainMenuShown(shot, background); }))
        << clientLog();
    ASSERT_NE(std::string::npos, clientLog().find("bind mouse_3 1 0 targeting")) << clientLog();

    // Right-clicks on the main menu: the pointer stays where it is.
    ASSERT_TRUE(xdotoolOn(display.display(), {"mousemove", "120", "500"}));
    const std::string before = pointerLocation(display.display());
    ASSERT_NE(std::string::npos, before.find("X=120")) << before;
    const auto menuAsked = [&clientLog] { return testsupport::occurrences(clientLog(), "Testing againts priority 6"); };
    const size_t askedBefore = menuAsked();
    ASSERT_TRUE(xdotoolOn(display.display(), {"click", "--repeat", "4", "--delay", "150", "3"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return menuAsked() >= askedBefore + 4; }, 30000)) << clientLog();
    EXPECT_EQ(before, pointerLocation(display.display())) << "a right-click moved the pointer";

    // The wheel over the map list scrolls it; the right button there switches nothing.
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.single")));
    const ScreenPoint from = testsupport::widgetPoint("menu.single.layout", "single.maplist", kWidth, kHeight, 0.05, 0.2);
    const ScreenPoint to = testsupport::widgetPoint("menu.single.layout", "single.maplist", kWidth, kHeight, 0.9, 0.9);
    const ScreenPoint middle = testsupport::widgetCentre("menu.single.layout", "single.maplist", kWidth, kHeight);
    ASSERT_TRUE(xdotoolOn(display.display(), {"mousemove", std::to_string(middle.x), std::to_string(middle.y)}));
    Screenshot shot;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return shot.capture(display.display())
                && shot.distinctColours(from.x, from.y, to.x - from.x, to.y - from.y) > 4;
        },
        30000))
        << clientLog();
    const std::vector<int> listBefore = pixelsOf(shot, from, to);
    ASSERT_TRUE(xdotoolOn(display.display(), {"click", "--repeat", "6", "--delay", "100", "5"}));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return shot.capture(display.display()) && pixelsOf(shot, from, to) != listBefore; }, 30000))
        << "the list did not scroll\n"
        << clientLog();
    ASSERT_TRUE(xdotoolOn(display.display(), {"click", "3"}));
    ASSERT_TRUE(xdotoolOn(display.display(), {"click", "--repeat", "3", "--delay", "100", "4"}));

    // The options sheet the same: the right button and the wheel over its key list.
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.single.layout", "single.back")));
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.options")));
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.options.layout", "options.pane.keybind")));
    const ScreenPoint keys = testsupport::widgetCentre("menu.options.layout", "options.keybind.list", kWidth, kHeight);
    ASSERT_TRUE(xdotoolOn(display.display(), {"mousemove", std::to_string(keys.x), std::to_string(keys.y)}));
    const std::string overKeys = pointerLocation(display.display());
    ASSERT_TRUE(xdotoolOn(display.display(), {"click", "--repeat", "2", "--delay", "150", "3"}));
    ASSERT_TRUE(xdotoolOn(display.display(), {"click", "--repeat", "2", "--delay", "100", "5"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return menuAsked() >= askedBefore + 22; }, 30000)) << clientLog();
    EXPECT_EQ(overKeys, pointerLocation(display.display())) << "a right-click moved the pointer";
    for (const char* command : {"targeting", "/nextweapon", "/previousweapon"})
        EXPECT_EQ(std::string::npos, clientLog().find(std::string("Processing command ") + command)) << command;

    client.signal(SIGTERM);
    EXPECT_EQ(0, client.waitForExit(30000)) << clientLog();
}

// A name typed into the game menu goes to the server whichever way the player takes a tank:
// here by double-clicking a tank type instead of "Enter game".
TEST(MenuScreen, ANameTypedBeforeADoubleClickOnATankTypeIsThePlayersName)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing()) << server.logText();
    TestClient watcher;
    ASSERT_TRUE(testsupport::joinReadyWatcher(server, watcher));
    testsupport::TempDir user;
    std::filesystem::create_directories(user.path() + "/QTV");
    testsupport::writeFile(user.path() + "/QTV/defaultkeybind.txt", joiningScript(server.addressPort()) + "/ready\n");
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--player_name=Before", "--log_level=1"},
                         {"APPDATA=" + user.path()});
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };
    ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
        return listShown(shot, "menu.ingame.layout", "ingame.frame.tanklist");
    })) << clientLog();
    // The menu fills the name box when it knows the local player: typing waits for that.
    ASSERT_TRUE(testsupport::waitUntil([&] { return clientLog().find("Setting name Before") != std::string::npos; },
                                       30000))
        << clientLog();

    // The name box emptied and a new name typed; then the first tank type double-clicked.
    ASSERT_TRUE(testsupport::clickAt(display.display(),
                                     testsupport::widgetPoint("menu.ingame.layout", "ingame.frame.name", kWidth,
                                                              kHeight, 0.95, 0.5)));
    std::vector<std::string> keys = {"key", "--delay", "40"};
    for (int i = 0; i < 10; ++i)
        keys.push_back("BackSpace");
    ASSERT_TRUE(xdotoolOn(display.display(), keys));
    ASSERT_TRUE(xdotoolOn(display.display(), {"type", "--delay", "40", "Doubler"}));
    ScreenPoint firstRow = testsupport::widgetPoint("menu.ingame.layout", "ingame.frame.tanklist", kWidth, kHeight, 0.2, 0.0);
    firstRow.y += 31;
    ASSERT_TRUE(testsupport::clickAt(display.display(), firstRow, 2));

    // The server renames the player and gives him the tank.
    std::string namesSeen;
    EXPECT_TRUE(watcher.waitUntil(
        [&](const testsupport::GameStateLog& log) {
            namesSeen.clear();
            for (const NETPlayer& player : log.changedPlayers) {
                namesSeen += " \"" + std::string(player.playerName) + "\"";
                if (std::string(player.playerName) == "Doubler")
                    return !log.newTanks.empty();
            }
            return false;
        },
        30000))
        << "names the server gave:" << namesSeen << "\n"
        << clientLog();
    client.signal(SIGTERM);
    EXPECT_EQ(0, client.waitForExit(30000)) << clientLog();
}

namespace {

// Clicks until the client logs the error message (a button may appear only with the next frame).
bool clickUntilMessage(const std::string& display, const ScreenPoint& point, const ClientProcess& client,
                       const std::string& message)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!testsupport::clickAt(display, point))
            return false;
        if (testsupport::waitUntil(
                [&] { return client.logText().find("Console error message: " + message + "\n") != std::string::npos; },
                3000))
            return true;
    }
    return false;
}

// Empties the edit box from its end and types the text.
bool typeInto(const std::string& display, const std::string& layout, const std::string& box, const std::string& text)
{
    std::vector<std::string> keys = {"key", "--delay", "30"};
    for (int i = 0; i < 24; ++i)
        keys.push_back("BackSpace");
    return testsupport::clickAt(display, testsupport::widgetPoint(layout, box, kWidth, kHeight, 0.95, 0.5)) &&
           xdotoolOn(display, keys) && xdotoolOn(display, {"type", "--delay", "30", text});
}

} // namespace

// The address box takes HOST:PORT and says which part it cannot use, an empty address gets a
// message, and a hosted game on ports another program holds says so on the sheet.
TEST(MenuScreen, TheMultiplayerSheetsSayWhatIsWrongWithAnAddressOrAHostedGame)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        const MenuBackground background(kWidth, kHeight);
        ASSERT_TRUE(background.ok()) << IMG_GetError();
        ServerProcess server(testsupport::freePortPair());
        ASSERT_TRUE(server.waitUntilServing()) << server.logText();
        // Another program on the ports a hosted game takes.
        const int held = testsupport::freePortPair();
        ASSERT_GT(held, 0);
        const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(held));
        ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(holder, 1), 0);

        XvfbServer display(kWidth, kHeight);
        ASSERT_TRUE(display.ok());
        ClientProcess client(display.display(),
                             {"--resolution=800x600", "--tmp_network_connect_port=" + std::to_string(held + 1)});
        const auto clientLog = [&client] { return client.logText(); };
        ASSERT_TRUE(waitForScreen(display.display(),
                                  [&background](const Screenshot& shot) { return mainMenuShown(shot, background); }))
            << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.multi")));
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.multi.layout", "multi.gameslist");
        })) << clientLog();

        const ScreenPoint connect = at("menu.multi.layout", "multi.connect");
        EXPECT_TRUE(clickUntilMessage(display.display(), connect, client,
                                      "Type a server's address (host or host:port) or choose a server from the list."))
            << clientLog();
        ASSERT_TRUE(typeInto(display.display(), "menu.multi.layout", "multi.edit", "127.0.0.1:abc"));
        EXPECT_TRUE(clickUntilMessage(display.display(), connect, client,
                                      "The port of the address 127.0.0.1:abc is no number from 1 to 65535."))
            << clientLog();

        // A good address with its port joins that server.
        ASSERT_TRUE(typeInto(display.display(), "menu.multi.layout", "multi.edit",
                             "127.0.0.1:" + std::to_string(server.addressPort())));
        ASSERT_TRUE(testsupport::clickAt(display.display(), connect));
        ASSERT_TRUE(testsupport::waitUntil([&] { return clientLog().find("Loaded map") != std::string::npos; }, 30000))
            << clientLog();
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.ingame.layout", "ingame.frame.tanklist");
        })) << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.ingame.layout", "ingame.frame.exitgame")));
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.multi.layout", "multi.gameslist");
        })) << clientLog();

        // A hosted game on the held ports: the reason on the sheet, and no server started.
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.multi.layout", "multi.create")));
        ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
            return listShown(shot, "menu.multicreate.layout", "multicreate.maplist");
        })) << clientLog();
        ASSERT_TRUE(typeInto(display.display(), "menu.multicreate.layout", "multicreate.password", "secret"));
        EXPECT_TRUE(clickUntilMessage(display.display(), at("menu.multicreate.layout", "multicreate.create"), client,
                                      "Starting server failed. No free ports for the local server (" +
                                          std::to_string(held) + " and " + std::to_string(held + 1) + ")."))
            << clientLog();
        EXPECT_EQ(clientLog().find("Located server executable"), std::string::npos);
        ::close(holder);

        client.signal(SIGTERM);
        EXPECT_EQ(0, client.waitForExit(30000)) << clientLog();
    });
}
