/*
 * Checks who may run which server command: players before and after giving the password, the
 * operator with origin -1, and origins that name no player. Commands go through run, which clears
 * the old replies and returns the new ones, or through the queue, which process empties later.
 * What a command asked of the server is recorded as text in services.calls, and alarms to
 * everybody land in services.broadcasts. Neither is cleared by run, so tests clear them between
 * cases. Lockout times follow the fixture's own clock.
 */
#include "CommandFakes.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

const std::string kNeedAdmin = "consolemessage You need to be admin to do that.";

std::string alarmFor(const std::string& name)
{
    return "chatmessage #!!!ALLARM!!! " + name + " IS TRYING TO HACK THE SERVER!!! GO AND KILL THAT SON OF A BITCH!!!!";
}

// Each administrator command with arguments it accepts, and what it asks of the server.
struct AdminCase {
    std::string command;
    Texts calls;
    // The default lets the table leave this field out for commands that answer nothing.
    std::string reply = std::string(); // to an administrator; empty: none
};

const AdminCase kAdminCases[] = {
    {"/quit", {"requestQuit"}},
    {"/nextmap", {"changeMap"}},
    {"/kick 1", {"dropPlayer 1"}},
    {"/fraglimit 5", {"fragLimit 5"}},
    {"/timelimit 2.5", {"timeLimit 2.5"}},
    {"/restart", {"restart"}},
    {"/addai 2", {"addComputerPlayer", "addComputerPlayer"}, "consolemessage Added 2 computer players."},
};

} // namespace

using CommandAccessTest = CommandFixture;

TEST_F(CommandAccessTest, AdministratorCommandsNeedThePassword)
{
    gSettings.set("server_password", "tiger");
    // The whole table runs before the password is given and again after it, so the same commands
    // and arguments are first refused without any effect and then carried out.
    for (const AdminCase& c : kAdminCases) {
        services.calls.clear();
        EXPECT_EQ(run(c.command, alice), (Replies{{alice, kNeedAdmin}})) << c.command;
        EXPECT_TRUE(services.calls.empty()) << c.command;
    }

    EXPECT_EQ(run("/su tiger", alice), (Replies{{alice, "consolemessage :-)"}}));
    EXPECT_TRUE(services.player(alice).admin);
    EXPECT_FALSE(services.player(bob).admin);
    EXPECT_TRUE(services.broadcasts.empty());

    for (const AdminCase& c : kAdminCases) {
        services.calls.clear();
        // The second loop really changes the fake game: "/addai 2" adds two players to it, next to
        // Alice and Bob.
        EXPECT_EQ(run(c.command, alice), c.reply.empty() ? Replies{} : (Replies{{alice, c.reply}})) << c.command;
        EXPECT_EQ(services.calls, c.calls) << c.command;
    }
}

TEST_F(CommandAccessTest, TheOperatorNeedsNoPasswordAndOtherOriginsAreDropped)
{
    EXPECT_TRUE(commander.isAdmin(-1));
    commander.execute("/nextmap", -1);
    EXPECT_EQ(services.calls, Texts{"changeMap"});

    // An origin that names no player: neither administrator nor anybody to answer.
    services.calls.clear();
    // The fixture's players have the ids 0 and 1, so 7 belongs to nobody. Such an origin must not
    // be taken for the operator, although it is no player either.
    EXPECT_FALSE(commander.isAdmin(7));
    EXPECT_TRUE(run("/quit", 7).empty());
    EXPECT_TRUE(run("/nosuchcommand", 7).empty());
    EXPECT_TRUE(services.calls.empty());

    // The operator's unknown commands are ignored; a player is told.
    EXPECT_TRUE(run("/nosuchcommand", -1).empty());
    EXPECT_EQ(run("/nosuchcommand", bob), (Replies{{bob, "consolemessage Unknown command"}}));
    // Command words are case-sensitive. Bob is no administrator, yet he is told the command is
    // unknown and not that he needs to be admin, because no such command is found.
    EXPECT_EQ(run("/Quit", bob), (Replies{{bob, "consolemessage Unknown command"}}));
}

TEST_F(CommandAccessTest, WrongOrMissingPasswordsAlarmEverybodyAndGrantNothing)
{
    struct Case {
        std::string password;
        std::string command;
    };
    const Case cases[] = {
        {"tiger", "/su lion"},
        {"tiger", "/wannabeadmin tige"},
        {"tiger", "/su"},
        {"tiger", "/su TIGER"},
        // No password set: nothing, the empty guess included, opens the server.
        {"", "/su"},
        {"", "/wannabeadmin anything"},
    };
    for (const Case& c : cases) {
        // A new interpreter for each case starts with no wrong guesses counted. With a shared one,
        // Bob would be locked out part of the way through the table and get a refusal instead of
        // the alarm.
        CommanderServer fresh(services, [this] { return now; });
        gSettings.set("server_password", c.password);
        services.broadcasts.clear();
        services.replies.clear();
        fresh.execute(c.command, bob);
        EXPECT_FALSE(services.player(bob).admin) << c.command;
        // A wrong guess raises the alarm for everybody and sends no reply to the guesser himself.
        EXPECT_TRUE(services.replies.empty()) << c.command;
        EXPECT_EQ(services.broadcasts, Texts{alarmFor("Bob")}) << c.command;
        EXPECT_FALSE(fresh.isAdmin(bob));
    }

    // The operator needs no password and gets no alarm for trying.
    services.broadcasts.clear();
    commander.execute("/su lion", -1);
    EXPECT_TRUE(services.broadcasts.empty());
}

TEST_F(CommandAccessTest, RepeatedWrongGuessesAreRefusedForAWhile)
{
    gSettings.set("server_password", "tiger");
    // The clock stands still during the guesses, so the lockout runs from now = 1000 and its end
    // can be tested to the millisecond.
    for (int guess = 0; guess < CommanderServer::kPasswordGuesses; ++guess)
        run("/su wrong" + std::to_string(guess), bob);
    EXPECT_EQ(services.broadcasts.size(), size_t(CommanderServer::kPasswordGuesses));

    // Even the right password is refused now, without a further alarm; other players may
    // still try.
    const Replies refused{{bob, "consolemessage Too many wrong passwords. Try again later."}};
    services.broadcasts.clear();
    now += CommanderServer::kPasswordLockoutMs - 1;
    EXPECT_EQ(run("/su tiger", bob), refused);
    EXPECT_FALSE(services.player(bob).admin);
    EXPECT_TRUE(services.broadcasts.empty());
    // No peer addresses are set here, so peerOf gives an empty string for both players. That must
    // not make them share one count, or Alice would be locked out with Bob.
    EXPECT_EQ(run("/su tiger", alice), (Replies{{alice, "consolemessage :-)"}}));

    // Exactly kPasswordLockoutMs after the guesses the lockout is over. The refused try one
    // millisecond earlier did not extend it, and both command words share the same count.
    now += 1;
    EXPECT_EQ(run("/wannabeadmin tiger", bob), (Replies{{bob, "consolemessage :-)"}}));
    EXPECT_TRUE(services.player(bob).admin);
}

TEST_F(CommandAccessTest, TheLockoutHoldsForTheAddressNotTheSlot)
{
    // Bob guesses from the address Alice also plays from: joining again, in whatever slot,
    // starts nothing afresh.
    gSettings.set("server_password", "tiger");
    services.peers = {{alice, "10.0.0.5"}, {bob, "10.0.0.5"}};
    for (int guess = 0; guess < CommanderServer::kPasswordGuesses; ++guess)
        run("/su wrong", bob);
    EXPECT_EQ(run("/su tiger", alice), (Replies{{alice, "consolemessage Too many wrong passwords. Try again later."}}));
    EXPECT_FALSE(services.player(alice).admin);
    // Only Alice's address changes, at the same moment and in the same slot, which shows that the
    // count belongs to the address.
    services.peers[alice] = "10.0.0.6";
    EXPECT_EQ(run("/su tiger", alice), (Replies{{alice, "consolemessage :-)"}}));
}

TEST_F(CommandAccessTest, TheLockoutSurvivesTheWrapOfTheTicks)
{
    gSettings.set("server_password", "tiger");
    now = 0x7fffffff - 10;
    for (int guess = 0; guess < CommanderServer::kPasswordGuesses; ++guess)
        run("/su wrong", bob);
    // Counting on from 0x7fffffff to 0, 11 + 100 = 111 ms have passed, so the lockout must still
    // hold.
    now = 100;
    EXPECT_FALSE(run("/su tiger", bob).empty());
    // A right password gets a reply too, so the reply alone does not show a refusal; the missing
    // admin flag does.
    EXPECT_FALSE(services.player(bob).admin);
    now = CommanderServer::kPasswordLockoutMs;
    run("/su tiger", bob);
    EXPECT_TRUE(services.player(bob).admin);
}

// However the player writes the command word, and whether it runs, is unknown or comes from a
// player who has left, the log shows no password and no reply echoes one.
TEST_F(CommandAccessTest, PasswordsNeverReachTheLog)
{
    struct Case {
        const char* typed;
        const char* logged;
    };
    // Everything after the word becomes one mask of fixed length, so the log gives away neither
    // how long the password is nor how many words were typed. Masking ignores case although
    // running a command does not: a mistyped "/Su lion" is unknown but still holds a password.
    const Case cases[] = {
        {"/su lion", "/su *****"},
        {"  /wannabeadmin   tiger  ", "/wannabeadmin *****"},
        {"/WANNABEADMIN lion", "/WANNABEADMIN *****"},
        {"/Su\tlion", "/Su *****"},
        {"/sU lion and more", "/sU *****"},
        {"/su", "/su"},
    };
    LogCapture capture;
    const int threshold = gLog.threshold();
    // The log's threshold is global. It is lowered so that the lines about processing are
    // captured, and put back below.
    gLog.setThreshold(Log::kDebug);
    gSettings.set("server_password", "tiger");
    std::vector<std::pair<int, std::string>> replies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(c.logged, commandForLog(c.typed));
        const Replies replied = run(c.typed, bob);
        // The next run clears the recorded replies, so they are gathered here for the check at the
        // end.
        replies.insert(replies.end(), replied.begin(), replied.end());
        EXPECT_TRUE(capture.has("Processing command " + std::string(c.logged)));
    }
    // Queued by a player who has left by the time it would run.
    commander.enqueue("/WANNABEADMIN tiger", alice);
    // The player is marked as gone between enqueue and process, because whether the sender is
    // still there is judged when the command runs, not when it is queued.
    services.player(alice).removed = true;
    commander.process();
    gLog.setThreshold(threshold);

    EXPECT_TRUE(capture.has("who has left: /WANNABEADMIN *****"));
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find("lion"), std::string::npos) << line;
        EXPECT_EQ(line.find("tiger"), std::string::npos) << line;
    }
    for (const auto& reply : replies)
        EXPECT_EQ(reply.second.find("lion"), std::string::npos) << reply.second;
    EXPECT_FALSE(services.player(alice).admin);
}

TEST_F(CommandAccessTest, InitCommandsRunAsTheOperator)
{
    // The text is split at line breaks and the empty line is skipped. "/maxplayers" asks nothing
    // of the services and changes a setting, so it is checked there. It comes last, after the
    // computer players have joined.
    gSettings.set("game_init_commands", "/addai 2\n\n/fraglimit 5\n/maxplayers 1");
    services.testGame().queueInitCommands(commander);
    commander.process();
    EXPECT_EQ(services.calls, (Texts{"addComputerPlayer", "addComputerPlayer", "fragLimit 5"}));
    EXPECT_EQ(gSettings.getString("max_players"), "1");
}
