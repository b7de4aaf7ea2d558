// Which receiver gets each key and mouse event, in which order, and when typed characters
// are asked for.

#include "KeyEvents.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "client/gui/Messages.h"
#include "foundation/Commander.h"

#include "../model/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything the receivers did, in order.
using Journal = std::vector<std::string>;

class RecordingCommander : public Commander {
public:
    explicit RecordingCommander(Journal& journal) : mJournal(journal) {}
    void execute(const std::string& command, int) override { mJournal.push_back("run " + command); }

private:
    Journal& mJournal;
};

// Behaves as the console does: while shown it takes every key press, asks for typed
// characters, and leaves key releases to the others.
class ConsoleLike : public InputAcceptor {
public:
    ConsoleLike(InputDispatcher& input, Journal& journal) : InputAcceptor(5), mInput(input), mJournal(journal) {}

    void show(bool shown)
    {
        if (shown == mShown)
            return;
        mShown = shown;
        mInput.requestUnicode(shown);
    }
    bool keyDown(const SDL_keysym& key) override
    {
        if (!mShown)
            return false;
        mJournal.push_back("console " + std::to_string(key.sym));
        return true;
    }
    bool keyUp(const SDL_keysym&) override { return false; }

private:
    InputDispatcher& mInput;
    Journal& mJournal;
    bool mShown = false;
};

class Recorder : public InputAcceptor {
public:
    Recorder(int nice, const std::string& name, Journal& journal) : InputAcceptor(nice), mName(name), mJournal(journal)
    {
    }
    bool mouseButton(int button, bool pressed) override
    {
        mJournal.push_back(mName + " button " + std::to_string(button) + (pressed ? " down" : " up"));
        return true;
    }
    bool mouseMotion(int dx, int dy) override
    {
        mJournal.push_back(mName + " motion " + std::to_string(dx) + "," + std::to_string(dy));
        return true;
    }

private:
    std::string mName;
    Journal& mJournal;
};

// A dispatcher as a running game has it: the key bindings with their forwarder, a console,
// and the network input as the default receiver, sending into the journal.
class InputFixture : public ::testing::Test {
protected:
    InputFixture() : commander(journal), console(input, journal)
    {
        bindings.setDispatcher(&input);
        bindings.setCommander(&commander);
        bindings.init();
        input.registerAcceptor(&bindings);
        input.registerAcceptor(&console);
        network().setSender([this](int action, bool state) {
            journal.push_back("send " + std::to_string(action) + "=" + (state ? "1" : "0"));
        });
        input.setDefaultAcceptor(&network());
    }

    InputToNetwork& network() { return bindings.getInputToNetwork(); }

    // One key event as polling sees it, then the frame's queue processing and commands.
    Journal press(int code, bool pressed)
    {
        journal.clear();
        input.onKeyEvent(keyOf(code, static_cast<Uint16>(code < 128 ? code : 0)), pressed);
        input.processQueue();
        commander.process();
        return journal;
    }

    Journal journal;
    InputDispatcher input;
    RecordingCommander commander;
    KeyBindings bindings;
    ConsoleLike console;
};

} // namespace

TEST_F(InputFixture, KeysReachTheirReceiversByPriorityWithTheConsoleShownAndHidden)
{
    ASSERT_TRUE(bindings.bind("w", true, "up", false));
    ASSERT_TRUE(bindings.bind("`", true, "console", true));
    ASSERT_TRUE(bindings.bind("t", true, "activatechat", false));

    struct Step {
        const char* what;
        bool consoleShown;
        int key;
        bool pressed;
        Journal expected;
        int unicodeCount;
    };
    const Step steps[] = {
        {"an action key drives the tank", false, 'w', true, {"send 2=1"}, 0},
        {"a repeat of a held key sends nothing", false, 'w', true, {}, 0},
        {"an unbound key goes nowhere", false, 'x', true, {}, 0},
        {"a low-priority command runs", false, 't', true, {"run activatechat"}, 0},
        {"a high-priority command runs", false, '`', true, {"run console"}, 0},
        {"the console takes typed keys", true, 'x', true, {"console 120"}, 1},
        {"the console takes action keys", true, 's', true, {"console 115"}, 1},
        {"the console takes low-priority keys", true, 't', true, {"console 116"}, 1},
        {"a high-priority key acts before the console", true, '`', true, {"run console"}, 1},
        // A key held when the console opened is let go there: the tank stops, and typing
        // goes on afterwards.
        {"a release reaches the game", true, 'w', false, {"send 2=0"}, 1},
        {"a release nobody wants keeps typing on", true, 'x', false, {}, 1},
        {"typing still reaches the console", true, 'y', true, {"console 121"}, 1},
        {"closing the console withdraws its request", false, 'w', true, {"send 2=1"}, 0},
        {"the release after it", false, 'w', false, {"send 2=0"}, 0},
    };
    for (const Step& step : steps) {
        console.show(step.consoleShown);
        EXPECT_EQ(step.expected, press(step.key, step.pressed)) << step.what;
        EXPECT_EQ(step.unicodeCount, input.getUnicodeCount()) << step.what;
    }
}

TEST_F(InputFixture, UnboundKeysSkipTheQueueWhileBoundKeysWaitInIt)
{
    ASSERT_TRUE(bindings.bind("w", true, "up", false));
    ASSERT_TRUE(bindings.bind("n", true, "newtank", false));
    input.onKeyEvent(keyOf('n'), true);
    input.onKeyEvent(keyOf('w'), true);
    // The action was sent as it was polled, before the queued key was handled.
    EXPECT_EQ(Journal({"send 2=1"}), journal);
    input.processQueue();
    commander.process();
    EXPECT_EQ(Journal({"send 2=1", "run newtank"}), journal);
}

TEST_F(InputFixture, TheCharacterCountNeverGoesBelowZeroAndAPressNobodyWantsResetsIt)
{
    input.requestUnicode(false);
    EXPECT_EQ(0, input.getUnicodeCount());
    input.requestUnicode(true);
    EXPECT_EQ(1, input.getUnicodeCount());

    // A request nobody withdrew: the next press nobody wants ends it.
    press('x', true);
    EXPECT_EQ(0, input.getUnicodeCount());
    // The late withdrawal leaves no debt behind: the next request counts at once.
    input.requestUnicode(false);
    input.requestUnicode(true);
    EXPECT_EQ(1, input.getUnicodeCount());
}

TEST_F(InputFixture, ActionsBoundToAKeyThatACommandOwnsAreNeverSent)
{
    ASSERT_TRUE(bindings.bind("f", true, "/nextweapon", true));
    ASSERT_TRUE(bindings.bind("f", true, "left", false));
    EXPECT_EQ("/nextweapon", bindings.getPressCommand('f'));
    EXPECT_EQ("left", bindings.getKeyAction('f'));
    EXPECT_EQ(Journal({"run /nextweapon"}), press('f', true));
    EXPECT_EQ(Journal(), press('f', false));
}

TEST_F(InputFixture, InvalidKeysAndMouseButtonsAreRefusedWithAnError)
{
    Recorder menu(6, "menu", journal);
    input.registerAcceptor(&menu);
    LogCapture log;
    input.onKeyEvent(keyOf(323), true);
    input.dispatchKey(true, keyOf(400));
    EXPECT_EQ(1, log.countContaining("Received invalid key value 323"));
    EXPECT_EQ(1, log.countContaining("Received invalid key value 400"));

    for (int button : {-1, 255, 256, 1000})
        input.dispatchMouseButton(button, true);
    EXPECT_EQ(4, log.countContaining("Received invalid button value "));
    EXPECT_EQ(Journal(), journal);
    input.dispatchMouseButton(254, true);
    EXPECT_EQ(Journal({"menu button 254 down"}), journal);
}

TEST_F(InputFixture, MouseButtonsPassTheForwarderFirstThenTheReceiversThenTheNetwork)
{
    ASSERT_TRUE(bindings.bind("mouse_1", true, "fire", false));
    ASSERT_TRUE(bindings.bind("mouse_3", true, "targeting", false));

    input.dispatchMouseButton(3, true);
    input.dispatchMouseButton(1, true);
    input.dispatchMouseButton(1, false);
    input.dispatchMouseButton(2, true);
    commander.process();
    EXPECT_EQ(Journal({"send 4=1", "send 4=0", "run targeting"}), journal);

    // A menu in front takes the buttons bindings do not claim.
    journal.clear();
    Recorder menu(6, "menu", journal);
    input.registerAcceptor(&menu);
    input.dispatchMouseButton(1, true);
    input.dispatchMouseButton(3, true);
    commander.process();
    EXPECT_EQ(Journal({"menu button 1 down", "run targeting"}), journal);
}

TEST_F(InputFixture, WhileAMenuOrTheConsoleTakesTheInputTheMouseIsTheirsAndReleasesGoToThePressTaker)
{
    ASSERT_TRUE(bindings.bind("mouse_1", true, "fire", false));
    ASSERT_TRUE(bindings.bind("mouse_3", true, "targeting", false));
    ASSERT_TRUE(bindings.bind("mouse_4", true, "/nextweapon", false));

    // Fire held in the game; a menu opens (it asks for typed characters, as menus do).
    input.dispatchMouseButton(1, true);
    Recorder menu(6, "menu", journal);
    input.registerAcceptor(&menu);
    input.requestUnicode(true);
    // Right button and wheel are the menu's; the button let go stops firing, once.
    input.dispatchMouseButton(3, true);
    input.dispatchMouseButton(3, false);
    input.dispatchMouseButton(4, true);
    input.dispatchMouseButton(1, false);
    input.dispatchMouseButton(1, false);
    commander.process();
    EXPECT_EQ(Journal({"send 4=1", "menu button 3 down", "menu button 3 up", "menu button 4 down", "send 4=0",
                       "menu button 1 up"}),
              journal);

    // The open console without a menu: the bindings still keep off the mouse, nobody fires.
    input.removeAcceptor(&menu);
    journal.clear();
    console.show(true);
    input.dispatchMouseButton(3, true);
    input.dispatchMouseButton(1, true);
    commander.process();
    EXPECT_EQ(Journal(), journal);
    console.show(false);
    input.requestUnicode(false);
    input.dispatchMouseButton(3, true);
    commander.process();
    EXPECT_EQ(Journal({"run targeting"}), journal);
}

TEST_F(InputFixture, AKeysReleaseGoesToWhoTookItsPressOnceAndAClosedReceiverForgetsItsKeys)
{
    ASSERT_TRUE(bindings.bind("w", true, "up", false));
    // Pressed into the open console, let go after it closed: the game hears nothing.
    console.show(true);
    EXPECT_EQ(Journal({"console 119"}), press('w', true));
    console.show(false);
    input.forgetPresses(&console);
    EXPECT_EQ(Journal(), press('w', false));
    // Held in the game, let go while the console is open: the tank stops, once.
    EXPECT_EQ(Journal({"send 2=1"}), press('w', true));
    console.show(true);
    EXPECT_EQ(&network(), input.getPressTaker('w'));
    EXPECT_EQ(Journal({"send 2=0"}), press('w', false));
    EXPECT_EQ(nullptr, input.getPressTaker('w'));
    EXPECT_EQ(Journal(), press('w', false));
    console.show(false);
}

TEST_F(InputFixture, MouseMotionStopsAtTheFirstReceiverAndOneReceiverHoldsEachNice)
{
    Recorder chat(7, "first", journal);
    Recorder replacement(7, "second", journal);
    Recorder look(9, "look", journal);
    input.registerAcceptor(&look);
    input.registerAcceptor(&chat);
    input.registerAcceptor(&replacement);
    EXPECT_EQ(&replacement, input.getAcceptor(7));

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 3;
    motion.motion.yrel = -2;
    input.queueEvent(motion);
    input.processQueue();
    EXPECT_EQ(Journal({"second motion 3,-2"}), journal);

    // The one replaced goes away later (a menu closed after the next one opened): the one
    // that took its place stays.
    input.removeAcceptor(&chat);
    EXPECT_EQ(&replacement, input.getAcceptor(7));
    input.removeAcceptor(&replacement);
    journal.clear();
    input.dispatchMouseMotion(1, 1);
    EXPECT_EQ(Journal({"look motion 1,1"}), journal);
}

TEST_F(InputFixture, TheOpenChatLineTakesTypedKeysButLeavesReleasesToTheGame)
{
    ASSERT_TRUE(bindings.bind("w", true, "up", false));
    Messages chat;
    input.registerAcceptor(&chat);
    EXPECT_EQ(Journal({"send 2=1"}), press('w', true));
    chat.activateChat();
    input.requestUnicode(true);
    EXPECT_EQ(Journal(), press('a', true));
    EXPECT_EQ(Journal({"send 2=0"}), press('w', false));
    EXPECT_EQ(Journal(), press('b', true));
    EXPECT_EQ("ab", chat.getEditor().getText());
}

TEST_F(InputFixture, AClickWaitsBehindKeysTypedBeforeItInTheSameFrame)
{
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = 1;
    click.button.state = SDL_PRESSED;
    Recorder menu(6, "menu", journal);
    input.registerAcceptor(&menu);
    console.show(true);

    // Typed into the console, then a click, all in one poll: the click comes after the keys.
    input.onKeyEvent(keyOf('a', 'a'), true);
    input.onMouseButtonEvent(click);
    EXPECT_EQ(Journal(), journal);
    input.processQueue();
    EXPECT_EQ(Journal({"console 97", "menu button 1 down"}), journal);

    // With nothing waiting it goes at once, as before.
    journal.clear();
    input.onMouseButtonEvent(click);
    EXPECT_EQ(Journal({"menu button 1 down"}), journal);
}

TEST_F(InputFixture, AMouseEventIsHandedOnWithThePointerWhereItWasMadeNotWhereLaterMotionTookIt)
{
    // A click on a box, then a quick move away, all read in one slow frame.
    struct Pointers : InputAcceptor {
        explicit Pointers(InputDispatcher& input) : InputAcceptor(6), mInput(input) {}
        bool mouseButton(int, bool) override { return note(); }
        bool mouseMotion(int, int) override { return note(); }
        bool note()
        {
            int x = -1;
            int y = -1;
            mInput.pointerPosition(x, y);
            seen.push_back(std::to_string(x) + "," + std::to_string(y));
            return true;
        }
        InputDispatcher& mInput;
        Journal seen;
    } menu(input);
    input.registerAcceptor(&menu);
    int x = 0;
    int y = 0;
    EXPECT_FALSE(input.pointerPosition(x, y));

    const auto motion = [](int toX, int toY) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.type = SDL_MOUSEMOTION;
        event.motion.x = static_cast<Uint16>(toX);
        event.motion.y = static_cast<Uint16>(toY);
        return event;
    };
    const auto button = [](Uint8 type, int atX, int atY) {
        SDL_Event event{};
        event.type = type;
        event.button.type = type;
        event.button.button = 1;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = static_cast<Uint16>(atX);
        event.button.y = static_cast<Uint16>(atY);
        return event;
    };
    input.queueEvent(motion(700, 40));
    input.onMouseButtonEvent(button(SDL_MOUSEBUTTONDOWN, 700, 40));
    input.onMouseButtonEvent(button(SDL_MOUSEBUTTONUP, 700, 40));
    input.queueEvent(motion(200, 350));
    input.processQueue();
    EXPECT_EQ(Journal({"700,40", "700,40", "700,40", "200,350"}), menu.seen);

    // A click with nothing waiting goes at once, from where it was made.
    menu.seen.clear();
    input.onMouseButtonEvent(button(SDL_MOUSEBUTTONDOWN, 5, 6));
    EXPECT_EQ(Journal({"5,6"}), menu.seen);
    input.removeAcceptor(&menu);
}
