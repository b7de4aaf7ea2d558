/*
 * Checks console commands one at a time against a fake server. A test passes a command line and
 * its origin to run, where -1 is the operator, 0 is Alice and 1 is Bob, and compares the replies
 * that come back. Effects are read from what the fake services recorded (calls and broadcasts),
 * from the player records, and from the global settings and clock. The recorded lists grow until a
 * test clears them, so loops that count entries clear them before each case. Changes to the global
 * clock are undone by the test that made them.
 */
#include "CommandFakes.h"
#include "LogCapture.h"
#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Bob is an administrator, so that every command reaches its own checks.
class CommandRepliesTest : public CommandFixture {
protected:
    CommandRepliesTest() { services.player(bob).admin = true; }
};

} // namespace

TEST_F(CommandRepliesTest, BadArgumentsGetTheUsageAndChangeNothing)
{
    struct Case {
        std::string command;
        std::string reply;
    };
    // Each line fails for one reason: a missing argument, text instead of a number, or a value out
    // of range. Slot 7 is a well-formed number that no player holds, and 99999999999 does not fit
    // in a 32-bit int. A blank after /changename still counts as no name.
    const Case cases[] = {
        {"/kick", "consolemessage Usage: /kick playerID"},
        {"/kick seven", "consolemessage Usage: /kick playerID"},
        {"/kick 7", "consolemessage Usage: /kick playerID"},
        {"/kick -1", "consolemessage Usage: /kick playerID"},
        {"/fraglimit", "consolemessage Usage: /fraglimit limit"},
        {"/fraglimit -1", "consolemessage Usage: /fraglimit limit"},
        {"/timelimit", "consolemessage Usage: /timelimit limit"},
        {"/timelimit -0.5", "consolemessage Usage: /timelimit limit"},
        {"/maxplayers", "consolemessage Usage: /maxplayers limit, where limit >= 1"},
        {"/maxplayers 0", "consolemessage Usage: /maxplayers limit, where limit >= 1"},
        {"/maxtimenohuman", "consolemessage Usage: /maxtimenohuman limit, where limit >= 0"},
        {"/maxtimenohuman -5", "consolemessage Usage: /maxtimenohuman limit, where limit >= 0"},
        {"/maxtimenohuman 99999999999", "consolemessage Usage: /maxtimenohuman limit, where limit >= 0"},
        {"/newmap", "consolemessage Usage: /newmap map_file"},
        {"/changename", "consolemessage Usage: /changename new_name"},
        {"/changename ", "consolemessage Usage: /changename new_name"},
        {"/suicide", "consolemessage Unable to suicide if you have no tank."},
        {"/weapon 1", "consolemessage You don't have tank :-)"},
    };
    // Known values are stored first, so the comparison after the loop shows that a refused command
    // left them alone.
    gSettings.set("max_players", "12");
    gSettings.set("max_time_without_human", "30");
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.command, bob), (Replies{{bob, c.reply}})) << c.command;
        // The operator is never answered.
        EXPECT_TRUE(run(c.command, -1).empty()) << c.command;
    }
    // Nothing clears the records inside the loop, so these checks cover every case, both as sent
    // by Bob and as sent by the operator.
    EXPECT_TRUE(services.calls.empty());
    EXPECT_TRUE(services.broadcasts.empty());
    EXPECT_EQ(gSettings.getString("max_players"), "12");
    EXPECT_EQ(gSettings.getString("max_time_without_human"), "30");
    EXPECT_EQ(services.player(bob).name, "Bob");
}

TEST_F(CommandRepliesTest, CommandsOnAMapWithoutMatchRulesAreRefused)
{
    services.matchRules = false;
    // The arguments are valid on purpose. A usage reply here would mean that the argument was
    // judged at fault, not the map.
    for (const std::string command : {"/fraglimit 3", "/timelimit 1", "/restart"}) {
        EXPECT_EQ(run(command, bob),
                  (Replies{{bob, "consolemessage Map not ready for accepting this type of command"}}))
            << command;
    }
}

TEST_F(CommandRepliesTest, SettingsCommandsWriteDecimalTextAndKeepTimesInRange)
{
    struct Case {
        std::string command;
        std::string key;
        std::string value;
    };
    // The last case is cut to the largest whole number of seconds whose milliseconds fit: 2147483
    // * 1000 is 2147483000, just under the int limit of 2147483647, while 3000000 seconds would
    // need 3000000000.
    const Case cases[] = {
        {"/maxplayers 3", "max_players", "3"},
        {"/maxtimenohuman 0", "max_time_without_human", "0"},
        {"/maxtimenohuman 600", "max_time_without_human", "600"},
        // The idle check counts milliseconds in an int.
        {"/maxtimenohuman 3000000", "max_time_without_human", "2147483"},
    };
    for (const Case& c : cases) {
        // Several cases share a key. The placeholder makes sure that the value read back was
        // written by this command and not left by the one before.
        gSettings.set(c.key, "unchanged");
        run(c.command, -1);
        EXPECT_EQ(gSettings.getString(c.key), c.value) << c.command;
    }

    // The limit is capped in the same way, here in minutes: 35791 * 60000 is 2147460000 and fits
    // in an int, one minute more does not. Zero is a valid limit and passes through.
    run("/timelimit 1e9", -1);
    run("/timelimit 0", -1);
    EXPECT_EQ(services.calls, (Texts{"timeLimit 35791", "timeLimit 0"}));
}

TEST_F(CommandRepliesTest, AddAiAddsOneUnlessToldOtherwiseAndRepliesWithTheNumberAdded)
{
    struct Case {
        std::string command;
        size_t added;
        std::string reply; // empty: none
    };
    // Text that is no number counts as no argument and adds one player. Zero and negative numbers
    // are understood, add nobody and get no reply.
    const Case cases[] = {
        {"/addai", 1, "consolemessage Added 1 computer player."},
        {"/addai many", 1, "consolemessage Added 1 computer player."},
        {"/addai 0", 0, ""},
        {"/addai -4", 0, ""},
        {"/addai 3", 3, "consolemessage Added 3 computer players."},
    };
    for (const Case& c : cases) {
        // The records are cleared but the added players stay: 1 + 1 + 3 of them make seven with
        // Alice and Bob. A player limit below seven would change the last reply.
        services.calls.clear();
        const Replies replies = run(c.command, bob);
        EXPECT_EQ(services.calls.size(), c.added) << c.command;
        EXPECT_EQ(replies, c.reply.empty() ? Replies{} : (Replies{{bob, c.reply}})) << c.command;
    }
}

// Alice, Bob and five computer players leave room for the rest; what does not fit is not
// tried, and the reply says how many came and why no more.
TEST_F(CommandRepliesTest, AddAiStopsAtThePlayersAGameHolds)
{
    run("/addai 5", -1);
    const int room = Game::kMaxPlayers - 7;
    const std::string limit = " A game holds at most " + std::to_string(Game::kMaxPlayers) + " players.";
    // The five players added above left entries of their own, which must not count towards the
    // room that is left.
    services.calls.clear();
    EXPECT_EQ(run("/addai 99999", bob),
              (Replies{{bob, "consolemessage Added " + std::to_string(room) + " computer players." + limit}}));
    // One call per player that fitted shows that the command stopped at the limit and did not try
    // all 99999.
    EXPECT_EQ(services.calls.size(), static_cast<size_t>(room));
    EXPECT_EQ(services.game().getPlayerIds().size(), static_cast<size_t>(Game::kMaxPlayers));

    // In a full game the command still answers, with a count of zero and the reason, and makes no
    // attempt at all.
    services.calls.clear();
    EXPECT_EQ(run("/addai", bob), (Replies{{bob, "consolemessage Added 0 computer players." + limit}}));
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(CommandRepliesTest, ChatLinesNameTheSenderAndCarryNoControlCharacters)
{
    LogCapture capture;
    struct Case {
        std::string command;
        int origin;
        Texts broadcasts;
    };
    // A newline, an escape and a delete each become one question mark, while the printable
    // characters after them stay. Bytes above 0x7F pass unchanged, so UTF-8 text survives.
    const Case cases[] = {
        {"/chat hello all", -1, {"chatmessage #Operator: hello all"}},
        {"/chat hello all", 0, {"chatmessage #Alice: hello all"}},
        // Only one separator is taken off.
        {"/chat  two blanks", 1, {"chatmessage #Bob:  two blanks"}},
        {"/chat", 0, {}},
        {"/chat ", 0, {}},
        // Only the operator speaks as the operator: an origin that is no player says nothing.
        {"/chat hi", 9, {}},
        {"/chat a\nreconnect\x1b[2J\x7f", 0, {"chatmessage #Alice: a?reconnect?[2J?"}},
        {"/chat gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", 0, {"chatmessage #Alice: gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"}},
    };
    for (const Case& c : cases) {
        services.broadcasts.clear();
        EXPECT_TRUE(run(c.command, c.origin).empty()) << c.command;
        EXPECT_EQ(services.broadcasts, c.broadcasts) << c.command;
    }
    EXPECT_TRUE(capture.has("Chat message: a?reconnect?[2J?"));
    // The log must hold the cleaned text too, since a raw escape byte could steer the terminal
    // that shows it.
    for (const std::string& line : capture.lines())
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

TEST_F(CommandRepliesTest, LongChatIsCutBetweenCharacters)
{
    // 200 two-byte characters: the cut falls inside the 128th.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "\xC3\xA9";
    run("/chat " + text, -1);
    ASSERT_EQ(services.broadcasts.size(), 1u);
    // 254 bytes are 127 whole characters. Cutting at 255 would leave the first byte of the 128th,
    // which is not valid UTF-8. The sender's prefix does not count towards the length.
    const std::string expected = "chatmessage #Operator: " + text.substr(0, 254);
    EXPECT_EQ(services.broadcasts[0], expected);
}

TEST_F(CommandRepliesTest, ChatShowsTheNameTheSenderChoseLast)
{
    run("/changename Zed the \x1b[1mBold", alice);
    // The name runs to the end of the line, blanks included, and is cleaned before it is stored,
    // so the chat line below can show it as it stands.
    EXPECT_EQ(services.player(alice).name, "Zed the ?[1mBold");
    run("/chat hi", alice);
    EXPECT_EQ(services.broadcasts, Texts{"chatmessage #Zed the ?[1mBold: hi"});

    // The operator has no name to change.
    run("/changename Boss", -1);
    EXPECT_TRUE(services.replies.empty());
}

TEST_F(CommandRepliesTest, ReadyMarksOnlyTheSender)
{
    run("/ready", alice);
    run("/ready", -1);
    EXPECT_TRUE(services.player(alice).ready);
    EXPECT_FALSE(services.player(bob).ready);
}

TEST_F(CommandRepliesTest, PauseTwiceRunsTheGameAgain)
{
    gGameClock.setInGame(true);
    run("/pause", alice);
    // The command toggles one shared state, so the operator can resume what Alice paused.
    run("/pause", -1);
    gGameClock.setInGame(false);
    EXPECT_EQ(services.broadcasts, (Texts{"pause 1", "pause 0"}));
    EXPECT_FALSE(gGameClock.isPaused());
}

TEST_F(CommandRepliesTest, GameSpeedTakesTheFactorOrStopsTheClock)
{
    // The clock outlives the test, so its speed is kept here and put back at the end.
    const double speed = gGameClock.speed();
    run("/gamespeed 2.5", bob);
    EXPECT_EQ(gGameClock.speed(), 2.5);
    // A factor that is no number is not refused: it sets the speed to zero.
    run("/gamespeed fast", bob);
    EXPECT_EQ(gGameClock.speed(), 0.0);
    gGameClock.setSpeed(speed);
}

TEST_F(CommandRepliesTest, NewMapChoosesOnlyExistingMapFiles)
{
    testsupport::WorkingDirectory directory(testsupport::fixture("server/mapcycle"));
    gUserDirectory.clear();
    LogCapture capture;
    struct Case {
        std::string command;
        Replies replies;
        Texts calls;
    };
    // The cases go from a file that does not exist, through one that exists but holds no map, to a
    // real map. Only the last may reach the game, and there the map must be chosen before the
    // change is asked for.
    const Case cases[] = {
        {"/newmap nowhere.xml", {{bob, "consolemessage Map not found"}}, {}},
        {"/newmap mapcycle.txt", {{bob, "consolemessage Probably isn't valid map file."}}, {}},
        {"/newmap beta.xml", {}, {"chooseNextMap beta.xml", "changeMap"}},
    };
    for (const Case& c : cases) {
        services.calls.clear();
        EXPECT_EQ(run(c.command, bob), c.replies) << c.command;
        EXPECT_EQ(services.calls, c.calls) << c.command;
    }
    EXPECT_TRUE(capture.has("E ") && capture.has("nowhere.xml not found"));
    EXPECT_TRUE(capture.has("mapcycle.txt isn't file with map"));
}
