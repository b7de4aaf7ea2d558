#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// How often the players of one host may make the calls that reach the game one by one: a
// burst, then a few a second, for each kind. Chat goes to every other player and into the log,
// so it gets the smallest rate; other commands (console commands, weapon changes) reach the
// game loop and may write a line to the log, so they get a small one. Button changes get a
// bucket of their own that no player's hands can empty (a human changes a key's state a few
// times a second, and a client sends a change only when a state changes), so an honest
// player's button is never refused and a flood of them still reaches the game at a bounded
// rate. Aims, requests for the game's information and leaving are not counted here: a player
// has at most one of each waiting for the game (Server_i).
//
// The rates belong to the host, as the admission's limits do: every player of the host draws
// on them, and leaving and joining again refills nothing (HostCallRates). A refused call is
// dropped; the refusals are logged once per kind and host every 10 s with a count. Called on
// any of the ORB's threads.
class PlayerCallRate {
public:
    enum class Kind { Chat, Command, Button };
    using Clock = std::function<int32_t()>;

    struct Limits {
        double chatBurst = 5;
        double chatPerSecond = 0.5;
        double commandBurst = 30;
        double commandsPerSecond = 5;
        double buttonBurst = 200;
        double buttonsPerSecond = 100;
    };

    // Milliseconds wrapping like platform::ticks.
    explicit PlayerCallRate(const Limits& limits, std::string host = std::string(), Clock clock = Clock());

    // True when the player may make one more call of the kind now.
    bool take(Kind kind, int playerIndex);
    void configure(const Limits& limits);
    // How long after its last call every bucket is full again, in milliseconds (at most a day):
    // forgetting the host sooner would give him calls.
    int64_t refillMilliseconds();

    // The kind of a command line: chat, or any other command.
    static Kind kindOfCommand(const std::string& commandLine);
    // The limits of the settings network_player_chat_burst, ..._per_second,
    // network_player_commands_burst, ..._per_second and network_player_inputs_burst,
    // ..._per_second (button changes).
    static Limits fromSettings();

private:
    const std::string mHost;
    Clock mClock;
    Mutex mMutex;
    Limits mLimits;
    KeyedRateLimit mChat;
    KeyedRateLimit mCommands;
    KeyedRateLimit mButtons;
    LogThrottle mReports;
};

// The call rates of every host that has a player, and of those that had one a while ago: a
// host's rates are kept until he has had no player for a minute, or for as long as his buckets
// take to fill again when that is longer, so that forgetting him never gives him more calls
// than waiting would. Called on any thread.
class HostCallRates {
public:
    using Clock = PlayerCallRate::Clock;
    static constexpr int64_t kForgetAfterMilliseconds = 60000;

    // Milliseconds wrapping like platform::ticks.
    explicit HostCallRates(Clock clock = Clock());
    HostCallRates(const HostCallRates&) = delete;
    HostCallRates& operator=(const HostCallRates&) = delete;

    // The host's rates, with the given limits, for one player of the host: the host counts as
    // having that player until the last copy of the pointer goes. The rates outlive the
    // registry's use of them; the registry must outlive the pointers.
    std::shared_ptr<PlayerCallRate> join(const std::string& host, const PlayerCallRate::Limits& limits);
    // Hosts remembered now.
    size_t hostCount();

private:
    struct Host {
        std::shared_ptr<PlayerCallRate> rate;
        int players = 0;
        int32_t lastLeft = 0;
    };
    void leave(const std::string& host);
    void forgetIdleHosts(int32_t now);

    Clock mClock;
    Mutex mMutex;
    std::map<std::string, Host> mHosts;
};

// The server's one registry, for the life of the process (servants may outlive the game).
HostCallRates& hostCallRates();
