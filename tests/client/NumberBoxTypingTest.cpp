// The game sheets' number boxes typed into key by key, as the player types, through the GUI's
// own edit boxes on its null renderer: each takes every number of its range, sign included,
// whole; a number past the range is refused with the box's range when the game would start; a
// character beyond what the range needs is refused at once, with the same words, and never
// cuts a number short silently.

#include "client/app/VideoScreen.h"
#include "client/gui/LocalGameSetup.h"
#include "client/gui/MenuMain.h"
#include "support/TestSupport.h"

#include "NullGui.h"

#include <CEGUI/CEGUI.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NumberBoxTyping : public ::testing::Test {
protected:
    // Types the text into the box from empty, one character at a time.
    static std::string type(CEGUI::Window& box, const std::string& text)
    {
        box.setText("");
        box.activate();
        for (const char character : text)
            CEGUI::System::getSingleton().getDefaultGUIContext().injectChar(static_cast<CEGUI::utf32>(character));
        return fromGuiString(box.getText());
    }

private:
    NullGui mGui{VideoScreen::guiSchemeFiles(), VideoScreen::kGuiDefaultFontFile};
};

// What starting the game makes of one box's text, the other boxes empty: the start line it adds
// (empty for none), or the words that refuse it.
std::string startWith(std::string GameLimitTexts::*box, const std::string& text, bool hosted, const char* command)
{
    GameLimitTexts limits;
    limits.*box = text;
    const std::string problem = gameLimitsProblem(limits, hosted);
    if (!problem.empty())
        return problem;
    const std::string commands = hosted ? hostedGameInitCommands(limits) : singlePlayerInitCommands(limits);
    const size_t at = commands.find(command);
    return at == std::string::npos ? std::string() : commands.substr(at, commands.find('\n', at) - at);
}

} // namespace

TEST_F(NumberBoxTyping, EachBoxTakesItsWholeRangeAndRefusesWhatLiesBeyondWithItsRange)
{
    const std::string computers = "Computer players: a whole number from 0 to 127, please.";
    const std::string frags = "Frag limit: a whole number from 0 (no limit) to 2147483647, please.";
    const std::string minutes = "Time limit: whole minutes from 0 (no limit) to 35791, please.";
    const std::string most = "Most players: a whole number from 1 to 128, please.";
    struct Case {
        const char* typed;
        const char* boxHolds; // nullptr: as typed
        bool refusedAtOnce;   // a character was refused as it was typed, with the box's words
        std::string start;    // the start line, or the words that refuse the game
    };
    struct Box {
        const char* name; // the widget's name after the sheet's
        std::string GameLimitTexts::*text;
        const char* command;
        bool hostedOnly;
        const std::string& words; // what a refusal says
        std::vector<Case> cases;
    };
    const Box boxes[] = {
        {"aiplayers", &GameLimitTexts::aiPlayers, "/addai ", false, computers,
         {{"0", nullptr, false, ""},
          {"127", nullptr, false, "/addai 127"},
          {"+127", nullptr, false, "/addai 127"},
          {"-1", nullptr, false, computers},
          {"128", nullptr, false, computers},
          {"+1270", "+127", true, "/addai 127"}}},
        {"fraglimit", &GameLimitTexts::fragLimit, "/fraglimit ", false, frags,
         {{"0", nullptr, false, "/fraglimit 0"},
          {"2147483647", nullptr, false, "/fraglimit 2147483647"},
          {"+2147483647", nullptr, false, "/fraglimit 2147483647"},
          {"-1", nullptr, false, frags},
          {"2147483648", nullptr, false, frags},
          {"+21474836470", "+2147483647", true, "/fraglimit 2147483647"}}},
        {"timelimit", &GameLimitTexts::timeLimit, "/timelimit ", false, minutes,
         {{"0", nullptr, false, "/timelimit 0"},
          {"35791", nullptr, false, "/timelimit 35791"},
          {"+35791", nullptr, false, "/timelimit 35791"},
          {"-1", nullptr, false, minutes},
          {"35792", nullptr, false, minutes},
          {"+357910", "+35791", true, "/timelimit 35791"},
          {"3579100", "357910", true, minutes}}},
        {"maxplayers", &GameLimitTexts::maxPlayers, "/maxplayers ", true, most,
         {{"1", nullptr, false, "/maxplayers 1"},
          {"128", nullptr, false, "/maxplayers 128"},
          {"+128", nullptr, false, "/maxplayers 128"},
          {"0", nullptr, false, most},
          {"129", nullptr, false, most},
          {"+1280", "+128", true, "/maxplayers 128"}}},
    };
    const struct {
        const char* layout;
        const char* prefix;
        bool hosted;
    } sheets[] = {{"menu.single.layout", "single.", false}, {"menu.multicreate.layout", "multicreate.", true}};

    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    for (const auto& sheet : sheets) {
        CEGUI::Window* const root = CEGUI::WindowManager::getSingleton().loadLayoutFromFile(sheet.layout);
        context.setRootWindow(root);
        std::vector<std::string> told;
        limitNumberBoxes(root, [&told](const std::string& message) { told.push_back(message); });
        for (const Box& box : boxes) {
            if (box.hostedOnly && !sheet.hosted)
                continue;
            CEGUI::Window& field = *findWidgetAs<CEGUI::Editbox>(root, std::string(sheet.prefix) + box.name);
            for (const Case& c : box.cases) {
                SCOPED_TRACE(std::string(sheet.prefix) + box.name + " typed '" + c.typed + "'");
                told.clear();
                const std::string holds = type(field, c.typed);
                EXPECT_EQ(c.boxHolds ? c.boxHolds : c.typed, holds);
                const std::string refusal = told.empty() ? std::string() : told.front();
                EXPECT_EQ(c.refusedAtOnce ? box.words : "", refusal);
                EXPECT_EQ(c.start, startWith(box.text, holds, sheet.hosted, box.command));
            }
        }
        context.setRootWindow(nullptr);
        CEGUI::WindowManager::getSingleton().destroyWindow(root);
    }
}
