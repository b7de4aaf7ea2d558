/*
 * Prepares a game on a local server: lists the maps, checks the numbers typed into the setup
 * boxes, turns them into server commands and starts the server. The command builders drop a
 * refused box as quietly as an empty one, so gameLimitsProblem() has to be asked first if the
 * player is to hear of it. The commands and a password from makeLocalServerPassword() then reach
 * startLocalGame() in a LocalGame, which starts the server and queues the connection to it.
 */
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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// A box's number when it holds one in its range.
bool readInRange(const std::string& text, const NumberBoxRange& range, long& value)
{
    return readNumberBox(text, range.lowest, range.highest, value) == BoxReading::kNumber;
}

// A box without a usable number adds no line. Each command ends in a newline, so the callers can
// append theirs directly.
void addLimitLines(const GameLimitTexts& limits, std::string& commands)
{
    long value = 0;
    if (readInRange(limits.aiPlayers, computerPlayersRange(), value) && value >= 1)
        commands += "/addai " + std::to_string(value) + "\n";
    // 0 goes through: the server takes it as "no limit".
    if (readInRange(limits.fragLimit, fragLimitRange(), value))
        commands += "/fraglimit " + std::to_string(value) + "\n";
    if (readInRange(limits.timeLimit, timeLimitRange(), value))
        commands += "/timelimit " + std::to_string(value) + "\n";
}

} // namespace

// A map that cannot be read is logged and skipped, so one bad file does not cost the whole list.
// Each row keeps the untranslated file name beside the translated map name.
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
            // File names can hold control characters or be very long, so the name is filtered and
            // cut for the log.
            gLog.warning() << "The map " << sanitizeText(name, 256) << " is left out of the list: " << problem
                           << std::endl;
            continue;
        }
        rows.push_back({gTranslator.translate(listing.name), name, listing.max_players});
    }
    return rows;
}

// Blanks around the number, one sign and leading zeros are accepted: " +007 " gives 7, while "-",
// "1 2" and "3.5" are refused. value is written on kNumber alone. The range's ends must stay below
// a tenth of the long long maximum, because a digit is added before the size is checked.
BoxReading readNumberBox(const std::string& text, long lowest, long highest, long& value)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return BoxReading::kEmpty;
    const size_t last = text.find_last_not_of(" \t");
    size_t at = first;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+')
        ++at;
    if (at > last)
        return BoxReading::kRefused;
    // Digits beyond the widest end of the range cannot come back into it.
    const long long widest = std::max(std::llabs(lowest), std::llabs(highest));
    long long magnitude = 0;
    for (; at <= last; ++at) {
        const char digit = text[at];
        if (digit < '0' || digit > '9')
            return BoxReading::kRefused;
        magnitude = magnitude * 10 + (digit - '0');
        if (magnitude > widest)
            return BoxReading::kRefused;
    }
    const long long number = negative ? -magnitude : magnitude;
    // The loop checks the size without the sign: in a range from 0 to 63, "-5" passes it and is
    // refused here.
    if (number < lowest || number > highest)
        return BoxReading::kRefused;
    value = static_cast<long>(number);
    return BoxReading::kNumber;
}

// One place stays free for the human player.
NumberBoxRange computerPlayersRange()
{
    return {0, Game::kMaxPlayers - 1};
}

NumberBoxRange fragLimitRange()
{
    return {0, std::numeric_limits<int32_t>::max()};
}

// In milliseconds the limit has to fit a signed 32-bit number: 2147483647 / 60000 gives 35791
// whole minutes, and one more would overflow.
NumberBoxRange timeLimitRange()
{
    constexpr long kMillisecondsPerMinute = 60 * 1000;
    return {0, std::numeric_limits<int32_t>::max() / kMillisecondsPerMinute};
}

NumberBoxRange mostPlayersRange()
{
    return {1, Game::kMaxPlayers};
}

// Text that is no number becomes "0" and the change is not applied. Stepping down stops at 0, so
// "5" with -10 gives "0". The box's own range is not known here; gameLimitsProblem() checks it.
std::string stepCounter(const std::string& text, int change)
{
    long value = 0;
    if (readNumberBox(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value) !=
        BoxReading::kNumber)
        return "0";
    long result = value + change;
    if (change < 0 && result < 0)
        result = 0;
    return std::to_string(std::min<long>(result, std::numeric_limits<int32_t>::max()));
}

// limits.maxPlayers is not read. With 3 computer players, no frag limit typed and 10 minutes, the
// result is /addai 3, /timelimit 10, /maxplayers 1 and /maxtimenohuman.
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
    if (readInRange(limits.maxPlayers, mostPlayersRange(), value))
        commands += "/maxplayers " + std::to_string(value) + "\n";
    commands += "/maxtimenohuman " + std::to_string(gSettings.getInt("multi_time_without_human")) + "\n";
    return commands;
}

namespace {

// The translated template with its {max} filled in.
std::string rangeText(const char* text, long highest)
{
    // Translated before the number goes in, as the lookup needs the fixed template. A translation
    // may put {max} anywhere; one without it stays as it is.
    std::string said = gTranslator.translate(std::string(text));
    const size_t at = said.find("{max}");
    if (at != std::string::npos)
        said.replace(at, 5, std::to_string(highest));
    return said;
}

// An empty box is not refused, since each of these numbers may be left out.
bool refused(const std::string& text, NumberBox box)
{
    const NumberBoxRange range = numberBoxRange(box);
    long value = 0;
    return readNumberBox(text, range.lowest, range.highest, value) == BoxReading::kRefused;
}

} // namespace

// The last box is answered after the switch, so each path returns a range, and without a default
// compilers can warn about a new box.
NumberBoxRange numberBoxRange(NumberBox box)
{
    switch (box) {
    case NumberBox::kComputerPlayers:
        return computerPlayersRange();
    case NumberBox::kFragLimit:
        return fragLimitRange();
    case NumberBox::kTimeLimit:
        return timeLimitRange();
    case NumberBox::kMostPlayers:
        break;
    }
    return mostPlayersRange();
}

// Compares the end of the name, so "host.fraglimit" gives the frag limit box. The bare suffix does
// not count, and box stays untouched when nothing matches.
bool numberBoxOfWidget(const std::string& widgetName, NumberBox& box)
{
    const struct {
        const char* suffix;
        NumberBox box;
    } boxes[] = {{".aiplayers", NumberBox::kComputerPlayers},
                 {".fraglimit", NumberBox::kFragLimit},
                 {".timelimit", NumberBox::kTimeLimit},
                 {".maxplayers", NumberBox::kMostPlayers}};
    for (const auto& candidate : boxes) {
        const std::string suffix = candidate.suffix;
        if (widgetName.size() > suffix.size() &&
            widgetName.compare(widgetName.size() - suffix.size(), suffix.size(), suffix) == 0) {
            box = candidate.box;
            return true;
        }
    }
    return false;
}

std::string numberBoxMessage(NumberBox box)
{
    // The lowest ends are written into the texts: each box's is fixed by what its number means.
    const long highest = numberBoxRange(box).highest;
    switch (box) {
    case NumberBox::kComputerPlayers:
        return rangeText("Computer players: a whole number from 0 to {max}, please.", highest);
    case NumberBox::kFragLimit:
        return rangeText("Frag limit: a whole number from 0 (no limit) to {max}, please.", highest);
    case NumberBox::kTimeLimit:
        return rangeText("Time limit: whole minutes from 0 (no limit) to {max}, please.", highest);
    case NumberBox::kMostPlayers:
        break;
    }
    return rangeText("Most players: a whole number from 1 to {max}, please.", highest);
}

// One sign plus the digits of the wider end: 0 to 35791 gives 6.
size_t numberTextLength(const NumberBoxRange& range)
{
    const long long widest = std::max(std::llabs(range.lowest), std::llabs(range.highest));
    // A sign goes before the digits, "-" or "+" alike.
    return 1 + std::to_string(widest).size();
}

// Gives the message for the first refused box in the listed order, or an empty text if there is
// none. The player box counts for hosted games alone, because singlePlayerInitCommands() ignores
// it.
std::string gameLimitsProblem(const GameLimitTexts& limits, bool hosted)
{
    const struct {
        const std::string& text;
        NumberBox box;
    } boxes[] = {{limits.aiPlayers, NumberBox::kComputerPlayers},
                 {limits.fragLimit, NumberBox::kFragLimit},
                 {limits.timeLimit, NumberBox::kTimeLimit},
                 {limits.maxPlayers, NumberBox::kMostPlayers}};
    for (const auto& box : boxes) {
        if (box.box == NumberBox::kMostPlayers && !hosted)
            continue;
        if (refused(box.text, box.box))
            return numberBoxMessage(box.box);
    }
    return std::string();
}

// An empty result means failure, and startLocalGame() then starts no server.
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
        // High half first: the byte 0xa7 becomes "a7", so 16 bytes give 32 characters.
        password += kDigits[byte >> 4];
        password += kDigits[byte & 0x0f];
    }
    return password;
}

// The settings are written before server.start() and stay written if starting fails.
// game_init_commands serves twice: first for the server's opening commands, then, after the start,
// for the player's admin request. Replacing it earlier would lose the former.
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
