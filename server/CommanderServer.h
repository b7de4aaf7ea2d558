#pragma once

#include "foundation/Commander.h"
#include "foundation/GLVector3.h"
#include "foundation/RateLimit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class Game;
struct Player;

// What the server's text commands act on besides the clock and the settings: the game with
// its players and world, the replies and broadcasts of the network manager, the match rules,
// the computer players and the map loop. The running server hands in its own parts; tests
// hand in fakes.
class CommandServices {
public:
    virtual ~CommandServices() = default;

    virtual Game& game() = 0;
    // The text travels in the player's next game state.
    virtual void sendCommandToPlayer(const std::string& text, int playerId) = 0;
    virtual void broadcastCommand(const std::string& text) = 0;
    // Where a new tank enters the map, on the terrain and clear of every other tank; the
    // angle is a heading in degrees. False when the map has no room left.
    virtual bool randomSpawnPoint(GLVector3<double>& position, double& angle) = 0;
    virtual void dropPlayer(int playerId) = 0;
    // False when the game refused the player.
    virtual bool addComputerPlayer() = 0;
    // False when the map has no match rules or they refuse the condition. 0 removes it.
    virtual bool replaceFragLimit(int frags) = 0;
    virtual bool replaceTimeLimit(double minutes) = 0;
    // False when the map has no match rules.
    virtual bool restartMatch() = 0;
    virtual void requestQuit() = 0;
    virtual void changeMap() = 0;
    // Makes the named map file the one played after the current map.
    virtual void chooseNextMap(const std::string& name) = 0;
    // The host address the player's client connects from; empty when not known.
    virtual std::string peerOf(int playerId) { return std::string(); }
};

// The server's command interpreter. Every command runs on the game thread with the origin
// it was queued with: -1 for the operator and the server itself, else the sending player's
// index. Player commands are open to everybody; administrator commands run only for the
// operator and for players who gave the server password.
//
// A player's command is queued on the game thread and may run after he has left (or was
// dropped), perhaps with a newcomer in his slot. Then it still runs as his where it needs no
// game of his: his chat line reaches the others under the name he had when he sent it. What
// would act on his tank, his readiness, the rights he held or the game itself is dropped;
// nothing of his ever runs as the operator's nor as the newcomer's.
class CommanderServer : public Commander {
public:
    using TickSource = std::function<int32_t()>;

    // Wrong password guesses a player may make before further guesses are refused for a while.
    static constexpr int kPasswordGuesses = 3;
    static constexpr int32_t kPasswordLockoutMs = 30000;
    // Bytes of chat text passed on; longer text is cut at a character boundary.
    static constexpr size_t kMaxChatLength = 255;
    // The idle-server check counts milliseconds in an int, the match rules their time limits.
    static constexpr int kMaxTimeWithoutHuman = 0x7fffffff / 1000;
    static constexpr double kMaxTimeLimitMinutes = 35791.0;

    // Acts on the running server's parts, looked up when a command runs.
    CommanderServer();
    // Acts on the given services; ticks (milliseconds, wrapping like platform::ticks) time
    // the password lockout.
    explicit CommanderServer(CommandServices& services, TickSource ticks = TickSource());
    ~CommanderServer() override;

    void execute(const std::string& command, int origin) override;
    bool isAdmin(int origin);

protected:
    Sender senderOf(int origin) override;
    void senderGone(const std::string& command, int origin, const Sender& sender) override;
    void dropped(const std::string& command, int origin) override;

private:
    struct PasswordGuesses {
        int wrong = 0;
        bool locked = false;
        int32_t lockedAt = 0;
    };

    void registerPlayerCommands();
    void registerAdminCommands();

    // Player commands.
    void pause(std::istringstream& arguments, int origin);
    void newTank(std::istringstream& arguments, int origin);
    void changeName(std::istringstream& arguments, int origin);
    void ready(std::istringstream& arguments, int origin);
    void suicide(std::istringstream& arguments, int origin);
    void chat(std::istringstream& arguments, int origin);
    void selectWeapon(std::istringstream& arguments, int origin);
    void nextWeapon(std::istringstream& arguments, int origin);
    void previousWeapon(std::istringstream& arguments, int origin);
    void becomeAdmin(std::istringstream& arguments, int origin);
    // The line after the command word, to everybody, behind the speaker's label ("Bob: ").
    void broadcastChat(const std::string& speaker, std::istringstream& arguments);

    // Administrator commands.
    void gameSpeed(std::istringstream& arguments, int origin);
    void quit(std::istringstream& arguments, int origin);
    void addAI(std::istringstream& arguments, int origin);
    void newMap(std::istringstream& arguments, int origin);
    void kick(std::istringstream& arguments, int origin);
    void fragLimit(std::istringstream& arguments, int origin);
    void timeLimit(std::istringstream& arguments, int origin);
    void restart(std::istringstream& arguments, int origin);
    void nextMap(std::istringstream& arguments, int origin);
    void maxPlayers(std::istringstream& arguments, int origin);
    void maxTimeNoHuman(std::istringstream& arguments, int origin);

    // Replies go to players only; the operator reads the log.
    void reply(int origin, const std::string& text);
    // The origin's player, or null when the origin is not a valid player.
    Player* validPlayer(int origin);
    void createTank(Player& player, int tankDefinitionId);
    // Wrong guesses count per address: a guesser cannot start afresh by joining again.
    std::string guesserOf(int origin);
    bool passwordGuessesRefused(const std::string& guesser);
    void countWrongGuess(const std::string& guesser, int origin);
    CommandServices& services();

    std::unique_ptr<CommandServices> mOwnServices;
    CommandServices* mServices = nullptr;
    TickSource mTicks;
    std::unordered_map<std::string, Handler> mAdminHandlers;
    // By the guesser's address, or by player index when the address is not known.
    std::unordered_map<std::string, PasswordGuesses> mPasswordGuesses;
    LogThrottle mDroppedReports;
    LogThrottle mNoRoomReports;
};

// The command line as the log may show it: control characters replaced, and the password
// of "/su" and "/wannabeadmin" hidden, however the command word is written.
std::string commandForLog(const std::string& command);
