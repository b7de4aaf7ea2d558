// The console commands as a player types them: what a missing or malformed argument prints
// and that it changes nothing, aliases, scripts run by "exec".

#include "ClientAppFixture.h"

#include "client/app/CommanderClient.h"
#include "client/app/Console.h"
#include "client/app/GameClient.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "foundation/Settings.h"

#include "../model/LogCapture.h"

#include <filesystem>
#include <vector>

namespace {

class ConsoleCommands : public ClientAppFixture {};

// Keeps the lines meant for the server.
class SendingCommander : public CommanderClient {
public:
    void sendToServer(const std::string& line) override { sent.push_back(line); }
    std::vector<std::string> sent;
};

} // namespace

// Each row runs on a cleared console and must leave exactly one line there, while the setting it
// names must read the same text before and after.
TEST_F(ConsoleCommands, AMissingOrMalformedArgumentPrintsTheUsageAndChangesNothing)
{
    struct Case {
        const char* line;
        const char* printed;
        // The setting the command would store, checked unchanged; null for none.
        const char* setting;
    };
    // Numbers must be used up to their last character: "60x", "75deg" and "50%" are refused
    // although they begin with a number. Words are matched in exact case, so "True", "On", "TRUE"
    // and "Quit" fail. Blanks do not count as an argument, so "bind space 1 0   " still lacks its
    // command. The next test holds the accepted side of some limits: fovx refuses 0 and 180 here
    // and stores 1 there, and the sound volume refuses 300 here and stores 128 there.
    const Case cases[] = {
        {"setvar", "Usage setvar name value", nullptr},
        {"setvar fovx", "Usage setvar name value", "fovx"},
        {"setvar fovx 60x", "Usage setvar name value", "fovx"},
        {"setvar samples_volume 1.5", "Usage setvar name value", "samples_volume"},
        {"setvar fullscreen True", "Usage setvar name value", "fullscreen"},
        {"setvar resolution 800", "Usage setvar name value", "resolution"},
        {"setvar no_such_setting 1", "Unknown variable", nullptr},
        {"getvar no_such_setting", "Unknown variable", nullptr},
        {"getvar", "Unknown variable", nullptr},
        {"sound", "Usage: sound on|off", "enable_samples"},
        {"sound maybe", "Usage: sound on|off", "enable_samples"},
        {"music On", "Usage: music on|off", "enable_music"},
        {"theme", "Usage: theme file", "sound_theme"},
        {"loginconsole", "Usage: loginconsole on|off", "log_in_console"},
        {"resolution", "Usage: resolution WIDTHxHEIGHT", "resolution"},
        {"resolution 800", "Usage: resolution WIDTHxHEIGHT", "resolution"},
        {"resolution 800x", "Usage: resolution WIDTHxHEIGHT", "resolution"},
        {"resolution 0x600", "Usage: resolution WIDTHxHEIGHT", "resolution"},
        {"fovx", "Usage: fovx doublevalue", "fovx"},
        {"fovx wide", "Usage: fovx doublevalue", "fovx"},
        {"fovx 75deg", "Usage: fovx doublevalue", "fovx"},
        {"fs", "Usage: fs on|off", "fullscreen"},
        {"fs TRUE", "Usage: fs on|off", "fullscreen"},
        {"bind", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"bind space", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"bind space 1 0", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"bind space 1 0   ", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"bind +space fire", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"bind space maybe 0 fire", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"bind space 1 High fire", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"bind no_such_key 1 0 fire", "Usage: bind key down(bool) priority(bool) command", nullptr},
        {"mousesensitivity", "Usage: mousesensitivity x_sensitivity y_sensitivity", nullptr},
        {"mousesensitivity 0.1", "Usage: mousesensitivity x_sensitivity y_sensitivity", nullptr},
        {"mousesensitivity 0.1 slow", "Usage: mousesensitivity x_sensitivity y_sensitivity", nullptr},
        {"grab", "Usage: grab on|off", nullptr},
        {"grab 2", "Usage: grab on|off", nullptr},
        {"key", "Usage: key button true/false", nullptr},
        {"key fire", "Usage: key button true/false", nullptr},
        {"key jump true", "Usage: key button true/false", nullptr},
        {"key 8 true", "Usage: key button true/false", nullptr},
        {"key -1 false", "Usage: key button true/false", nullptr},
        {"alias", "Usage: alias key priority(bool) command", nullptr},
        {"alias x", "Usage: alias key priority(bool) command", nullptr},
        {"alias x   ", "Usage: alias key priority(bool) command", nullptr},
        {"showstats", "Usage: showstats visible(bool)", nullptr},
        {"showstats shown", "Usage: showstats visible(bool)", nullptr},
        {"connect", "Usage: connect server_address [server_port]", nullptr},
        {"connect 127.0.0.1 70000", "Usage: connect server_address [server_port]", nullptr},
        {"connect 127.0.0.1 321x", "Usage: connect server_address [server_port]", nullptr},
        // An address with its port says which part it cannot use.
        {"connect 127.0.0.1:", "The port of the address 127.0.0.1: is no number from 1 to 65535.", nullptr},
        {"connect 127.0.0.1:70000", "The port of the address 127.0.0.1:70000 is no number from 1 to 65535.", nullptr},
        {"connect :4000", "The address :4000 has no host before its port.", nullptr},
        {"connect 127.0.0.1:4000 4001", "Usage: connect server_address [server_port]", nullptr},
        {"camera", "Usage: camera zplus distance ref_zplus ref_distance", nullptr},
        {"camera 1 2 3", "Usage: camera zplus distance ref_zplus ref_distance", nullptr},
        {"camera 1 2 3 far", "Usage: camera zplus distance ref_zplus ref_distance", nullptr},
        {"observerspeed", "Usage: observerspeed speed", nullptr},
        {"observerspeed fast", "Usage: observerspeed speed", nullptr},
        {"soundvolume", "Usage: soundvolume volume", "samples_volume"},
        {"soundvolume 50%", "Usage: soundvolume volume", "samples_volume"},
        {"musicvolume", "Usage: musicvolume volume", "music_volume"},
        {"musicvolume loud", "Usage: musicvolume volume", "music_volume"},
        // Values out of range: the view, the sound, the mouse and the timing would break.
        {"fovx 0", "Usage: fovx doublevalue", "fovx"},
        {"fovx nan", "Usage: fovx doublevalue", "fovx"},
        {"fovx 180", "Usage: fovx doublevalue", "fovx"},
        {"setvar fovx -5", "Usage setvar name value", "fovx"},
        {"setvar fovx inf", "Usage setvar name value", "fovx"},
        {"soundvolume 300", "Usage: soundvolume volume", "samples_volume"},
        {"soundvolume -5", "Usage: soundvolume volume", "samples_volume"},
        {"musicvolume 129", "Usage: musicvolume volume", "music_volume"},
        {"setvar samples_volume 300", "Usage setvar name value", "samples_volume"},
        {"setvar music_volume -1", "Usage setvar name value", "music_volume"},
        {"setvar 3dsound_global_gain -0.5", "Usage setvar name value", "3dsound_global_gain"},
        {"setvar 3dsound_global_gain nan", "Usage setvar name value", "3dsound_global_gain"},
        {"setvar explosions_min_delay -100000", "Usage setvar name value", "explosions_min_delay"},
        {"setvar engine_mindelay 100000", "Usage setvar name value", "engine_mindelay"},
        {"setvar console_lines 0", "Usage setvar name value", "console_lines"},
        {"setvar bpp 1000", "Usage setvar name value", "bpp"},
        {"setvar invert_mouse maybe", "Usage setvar name value", "invert_mouse"},
        {"mousesensitivity nan 0.003", "Usage: mousesensitivity x_sensitivity y_sensitivity", nullptr},
        {"mousesensitivity 0.02 1e300", "Usage: mousesensitivity x_sensitivity y_sensitivity", nullptr},
        {"observerspeed inf", "Usage: observerspeed speed", nullptr},
        {"observerspeed -3", "Usage: observerspeed speed", nullptr},
        {"camera nan 1 1 1", "Usage: camera zplus distance ref_zplus ref_distance", nullptr},
        {"exec", "File not found", nullptr},
        {"exec no_such_script.txt", "File not found", nullptr},
        {"no_such_command", "Unknown command", nullptr},
        {"   ", "Unknown command", nullptr},
        {"Quit", "Unknown command", nullptr},
    };
    for (const Case& c : cases) {
        // The value is read as text, so even a rewrite such as 60 to 60.0 would show as a change.
        // A null setting must not reach getString; its row gets an empty string that is not
        // compared.
        const std::string before = c.setting ? gSettings.getString(c.setting) : std::string();
        mApplication->getConsole()->clear();
        run(c.line);
        EXPECT_EQ(c.printed, lastLine()) << "'" << c.line << "'";
        // A count of one catches a command that prints its usage and then goes on to print more.
        // It also relies on run adding no echo of the typed line.
        EXPECT_EQ(1u, mApplication->getConsole()->getLines().size()) << "'" << c.line << "'";
        if (c.setting) {
            EXPECT_EQ(before, gSettings.getString(c.setting)) << "'" << c.line << "'";
        }
    }
}

// The value is compared in the form the settings keep, which is not always the typed one:
// "musicvolume 0x20" is stored as 32, "sound off" as false and "loginconsole on" as true, while
// "fs off" keeps the word off.
TEST_F(ConsoleCommands, WellFormedArgumentsAreStoredAsTyped)
{
    struct Case {
        const char* line;
        const char* setting;
        const char* value;
    };
    // Rows run in order on the same settings, and a setting that comes up again gets another
    // value, such as fovx going from 75.5 to 70 to 1. A row that stored nothing would find the old
    // value and fail.
    const Case cases[] = {
        {"fovx 75.5", "fovx", "75.5"},
        {"resolution 1024x768", "resolution", "1024x768"},
        {"fs off", "fullscreen", "off"},
        {"setvar fovx 70", "fovx", "70"},
        {"fovx 1", "fovx", "1"},
        {"setvar 3dsound_global_gain 0", "3dsound_global_gain", "0"},
        {"setvar explosions_min_delay 0", "explosions_min_delay", "0"},
        {"soundvolume 128", "samples_volume", "128"},
        {"setvar player_name Tanker", "player_name", "Tanker"},
        {"soundvolume 40", "samples_volume", "40"},
        {"musicvolume 0x20", "music_volume", "32"},
        {"sound off", "enable_samples", "false"},
        {"loginconsole on", "log_in_console", "true"},
        {"loginconsole off", "log_in_console", "false"},
    };
    for (const Case& c : cases) {
        mApplication->getConsole()->clear();
        run(c.line);
        EXPECT_EQ(c.value, gSettings.getString(c.setting)) << "'" << c.line << "'";
        // Success is silent. The message after the macro is built only on failure, when there is a
        // line for lastLine to return.
        EXPECT_TRUE(mApplication->getConsole()->getLines().empty()) << "'" << c.line << "' printed " << lastLine();
    }
    // Reads back what the "setvar player_name Tanker" row stored, so that row must remain the last
    // one to touch the name.
    run("getvar player_name");
    EXPECT_EQ("Tanker", lastLine());
}

// The first part runs on a commander that records the server lines; the second goes through the
// application, where the result is read from the console.
TEST_F(ConsoleCommands, AnAliasIsExpandedOnceAndMayStandForAServerCommand)
{
    SendingCommander commander;
    commander.execute("alias s /say", -1);
    commander.execute("s hello there", -1);
    commander.execute("/kick 3", -1);
    commander.execute("s", -1);
    // Three lines for four calls: defining the alias sends nothing. "s hello there" becomes "/say
    // hello there", a bare "s" becomes "/say" with no blank at its end, and "/kick 3" matches no
    // alias and goes out unchanged.
    EXPECT_EQ((std::vector<std::string>{"/say hello there", "/kick 3", "/say"}), commander.sent);

    // "a" stands for "b", which stands for "quit": the line runs the word "b", unknown.
    run("alias a b");
    run("alias b quit");
    run("a");
    EXPECT_EQ("Unknown command", lastLine());

    // The arguments follow the alias's text; the last definition of a word counts.
    run("alias say consolemessage #first");
    run("alias say consolemessage #said");
    // Runs "consolemessage #said it twice"; had the first definition stayed in force, the line
    // would read "first it twice".
    run("say it twice");
    EXPECT_EQ("said it twice", lastLine());

    // Without an argument the whole table is emptied. It is reached through the class, not through
    // one commander, so definitions left in it could reach tests that run later in the same
    // process.
    run("unalias");
    EXPECT_TRUE(CommanderClient::aliases().empty());
    run("say again");
    EXPECT_EQ("Unknown command", lastLine());
}

TEST_F(ConsoleCommands, MessagesMarkedWithAHashAreShownAsTheyAre)
{
    run("consolemessage #Unknown command");
    EXPECT_EQ("Unknown command", lastLine());
    // Blanks between the command and its text are skipped, while those inside the text and at its
    // end are kept.
    run("consolemessage   spaced  words ");
    EXPECT_EQ("spaced  words ", lastLine());
    // Without a game the chat line shows in the console.
    run("chatmessage plain text");
    EXPECT_EQ("plain text", lastLine());
    // The console is not cleared in this test, so the chat text staying last shows that the
    // comment line printed nothing, not even "Unknown command".
    run("# a comment does nothing");
    EXPECT_EQ("plain text", lastLine());
}

TEST_F(ConsoleCommands, WithoutAConnectionOrATankTheGameCommandsSayItOrDoNothing)
{
    GameClient& game = *mApplication->getGameClient();
    // The map must still be running here, or the check after disconnect would hold without the
    // command doing anything.
    ASSERT_FALSE(game.isMapEnded());
    run("disconnect");
    EXPECT_EQ("You must be connected before disconnecting.", lastLine());
    EXPECT_TRUE(game.isMapEnded()) << "a running game frame ends all the same";

    mApplication->getConsole()->clear();
    // Unlike the malformed arguments in the table of the first test, "sleep forever" and "sleep
    // -5" print no usage. One check after the loop is enough, since console lines add up and any
    // output would still be there.
    for (const char* line : {"coords", "activatechat", "showstats 1", "ingamemenu", "pickedbonus 0", "expiredbonus 0",
                             "pickedbonus 100000", "resettargeting", "targeting", "sleep forever", "sleep -5"})
        run(line);
    EXPECT_TRUE(mApplication->getConsole()->getLines().empty()) << lastLine();

    run("players");
    EXPECT_EQ("Number of players: 0", lastLine());
}

TEST_F(ConsoleCommands, AScriptThatRunsItselfStopsWithAWarning)
{
    // exec is given a bare file name, so the script is first put among the user's files.
    // overwrite_existing matters when a copy is left from an earlier run: without it copy_file
    // fails on an existing target.
    std::filesystem::copy_file(testsupport::fixture("commands/runs_itself.txt"), userFile("runs_itself.txt"),
                               std::filesystem::copy_options::overwrite_existing);
    LogCapture log;
    run("exec runs_itself.txt");
    // Counts how deep the script got. This works only as long as the fixture script prints "once
    // more" exactly once each time it runs.
    size_t ran = 0;
    for (const std::string& line : mApplication->getConsole()->getLines())
        ran += line == "once more";
    EXPECT_EQ(static_cast<size_t>(CommanderClient::kMaxExecDepth), ran);
    // One warning, from the innermost call: the outer levels finish without being refused in turn.
    EXPECT_EQ(1, log.countContaining("Scripts nested too deep; not running runs_itself.txt"));
    EXPECT_EQ("Scripts nested too deep", lastLine());

    // The depth belongs to the script: a later line runs scripts afresh.
    mApplication->getConsole()->clear();
    run("exec runs_itself.txt");
    EXPECT_EQ("Scripts nested too deep", lastLine());
}

TEST_F(ConsoleCommands, AScriptOfBindingsBindsEveryKeyAsWritten)
{
    std::filesystem::copy_file(testsupport::fixture("commands/bindings.txt"), userFile("bindings.txt"),
                               std::filesystem::copy_options::overwrite_existing);
    run("exec bindings.txt");
    // bind prints its usage when it refuses a line, so an empty console means that the bindings in
    // the script were accepted.
    EXPECT_EQ(0u, mApplication->getConsole()->getLines().size()) << lastLine();

    KeyBindings& bindings = *mApplication->getKeyBindings();
    InputDispatcher& input = *mApplication->getInputDispatcher();
    // An action drives the tank whatever the flags say; a command goes to press or release,
    // and its priority decides who owns the key.
    struct Case {
        int key;
        const char* action;
        const char* press;
        const char* release;
        // Null for the keys that carry an action. The a key belongs to the forward input, x and F1
        // to the bindings themselves.
        InputAcceptor* owner;
    };
    // Each row fills exactly one of action, press and release. The empty ones check that the
    // script line did not land in a second place as well. The rows must be kept in step with the
    // fixture script.
    const Case cases[] = {
        {SDLK_SPACE, "fire", "", "", nullptr},
        {SDLK_a, "", "consolemessage #a pressed", "", &bindings.getInputForward()},
        {SDLK_MINUS, "left", "", "", nullptr},
        {SDLK_x, "", "", "consolemessage #x released", &bindings},
        {SDLK_F1, "", "showstats 1", "", &bindings},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action, bindings.getKeyAction(c.key)) << c.key;
        EXPECT_EQ(c.press, bindings.getPressCommand(c.key)) << c.key;
        EXPECT_EQ(c.release, bindings.getReleaseCommand(c.key)) << c.key;
        EXPECT_EQ(c.owner, input.getKeyOwner(c.key)) << c.key;
    }
    EXPECT_EQ("targeting", bindings.getMousePressCommand(bindings.findMouseButton("mouse_3")));

    // "+space 0 fire" and "space 1 0 fire" are the same binding.
    run("unbindall");
    // "----" is the answer for a command without a key. Without this check, a space binding left
    // over from the script could make the last expectation hold even if the bind below did
    // nothing.
    EXPECT_EQ("----", bindings.findKeyForCommand("fire"));
    run("bind space 1 0 fire");
    EXPECT_EQ("space", bindings.findKeyForCommand("fire"));
}

TEST_F(ConsoleCommands, ASecretSettingIsShownButNeverLogged)
{
    gSettings.set("server_password", "hunter2");
    // The capture starts after the setting is stored and takes in just the getvar: its answer goes
    // to the console, and no log line from then on may contain the value.
    LogCapture log;
    run("getvar server_password");
    EXPECT_EQ("hunter2", lastLine());
    EXPECT_EQ(0, log.countContaining("hunter2"));
}

TEST_F(ConsoleCommands, AScriptThatRunsItselfManyTimesALineRunsABoundedNumberOfLines)
{
    // Ten calls of itself a line: without a bound on the lines, eight levels run 10^8 lines.
    std::string script;
    for (int call = 0; call < 10; ++call)
        script += "exec fans_out.txt\n";
    testsupport::writeFile(userFile("fans_out.txt"), script);
    LogCapture log;
    run("exec fans_out.txt");
    // Only refusals for the line budget are counted; those for depth carry the text "Scripts
    // nested too deep" and do not match.
    const size_t refused = log.countContaining("Scripts run too many lines; not running fans_out.txt");
    EXPECT_GT(refused, 0u);
    // Every refusal is one line that ran; the lines that ran are the budget at most.
    EXPECT_LE(refused, static_cast<size_t>(CommanderClient::kMaxExecLines));
    EXPECT_EQ("Scripts run too many lines", lastLine());

    // The budget belongs to the typed line: the next one starts afresh.
    mApplication->getConsole()->clear();
    run("exec fans_out.txt");
    // The same capture covers both runs, so a second run with a full budget doubles the count. Had
    // the budget stayed used up, the typed exec itself would be refused and add a single message.
    EXPECT_EQ(2 * refused, log.countContaining("Scripts run too many lines; not running fans_out.txt"));
}
