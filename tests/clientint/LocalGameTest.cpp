// The real client starting games of its own: a single-player game from the main menu in two
// clicks, with the server it starts and stops; the options sheet with sound off, whose OK
// keeps the saved volumes; and keys caught for the key bindings, in force in the next game.

#include "support/ClientProcess.h"
#include "support/LayoutGeometry.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

using testsupport::ClientProcess;
using testsupport::Rgb;
using testsupport::ScreenPoint;
using testsupport::Screenshot;
using testsupport::XvfbServer;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
const Rgb kBlack{0, 0, 0};
// The face of the menus' framed windows.
const Rgb kFrameFace{20, 27, 56};

ScreenPoint at(const std::string& layout, const std::string& widget)
{
    return testsupport::widgetCentre(layout, widget, kWidth, kHeight);
}

// Most of the part of the widget between the fractions has the colour.
bool areaNear(const Screenshot& shot, const std::string& layout, const std::string& widget, double x0, double y0,
              double x1, double y1, const Rgb& colour)
{
    const ScreenPoint from = testsupport::widgetPoint(layout, widget, kWidth, kHeight, x0, y0);
    const ScreenPoint to = testsupport::widgetPoint(layout, widget, kWidth, kHeight, x1, y1);
    return from.found() && shot.shareNear(from.x, from.y, to.x - from.x, to.y - from.y, colour, 12) > 0.9;
}

bool waitForScreen(const std::string& display, const std::function<bool(const Screenshot&)>& shown)
{
    Screenshot shot;
    return testsupport::waitUntil([&] { return shot.capture(display) && shown(shot); }, 30000);
}

// Clicks until the screen shows what the click leads to (a loaded machine may take a while to
// draw it); these clicks only change the sheet shown, so a repeat does no harm.
bool clickUntilShown(const std::string& display, const ScreenPoint& point,
                     const std::function<bool(const Screenshot&)>& shown)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        Screenshot shot;
        if (!testsupport::clickAt(display, point))
            return false;
        if (testsupport::waitUntil([&] { return shot.capture(display) && shown(shot); }, 10000))
            return true;
    }
    return false;
}

// The main menu over its background: a window still black or loading is not it.
bool mainMenuShown(const Screenshot& shot)
{
    static const testsupport::MenuBackground background(kWidth, kHeight);
    return background.ok() && testsupport::mainMenuShown(shot, background, kWidth, kHeight);
}

// A sheet in its framed window: the list black inside and the frame's face beside it, which
// neither a blank window nor the loading screen shows.
bool sheetShown(const Screenshot& shot, const std::string& layout, const std::string& frame, const std::string& list)
{
    const ScreenPoint face = testsupport::widgetPoint(layout, frame, kWidth, kHeight, 0.012, 0.5);
    return areaNear(shot, layout, list, 0.2, 0.6, 0.8, 0.9, kBlack) && face.found() &&
           testsupport::closeTo(shot.average(face.x, face.y, 2), kFrameFace, 12);
}

// The key cell of a row of the key-binding list, where the list shows it on the screen.
struct KeyCell {
    int x;
    int y;
    int width;
    int height;
};
KeyCell keyCell(int row)
{
    // The key column begins at half the list.
    const ScreenPoint top = testsupport::widgetPoint("menu.options.layout", "options.keybind.list", kWidth, kHeight, 0.52, 0.0);
    const ScreenPoint end = testsupport::widgetPoint("menu.options.layout", "options.keybind.list", kWidth, kHeight, 0.9, 0.0);
    // Below the column titles, one line of the menus' font a row.
    const int centre = top.y + 32 + (row * 31) / 2;
    // Narrower than a line, so that no descender of the row above reaches in.
    return {top.x, centre - 4, end.x - top.x, 8};
}
// A part of the prompt that a catch shows over the list (options.message): its lower left
// corner, below every row the test selects and left of the pointer left on them.
KeyCell promptArea()
{
    const ScreenPoint from = testsupport::widgetPoint("menu.options.layout", "options.message", kWidth, kHeight, 0.0, 0.8);
    const ScreenPoint to = testsupport::widgetPoint("menu.options.layout", "options.message", kWidth, kHeight, 0.4, 0.98);
    return {from.x, from.y, to.x - from.x, to.y - from.y};
}
// Where the test points at a row: in its action cell, right of the prompt's part above and left
// of the key cells, so that the pointer left there is in no picture the test compares.
ScreenPoint rowPoint(int row)
{
    const KeyCell cell = keyCell(row);
    const ScreenPoint action = testsupport::widgetPoint("menu.options.layout", "options.keybind.list", kWidth, kHeight, 0.42, 0.0);
    return {action.x, cell.y + cell.height / 2};
}
bool sameCell(const Screenshot& a, const Screenshot& b, const KeyCell& cell)
{
    for (int y = cell.y; y < cell.y + cell.height; ++y) {
        for (int x = cell.x; x < cell.x + cell.width; ++x) {
            if (testsupport::colourDistance(a.pixel(x, y), b.pixel(x, y)) > 30)
                return false;
        }
    }
    return true;
}
bool xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display, "XAUTHORITY=/dev/null"},
                                   testsupport::sourceDir())
               .exitStatus == 0;
}

// The empty part of the options sheet below the pane buttons.
bool optionsShown(const Screenshot& shot)
{
    return areaNear(shot, "menu.options.layout", "options.window", 0.05, 0.6, 0.2, 0.8, kFrameFace);
}

// From the main menu to the key-binding list of the options sheet.
::testing::AssertionResult openKeyList(const std::string& display)
{
    if (!clickUntilShown(display, at("menu.main.layout", "main.options"), optionsShown))
        return ::testing::AssertionFailure() << "no options sheet";
    if (!clickUntilShown(display, at("menu.options.layout", "options.pane.keybind"), [](const Screenshot& shot) {
            return areaNear(shot, "menu.options.layout", "options.keybind.list", 0.2, 0.9, 0.8, 0.98, kBlack);
        }))
        return ::testing::AssertionFailure() << "no key-binding list";
    return ::testing::AssertionSuccess();
}

// Catches a key or mouse button for a row of the key-binding list: a double click on the row,
// then what xdotool is asked to press. A catch shows its prompt over the list until a key or a
// button ends it, and the prompt covers the key cells of the rows below the middle; the catch
// waits for its prompt to come and to go, so that a picture of a catch still running is never
// taken for its result. before is a picture of the list without the prompt.
::testing::AssertionResult catchKey(const std::string& display, const Screenshot& before, int row,
                                    const std::vector<std::string>& press)
{
    if (!testsupport::clickAt(display, rowPoint(row), 2))
        return ::testing::AssertionFailure() << "the double click on row " << row << " failed";
    if (!waitForScreen(display, [&](const Screenshot& shot) { return !sameCell(before, shot, promptArea()); }))
        return ::testing::AssertionFailure() << "no prompt after the double click on row " << row;
    if (!xdotool(display, press))
        return ::testing::AssertionFailure() << "xdotool " << press.front() << " failed";
    if (!waitForScreen(display, [&](const Screenshot& shot) { return sameCell(before, shot, promptArea()); }))
        return ::testing::AssertionFailure() << "the prompt of row " << row << " stayed after " << press.back();
    return ::testing::AssertionSuccess();
}

// The user folder of one client, with the settings files a test prepares.
struct UserFolder {
    testsupport::TempDir root;
    std::string file(const std::string& name) const { return root.path() + "/QTV/" + name; }
    std::string log() const { return testsupport::readFile(file("qtv.client.log")); }
};

// The client's settings file from its template with some values changed.
void writeClientSettings(const UserFolder& user, const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string text = testsupport::readFile(testsupport::sourceDir() + "/config/client.conf.xml.template");
    for (const auto& [name, value] : values) {
        const std::string start = "<variable name=\"" + name + "\" value=\"";
        const size_t at = text.find(start);
        ASSERT_NE(at, std::string::npos) << name;
        const size_t end = text.find('"', at + start.size());
        text.replace(at + start.size(), end - at - start.size(), value);
    }
    testsupport::writeFile(user.file("client.conf.xml"), text);
}

std::string settingIn(const std::string& text, const std::string& name)
{
    const std::string start = "<variable name=\"" + name + "\" value=\"";
    const size_t at = text.find(start);
    if (at == std::string::npos)
        return "(missing)";
    return text.substr(at + start.size(), text.find('"', at + start.size()) - at - start.size());
}

std::vector<int> serversOf(const UserFolder& user)
{
    return testsupport::localServersOf(user.root.path());
}

// The two clicks of a single-player game, once the main menu shows: the single-player sheet,
// which comes with a map and limits chosen, then its "Play".
::testing::AssertionResult startSinglePlayer(const XvfbServer& display, const UserFolder& user)
{
    if (!waitForScreen(display.display(), mainMenuShown))
        return ::testing::AssertionFailure() << "no main menu\n" << user.log();
    if (!clickUntilShown(display.display(), at("menu.main.layout", "main.single"), [](const Screenshot& shot) {
            return sheetShown(shot, "menu.single.layout", "single.frame", "single.maplist");
        }))
        return ::testing::AssertionFailure() << "no single-player sheet\n" << user.log();
    if (!testsupport::clickAt(display.display(), at("menu.single.layout", "single.play")))
        return ::testing::AssertionFailure() << "the click on Play failed";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(LocalGame, SinglePlayerStartsFromTheMainMenuInTwoClicksAndItsServerEndsWithTheClient)
{
    const int port = testsupport::freePortPair();
    ASSERT_GT(port, 0);
    UserFolder user;
    std::filesystem::create_directories(user.file(""));
    // The local server takes its ports from its own settings file in the shared user folder.
    testsupport::writeFile(user.file("server.conf.xml"),
                           "<settings>\n<variable name=\"network_corba_listen_port\" value=\"" + std::to_string(port) +
                               "\"/>\n<variable name=\"network_IOR_transfer_port\" value=\"" +
                               std::to_string(port + 1) + "\"/>\n</settings>\n");
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(),
                         {"--resolution=800x600", "--tmp_network_connect_port=" + std::to_string(port + 1)},
                         {"APPDATA=" + user.root.path()});
    ASSERT_TRUE(startSinglePlayer(display, user));
    ASSERT_TRUE(testsupport::waitUntil([&] { return user.log().find("Loaded map") != std::string::npos; }, 40000))
        << user.log();

    // The server runs with its password out of its command line, and made us its administrator.
    const std::vector<int> servers = serversOf(user);
    ASSERT_EQ(servers.size(), 1u);
    const std::string command = testsupport::readFile("/proc/" + std::to_string(servers[0]) + "/cmdline");
    EXPECT_NE(command.find("--server_single_player=true"), std::string::npos);
    EXPECT_NE(command.find("/addai "), std::string::npos) << "computer players chosen by default";
    EXPECT_EQ(command.find("password"), std::string::npos);
    EXPECT_TRUE(testsupport::waitUntil([&] { return user.log().find("Console: :-)") != std::string::npos; }, 20000))
        << user.log();

    // The world around the game menu, which opens while the player has no tank.
    ASSERT_TRUE(waitForScreen(display.display(), [](const Screenshot& shot) {
        return areaNear(shot, "menu.ingame.layout", "ingame.frame.tanklist", 0.2, 0.6, 0.8, 0.9, kBlack) &&
               shot.distinctColours(0, 300, 90, 300) > 30 && shot.shareNear(0, 300, 90, 300, kFrameFace, 12) < 0.5;
    })) << user.log();

    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.ingame.layout", "ingame.frame.quit")));
    EXPECT_EQ(0, client.waitForExit(30000)) << user.log();
    EXPECT_TRUE(testsupport::waitUntil([&] { return serversOf(user).empty(); }, 10000)) << "no server is left running";
    // The quit is not hurried: the server ended in its own orderly way.
    EXPECT_NE(user.log().find("The local server ended by itself"), std::string::npos) << user.log();
}

TEST(LocalGame, OptionsWithSoundOffKeepTheSavedVolumes)
{
    UserFolder user;
    std::filesystem::create_directories(user.file(""));
    writeClientSettings(user, {{"enable_sound", "false"}, {"samples_volume", "77"}, {"music_volume", "33"}});
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600"}, {"APPDATA=" + user.root.path()});
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();

    ASSERT_TRUE(clickUntilShown(display.display(), at("menu.main.layout", "main.options"), optionsShown)) << user.log();
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.options.layout", "options.ok")));
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();

    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.quit")));
    ASSERT_EQ(0, client.waitForExit(30000)) << user.log();
    const std::string saved = testsupport::readFile(user.file("client.conf.xml"));
    EXPECT_EQ(settingIn(saved, "samples_volume"), "77");
    EXPECT_EQ(settingIn(saved, "music_volume"), "33");
    EXPECT_EQ(settingIn(saved, "enable_sound"), "false");
}

TEST(LocalGame, KeysCaughtOnTheOptionsSheetAreBoundByOK)
{
    UserFolder user;
    std::filesystem::create_directories(user.file(""));
    // Rows of the list, with their keys from the default bindings: 0 "Fire" (space), 12 "Free
    // targeting" (the right mouse button only), 14 "Suicide" (k).
    const int fire = 0;
    const int targeting = 12;
    const int suicide = 14;
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--enable_sound=false"},
                         {"APPDATA=" + user.root.path()});
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();
    ASSERT_TRUE(openKeyList(display.display())) << user.log();
    Screenshot before;
    ASSERT_TRUE(before.capture(display.display()));

    // Escape keeps the key; a key and a mouse button are shown in their rows, each in the
    // place of the row's own of its kind (j for k, the middle button for the right one).
    ASSERT_TRUE(catchKey(display.display(), before, fire, {"key", "Escape"})) << user.log();
    ASSERT_TRUE(catchKey(display.display(), before, suicide, {"key", "j"})) << user.log();
    ASSERT_TRUE(catchKey(display.display(), before, targeting, {"click", "2"})) << user.log();
    Screenshot caught;
    ASSERT_TRUE(caught.capture(display.display()));
    ASSERT_FALSE(sameCell(before, caught, keyCell(suicide))) << user.log();
    ASSERT_FALSE(sameCell(before, caught, keyCell(targeting))) << user.log();

    // After OK the sheet, filled anew from the bindings in force, shows the same keys.
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.options.layout", "options.ok")));
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();
    ASSERT_TRUE(openKeyList(display.display())) << user.log();
    Screenshot reopened;
    ASSERT_TRUE(reopened.capture(display.display()));
    EXPECT_TRUE(sameCell(caught, reopened, keyCell(suicide)));
    EXPECT_TRUE(sameCell(caught, reopened, keyCell(targeting)));
    EXPECT_TRUE(sameCell(before, reopened, keyCell(fire))) << "Escape left the key of Fire as it was";

    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.options.layout", "options.cancel")));
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.quit")));
    EXPECT_EQ(0, client.waitForExit(30000)) << user.log();
}

namespace {

// The named player's rounds of his weapon as his tank's latest point tells them; -1 before his
// tank has one.
int ammunitionOf(const testsupport::GameStateLog& log, const std::string& name)
{
    int tank = -1;
    for (const NETNewObject& announced : log.newTanks) {
        const auto player = log.newPlayers.find(announced.playerId);
        if (player != log.newPlayers.end() && player->second == name)
            tank = announced.entityId;
    }
    const auto points = log.tankHistory.find(tank);
    return points == log.tankHistory.end() || points->second.empty() ? -1 : points->second.back().currentAmmo;
}

} // namespace

// A player gives Fire the key W on the Controls sheet, as the sheet shows him: W takes the place
// of space, and the left mouse button he did not change stays. In the next game both fire.
TEST(LocalGame, FireGivenAKeyKeepsItsMouseButtonInTheNextGame)
{
    const int fire = 0;
    const int port = testsupport::freePortPair();
    ASSERT_GT(port, 0);
    testsupport::ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    testsupport::TestClient watcher;
    ASSERT_TRUE(testsupport::joinReadyWatcher(server, watcher));
    UserFolder user;
    std::filesystem::create_directories(user.file(""));
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    {
        ClientProcess client(display.display(), {"--resolution=800x600", "--enable_sound=false"},
                             {"APPDATA=" + user.root.path()});
        ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();
        ASSERT_TRUE(openKeyList(display.display())) << user.log();
        Screenshot before;
        ASSERT_TRUE(before.capture(display.display()));
        ASSERT_TRUE(catchKey(display.display(), before, fire, {"key", "w"})) << user.log();
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.options.layout", "options.ok")));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return testsupport::readFile(user.file("defaultkeybind.txt")).find("\nbind w 1 0 fire\n") != std::string::npos; },
            20000))
            << user.log();
        ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
        client.signal(SIGTERM);
        ASSERT_EQ(0, client.waitForExit()) << user.log();
    }
    const std::string bindings = testsupport::readFile(user.file("defaultkeybind.txt"));
    EXPECT_NE(std::string::npos, bindings.find("\nbind mouse_1 1 0 fire\n")) << bindings;
    EXPECT_EQ(std::string::npos, bindings.find("\nbind space ")) << bindings;

    // The next start joins the game with the bindings saved, takes a tank and fires with the
    // mouse button, then with W.
    testsupport::writeFile(user.file("defaultkeybind.txt"),
                           bindings + "connect 127.0.0.1 " + std::to_string(server.addressPort()) +
                               "\n/ready\nsleep 1000\n/newtank 0\n");
    ClientProcess again(display.display(),
                        {"--resolution=800x600", "--enable_sound=false", "--auto_ingame_menu=false", "--player_name=gunner"},
                        {"APPDATA=" + user.root.path()});
    int rounds = -1;
    ASSERT_TRUE(watcher.waitUntil(
        [&](const testsupport::GameStateLog& log) { return (rounds = ammunitionOf(log, "gunner")) > 0; }, 60000))
        << user.log();
    // Each gesture is held until a round has gone: a new tank's gun comes in and loads first.
    const auto firesWith = [&](const std::vector<std::string>& press, const std::vector<std::string>& release) {
        // Pointed above the ground ahead, where the gun can aim.
        const bool pressed = xdotool(display.display(), {"mousemove", "400", "200"}) && xdotool(display.display(), press);
        const int had = rounds;
        const bool fired = pressed && watcher.waitUntil(
                                          [&](const testsupport::GameStateLog& log) {
                                              rounds = ammunitionOf(log, "gunner");
                                              return rounds >= 0 && rounds < had;
                                          },
                                          40000);
        return xdotool(display.display(), release) && fired;
    };
    EXPECT_TRUE(firesWith({"mousedown", "1"}, {"mouseup", "1"})) << "the left mouse button no longer fires\n" << user.log();
    EXPECT_TRUE(firesWith({"keydown", "w"}, {"keyup", "w"})) << "W does not fire\n" << user.log();
    ASSERT_TRUE(again.waitUntilQuitSignalsHandled());
    again.signal(SIGTERM);
    EXPECT_EQ(0, again.waitForExit()) << user.log();
}

namespace {

// A socket of the type bound to every address on the port (and listening, for TCP); -1 when
// the port is taken already, which for this test serves as well.
int holdPort(int type, int port)
{
    const int handle = ::socket(AF_INET, type | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (handle < 0 || ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && ::listen(handle, 4) != 0)) {
        if (handle >= 0)
            ::close(handle);
        return -1;
    }
    return handle;
}

// Whether anyone sent to or connected to the held socket.
bool reached(int handle, int type)
{
    if (handle < 0)
        return false;
    if (type == SOCK_STREAM) {
        const int accepted = ::accept(handle, nullptr, nullptr);
        if (accepted >= 0)
            ::close(accepted);
        return accepted >= 0;
    }
    char byte = 0;
    return ::recv(handle, &byte, 1, MSG_DONTWAIT) >= 0;
}

// The local addresses (hexadecimal, as /proc/net/tcp writes them) listening on the port.
std::vector<std::string> listeningAddresses(int port)
{
    char portText[8];
    std::snprintf(portText, sizeof portText, "%04X", port);
    std::vector<std::string> addresses;
    for (const std::string& line : testsupport::readLines("/proc/net/tcp")) {
        std::istringstream words(line);
        std::string slot, local, remote, state;
        words >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portText)
            addresses.push_back(local.substr(0, local.size() - 5));
    }
    return addresses;
}

} // namespace

TEST(LocalGame, SinglePlayerStartsItsOwnServerOnFreePortsWhileAnotherHoldsTheDefaultOnes)
{
    // Another server's ports: the defaults every server takes unless told otherwise.
    const int corba = holdPort(SOCK_STREAM, 32100);
    const int address = holdPort(SOCK_DGRAM, 32101);
    UserFolder user;
    std::filesystem::create_directories(user.file(""));
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600"}, {"APPDATA=" + user.root.path()});
    ASSERT_TRUE(startSinglePlayer(display, user));
    ASSERT_TRUE(testsupport::waitUntil([&] { return user.log().find("Loaded map") != std::string::npos; }, 40000))
        << user.log();
    EXPECT_TRUE(testsupport::waitUntil([&] { return user.log().find("Console: :-)") != std::string::npos; }, 20000))
        << "the password made us the administrator of our own server\n"
        << user.log();

    // Nothing went to the other server, and ours listens on this machine alone.
    EXPECT_FALSE(reached(address, SOCK_DGRAM));
    EXPECT_FALSE(reached(corba, SOCK_STREAM));
    const std::vector<int> servers = serversOf(user);
    ASSERT_EQ(servers.size(), 1u);
    const std::string command = testsupport::readFile("/proc/" + std::to_string(servers[0]) + "/cmdline");
    const std::string portArgument = "--network_corba_listen_port=";
    const size_t argumentAt = command.find(portArgument);
    ASSERT_NE(argumentAt, std::string::npos) << command;
    const int port = std::stoi(command.substr(argumentAt + portArgument.size()));
    EXPECT_NE(port, 32100);
    EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{"0100007F"});

    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.ingame.layout", "ingame.frame.quit")));
    EXPECT_EQ(0, client.waitForExit(30000)) << user.log();
    for (const int handle : {corba, address}) {
        if (handle >= 0)
            ::close(handle);
    }
}

TEST(LocalGame, ALocalServerThatEndsBeforeItAnswersIsReportedWithItsExitStatusAndItsLastError)
{
    UserFolder user;
    std::filesystem::create_directories(user.file(""));
    const std::string failing = user.file("failing_server");
    // It writes its log as the server does: the last error line is the reason, not the
    // closing line of a fatal error nor a line of another level.
    testsupport::writeFile(failing, "#!/bin/sh\nlog=\"$APPDATA/QTV/qtv.server.log\"\n"
                                    "echo 'E 2026-01-01 10:00:00 : An earlier error' > \"$log\"\n"
                                    "echo 'E 2026-01-01 10:00:00 : The map cycle is empty' >> \"$log\"\n"
                                    "echo 'I 2026-01-01 10:00:00 : Shutting down' >> \"$log\"\n"
                                    "echo 'E 2026-01-01 10:00:00 : die :-(' >> \"$log\"\n"
                                    "sleep 1\nexit 3\n");
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--server_executable=" + failing},
                         {"APPDATA=" + user.root.path()});
    ASSERT_TRUE(startSinglePlayer(display, user));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return user.log().find("Console error message: Starting server failed. (3) The map cycle is empty\n") !=
                   std::string::npos;
        },
        20000))
        << user.log();
    EXPECT_NE(user.log().find("The local server ended before it answered, with exit status 3"), std::string::npos);
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.single.layout", "single.back")));
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.quit")));
    EXPECT_EQ(0, client.waitForExit(30000)) << user.log();
}

namespace {

// Empties a box of the single-player sheet from its end, then types the text.
bool typeIntoSingleBox(const std::string& display, const std::string& box, const std::string& text)
{
    if (!testsupport::clickAt(display, testsupport::widgetPoint("menu.single.layout", box, kWidth, kHeight, 0.95, 0.5)))
        return false;
    std::vector<std::string> keys = {"key", "--delay", "40"};
    for (int i = 0; i < 10; ++i)
        keys.push_back("BackSpace");
    // "--": a text may begin with a minus sign.
    return xdotool(display, keys) && xdotool(display, {"type", "--delay", "40", "--", text});
}

} // namespace

// Numbers the server would not take are refused on the sheet before any server starts: the
// message names the box and its range, in the sheet's message box, clear of the controls.
TEST(LocalGame, SinglePlayerWithNumbersTheServerWouldNotTakeStartsNoServerAndSaysWhyOnTheSheet)
{
    UserFolder user;
    std::filesystem::create_directories(user.file(""));
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600"}, {"APPDATA=" + user.root.path()});
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();
    ASSERT_TRUE(clickUntilShown(display.display(), at("menu.main.layout", "main.single"), [](const Screenshot& shot) {
        return sheetShown(shot, "menu.single.layout", "single.frame", "single.maplist");
    })) << user.log();

    // The message shows in the sheet's message box, in its own colour (data/guiconf.xml), for
    // a few seconds; nothing of it in the middle of the screen, where the boxes are.
    const Rgb messageColour{255, 89, 64};
    const ScreenPoint boxFrom = testsupport::widgetPoint("menu.single.layout", "single.error", kWidth, kHeight, 0, 0);
    const ScreenPoint boxTo = testsupport::widgetPoint("menu.single.layout", "single.error", kWidth, kHeight, 1, 1);
    ASSERT_TRUE(boxFrom.found());
    const auto inBox = [&](const Screenshot& shot) {
        return shot.shareNear(boxFrom.x, boxFrom.y, boxTo.x - boxFrom.x, boxTo.y - boxFrom.y, messageColour, 40);
    };
    const auto inMiddle = [&](const Screenshot& shot) {
        return shot.shareNear(100, kHeight / 2 - 16, kWidth - 200, 32, messageColour, 40);
    };
    const struct {
        const char* box;
        const char* text;
        const char* message;
        const char* mended; // what the box holds afterwards
    } cases[] = {
        {"single.aiplayers", "99999", "Computer players: a whole number from 0 to 127, please.", "3"},
        {"single.fraglimit", "-5", "Frag limit: a whole number from 0 (no limit) to 2147483647, please.", "10"},
    };
    for (const auto& c : cases) {
        // The one before has gone: each case sees its own message come.
        ASSERT_TRUE(waitForScreen(display.display(), [&](const Screenshot& shot) { return inBox(shot) < 0.001; }))
            << c.box;
        ASSERT_TRUE(typeIntoSingleBox(display.display(), c.box, c.text)) << c.box;
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.single.layout", "single.play")));
        Screenshot shown;
        EXPECT_TRUE(testsupport::waitUntil([&] { return shown.capture(display.display()) && inBox(shown) > 0.01; },
                                           30000))
            << c.box << "\n" << user.log();
        EXPECT_LT(inMiddle(shown), 0.001) << c.box;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return user.log().find(std::string("Console error message: ") + c.message + "\n") != std::string::npos; },
            10000))
            << user.log();
        ASSERT_TRUE(typeIntoSingleBox(display.display(), c.box, c.mended)) << c.box;
    }
    EXPECT_EQ(user.log().find("Located server executable"), std::string::npos) << user.log();
    EXPECT_TRUE(serversOf(user).empty());

    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.single.layout", "single.back")));
    ASSERT_TRUE(waitForScreen(display.display(), mainMenuShown)) << user.log();
    ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.main.layout", "main.quit")));
    EXPECT_EQ(0, client.waitForExit(30000)) << user.log();
}
