// Key and button names, binding by name and what the bindings hand to the network.

#include "client/app/GameClient.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "foundation/Commander.h"

#include "../model/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

namespace {

// Each test gets its own dispatcher and bindings, with a recorder in place of the network: every
// action state the bindings send lands in sent as text.
class Bindings : public ::testing::Test {
protected:
    Bindings()
    {
        bindings.setDispatcher(&input);
        bindings.init();
        // Action 4 pressed is recorded as "4=1" and released as "4=0", so a test can compare both
        // the order and the number of sends.
        bindings.getInputToNetwork().setSender(
            [this](int action, bool state) { sent.push_back(std::to_string(action) + "=" + (state ? "1" : "0")); });
    }

    // Declared before the bindings, so it is destroyed after them: they are given a pointer to it.
    InputDispatcher input;
    KeyBindings bindings;
    std::vector<std::string> sent;
};

} // namespace

TEST_F(Bindings, EveryKeyAndButtonNameLeadsBackToItsCode)
{
    for (int code = 0; code < KeyBindings::kKeyCount; ++code) {
        const std::string name = bindings.getKeyName(code);
        // The bind lines of a script are split at blanks, so a name containing one could not be
        // read back.
        EXPECT_EQ(std::string::npos, name.find(' ')) << code;
        // Codes without a name of their own share this one, so it cannot lead back to a single
        // code.
        if (name != "unknown_key") {
            EXPECT_EQ(code, bindings.findKey(name)) << name;
        }
    }
    for (int button = 0; button < KeyBindings::kMouseButtonCount; ++button)
        EXPECT_EQ(button, bindings.findMouseButton(bindings.getMouseButtonName(button)));

    EXPECT_EQ("space", bindings.getKeyName(SDLK_SPACE));
    EXPECT_EQ("left_shift", bindings.getKeyName(SDLK_LSHIFT));
    EXPECT_EQ("page_up", bindings.getKeyName(SDLK_PAGEUP));
    EXPECT_EQ("[5]", bindings.getKeyName(SDLK_KP5));
    EXPECT_EQ("world_95", bindings.getKeyName(SDLK_WORLD_95));
    EXPECT_EQ("mouse_0", bindings.getMouseButtonName(0));
    EXPECT_EQ("mouse_254", bindings.getMouseButtonName(254));
    // Codes just outside the tables get the name that stands for no key. For buttons, 254 is the
    // last with a name and 255 the first without.
    for (int outside : {-1, 323})
        EXPECT_EQ("----", bindings.getKeyName(outside));
    for (int outside : {-1, 255})
        EXPECT_EQ("----", bindings.getMouseButtonName(outside));
}

TEST(KeyNames, AreTheNamesSdlGivesWithBlanksAsUnderscores)
{
    // SDL 1.2 fills its table of key names when video starts, so without video there is nothing to
    // compare with. The skip leaves the test at once, before the matching quit below.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no video: " << SDL_GetError();
    for (int code = 0; code < KeyBindings::kKeyCount; ++code) {
        std::string expected = SDL_GetKeyName(static_cast<SDLKey>(code));
        // SDL's "left shift" becomes "left_shift", the form the bindings use.
        for (char& character : expected) {
            if (character == ' ')
                character = '_';
        }
        EXPECT_EQ(expected, sdlKeyName(code)) << code;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Bindings, BindFindsKeysButtonsAndTheNoKeyName)
{
    // A key or button of -1 means the name leads to none. For an accepted row with both at -1, the
    // bind succeeds but no key holds the command.
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
        int key;
        int button;
    };
    const Case cases[] = {
        // One character is the key of that code, whatever else SDL calls it.
        {"a", "/suicide", true, 'a', -1},
        {"`", "console", true, '`', -1},
        {"1", "/weapon 0", true, '1', -1},
        {"space", "/ready", true, SDLK_SPACE, -1},
        {"[/]", "/chat slash", true, SDLK_KP_DIVIDE, -1},
        {"right_ctrl", "/nextweapon", true, SDLK_RCTRL, -1},
        {"mouse_3", "targeting", true, -1, 3},
        {"mouse_254", "/previousweapon", true, -1, 254},
        {"----", "/newtank", true, -1, -1},
        {"mouse_255", "quit", false, -1, -1},
        {"Space", "quit", false, -1, -1},
        {"no_such_key", "quit", false, -1, -1},
        {"", "quit", false, -1, -1},
    };
    // The bindings pile up from row to row. That does no harm to the search by command, because
    // each accepted row has a command text of its own and the refused rows share "quit", which
    // must never be found.
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(c.accepted, bindings.bind(c.name, true, c.text, false)) << c.name;
        // A refused name is logged exactly once, an accepted one not at all. The capture is new
        // for each row, so earlier refusals do not count.
        EXPECT_EQ(c.accepted ? 0 : 1, log.countContaining(std::string("Unknown key name: ") + c.name)) << c.name;
        if (c.key >= 0) {
            EXPECT_EQ(c.text, bindings.getPressCommand(c.key)) << c.name;
        }
        if (c.button >= 0) {
            EXPECT_EQ(c.text, bindings.getMousePressCommand(c.button)) << c.name;
        }
        // "----" is accepted yet binds nothing, so looking up its command gives "----", just as
        // for a refused name.
        const bool bound = c.key >= 0 || c.button >= 0;
        EXPECT_EQ(bound ? std::string(c.name) : "----", bindings.findKeyForCommand(c.text)) << c.name;
    }
}

TEST_F(Bindings, OwnersFollowThePriorityAndUnbindingTakesEverythingBack)
{
    // The last argument asks for high priority: such a key is owned by the forwarding input, an
    // ordinary command key by the bindings themselves. The second argument tells press from
    // release, so tab can hold one command for each.
    ASSERT_TRUE(bindings.bind("f1", true, "console", true));
    ASSERT_TRUE(bindings.bind("tab", true, "showstats 1", false));
    ASSERT_TRUE(bindings.bind("tab", false, "showstats 0", false));
    ASSERT_TRUE(bindings.bind("w", true, "up", false));
    ASSERT_TRUE(bindings.bind("mouse_1", true, "fire", false));

    EXPECT_EQ(&bindings.getInputForward(), input.getKeyOwner(SDLK_F1));
    EXPECT_TRUE(bindings.getInputForward().isEnabled(SDLK_F1));
    EXPECT_EQ(&bindings, input.getKeyOwner(SDLK_TAB));
    EXPECT_EQ("showstats 0", bindings.getReleaseCommand(SDLK_TAB));
    // Actions have no owner: they go straight to the network input.
    EXPECT_EQ(nullptr, input.getKeyOwner('w'));
    // The network input keeps its own tables from key or button to action; -1 there means no
    // action.
    EXPECT_EQ(kActionUp, bindings.getInputToNetwork().getKeyAction('w'));
    EXPECT_EQ(kActionFire, bindings.getInputToNetwork().getMouseButtonAction(1));
    EXPECT_EQ("w", bindings.findKeyForCommand("up"));
    EXPECT_EQ("mouse_1", bindings.findKeyForCommand("fire"));

    bindings.unbind("f1");
    bindings.unbind("w");
    // An unknown name is ignored and must disturb none of the other bindings.
    bindings.unbind("nothing_of_that_name");
    EXPECT_EQ(nullptr, input.getKeyOwner(SDLK_F1));
    EXPECT_FALSE(bindings.getInputForward().isEnabled(SDLK_F1));
    EXPECT_EQ("", bindings.getPressCommand(SDLK_F1));
    EXPECT_EQ(-1, bindings.getInputToNetwork().getKeyAction('w'));
    EXPECT_EQ("----", bindings.findKeyForCommand("up"));
    // Taking back f1 and w leaves the owner of tab alone.
    EXPECT_EQ(&bindings, input.getKeyOwner(SDLK_TAB));

    // This must also clear what the single unbinds above did not touch: the release command and
    // the mouse button's action.
    bindings.unbindAll();
    EXPECT_EQ(nullptr, input.getKeyOwner(SDLK_TAB));
    EXPECT_EQ("", bindings.getReleaseCommand(SDLK_TAB));
    EXPECT_EQ(-1, bindings.getInputToNetwork().getMouseButtonAction(1));
    EXPECT_EQ("----", bindings.findKeyForCommand("fire"));
    // The names stay.
    EXPECT_EQ("tab", bindings.getKeyName(SDLK_TAB));
}

TEST_F(Bindings, AHeldActionIsSentOnceAndForgottenWhenStatesAreReset)
{
    ASSERT_TRUE(bindings.bind("space", true, "fire", false));
    SDL_keysym space{};
    space.sym = SDLK_SPACE;
    InputToNetwork& network = bindings.getInputToNetwork();
    // A repeated press or release is still consumed, hence true, but nothing is sent because the
    // state has not changed. Four calls give two sends.
    EXPECT_TRUE(network.keyDown(space));
    EXPECT_TRUE(network.keyDown(space));
    EXPECT_TRUE(network.keyUp(space));
    EXPECT_TRUE(network.keyUp(space));
    EXPECT_EQ(std::vector<std::string>({"4=1", "4=0"}), sent);

    // Held when a game ended: the next game starts with nothing held, so the press is sent.
    EXPECT_TRUE(network.keyDown(space));
    // The reset forgets the held state without sending a release: the list below goes from "4=1"
    // straight to "4=1", with no "4=0" between them.
    network.resetStates();
    EXPECT_FALSE(network.getLastState(kActionFire));
    EXPECT_TRUE(network.keyDown(space));
    EXPECT_EQ(std::vector<std::string>({"4=1", "4=0", "4=1", "4=1"}), sent);

    // Unbound keys and buttons are not consumed.
    SDL_keysym other{};
    other.sym = SDLK_x;
    EXPECT_FALSE(network.keyDown(other));
    EXPECT_FALSE(network.mouseButton(2, true));
    // A button number past the last one is answered like an unbound button.
    EXPECT_FALSE(network.mouseButton(255, true));
}

TEST_F(Bindings, ActionStatesByNameOrNumber)
{
    struct Case {
        const char* name;
        bool accepted;
        const char* sends;
    };
    // Names and the numbers 0 to 7 are accepted. 8 is the first past the end, and "2x" is refused
    // because the whole text must be a number.
    const Case cases[] = {
        {"left", true, "0=1"}, {"fire", true, "4=1"}, {"7", true, "7=1"}, {"0", true, "0=1"},
        {"8", false, ""},      {"-1", false, ""},     {"jump", false, ""}, {"2x", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        sent.clear();
        // "left" and "0" are the same action. Without the reset it would still count as held when
        // the later row comes, and that row would send nothing.
        bindings.getInputToNetwork().resetStates();
        EXPECT_EQ(c.accepted, bindings.setActionState(c.name, true)) << c.name;
        EXPECT_EQ(c.accepted ? std::vector<std::string>({c.sends}) : std::vector<std::string>(), sent) << c.name;
    }
}

TEST_F(Bindings, AGameStartsWithNothingHeldAndItsEndUnhooksTheNetworkInput)
{
    ASSERT_TRUE(bindings.bind("space", true, "fire", false));
    SDL_keysym space{};
    space.sym = SDLK_SPACE;
    YawPitchState aim;
    // The dispatcher files the acceptor under this number, and the lookup after the game's end
    // uses it again.
    InputAcceptor mouseLook(9);
    input.registerAcceptor(&mouseLook);

    // Fire is an action, so its key has no owner; the press reaches the network input as the
    // dispatcher's default acceptor, which is in place only while a game runs.
    startGameInput(input, bindings, aim);
    input.onKeyEvent(space, true);
    aim.setFireHeld(true);
    EXPECT_EQ(std::vector<std::string>({"4=1"}), sent);

    // The game ends with fire held; its release comes when no game listens.
    endGameInput(input, &mouseLook);
    EXPECT_EQ(nullptr, input.getDefaultAcceptor());
    // The acceptor is local to this test while the dispatcher belongs to the fixture, so it must
    // be unhooked before it goes out of scope.
    EXPECT_EQ(nullptr, input.getAcceptor(9));
    input.onKeyEvent(space, false);
    EXPECT_EQ(std::vector<std::string>({"4=1"}), sent);

    // The next game: fire is not held, and the next press is sent.
    startGameInput(input, bindings, aim);
    EXPECT_FALSE(aim.isFireHeld());
    // The release was never seen, so only the reset at the start clears the state. If it stayed
    // held, the next press would count as a repeat and not be sent.
    EXPECT_FALSE(bindings.getInputToNetwork().getLastState(kActionFire));
    input.onKeyEvent(space, true);
    EXPECT_EQ(std::vector<std::string>({"4=1", "4=1"}), sent);
}

// The script written for the player's bindings makes the same bindings again when its lines
// are bound anew, and keeps what else the player had written into the script before.
TEST_F(Bindings, TheWrittenScriptMakesTheSameBindingsAndKeepsThePlayersOtherLines)
{
    ASSERT_TRUE(bindings.bind("w", true, "up", false));
    ASSERT_TRUE(bindings.bind("`", true, "console", true));
    ASSERT_TRUE(bindings.bind("tab", true, "showstats 1", false));
    ASSERT_TRUE(bindings.bind("tab", false, "showstats 0", false));
    ASSERT_TRUE(bindings.bind("left_shift", true, "/weapon 2", false));
    ASSERT_TRUE(bindings.bind("mouse_1", true, "fire", false));
    ASSERT_TRUE(bindings.bind("mouse_3", true, "targeting", false));
    const std::vector<std::string> lines = bindings.scriptLines();
    // Keys come first in the order of their codes (tab 9, ` 96, w 119, left_shift above those),
    // then the mouse buttons. Commands carry the sign + or - for press or release and then the
    // priority; actions have no sign but two numbers, press and priority.
    EXPECT_EQ(std::vector<std::string>({"bind +tab 0 showstats 1",
                                        "bind -tab 0 showstats 0", "bind +` 1 console", "bind w 1 0 up",
                                        "bind +left_shift 0 /weapon 2", "bind mouse_1 1 0 fire",
                                        "bind +mouse_3 0 targeting"}),
              lines);

    testsupport::TempDir folder;
    const std::string path = folder.file("defaultkeybind.txt");
    // Of these old lines only the alias and the connect survive. The comment, the old bind and the
    // unbindall are dropped, as the new lines replace them.
    testsupport::writeFile(path, "# mine\nalias greet /say hello\nbind q 1 0 left\nunbindall\nconnect 127.0.0.1\n");
    ASSERT_TRUE(bindings.writeScript(path));
    const std::vector<std::string> written = testsupport::readLines(path);
    // Two lines at the head, the seven bindings, then the two kept lines: eleven in all.
    ASSERT_EQ(2 + lines.size() + 2, written.size());
    EXPECT_EQ(lines, std::vector<std::string>(written.begin() + 2, written.begin() + 2 + lines.size()));
    EXPECT_EQ("alias greet /say hello", written[2 + lines.size()]);
    EXPECT_EQ("connect 127.0.0.1", written[3 + lines.size()]);

    // Bound anew from the lines as "bind" reads them: the same tables.
    KeyBindings again;
    // A dispatcher of its own, so the owners checked at the end can only come from the lines bound
    // anew.
    InputDispatcher otherInput;
    again.setDispatcher(&otherInput);
    again.init();
    for (const std::string& line : lines) {
        // "bind " is five characters long. From "bind +tab 0 showstats 1" the key is "+tab" and
        // the rest "0 showstats 1".
        std::string key = line.substr(5, line.find(' ', 5) - 5);
        std::string rest = line.substr(line.find(' ', 5) + 1);
        bool onPress = true;
        // The length check keeps a key named by the single character + or - from being taken for a
        // sign.
        if (key.size() > 1 && (key[0] == '+' || key[0] == '-')) {
            onPress = key[0] == '+';
            key = key.substr(1);
        } else {
            // "bind w 1 0 up" leaves "1 0 up": the 1 means press, and cutting two characters
            // leaves "0 up", the same shape as in the signed form.
            onPress = rest[0] == '1';
            rest = rest.substr(2);
        }
        // The digit is the priority, and the command starts two characters further on.
        const bool high = rest[0] == '1';
        ASSERT_TRUE(again.bind(key, onPress, rest.substr(2), high)) << line;
    }
    EXPECT_EQ(lines, again.scriptLines());
    // The lines alone would not show who gets the keys, so the owners are compared too: the
    // forwarding input for the high-priority console key, the bindings for tab.
    EXPECT_EQ(&again.getInputForward(), otherInput.getKeyOwner('`'));
    EXPECT_EQ(&again, otherInput.getKeyOwner(SDLK_TAB));
}
