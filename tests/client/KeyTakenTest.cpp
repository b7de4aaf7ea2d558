// A key or mouse button chosen on the options sheet takes the place of the row's keys of its
// kind only: a key leaves the row's mouse buttons, a mouse button its keys. What held it before
// loses it, and the sheet says so before OK; OK then puts in force what the sheet showed and
// nothing else.

#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "client/gui/OptionChoices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace {

using Names = std::vector<std::string>;

class KeyTakenRows : public ::testing::Test {
protected:
    KeyTakenRows() { bindAsShipped(mKeys, mDispatcher); }
    // As the shipped bindings have them: two keys for forward, a key and a button to fire,
    // the right button for targeting, and keys that do things beside the rows.
    static void bindAsShipped(KeyBindings& keys, InputDispatcher& dispatcher)
    {
        keys.setDispatcher(&dispatcher);
        keys.init();
        for (const auto& binding : std::vector<std::pair<std::string, std::string>>{
                 {"w", "up"}, {"up", "up"}, {"s", "down"}, {"space", "fire"}, {"mouse_1", "fire"},
                 {"mouse_3", "targeting"}, {"k", "/suicide"}, {"r", "/ready"}, {"t", "activatechat"},
                 {"`", "console"}, {"tab", "showstats 1"}})
            EXPECT_TRUE(keys.bind(binding.first, true, binding.second, false));
        EXPECT_TRUE(keys.bind("tab", false, "showstats 0", false));
    }
    static Names keysOf(const std::vector<KeyChoice>& keys, const std::string& command)
    {
        for (const KeyChoice& key : keys) {
            if (key.command == command)
                return key.keyNames;
        }
        return {"(no row)"};
    }

    InputDispatcher mDispatcher;
    KeyBindings mKeys;
};

} // namespace

TEST_F(KeyTakenRows, TheRowsShowEveryKeyAndButtonOfTheirAction)
{
    const std::vector<KeyChoice> shown = readKeyChoices(mKeys);
    EXPECT_EQ(Names({"space", "mouse_1"}), keysOf(shown, "fire"));
    EXPECT_EQ(Names({"w", "up"}), keysOf(shown, "up"));
    EXPECT_EQ(Names({"mouse_3"}), keysOf(shown, "targeting"));
    EXPECT_EQ(Names(), keysOf(shown, "left"));
    EXPECT_EQ("space, mouse_1", keyCellText(keysOf(shown, "fire")));
    EXPECT_EQ("----", keyCellText({}));
}

TEST_F(KeyTakenRows, AKeyReplacesTheRowsKeysAndWhatHeldItLosesIt)
{
    struct Case {
        const char* why;
        const char* command;
        const char* key;
        Names rowShows;
        // What loses it: command, the row's key cell afterwards (empty beside the rows).
        std::vector<std::pair<std::string, std::string>> taken;
        const char* message;
    };
    const Case cases[] = {
        {"a key for Fire replaces space and keeps the left button; Forward keeps its arrow", "fire", "w",
         {"w", "mouse_1"}, {{"up", "up"}}, "The key w no longer belongs to Forward."},
        {"a mouse button for Fire replaces the left button and keeps space", "fire", "mouse_3", {"space", "mouse_3"},
         {{"targeting", "----"}}, "The key mouse_3 no longer belongs to Free targeting."},
        {"a mouse button for a row with keys only is added to them", "up", "mouse_2", {"w", "up", "mouse_2"}, {}, ""},
        {"Suicide's only key", "/ready", "k", {"k"}, {{"/suicide", "----"}},
         "The key k no longer belongs to Suicide."},
        {"a key nobody holds", "/ready", "f", {"f"}, {}, ""},
        {"the row's own key again replaces its other keys", "up", "w", {"w"}, {}, ""},
        {"no key changes nothing", "fire", "----", {"space", "mouse_1"}, {}, ""},
        {"a key that opens the chat", "fire", "t", {"t", "mouse_1"}, {{"activatechat", ""}},
         "The key t no longer belongs to Chat."},
        {"a key with a press and a release beside the rows, named once", "/suicide", "tab", {"tab"},
         {{"showstats 1", ""}, {"showstats 0", ""}}, "The key tab no longer belongs to Score table."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<KeyChoice> keys = readKeyChoices(mKeys);
        const std::vector<KeyTaken> taken = giveKey(keys, c.command, c.key, mKeys);
        EXPECT_EQ(c.rowShows, keysOf(keys, c.command));
        ASSERT_EQ(c.taken.size(), taken.size());
        for (size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(c.taken[i].first, taken[i].command);
            EXPECT_EQ(c.taken[i].second, taken[i].shownNow);
            if (!c.taken[i].second.empty()) {
                EXPECT_EQ(c.taken[i].second, keyCellText(keysOf(keys, taken[i].command)));
            }
            EXPECT_EQ(c.key, taken[i].keyName);
        }
        EXPECT_EQ(c.message, keyTakenMessage(taken));
    }
}

TEST_F(KeyTakenRows, OKPutsInForceWhatTheSheetShowedAndNothingElse)
{
    // x fires and readies at once: it shows on both rows.
    ASSERT_TRUE(mKeys.bind("x", true, "fire", false));
    ASSERT_TRUE(mKeys.bind("x", true, "/ready", false));
    std::vector<KeyChoice> keys = readKeyChoices(mKeys);
    ASSERT_EQ(Names({"space", "x", "mouse_1"}), keysOf(keys, "fire"));
    giveKey(keys, "fire", "w", mKeys);
    giveKey(keys, "down", "up", mKeys);
    giveKey(keys, "/suicide", "t", mKeys);
    giveKey(keys, "left", "mouse_3", mKeys);
    ASSERT_EQ(Names({"w", "mouse_1"}), keysOf(keys, "fire"));
    applyKeyChoices(keys, mKeys);

    // Reopened, the sheet shows what it showed before OK.
    const std::vector<KeyChoice> reopened = readKeyChoices(mKeys);
    ASSERT_EQ(keys.size(), reopened.size());
    for (size_t row = 0; row < keys.size(); ++row)
        EXPECT_EQ(keys[row].keyNames, reopened[row].keyNames) << keys[row].command;

    struct Case {
        const char* name;
        const char* action;  // the key's or button's action after OK
        const char* press;   // its press command
        const char* release; // its release command
    };
    const Case cases[] = {
        {"w", "fire", "", ""},
        {"mouse_1", "fire", "", ""},       // kept: the player gave Fire a key, not a button
        {"space", "", "", ""},             // replaced by w
        {"x", "", "/ready", ""},           // no longer fires, still readies
        {"up", "down", "", ""},            // taken from Forward
        {"s", "", "", ""},                 // replaced on Backward by up
        {"t", "", "/suicide", ""},         // no longer opens the chat
        {"k", "", "", ""},                 // replaced on Suicide by t
        {"mouse_3", "left", "", ""},       // taken from Free targeting
        {"tab", "", "showstats 1", "showstats 0"}, // untouched
        {"r", "", "/ready", ""},           // a row left as it was
    };
    for (const Case& c : cases) {
        const int key = mKeys.findKey(c.name);
        const int button = mKeys.findMouseButton(c.name);
        ASSERT_TRUE(key >= 0 || button >= 0) << c.name;
        EXPECT_EQ(c.action, key >= 0 ? mKeys.getKeyAction(key) : mKeys.getMouseAction(button)) << c.name;
        EXPECT_EQ(c.press, key >= 0 ? mKeys.getPressCommand(key) : mKeys.getMousePressCommand(button)) << c.name;
        EXPECT_EQ(c.release, key >= 0 ? mKeys.getReleaseCommand(key) : mKeys.getMouseReleaseCommand(button))
            << c.name;
    }
    // Keys that only drive the tank have no owner: their presses reach the game. The chat's key
    // given to a command row is owned by the bindings again, as a command's key is.
    EXPECT_EQ(nullptr, mDispatcher.getKeyOwner(mKeys.findKey("space")));
    EXPECT_EQ(&mKeys, mDispatcher.getKeyOwner(mKeys.findKey("t")));
    EXPECT_EQ(kActionFire, mKeys.getInputToNetwork().getMouseButtonAction(1));
    EXPECT_EQ(-1, mKeys.getInputToNetwork().getKeyAction(mKeys.findKey("space")));
    EXPECT_EQ(-1, mKeys.getInputToNetwork().getKeyAction(mKeys.findKey("x")));
}

TEST_F(KeyTakenRows, TheSheetListsEveryClashOfItsChangesUntilOneUndoesIt)
{
    using Change = std::pair<std::string, std::string>; // the row's command, the key given to it
    struct Case {
        const char* why;
        std::vector<Change> changes;
        std::vector<std::pair<std::string, std::string>> clashes; // command, key: what OK takes
        const char* message;
    };
    const Case cases[] = {
        {"three keys taken from the console, the chat and the score table: the last first",
         {{"/suicide", "`"}, {"/ready", "t"}, {"left", "tab"}},
         {{"console", "`"}, {"activatechat", "t"}, {"showstats 1", "tab"}, {"showstats 0", "tab"}},
         "The key tab no longer belongs to Score table.\n"
         "The key t no longer belongs to Chat.\n"
         "The key ` no longer belongs to Console."},
        {"a row's key taken, and one beside the rows",
         {{"fire", "w"}, {"down", "t"}},
         {{"up", "w"}, {"activatechat", "t"}},
         "The key t no longer belongs to Chat.\nThe key w no longer belongs to Forward."},
        {"a key taken twice from the chat is listed once, and comes first again",
         {{"/suicide", "t"}, {"down", "w"}, {"/ready", "t"}},
         {{"up", "w"}, {"activatechat", "t"}},
         "The key t no longer belongs to Chat.\nThe key w no longer belongs to Forward."},
        {"the key given back to its row undoes the clash", {{"fire", "w"}, {"up", "w"}}, {}, ""},
        {"the chat's key given to a row, then that row given another: the chat keeps it",
         {{"/suicide", "t"}, {"/suicide", "f"}}, {}, ""},
        {"a key moved on from a row that had it only on the sheet: the row it came from is told",
         {{"fire", "w"}, {"left", "w"}},
         {{"up", "w"}},
         "The key w no longer belongs to Forward."},
        {"a row's only key taken, then the row given a new one: the key stays taken",
         {{"/ready", "k"}, {"/suicide", "x"}},
         {{"/suicide", "k"}},
         "The key k no longer belongs to Suicide."},
        {"two changes of one row, each taking a key", {{"left", "`"}, {"left", "t"}},
         {{"activatechat", "t"}},
         "The key t no longer belongs to Chat."},
        {"keys no one held take nothing", {{"left", "f"}, {"right", "g"}}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<KeyChoice> keys = readKeyChoices(mKeys);
        std::vector<KeyTaken> clashes;
        for (const Change& change : c.changes)
            updateKeyClashes(clashes, giveKey(keys, change.first, change.second, mKeys), keys, mKeys);
        std::vector<std::pair<std::string, std::string>> listed;
        for (const KeyTaken& clash : clashes)
            listed.emplace_back(clash.command, clash.keyName);
        EXPECT_EQ(c.clashes, listed);
        EXPECT_EQ(c.message, keyTakenMessage(clashes));

        // The list is what OK takes: a key that did a command before OK and does another one
        // after it, not that one, is listed, and nothing else is.
        InputDispatcher dispatcher;
        KeyBindings inForce;
        bindAsShipped(inForce, dispatcher);
        const auto doneBy = [](KeyBindings& bindings, int key) {
            return std::vector<std::string>{bindings.getPressCommand(key), bindings.getReleaseCommand(key),
                                            bindings.getKeyAction(key)};
        };
        std::vector<std::vector<std::string>> before;
        for (int key = 0; key < KeyBindings::kKeyCount; ++key)
            before.push_back(doneBy(inForce, key));
        applyKeyChoices(keys, inForce);
        std::vector<std::pair<std::string, std::string>> taken;
        for (int key = 0; key < KeyBindings::kKeyCount; ++key) {
            const std::vector<std::string> after = doneBy(inForce, key);
            if (after == std::vector<std::string>(3))
                continue;
            for (const std::string& command : before[key]) {
                if (!command.empty() && std::find(after.begin(), after.end(), command) == after.end())
                    taken.emplace_back(command, inForce.getKeyName(key));
            }
        }
        std::sort(listed.begin(), listed.end());
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(listed, taken);
    }
}
