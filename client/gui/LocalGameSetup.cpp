#include "client/gui/LocalGameSetup.h"

#include "client/app/Console.h"
#include "foundation/Commander.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/SecureRandom.h"
#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"
#include "foundation/Translator.h"
#include "model/Game.h"
#include "model/MapParams.h"

#include <cstdint>

namespace {

// A box's number, or false when the text is none.
bool readBox(const std::string& text, long& value)
{
    return try_get_long(text, value);
}

void addLimitLines(const GameLimitTexts& limits, std::string& commands)
{
    long value = 0;
    if (readBox(limits.aiPlayers, value) && value >= 1)
        commands += "/addai " + std::to_string(value) + "\n";
    // Zero and negative limits go through: the server takes them as "no limit".
    if (readBox(limits.fragLimit, value))
        commands += "/fraglimit " + std::to_string(value) + "\n";
    if (readBox(limits.timeLimit, value))
        commands += "/timelimit " + std::to_string(value) + "\n";
}

} // namespace

std::vector<MapListRow> collectMapRows()
{
    std::vector<MapListRow> rows;
    const std::string directory = gSettings.getString("maps_directory");
    std::vector<std::string> names;
    listFiles(directory, names);
    for (const std::string& name : names) {
        const std::string path = locateFile(directory + "/" + name);
        if (!isMapFile(path))
            continue;
        MapListing listing;
        std::string problem;
        if (!readMapListing(path, listing, problem)) {
            gLog.warning() << "The map " << sanitizeText(name, 256) << " is left out of the list: " << problem
                           << std::endl;
            continue;
        }
        rows.push_back({gTranslator.translate(listing.name), name, listing.max_players});
    }
    return rows;
}

std::string stepCounter(const std::string& text, int change)
{
    long value = 0;
    if (!readBox(text, value))
        return "0";
    long result = value + change;
    if (change < 0 && result < 0)
        result = 0;
    return std::to_string(result);
}

std::string singlePlayerInitCommands(const GameLimitTexts& limits)
{
    std::string commands;
    addLimitLines(limits, commands);
    // One human: whatever the map holds, nobody else may join a single-player game.
    commands += "/maxplayers 1\n";
    commands += "/maxtimenohuman " + std::to_string(gSettings.getInt("single_time_without_human")) + "\n";
    return commands;
}

std::string hostedGameInitCommands(const GameLimitTexts& limits)
{
    std::string commands;
    addLimitLines(limits, commands);
    long value = 0;
    if (readBox(limits.maxPlayers, value))
        commands += "/maxplayers " + std::to_string(value) + "\n";
    commands += "/maxtimenohuman " + std::to_string(gSettings.getInt("multi_time_without_human")) + "\n";
    return commands;
}

namespace {

// The translated template with its {max} filled in.
std::string rangeText(const char* text, long highest)
{
    std::string said = gTranslator.translate(std::string(text));
    const size_t at = said.find("{max}");
    if (at != std::string::npos)
        said.replace(at, 5, std::to_string(highest));
    return said;
}

bool outside(const std::string& text, long highest)
{
    long value = 0;
    return readBox(text, value) && (value < 0 || value > highest);
}

} // namespace

std::string gameLimitsProblem(const GameLimitTexts& limits, bool hosted)
{
    const long mostComputers = Game::kMaxPlayers - 1;
    if (outside(limits.aiPlayers, mostComputers))
        return rangeText("Computer players: from 0 to {max}, please.", mostComputers);
    if (hosted && outside(limits.maxPlayers, Game::kMaxPlayers))
        return rangeText("Most players: from 0 to {max}, please.", Game::kMaxPlayers);
    return std::string();
}

std::string makeLocalServerPassword()
{
    // 128 bits: nobody guesses it, and it never looks like anything a player would type.
    unsigned char drawn[16];
    if (!secureRandomBytes(drawn, sizeof(drawn))) {
        gLog.error() << "No password for the local server: the system's random source failed." << std::endl;
        return std::string();
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string password;
    for (const unsigned char byte : drawn) {
        password += kDigits[byte >> 4];
        password += kDigits[byte & 0x0f];
    }
    return password;
}

bool startLocalGame(const LocalGame& game, LocalServer& server, Commander& commander, Console& console)
{
    gSettings.set("game_init_commands", game.initCommands);
    gSettings.set("server_map", game.mapFile);
    gSettings.set("server_password", game.password);
    gSettings.set("server_single_player", game.singlePlayer ? "true" : "false");
    std::string reason;
    if (game.password.empty())
        reason = "No password for the local server.";
    else if (!server.start())
        reason = server.failure();
    if (game.password.empty() || !reason.empty()) {
        // The reason is shown where the player looks, not in the log alone.
        console.setErrorMessage(gTranslator.translate(std::string("Starting server failed.")) +
                                (reason.empty() ? "" : " " + reason));
        return false;
    }
    // Sent by the game once joined, so that the player runs the server he started.
    gSettings.set("game_init_commands", "/wannabeadmin " + game.password + "\n");
    // Our own server only: on the ports it was started on, never a server that was there before.
    commander.enqueue("connect 127.0.0.1 " + std::to_string(server.addressPort()), -1);
    return true;
}
