/*
 * Builds the menu's sheets once, in the constructor, and afterwards changes which of them is the
 * GUI's root. Button handlers switch sheets, queue a command or leave a request behind; advance
 * carries the request out on the next frame and does the shown sheet's own work. The server list
 * is fed by a search on another thread: tick and showMultiplayer raise mRefresh, a frame of the
 * multiplayer sheet starts the search, its callback stores the servers and lowers the flag, and
 * the following frames copy them into the list. The flag and the stored servers are shared between
 * the threads, so both are touched under mMutex.
 */
#include "client/gui/MenuMain.h"

#include "client/app/ApplicationClient.h"
#include "client/app/CommanderClient.h"
#include "client/app/Console.h"
#include "client/app/NetworkManagerClient.h"
#include "client/app/ServerDiscovery.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/MenuListItems.h"
#include "client/render/SurfaceFactory.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// The people who made the game, listed on the credits sheet in a new order on every visit.
const char* const kAuthors[4] = {"Mara Lindqvist", "Tobias Renner", "Ilona Varga", "Jonas Achterberg"};

// The values serve as column ids for setItem and as column positions for MCLGridRef, so their
// order must match both the addColumn calls in setUpMainSheets and the texts in fillGamesList.
enum GamesColumn { kWelcomeColumn, kMapColumn, kPlayersColumn, kHostColumn };

// A client without a network manager counts as not connected, and so does a connection id of -1.
// The id is read under the network manager's own mutex, not under the menu's.
bool isConnected()
{
    NetworkManagerClient* const network = getAppClient()->getNetwork();
    if (!network)
        return false;
    MutexLock lock(network->getMutex());
    return network->getConnectionId() != -1;
}

// The width is a fraction of the list's width, not pixels. The game list's 0.38, 0.28, 0.12 and
// 0.18 add up to 0.96, so the columns fit without scrolling sideways.
void addColumn(CEGUI::MultiColumnList& list, const char* title, unsigned int id, float width)
{
    list.addColumn(toGuiString(gTranslator.translate(std::string(title))), id, CEGUI::UDim(width, 0.0f));
}

} // namespace

void fillGamesList(CEGUI::MultiColumnList& list, const std::vector<ServerListEntry>& servers)
{
    // The selected entry is copied, not pointed to: resetList deletes the items, and the entry
    // inside the selected one goes with it.
    std::unique_ptr<ServerListEntry> selected;
    if (const auto* item = dynamic_cast<const SInfoListItem*>(list.getFirstSelectedItem()))
        selected.reset(new ServerListEntry(item->getEntry()));
    list.resetList();
    for (const ServerListEntry& server : servers) {
        const unsigned int row = list.addRow();
        const std::string texts[4] = {server.welcome, server.mapDescription, std::to_string(server.playerCount),
                                      server.host};
        for (unsigned int column = kWelcomeColumn; column <= kHostColumn; ++column)
            list.setItem(new SInfoListItem(texts[column], server), column, row);
        // Rows are matched by ior and not by what they show, so a server whose player count went
        // from 3 to 4 keeps its selection. If the server is gone from the new list, nothing is
        // selected.
        if (selected && server.ior == selected->ior) {
            for (unsigned int column = kWelcomeColumn; column <= kHostColumn; ++column)
                list.setItemSelectState(CEGUI::MCLGridRef(row, column), true);
        }
    }
}

MenuMain::MenuMain()
{
    setPeriod(gSettings.getInt("update_server_list_delay"));
    // The callback runs on the search thread, so it does no more than call setFoundServers, which
    // locks; it must not touch a window. The nothrow form gives null on failure, which the test
    // below turns into an error message.
    mSearch.reset(new (std::nothrow)
                      GetNetworkGames([this](std::vector<ServerListEntry>& found) { setFoundServers(found); }));
    mKeyCatcher.reset(new (std::nothrow) OneKeyAcceptor(*this));
    if (!mSearch || !mKeyCatcher)
        dieWithError("new failed.");

    const std::string background = locateFile(GuiConfig::mmain_background);
    if (GuiConfig::mmain_background.empty() || !fileExists(background))
        dieWithError("Cannot load texture for menu background");
    mBackground = TextureManager::getInstance()->getTextureByFile(background, GL_RGBA, 0);
    // OpenGL never gives a real texture the name 0, so an id of 0 means the image was not uploaded
    // even though a texture object came back.
    if (!mBackground || !mBackground->getPayload() || mBackground->getPayload()->id == 0)
        dieWithError("Cannot load texture for menu background");

    try {
        // The font has to exist before the sheets load, so that a layout can name it. It belongs
        // to the font manager and not to the menu, so it may already be defined when a menu is
        // built.
        if (!CEGUI::FontManager::getSingleton().isDefined("DejaVuSans-24"))
            CEGUI::FontManager::getSingleton().createFromFile("DejaVuSans-24.font");
        setUpMainSheets();
        setUpOptionsSheet();
        setUpGameSheets();
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    // This records the current sheet without making it the GUI's root, which is what showSheet
    // does in addition.
    mSheet = mMainSheet;
    gLog.debug() << "Menu constructed" << std::endl;
}

MenuMain::~MenuMain()
{
    // The GUI system may already be gone when the menu is destroyed, and its windows with it; then
    // there is no sheet left to release. Otherwise each sheet is taken off the screen, if it is
    // the root, before it is destroyed.
    if (CEGUI::System* const system = CEGUI::System::getSingletonPtr()) {
        CEGUI::GUIContext& context = system->getDefaultGUIContext();
        CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
        for (CEGUI::Window* sheet :
             {mMainSheet, mCreditsSheet, mMultiSheet, mOptionsSheet, mSingleSheet, mCreateSheet}) {
            if (!sheet)
                continue;
            if (context.getRootWindow() == sheet)
                context.setRootWindow(nullptr);
            windows.destroyWindow(sheet);
        }
    }
    // Joins the search thread, also one that has already ended.
    mSearch.reset();
    mKeyCatcher.reset();
}

// Nothing is caught here: a GUI exception passes through the set-up methods to the constructor's
// handler.
CEGUI::Window* MenuMain::loadSheet(const std::string& layout)
{
    CEGUI::Window* const sheet = CEGUI::WindowManager::getSingleton().loadLayoutFromFile(toGuiString(layout));
    translateWindowTree(sheet);
    return sheet;
}

void MenuMain::setUpMainSheets()
{
    using CEGUI::Event;
    using CEGUI::PushButton;
    mMainSheet = loadSheet("menu.main.layout");
    findWidget(mMainSheet, "main.quit")->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::quit, this));
    findWidget(mMainSheet, "main.credits")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showCredits, this));
    findWidget(mMainSheet, "main.single")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showSinglePlayer, this));
    findWidget(mMainSheet, "main.multi")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showMultiplayer, this));
    findWidget(mMainSheet, "main.options")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showOptions, this));
    CEGUI::Window* const version = findWidget(mMainSheet, "main.version");
    setPlainText(*version, kVersionText);
    version->hide();

    mCreditsSheet = loadSheet("menu.credits.layout");
    findWidget(mCreditsSheet, "credits.back")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showMain, this));
    findWidget(mCreditsSheet, "credits.names");

    mMultiSheet = loadSheet("menu.multi.layout");
    findWidget(mMultiSheet, "multi.back")->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showMain, this));
    findWidget(mMultiSheet, "multi.connect")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::connect, this));
    // Enter in the address box does the same as the connect button.
    findWidgetAs<CEGUI::Editbox>(mMultiSheet, "multi.edit")
        ->subscribeEvent(CEGUI::Editbox::EventTextAccepted, Event::Subscriber(&MenuMain::connect, this));
    findWidget(mMultiSheet, "multi.create")
        ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuMain::showCreateGame, this));
    auto* const games = findWidgetAs<CEGUI::MultiColumnList>(mMultiSheet, "multi.gameslist");
    // A double click goes straight to the selected row, while the connect button looks at the
    // address box first and uses the row when that is blank.
    games->subscribeEvent(CEGUI::Window::EventMouseDoubleClick, Event::Subscriber(&MenuMain::joinSelectedGame, this));
    games->setSelectionMode(CEGUI::MultiColumnList::RowSingle);
    // The texts get the room: a player count needs little, a welcome text much.
    addColumn(*games, "Welcome msg", kWelcomeColumn, 0.38f);
    addColumn(*games, "Map", kMapColumn, 0.28f);
    addColumn(*games, "Players", kPlayersColumn, 0.12f);
    addColumn(*games, "IP/DNS", kHostColumn, 0.18f);
    games->setUserColumnSizingEnabled(true);
}

// The root window and mSheet must change together, because advance decides by mSheet whose
// per-frame work runs. Setting the root alone would leave the shown sheet without its updates.
void MenuMain::showSheet(CEGUI::Window* sheet)
{
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(sheet);
    mSheet = sheet;
}

// Clearing the flag is all that happens here, so the menu is not torn down inside the event of its
// own button.
bool MenuMain::quit(const CEGUI::EventArgs&)
{
    gLog.debug() << "Exiting Program!!" << std::endl;
    mRunning = false;
    return true;
}

bool MenuMain::showMain(const CEGUI::EventArgs&)
{
    showSheet(mMainSheet);
    return true;
}

bool MenuMain::showCredits(const CEGUI::EventArgs&)
{
    showSheet(mCreditsSheet);
    std::vector<std::string> names(std::begin(kAuthors), std::end(kAuthors));
    // Shuffles from the back: each place swaps with a random place at or before it, and the first
    // needs no turn of its own. With last at 3 and a random number of 10, 10 % 4 is 2, so the last
    // two names change places.
    for (size_t last = names.size() - 1; last > 0; --last)
        std::swap(names[last], names[static_cast<size_t>(std::rand()) % (last + 1)]);
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    try {
        setPlainText(*findWidget(mCreditsSheet, "credits.names"), text);
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    return true;
}

bool MenuMain::showMultiplayer(const CEGUI::EventArgs&)
{
    showSheet(mMultiSheet);
    MutexLock lock(mMutex);
    // Asks for a search at once, so that the player need not wait for the next tick to see
    // servers.
    mRefresh = true;
    return true;
}

// A typed address wins over the list. With a blank one the selected row is joined instead, and if
// there is no such row the player is told what to do.
bool MenuMain::connect(const CEGUI::EventArgs& args)
{
    gLog.debug() << "Connecting to some server" << std::endl;
    gSettings.clearValue("game_init_commands");
    if (isConnected())
        return true;
    std::string address;
    try {
        address = fromGuiString(findWidget(mMultiSheet, "multi.edit")->getText());
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    // Spaces and tabs alone count as blank. When no row is selected either, the message is set and
    // joinSelectedGame then returns without leaving a request.
    if (address.find_first_not_of(" \t") == std::string::npos) {
        if (!hasSelectedGame())
            getAppClient()->getConsole()->setErrorMessage(gTranslator.translate(
                std::string("Type a server's address (host or host:port) or choose a server from the list.")));
        return joinSelectedGame(args);
    }
    // The port the address names, else the one servers answer on by default; what cannot be
    // used is said where the player looks, before anything is asked.
    std::string host;
    long port = gSettings.getInt("tmp_network_connect_port");
    std::string problem;
    if (!splitServerAddress(address, host, port, problem)) {
        getAppClient()->getConsole()->setErrorMessage(problem);
        return true;
    }
    // The command is queued rather than run, so that connecting does not happen inside the GUI's
    // event.
    getAppClient()->getCommanderClient()->enqueue("connect " + host + " " + std::to_string(port), -1);
    return true;
}

bool MenuMain::hasSelectedGame()
{
    try {
        return findWidgetAs<CEGUI::MultiColumnList>(mMultiSheet, "multi.gameslist")->getFirstSelectedItem() != nullptr;
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    return false;
}

// While a request waits for the next frame a further one is ignored, so the first choice stands.
bool MenuMain::joinSelectedGame(const CEGUI::EventArgs&)
{
    if (isConnected() || mPendingJoin)
        return true;
    const SInfoListItem* selected = nullptr;
    try {
        selected = dynamic_cast<const SInfoListItem*>(
            findWidgetAs<CEGUI::MultiColumnList>(mMultiSheet, "multi.gameslist")->getFirstSelectedItem());
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    if (!selected)
        return true;
    gSettings.clearValue("game_init_commands");
    // The entry is copied because the list is refilled on each frame of this sheet, which deletes
    // the item it came from.
    mPendingJoin.reset(new ServerListEntry(selected->getEntry()));
    return true;
}

void MenuMain::runPendingJoin()
{
    if (!mPendingJoin)
        return;
    // Moving the entry out first empties mPendingJoin before joinGame runs, so a join that fails
    // is not tried again on every frame.
    const std::unique_ptr<ServerListEntry> entry = std::move(mPendingJoin);
    getAppClient()->joinGame(*entry);
}

// A join left by the last GUI events goes first. The list and the create-game sheet are then
// updated only while they are the current sheet.
void MenuMain::advance(double elapsed, int32_t now)
{
    runPendingJoin();
    MenuBasic::advance(elapsed, now);
    if (mSheet == mMultiSheet)
        refreshGameList();
    else if (mSheet == mCreateSheet)
        updateCreateGameSheet();
}

// Raising the flag starts nothing by itself. It stays up until the multiplayer sheet is shown,
// whose frames look at it.
void MenuMain::tick()
{
    MutexLock lock(mMutex);
    mRefresh = true;
}

void MenuMain::setFoundServers(const std::vector<ServerListEntry>& servers)
{
    MutexLock lock(mMutex);
    // This also drops a refresh asked for while the search was still running; the next tick asks
    // again.
    mRefresh = false;
    mFoundServers = servers;
}

// Returns a copy made under the lock, so the caller can read it while the search thread stores a
// new result.
std::vector<ServerListEntry> MenuMain::getFoundServers()
{
    MutexLock lock(mMutex);
    return mFoundServers;
}

void MenuMain::startSearchWhenDue()
{
    MutexLock lock(mMutex);
    // The flag stays up for as long as the search runs, since setFoundServers lowers it. Without
    // the isRunning test every frame until then would start another search.
    if (!mRefresh || mSearch->isRunning())
        return;
    mSearch->startSearch(gSettings.getInt("tmp_network_connect_port"));
}

void MenuMain::refreshGameList()
{
    // This call takes mMutex itself, so it comes before the lock below and not under it.
    startSearchWhenDue();
    MutexLock lock(mMutex);
    try {
        // The list is rebuilt every frame, whether or not the servers changed, which is why
        // fillGamesList restores the selection. The lock keeps the search thread from replacing
        // the servers during the loop.
        fillGamesList(*findWidgetAs<CEGUI::MultiColumnList>(mMultiSheet, "multi.gameslist"), mFoundServers);
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
}
