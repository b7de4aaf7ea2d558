#pragma once

#include <string>
#include <vector>

class Commander;
class Console;
class LocalServer;

// What the single-player and create-game sheets decide, without any window: the maps to
// choose from, the number boxes, the commands the local server starts with, and the start.

// One row of a map list.
struct MapListRow {
    std::string name; // translated
    std::string file; // as the server takes it in server_map
    int maxPlayers = 0;
};

// The maps of the maps directory, in the directory's order. Files that are no map are left
// out; a map file that cannot be read is left out with a warning, so one broken file never
// takes the menu down.
std::vector<MapListRow> collectMapRows();

// What a number box holds: nothing (the start commands leave it out), a whole number in the
// box's range, or something the box refuses.
enum class BoxReading { kEmpty, kNumber, kRefused };

// The box's text read as a whole number in base 10, as a player writes one: digits with an
// optional sign, blanks around them allowed. "010" is ten; "0x10", "1e3", "2.5" and numbers
// outside [lowest, highest] are refused.
BoxReading readNumberBox(const std::string& text, long lowest, long highest, long& value);

// The ranges of the boxes: what the server's start commands take.
struct NumberBoxRange {
    long lowest;
    long highest;
};
// A game holds at most Game::kMaxPlayers players, the one who starts it among them.
NumberBoxRange computerPlayersRange();
// 0 is no limit; the server counts frags in an int.
NumberBoxRange fragLimitRange();
// Whole minutes; 0 is no limit; the server keeps the limit as milliseconds in an int.
NumberBoxRange timeLimitRange();
// At least the one who starts the game, at most what a game holds.
NumberBoxRange mostPlayersRange();

// The number boxes of the game sheets.
enum class NumberBox { kComputerPlayers, kFragLimit, kTimeLimit, kMostPlayers };
NumberBoxRange numberBoxRange(NumberBox box);
// The box a widget's name ends in: ".aiplayers", ".fraglimit", ".timelimit", ".maxplayers";
// false for another name.
bool numberBoxOfWidget(const std::string& widgetName, NumberBox& box);
// What the player is told when the box holds anything but a whole number of its range: the
// box's label and range, translated.
std::string numberBoxMessage(NumberBox box);
// The most characters a number of the range is written with, sign included: what its box takes.
size_t numberTextLength(const NumberBoxRange& range);

// A number box's plus or minus: the box's whole number changed by one, never below 0 when
// lowered; a text that is no whole number becomes 0.
std::string stepCounter(const std::string& text, int change);

// The texts of the number boxes as the player left them.
struct GameLimitTexts {
    std::string aiPlayers;
    std::string fragLimit;
    std::string timeLimit;
    std::string maxPlayers; // read by the hosted game only
};

// The server's start commands, one a line: computer players, limits, the player count and how
// long the server may run without a human (single_time_without_human /
// multi_time_without_human). An empty box adds no line, nor does one that gameLimitsProblem
// refuses; no computer players add none either.
std::string singlePlayerInitCommands(const GameLimitTexts& limits);
std::string hostedGameInitCommands(const GameLimitTexts& limits);

// Why the boxes cannot start a game, as the player reads it: the first box, in the sheet's
// order, that holds anything but a whole number in its range, named by its label, with the
// range; empty when they can start one. Empty boxes are not refused.
std::string gameLimitsProblem(const GameLimitTexts& limits, bool hosted);

// The administrator password of a single-player server: 128 bits from the system's
// cryptographic source as 32 hexadecimal digits; empty when that source fails.
std::string makeLocalServerPassword();

struct LocalGame {
    std::string initCommands;
    std::string mapFile; // empty: the first map of the server's cycle
    std::string password;
    bool singlePlayer = true;
};

// Writes the settings the server is started with, starts it on free ports and queues the
// connect to it there;
// afterwards game_init_commands holds only the administrator line sent after joining. On
// failure the console shows "Starting server failed." and nothing is queued.
bool startLocalGame(const LocalGame& game, LocalServer& server, Commander& commander, Console& console);
