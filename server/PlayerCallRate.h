#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"

#include <cstdint>
#include <functional>
#include <string>

// How often one player may call the server: a burst, then a few a second, for each kind of
// call. Chat goes to every other player and into the log, so it gets the smallest rate;
// other commands (console commands, weapon changes, requests for the game's information)
// reach the game loop and may write a line to the log, so they get a small one; the tank's
// input and aim, which a client sends many times a second while the fire button is held, a
// large one. A
// refused call is dropped; the refusals are logged once per kind and player every 10 s with
// a count. Called on any of the ORB's threads.
class PlayerCallRate {
public:
    enum class Kind { Chat, Command, Input };
    using Clock = std::function<int32_t()>;

    struct Limits {
        double chatBurst = 5;
        double chatPerSecond = 0.5;
        double commandBurst = 30;
        double commandsPerSecond = 5;
        double inputBurst = 200;
        double inputsPerSecond = 100;
    };

    // Milliseconds wrapping like platform::ticks.
    PlayerCallRate(int playerIndex, const Limits& limits, Clock clock = Clock());

    // True when the player may make one more call of the kind now.
    bool take(Kind kind);
    // The kind of a command line: chat, or any other command.
    static Kind kindOfCommand(const std::string& commandLine);

    // The limits of the settings network_player_chat_burst, ..._per_second,
    // network_player_commands_burst, ..._per_second and network_player_inputs_burst, ..._per_second.
    static Limits fromSettings();

private:
    const int mPlayerIndex;
    Clock mClock;
    Mutex mMutex;
    KeyedRateLimit mChat;
    KeyedRateLimit mCommands;
    KeyedRateLimit mInputs;
    LogThrottle mReports;
};
