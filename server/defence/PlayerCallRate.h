#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"
#include "server/defence/PeerTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The calls of one kind a player may still make now: a burst, then a few a second. It keeps
// the reports of its refusals with it, so that whoever holds it next goes on where they left.
// Not locked: its holder locks.
class CallBucket {
public:
    CallBucket(double burst, int32_t now);

    // True, taking one call, when one more may be made now.
    bool take(double burst, double perSecond, int32_t now);
    // The calls that may be made now, taking none.
    double level(double burst, double perSecond, int32_t now) const;
    LogThrottle& reports() { return mReports; }

private:
    double mTokens;
    int32_t mRefilledAt;
    LogThrottle mReports;
};

// How often a player may make the calls that reach the game one by one: a burst, then a few
// a second, for each kind. Chat goes to every other player and into the log, so it gets the
// smallest rate; other commands (console commands, weapon changes) reach the game loop and
// may write a line to the log, so they get a small one. Button changes get a bucket of their
// own that no player's hands can empty (a human changes a key's state a few times a second,
// and a client sends a change only when a state changes), so an honest player's button is
// never refused and a flood of them still reaches the game at a bounded rate. Aims, requests
// for the game's information and leaving are not counted here: a player has at most one of
// each waiting for the game (Server_i).
//
// The rates are each player's own: however many calls one makes, no other player's call is
// refused, on his address or another. Leaving and joining again refills nothing: his host
// keeps the buckets he leaves with (HostCallRates). A refused call is dropped; the refusals
// are logged once per kind and bucket every 10 s with a count, naming the player whose call
// was refused. Called on any of the ORB's threads.
class PlayerCallRate {
public:
    enum class Kind { Chat, Command, Button };
    static constexpr size_t kKinds = 3;
    using Clock = std::function<int32_t()>;
    using Buckets = std::array<std::unique_ptr<CallBucket>, kKinds>;

    struct Limits {
        double chatBurst = 5;
        double chatPerSecond = 0.5;
        double commandBurst = 30;
        double commandsPerSecond = 5;
        double buttonBurst = 200;
        double buttonsPerSecond = 100;

        double burstOf(Kind kind) const;
        double perSecondOf(Kind kind) const;
        // How long after its last call a bucket of the kind is full again, in milliseconds (at
        // most a day).
        int64_t refillMillisecondsOf(Kind kind) const;
    };

    // Milliseconds wrapping like platform::ticks. Full buckets of its own.
    explicit PlayerCallRate(const Limits& limits, std::string host = std::string(), Clock clock = Clock());
    // The buckets given, one per kind.
    PlayerCallRate(const Limits& limits, std::string host, Clock clock, Buckets buckets);

    // True when the player may make one more call of the kind now.
    bool take(Kind kind, int playerIndex);
    // The buckets, handed back to whoever keeps them next; the rate refuses every call after.
    Buckets giveBack();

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
    const Limits mLimits;
    Buckets mBuckets;
};

// The buckets of the calls of every host that has a player, and of those that had one a while
// ago. A player who joins gets a bucket of each kind; when he goes, his host keeps them, and
// a player of the host who joins later takes, of each kind, the emptiest one kept, or a full
// one when none is left. So a host holds at most as many buckets of a kind as it has had
// players at once (no more than its slots), and a bucket gains calls only by its rate: the
// host's players, however they come and go, get no more calls than as many players who
// stayed, and leaving and joining again refills nothing. A host is forgotten a minute after
// it last had a player, or once its buckets are full again when that takes longer, so that
// forgetting it never gives it more calls than waiting would. Hosts are counted as the gate
// counts peers (peerKeyOf: an IPv6 host by its /64); at most kMostIdleHosts are kept without a
// player, and past that the one without a player the longest is forgotten first. Each call
// costs O(log n) in the hosts kept. Called on any thread.
class HostCallRates {
public:
    using Clock = PlayerCallRate::Clock;
    static constexpr int64_t kForgetAfterMilliseconds = 60000;
    static constexpr size_t kMostIdleHosts = 16384;

    // Milliseconds wrapping like platform::ticks.
    explicit HostCallRates(Clock clock = Clock());
    HostCallRates(const HostCallRates&) = delete;
    HostCallRates& operator=(const HostCallRates&) = delete;

    // The rates of a player of the host who joins now, with the given limits; his buckets go
    // back to the host with the last copy of the pointer. The registry must outlive the
    // pointers.
    std::shared_ptr<PlayerCallRate> join(const std::string& host, const PlayerCallRate::Limits& limits);
    // Hosts remembered now.
    size_t hostCount();
    // Buckets of the kind the host keeps for players to come.
    size_t keptBuckets(const std::string& host, PlayerCallRate::Kind kind);

private:
    struct Host {
        std::array<std::vector<std::unique_ptr<CallBucket>>, PlayerCallRate::kKinds> kept;
        int players = 0;
        // Those of the last join: the kept buckets refill at them.
        PlayerCallRate::Limits limits;
    };
    std::unique_ptr<CallBucket> takeEmptiest(Host& host, PlayerCallRate::Kind kind, int32_t now);
    void leave(const std::string& key, PlayerCallRate& rate);
    // Forgets a few hosts whose buckets are full again, those without a player the longest first.
    void forgetIdleHosts(int32_t now, size_t most);

    Clock mClock;
    Mutex mMutex;
    PeerTable<Host> mHosts{kMostIdleHosts};
};

// The server's one registry, for the life of the process (servants may outlive the game).
HostCallRates& hostCallRates();
