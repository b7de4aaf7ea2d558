// The menus' logic that needs no window: key translation, the game list kept across
// searches, and the in-game menu's end while it is open. The GUI runs on its null renderer
// with our resource provider and the TaharezLook widgets.

#include "client/app/ApplicationClient.h"
#include "client/app/GameClient.h"
#include "client/app/InputDispatcher.h"
#include "client/gui/GameGUI.h"
#include "client/gui/MenuInGame.h"
#include "client/gui/MenuListItems.h"
#include "client/gui/MenuMain.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include "NullGui.h"

#include <CEGUI/CEGUI.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The GUI library without a window, as the menus set it up.
class MenuGui : public ::testing::Test {
protected:
    // The window manager owns the list, so each test that makes one destroys it through the
    // manager at its end.
    CEGUI::MultiColumnList* makeGamesList()
    {
        auto* list = static_cast<CEGUI::MultiColumnList*>(
            CEGUI::WindowManager::getSingleton().createWindow("TaharezLook/MultiColumnList", "games"));
        // Four columns of a quarter of the width each. The tests read the welcome text from column
        // 0 and the player count from column 2.
        for (unsigned int column = 0; column < 4; ++column)
            list->addColumn("c", column, CEGUI::UDim(0.25f, 0.0f));
        // Selecting one cell in this mode selects its whole row, so one chosen server counts as
        // four selected items.
        list->setSelectionMode(CEGUI::MultiColumnList::RowSingle);
        return list;
    }

private:
    // As a member of the base fixture it is built before the members of derived fixtures and
    // destroyed after them, so the GUI is there for as long as they are.
    NullGui mGui{{"TaharezLook.scheme"}, "DejaVuSans-10.font"};
};

// Only the address and the welcome text vary between the entries, so a test tells its rows apart
// by these.
ServerListEntry server(const std::string& ior, const std::string& welcome)
{
    ServerListEntry entry;
    entry.ior = ior;
    entry.welcome = welcome;
    entry.mapDescription = "Green Valley";
    entry.host = "127.0.0.1";
    entry.playerCount = 2;
    return entry;
}

// Gives an empty string when no row is selected: the cast of a null item is null as well.
std::string selectedIor(CEGUI::MultiColumnList& list)
{
    const auto* item = dynamic_cast<const SInfoListItem*>(list.getFirstSelectedItem());
    return item ? item->getEntry().ior : std::string();
}

// SDL numbers letters and digits as ASCII does, while scan codes follow the rows of the keyboard:
// 0 comes before 1 in SDL, but its scan code comes after that of 9. No fixed offset leads from one
// to the other, so the cases sample letters, digits, keypad, function and modifier keys. A scan
// code of 0 means that there is none.
TEST(MenuKeys, SdlKeysBecomeTheGuisScanCodes)
{
    const struct {
        int sdlKey;
        unsigned int scan;
    } cases[] = {
        {SDLK_BACKSPACE, CEGUI::Key::Backspace}, {SDLK_RETURN, CEGUI::Key::Return},
        {SDLK_KP_ENTER, CEGUI::Key::NumpadEnter}, {SDLK_ESCAPE, CEGUI::Key::Escape},
        {SDLK_0, CEGUI::Key::Zero},            {SDLK_1, CEGUI::Key::One},
        {SDLK_9, CEGUI::Key::Nine},            {SDLK_a, CEGUI::Key::A},
        {SDLK_m, CEGUI::Key::M},               {SDLK_z, CEGUI::Key::Z},
        {SDLK_KP0, CEGUI::Key::Numpad0},       {SDLK_KP9, CEGUI::Key::Numpad9},
        {SDLK_UP, CEGUI::Key::ArrowUp},        {SDLK_DELETE, CEGUI::Key::Delete},
        {SDLK_F1, CEGUI::Key::F1},             {SDLK_F10, CEGUI::Key::F10},
        {SDLK_F12, CEGUI::Key::F12},           {SDLK_LSHIFT, CEGUI::Key::LeftShift},
        {SDLK_RALT, CEGUI::Key::RightAlt},     {SDLK_MENU, CEGUI::Key::AppMenu},
        // Keys the GUI has no code for.
        {SDLK_CAPSLOCK, 0},                    {SDLK_QUOTE, 0},
        {SDLK_BACKQUOTE, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.scan, guiScanCode(c.sdlKey)) << "SDL key " << c.sdlKey;
}

TEST_F(MenuGui, GameListShowsOutsideTextAsItIsAndKeepsTheChosenServerAcrossSearches)
{
    CEGUI::MultiColumnList& list = *makeGamesList();
    // The tags name a font and an image that do not exist. Text that comes from a server must be
    // shown with its brackets, not parsed as the GUI's markup.
    const std::string markup = "[font='NoSuchFont']Welcome [image='None/Thing']";
    fillGamesList(list, {server("IOR:b", markup), server("IOR:c", "plain")});
    ASSERT_EQ(2u, list.getRowCount());
    // A grid reference is row first, then column.
    const auto* welcome = dynamic_cast<const MenuListItem*>(list.getItemAtGridReference(CEGUI::MCLGridRef(0, 0)));
    ASSERT_NE(nullptr, welcome);
    EXPECT_EQ(markup, welcome->getPlainText());
    EXPECT_FALSE(welcome->isTextParsingEnabled());
    const auto* players = dynamic_cast<const MenuListItem*>(list.getItemAtGridReference(CEGUI::MCLGridRef(0, 2)));
    ASSERT_NE(nullptr, players);
    EXPECT_EQ("2", players->getPlainText());

    // The player picks the second server; the next search finds a new one before it.
    list.setItemSelectState(CEGUI::MCLGridRef(1, 0), true);
    // IOR:c moves from row 1 to row 2. A selection kept by row number would now be on IOR:b, so
    // the choice has to be found again by its address.
    fillGamesList(list, {server("IOR:a", "new"), server("IOR:b", markup), server("IOR:c", "plain")});
    EXPECT_EQ("IOR:c", selectedIor(list));
    EXPECT_EQ(2u, list.getItemRowIndex(list.getFirstSelectedItem()));
    // The count is of cells: one selected row of four columns gives 4, and 4 / 4 is 1.
    EXPECT_EQ(1u, list.getSelectedCount() / 4);

    // The chosen server stops answering: it and the choice are gone.
    fillGamesList(list, {server("IOR:a", "new")});
    EXPECT_EQ(1u, list.getRowCount());
    EXPECT_EQ(nullptr, list.getFirstSelectedItem());

    // Nothing found: an empty list.
    fillGamesList(list, {});
    EXPECT_EQ(0u, list.getRowCount());
    CEGUI::WindowManager::getSingleton().destroyWindow(&list);
}

// The client application without its window: the parts the in-game menu talks to.
class InGameMenu : public MenuGui {
protected:
    // mUser is declared before mApp, so the folder exists when the application is made and is
    // removed only after the application is gone.
    InGameMenu() : mApp(makeApplication(mUser.path()))
    {
        gApplication = mApp.get();
        gAppClient = mApp.get();
    }
    ~InGameMenu() override
    {
        // This body runs before the members are destroyed, so the globals are cleared while the
        // application they point to still exists.
        gAppClient = nullptr;
        gApplication = nullptr;
    }

    // Static because it runs in the initializer list, before mApp exists. The environment is
    // changed first, as a value set after the constructor would come too late for anything read in
    // it.
    static std::unique_ptr<ApplicationClient> makeApplication(const std::string& userFolder)
    {
        ::setenv("APPDATA", userFolder.c_str(), 1);
        // Static storage keeps the arguments valid after this function returns, should the
        // application hold on to them. The closing null is what main() gets too and is not in the
        // count of 1.
        static char name[] = "QTV_client";
        static char* arguments[] = {name, nullptr};
        return std::unique_ptr<ApplicationClient>(new ApplicationClient(1, arguments));
    }

    testsupport::TempDir mUser;
    std::unique_ptr<ApplicationClient> mApp;
};

// Opening the menu registers it with the input dispatcher, asks for unicode input and makes its
// sheet the root window. Destroying it without closing it first has to undo all three, or input
// and drawing would go to a freed object.
TEST_F(InGameMenu, AMenuDestroyedWhileOpenLeavesNoReceiverNorPointerBehind)
{
    GameGUI gui(*mApp->getGameClient());
    InputDispatcher& input = *mApp->getInputDispatcher();
    gui.createInGameMenu();
    ASSERT_NE(nullptr, gui.getInGameMenu());
    gui.toggleInGameMenu();
    ASSERT_TRUE(gui.isInGameMenuOpen());
    EXPECT_EQ(gui.getInGameMenu(), input.getAcceptor(MenuBasic::kNice));
    // A count rather than a flag, so opening and ending the menu must balance: 0 to 1 here, and
    // back to 0 below.
    EXPECT_EQ(1, input.getUnicodeCount());

    // The map ends with the menu open.
    gui.destroyInGameMenu();
    EXPECT_EQ(nullptr, gui.getInGameMenu());
    EXPECT_FALSE(gui.isInGameMenuOpen());
    EXPECT_EQ(nullptr, input.getAcceptor(MenuBasic::kNice));
    EXPECT_EQ(0, input.getUnicodeCount());
    EXPECT_EQ(nullptr, CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow());
    // Toggling between maps finds no menu and does nothing.
    gui.toggleInGameMenu();
    EXPECT_FALSE(gui.isInGameMenuOpen());
}

// activate() selects the row of the tank id in the settings, and deactivate() writes the selected
// tank and the name back. Each case sets the id, opens and closes the menu, and compares the id
// afterwards.
TEST_F(InGameMenu, ClosingWritesTheChosenTankAndTheNameBack)
{
    GameGUI gui(*mApp->getGameClient());
    gui.createInGameMenu();
    MenuInGame& menu = *gui.getInGameMenu();
    CEGUI::Window* const sheet = menu.getSheet();
    auto& tanks = *findWidgetAs<CEGUI::MultiColumnList>(sheet, "ingame.frame.tanklist");
    CEGUI::Window& name = *findWidget(sheet, "ingame.frame.name");
    // Row 1 is chosen through the settings and row 0 by hand, so both must exist.
    ASSERT_GE(tanks.getRowCount(), 2u);
    const auto tankIdOfRow = [&tanks](unsigned int row) {
        // A cast to a reference throws if the cell is no TankListItem, so a wrong item fails the
        // test instead of giving a null pointer.
        return dynamic_cast<const TankListItem&>(*tanks.getItemAtGridReference(CEGUI::MCLGridRef(row, 0))).getTankId();
    };
    // Taken from the list itself, so the test does not depend on which tanks the game has.
    const int secondTank = tankIdOfRow(1);

    const struct {
        std::string chosenBefore;
        int selectedRow; // -1: none
        std::string chosenAfter;
    } cases[] = {
        {std::to_string(secondTank), 1, std::to_string(secondTank)},
        // A choice that names no tank selects nothing, and closing keeps it.
        {"not a number", -1, "not a number"},
        {"999", -1, "999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosenBefore);
        gSettings.set("player_tank_id", c.chosenBefore);
        menu.activate();
        const CEGUI::ListboxItem* selected = tanks.getFirstSelectedItem();
        if (c.selectedRow < 0) {
            EXPECT_EQ(nullptr, selected);
        } else {
            ASSERT_NE(nullptr, selected);
            EXPECT_EQ(unsigned(c.selectedRow), tanks.getItemRowIndex(selected));
        }
        name.setText("Renamed");
        menu.deactivate();
        // With no row selected there is no id to write, so "999" has to come through as it was.
        EXPECT_EQ(c.chosenAfter, gSettings.getString("player_tank_id"));
        EXPECT_EQ("Renamed", gSettings.getString("player_name"));
    }

    // Picking the first tank by hand makes it the choice.
    menu.activate();
    // The setting still holds "999" from the last case. With the selection cleared as well, the id
    // written on closing can only come from the row picked next.
    tanks.clearAllSelections();
    tanks.setItemSelectState(CEGUI::MCLGridRef(0, 0), true);
    menu.deactivate();
    EXPECT_EQ(std::to_string(tankIdOfRow(0)), gSettings.getString("player_tank_id"));
}

} // namespace

// The stored text stays whole and only its drawing is cut, so the full welcome can still be read
// back from the cell.
TEST_F(MenuGui, ListCellsKeepTheirTextFromTheEdgesAndCutItThere)
{
    CEGUI::MultiColumnList& list = *makeGamesList();
    const std::string longWelcome = "Welcome to the longest running tank server of the whole valley, soldier";
    fillGamesList(list, {server("IOR:a", longWelcome)});
    const auto* welcome = dynamic_cast<const MenuListItem*>(list.getItemAtGridReference(CEGUI::MCLGridRef(0, 0)));
    ASSERT_NE(nullptr, welcome);
    EXPECT_EQ(longWelcome, welcome->getPlainText());
    CEGUI::ListboxTextItem plain(welcome->getText());
    // A text item without a font of its own measures with its owner's, so both widths come from
    // the list's font.
    plain.setOwnerWindow(&list);
    plain.setTextParsingEnabled(false);
    // The padding lies on both sides, hence twice kPadding on top of the bare text.
    EXPECT_FLOAT_EQ(plain.getPixelSize().d_width + 2.0f * MenuListItem::kPadding, welcome->getPixelSize().d_width);
    EXPECT_TRUE(list.isUserColumnSizingEnabled()) << "a cut text is read by widening its column";
    CEGUI::WindowManager::getSingleton().destroyWindow(&list);
}
