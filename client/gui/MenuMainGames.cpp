/*
 * Turns what the player entered on two sheets into a LocalGame and hands it to startLocalGame.
 * setUpGameSheets wires the buttons, the length limits and the map columns once, and each visit to
 * a sheet reads the maps anew. On start the limits are checked first, then made into init
 * commands, and the selected row supplies the map file. The helpers serve both sheets and find
 * widgets by name, so the names here and in the layouts must agree.
 */
#include "client/gui/MenuMain.h"

#include "client/app/ApplicationClient.h"
#include "client/app/CommanderClient.h"
#include "client/app/Console.h"
#include "client/gui/LocalGameSetup.h"
#include "client/gui/MenuListItems.h"
#include "foundation/Translator.h"

#include <CEGUI/CEGUI.h>

#include <iterator>

// The single-player and create-game sheets: a map, computer players and limits for a game
// on a server this client starts on the same machine.

namespace {

// As in the game list, the values are both column ids and positions. They also index the titles
// and widths in addMapColumns, so all of these must keep the same order.
enum MapColumn { kNameColumn, kFileColumn, kPlayersColumn };

// The number boxes of both sheets, each with its ".plus" and ".minus" button.
const char* const kSingleBoxes[] = {"single.aiplayers", "single.timelimit", "single.fraglimit"};
const char* const kCreateBoxes[] = {"multicreate.aiplayers", "multicreate.fraglimit", "multicreate.timelimit",
                                    "multicreate.maxplayers"};

CEGUI::MultiColumnList& mapList(CEGUI::Window* sheet, const std::string& name)
{
    return *findWidgetAs<CEGUI::MultiColumnList>(sheet, name);
}

void addMapColumns(CEGUI::MultiColumnList& list)
{
    list.setSelectionMode(CEGUI::MultiColumnList::RowSingle);
    // Wide enough for the shipped maps' names and files at 640x480.
    const struct {
        const char* title;
        float width;
    } columns[] = {{"Name", 0.40f}, {"File", 0.38f}, {"Players", 0.18f}};
    // The column number picks its own title and width, so a new column needs an entry in the array
    // as well as in MapColumn. The widths are fractions of the list's width and add up to 0.96.
    for (unsigned int column = kNameColumn; column <= kPlayersColumn; ++column)
        list.addColumn(toGuiString(gTranslator.translate(std::string(columns[column].title))), column,
                       CEGUI::UDim(columns[column].width, 0.0f));
    list.setUserColumnSizingEnabled(true);
}

// The map file carried by the selected row; empty when none is selected.
std::string selectedMapFile(CEGUI::MultiColumnList& list)
{
    const auto* const cell = dynamic_cast<const ListItemAndString*>(list.getFirstSelectedItem());
    return cell ? cell->getString() : std::string();
}

// Refills the list from the maps directory. The map chosen on the last visit is chosen again,
// else the first map, so that a game can start without a choice.
void fillMapList(CEGUI::MultiColumnList& list)
{
    // The choice is read before resetList deletes the cells that carry it. On the first visit
    // there is none, and the text is empty.
    const std::string previous = selectedMapFile(list);
    list.resetList();
    for (const MapListRow& map : collectMapRows()) {
        const unsigned int row = list.addRow();
        // All three cells carry the file, not just the one that shows it, so selectedMapFile gets
        // it from whichever cell of the row the list returns first.
        list.setItem(new ListItemAndString(map.name, map.file), kNameColumn, row);
        list.setItem(new ListItemAndString(map.file, map.file), kFileColumn, row);
        list.setItem(new ListItemAndString(std::to_string(map.maxPlayers), map.file), kPlayersColumn, row);
    }
    // Without maps there is no row 0 to select. The list then stays without a selection, and
    // selectedMapFile gives an empty text.
    if (list.getRowCount() == 0)
        return;
    // Row 0 stands unless the earlier file turns up again. With files a, b and c and b chosen
    // before, the loop ends with row 1; if b has been removed meanwhile, it ends with row 0.
    unsigned int chosen = 0;
    for (unsigned int row = 0; row < list.getRowCount(); ++row) {
        const auto* const cell =
            dynamic_cast<const ListItemAndString*>(list.getItemAtGridReference(CEGUI::MCLGridRef(row, kFileColumn)));
        if (cell && cell->getString() == previous)
            chosen = row;
    }
    // One cell is enough, since the list selects by whole rows.
    list.setItemSelectState(CEGUI::MCLGridRef(chosen, kNameColumn), true);
}

std::string boxText(CEGUI::Window* sheet, const std::string& name)
{
    return fromGuiString(findWidget(sheet, name)->getText());
}

// A plus or minus button of a number box: the button's name is the box's name with ".plus"
// or ".minus".
bool stepBox(const CEGUI::EventArgs& args)
{
    const auto& event = static_cast<const CEGUI::WindowEventArgs&>(args);
    const std::string button = fromGuiString(event.window->getName());
    // The last dot is the one that counts, as the box's name has a dot of its own:
    // "single.timelimit.plus" gives the box "single.timelimit" and a change of 1. Cutting at the
    // first dot would leave "single".
    const size_t dot = button.rfind('.');
    const std::string box = button.substr(0, dot);
    const int change = button.substr(dot + 1) == "plus" ? 1 : -1;
    try {
        // The search starts at the button's parent, so one handler serves both sheets without
        // knowing which is shown. A box must therefore be reachable from the parent of its
        // buttons.
        CEGUI::Window* const boxWindow = findWidget(event.window->getParent(), box);
        boxWindow->setText(toGuiString(stepCounter(fromGuiString(boxWindow->getText()), change)));
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    return true;
}

// The arrays arrive as plain pointers, which do not know their length, so the caller passes the
// count. Each name listed needs both of its buttons in the layout.
void bindCounters(CEGUI::Window* sheet, const char* const* boxes, size_t count)
{
    for (size_t box = 0; box < count; ++box) {
        for (const char* suffix : {".plus", ".minus"}) {
            findWidget(sheet, std::string(boxes[box]) + suffix)
                ->subscribeEvent(CEGUI::PushButton::EventClicked, CEGUI::Event::Subscriber(&stepBox));
        }
    }
}

// A number box's refusal, shown where the sheet shows its messages.
void showOnSheet(const std::string& message)
{
    getAppClient()->getConsole()->setErrorMessage(message);
}

// A number no game can take is refused before anything starts, on the screen.
bool limitsRefused(const GameLimitTexts& limits, bool hosted)
{
    // An empty text means that the numbers can be used; anything else is the message for the
    // player.
    const std::string problem = gameLimitsProblem(limits, hosted);
    if (problem.empty())
        return false;
    getAppClient()->getConsole()->setErrorMessage(problem);
    return true;
}

// Gathers the local server, the command queue and the console from the application, so that the
// two start handlers differ only in the game they describe.
bool startGame(const LocalGame& game)
{
    ApplicationClient* const application = getAppClient();
    return startLocalGame(game, application->getLocalServer(), *application->getCommanderClient(),
                          *application->getConsole());
}

} // namespace

void limitNumberBoxes(CEGUI::Window* sheet, const std::function<void(const std::string&)>& report)
{
    // Walks the whole window tree without recursion: each window adds its children to the end of
    // the list until none are left. The loop goes by index because the list grows under it, which
    // would invalidate an iterator.
    std::vector<CEGUI::Window*> windows = {sheet};
    for (size_t at = 0; at < windows.size(); ++at) {
        CEGUI::Window* const window = windows[at];
        for (size_t child = 0; child < window->getChildCount(); ++child)
            windows.push_back(window->getChildAtIdx(child));
        auto* const box = dynamic_cast<CEGUI::Editbox*>(window);
        NumberBox kind;
        // The kind has a value only once numberBoxOfWidget has returned true, so it must not be
        // read before this test. Other edit boxes, such as one for a password, keep their length.
        if (!box || !numberBoxOfWidget(fromGuiString(box->getName()), kind))
            continue;
        box->setMaxTextLength(numberTextLength(numberBoxRange(kind)));
        // The box refuses what goes beyond its length, and the player is told why, not left
        // with a number cut short.
        box->subscribeEvent(CEGUI::Editbox::EventEditboxFull,
                            CEGUI::Event::Subscriber([report, kind](const CEGUI::EventArgs&) {
                                // The message function and the kind are captured by copy, because
                                // the box calls this long after limitNumberBoxes has returned.
                                report(numberBoxMessage(kind));
                                return true;
                            }));
    }
}

void MenuMain::setUpGameSheets()
{
    using CEGUI::Event;
    using CEGUI::PushButton;
    mSingleSheet = loadSheet("menu.single.layout");
    findWidget(mSingleSheet, "single.play")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::startSinglePlayer, this));
    findWidget(mSingleSheet, "single.back")->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showMain, this));
    bindCounters(mSingleSheet, kSingleBoxes, std::size(kSingleBoxes));
    limitNumberBoxes(mSingleSheet, showOnSheet);
    addMapColumns(mapList(mSingleSheet, "single.maplist"));

    mCreateSheet = loadSheet("menu.multicreate.layout");
    findWidget(mCreateSheet, "multicreate.create")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::createMultiplayerGame, this));
    // Back leads to the server list this sheet was opened from, not to the main sheet, and going
    // through showMultiplayer also asks for a new search.
    findWidget(mCreateSheet, "multicreate.back")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showMultiplayer, this));
    bindCounters(mCreateSheet, kCreateBoxes, std::size(kCreateBoxes));
    limitNumberBoxes(mCreateSheet, showOnSheet);
    addMapColumns(mapList(mCreateSheet, "multicreate.maplist"));
    findWidgetAs<CEGUI::Editbox>(mCreateSheet, "multicreate.password")->setTextMasked(true);
}

// Looks at the password box every frame instead of waiting for an event: while it is empty the
// warning takes the place of the create button.
void MenuMain::updateCreateGameSheet()
{
    try {
        const bool noPassword = boxText(mCreateSheet, "multicreate.password").empty();
        findWidget(mCreateSheet, "multicreate.password.warning")->setVisible(noPassword);
        findWidget(mCreateSheet, "multicreate.create")->setVisible(!noPassword);
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
}

bool MenuMain::showSinglePlayer(const CEGUI::EventArgs&)
{
    showSheet(mSingleSheet);
    try {
        // The list is filled on every visit, so maps added while the program runs show up without
        // a restart.
        fillMapList(mapList(mSingleSheet, "single.maplist"));
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    return true;
}

bool MenuMain::showCreateGame(const CEGUI::EventArgs&)
{
    showSheet(mCreateSheet);
    try {
        fillMapList(mapList(mCreateSheet, "multicreate.maplist"));
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    return true;
}

bool MenuMain::startSinglePlayer(const CEGUI::EventArgs&)
{
    LocalGame game;
    try {
        // The order is computer players, frag limit, time limit, player limit, which is not the
        // order of kSingleBoxes. All four are texts, so the compiler would not notice two that
        // were swapped. This sheet has no box for the player limit and leaves it empty.
        const GameLimitTexts limits = {boxText(mSingleSheet, "single.aiplayers"),
                                       boxText(mSingleSheet, "single.fraglimit"),
                                       boxText(mSingleSheet, "single.timelimit"), std::string()};
        // The sheet stays open with its texts as typed, so the player can correct the number the
        // message is about.
        if (limitsRefused(limits, false))
            return true;
        game.initCommands = singlePlayerInitCommands(limits);
        game.mapFile = selectedMapFile(mapList(mSingleSheet, "single.maplist"));
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    // The single-player sheet has no password box, so the client makes a password for its server
    // itself.
    game.password = makeLocalServerPassword();
    game.singlePlayer = true;
    // The connect it queues runs on the next turn of the frame loop, outside this handler.
    startGame(game);
    return true;
}

bool MenuMain::createMultiplayerGame(const CEGUI::EventArgs&)
{
    LocalGame game;
    try {
        game.password = boxText(mCreateSheet, "multicreate.password");
        // The rule that a hosted game needs a password is kept here too and does not depend on the
        // create button having been hidden in time.
        if (game.password.empty())
            return true;
        const GameLimitTexts limits = {boxText(mCreateSheet, "multicreate.aiplayers"),
                                       boxText(mCreateSheet, "multicreate.fraglimit"),
                                       boxText(mCreateSheet, "multicreate.timelimit"),
                                       boxText(mCreateSheet, "multicreate.maxplayers")};
        // The flag tells the check that this is a hosted game, whose limits include the number of
        // players.
        if (limitsRefused(limits, true))
            return true;
        game.initCommands = hostedGameInitCommands(limits);
        game.mapFile = selectedMapFile(mapList(mCreateSheet, "multicreate.maplist"));
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    game.singlePlayer = false;
    startGame(game);
    return true;
}
