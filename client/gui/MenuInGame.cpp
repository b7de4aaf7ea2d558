/*
 * Runs the menu shown over a running game: its sheet offers a name box, a tank list and buttons,
 * and what the player picks leaves as settings and queued commands. The handlers that close the
 * menu call deactivate first, which stores the name and the selected tank, and queue their
 * commands after that. Each frame, advance watches the local tank, opens the menu by itself after
 * a death if the settings ask for it, and keeps the wreck notice current. While a wreck stands,
 * requests for a new tank are refused and the menu stays open. GUI exceptions caught here end the
 * program.
 */
#include "client/gui/MenuInGame.h"

#include "client/app/ApplicationClient.h"
#include "client/app/CommanderClient.h"
#include "client/app/GameClient.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GameGUI.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/MenuListItems.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"
#include "model/GameParameters.h"
#include "model/Player.h"
#include "model/Tank.h"

#include <CEGUI/CEGUI.h>

#include <sstream>

namespace {

// The values serve as column ids, as column positions and as indexes into the texts of a row in
// fillTankList, so the order here must match the titles and texts there.
enum TankColumn { kNameColumn, kHpColumn, kArmourColumn, kSpeedColumn, kTurnColumn };

void queueCommand(const std::string& command)
{
    getAppClient()->getCommanderClient()->enqueue(command, -1);
}

// Keeps ticks within 0 to 0x7ffffffe, so the casts to int32_t for tickSpan never turn negative.
// Tick values compared with each other must all come from here.
uint32_t ticksModuloWrap()
{
    return SDL_GetTicks() % 0x7fffffffu;
}

// Throws UnknownObjectException when the layout lacks the list or has another widget under that
// name, so calls belong inside a try block.
CEGUI::MultiColumnList* tankList(CEGUI::Window* sheet)
{
    return findWidgetAs<CEGUI::MultiColumnList>(sheet, "ingame.frame.tanklist");
}

// The GUI draws its pointer, and clicks, where it last saw the mouse; while the menu was
// closed the game moved the real pointer (the warp to the centre on closing, the player's
// aim) without the GUI seeing it. A menu that opens, by itself or when asked, starts from
// where the pointer really is, so that a click without a move lands under it.
void placeGuiPointerAtMouse()
{
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    CEGUI::System::getSingleton().getDefaultGUIContext().injectMousePosition(static_cast<float>(x),
                                                                            static_cast<float>(y));
}

// The search resumes behind the inserted text, so a replacement that contains the mark is not
// expanded again. The mark must not be empty, since an empty one is found at every position and
// the loop would not end.
void replaceAll(std::string& text, const std::string& mark, const std::string& by)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

} // namespace

std::string wreckWaitMessage(bool refused, int64_t millisecondsLeft)
{
    const std::string why = refused ? "No new tank while your wreck stands." : "Your tank is a wreck.";
    std::string when = millisecondsLeft > 0 ? "\"%button\" comes back in %seconds s."
                                            : "\"%button\" comes back as soon as the wreck is gone.";
    // Translated while the marks are still in place, so the translator looks up a fixed sentence
    // and not one for each number of seconds.
    when = gTranslator.translate(when);
    replaceAll(when, "%button", gTranslator.translate(std::string("Enter game")));
    // Rounds up, so the count does not show 0 while time is left: 1 ms gives 1, 1000 ms gives 1,
    // 1001 ms gives 2.
    replaceAll(when, "%seconds", std::to_string((millisecondsLeft + 999) / 1000));
    return gTranslator.translate(why) + " " + when;
}

// Loads and wires the sheet without showing it; activate makes it the GUI's root. The
// subscriptions hold a plain pointer to this menu, so the sheet must not outlive it.
MenuInGame::MenuInGame(GameClient& game) : mGame(game)
{
    using CEGUI::Event;
    using CEGUI::PushButton;
    try {
        mSheet = CEGUI::WindowManager::getSingleton().loadLayoutFromFile("menu.ingame.layout");
        translateWindowTree(mSheet);
        findWidgetAs<CEGUI::FrameWindow>(mSheet, "ingame.frame")->setRollupEnabled(false);
        findWidget(mSheet, "ingame.frame.exitgame")
            ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuInGame::exitGame, this));
        findWidget(mSheet, "ingame.frame.togame")
            ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuInGame::enterGame, this));
        findWidget(mSheet, "ingame.frame.quit")
            ->subscribeEvent(PushButton::EventClicked, Event::Subscriber(&MenuInGame::quit, this));
        findWidgetAs<CEGUI::Editbox>(mSheet, "ingame.frame.name")
            ->subscribeEvent(CEGUI::Editbox::EventTextAccepted, Event::Subscriber(&MenuInGame::acceptName, this));
        tankList(mSheet)->subscribeEvent(CEGUI::Window::EventMouseDoubleClick,
                                         Event::Subscriber(&MenuInGame::chooseTank, this));
        fillTankList();
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    gLog.debug() << "In Game Menu constructed" << std::endl;
}

// Calls the base's deactivate, not this class's own, so destruction stores no settings, moves no
// pointer and does not touch the game object.
MenuInGame::~MenuInGame()
{
    // An open menu must not stay registered for input, nor keep typed characters on.
    if (mActive)
        MenuBasic::deactivate();
    if (CEGUI::System* const system = CEGUI::System::getSingletonPtr()) {
        CEGUI::GUIContext& context = system->getDefaultGUIContext();
        // The GUI context must let go of the sheet before it is destroyed, but a root that another
        // screen has set since is left alone.
        if (context.getRootWindow() == mSheet)
            context.setRootWindow(nullptr);
        CEGUI::WindowManager::getSingleton().destroyWindow(mSheet);
    }
    mSheet = nullptr;
}

// Meant to run once: resetList drops the rows but not the columns, so a second call would add the
// columns again.
void MenuInGame::fillTankList()
{
    CEGUI::MultiColumnList& list = *tankList(mSheet);
    list.setSelectionMode(CEGUI::MultiColumnList::RowSingle);
    const struct {
        const char* title;
        // Fractions of the list's width; together they take 0.95 of it.
        float width;
    } columns[] = {{"Name", 0.25f}, {"HP", 0.15f}, {"Armour", 0.15f}, {"Speed", 0.2f}, {"Turn", 0.2f}};
    unsigned int id = kNameColumn;
    for (const auto& column : columns)
        list.addColumn(toGuiString(gTranslator.translate(std::string(column.title))), id++, CEGUI::UDim(column.width, 0.0f));
    list.resetList();
    for (const TankParams& tank : gGameParameters.tanks()) {
        if (!tank.valid)
            continue;
        std::ostringstream speed;
        speed << tank.max_speed;
        const std::string texts[5] = {gTranslator.translate(tank.name), std::to_string(tank.hp),
                                      std::to_string(tank.armour), speed.str(),
                                      gTranslator.translate(tank.turning_user_info)};
        const unsigned int row = list.addRow();
        // Each cell carries the tank's id, so whichever cell of the selected row is found first
        // tells deactivate which tank it is.
        for (unsigned int column = kNameColumn; column <= kTurnColumn; ++column)
            list.setItem(new TankListItem(texts[column], tank.id), column, row);
    }
}

void MenuInGame::selectChosenTank()
{
    long chosen = -1;
    // A setting that is no number counts as no choice, whatever the failed read left in the
    // variable.
    if (!try_get_long(gSettings.getString("player_tank_id"), chosen))
        chosen = -1;
    CEGUI::MultiColumnList& list = *tankList(mSheet);
    list.clearAllSelections();
    for (unsigned int row = 0; row < list.getRowCount(); ++row) {
        for (unsigned int column = 0; column < list.getColumnCount(); ++column) {
            const CEGUI::MCLGridRef cell(row, column);
            const auto* item = dynamic_cast<const TankListItem*>(list.getItemAtGridReference(cell));
            if (item && item->getTankId() == chosen)
                list.setItemSelectState(cell, true);
        }
    }
}

// The base goes first because it makes the sheet the root window, and the pointer position is then
// injected into a context that shows this sheet. The name box is refilled from the player at each
// opening, replacing text left from before; without a local player it keeps what it held.
void MenuInGame::activate()
{
    MenuBasic::activate();
    try {
        placeGuiPointerAtMouse();
        selectChosenTank();
        if (Player* const player = mGame.getLocalPlayer()) {
            gLog.debug() << "Setting name " << player->name << std::endl;
            setPlainText(*findWidget(mSheet, "ingame.frame.name"), player->name);
        }
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    gLog.debug() << "In Game Menu constructed" << std::endl;
}

// Stores the choices before anything else, so a command queued after closing finds them in the
// settings. With no row selected the earlier player_tank_id stays.
void MenuInGame::deactivate()
{
    try {
        if (const auto* item = dynamic_cast<const TankListItem*>(tankList(mSheet)->getFirstSelectedItem()))
            gSettings.set("player_tank_id", std::to_string(item->getTankId()));
        gSettings.set("player_name", fromGuiString(findWidget(mSheet, "ingame.frame.name")->getText()));
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    MenuBasic::deactivate();
    if (GameGUI* const gui = mGame.getGameGUI()) {
        if (gui->isStarted())
            gui->showStats(false);
    }
    if (gVideoScreen && SDL_GetVideoSurface()) {
        // A size of 0 becomes -1, and -1 / 2 is 0 in integer division, so the warp then goes to
        // the corner. A width of 1024 gives 512.
        const int width = gVideoScreen->getWidth() == 0 ? -1 : gVideoScreen->getWidth();
        const int height = gVideoScreen->getHeight() == 0 ? -1 : gVideoScreen->getHeight();
        // Twice: the first warp's motion event would otherwise turn the view.
        SDL_WarpMouse(static_cast<Uint16>(width / 2), static_cast<Uint16>(height / 2));
        SDL_WarpMouse(static_cast<Uint16>(width / 2), static_cast<Uint16>(height / 2));
    }
}

bool MenuInGame::keyDown(const SDL_keysym& key)
{
    // Escape closes an open menu and is not passed on to the GUI; every other key takes the base's
    // path.
    if (key.sym != SDLK_ESCAPE || !mActive)
        return MenuBasic::keyDown(key);
    deactivate();
    return true;
}

bool MenuInGame::exitGame(const CEGUI::EventArgs&)
{
    deactivate();
    queueCommand("disconnect");
    return true;
}

// The name command is queued ahead of the one for the tank. A refusal comes before deactivate, so
// the menu stays open to show the reason.
bool MenuInGame::enterGame(const CEGUI::EventArgs&)
{
    if (refuseWhileWreck())
        return true;
    deactivate();
    queueCommand("setpreferedname");
    queueCommand("newtank");
    return true;
}

bool MenuInGame::quit(const CEGUI::EventArgs&)
{
    queueCommand("quit");
    return true;
}

// Sends the name only; unlike enterGame it asks for no tank, so a wreck does not matter here.
bool MenuInGame::acceptName(const CEGUI::EventArgs&)
{
    deactivate();
    queueCommand("setpreferedname");
    return true;
}

bool MenuInGame::chooseTank(const CEGUI::EventArgs&)
{
    if (refuseWhileWreck())
        return true;
    Player* const player = mGame.getLocalPlayer();
    // A player who still has a tank gets no new one by double-click, and the menu stays open with
    // the row selected.
    if (!player || player->tank)
        return true;
    deactivate();
    // As "Enter game" does: a name typed before the double-click goes to the server too.
    queueCommand("setpreferedname");
    queueCommand("newtank");
    return true;
}

// Runs whether the menu is open or not, since a closed menu has to notice the death that opens it.
// openAfterDeath may activate the menu, so mActive is tested only after it.
void MenuInGame::advance(double elapsed, int32_t now)
{
    MenuBasic::advance(elapsed, now);
    Tank* const tank = mGame.getLocalTank();
    if (tank && tank->getHitPoints() > 0)
        mAlive = true;
    else
        openAfterDeath();
    // Called before the test for an open menu, so the wreck's time counts from the first frame
    // that sees it and not from when the menu opens.
    Tank* const wreck = localWreck();
    if (!mActive)
        return;
    try {
        // Hidden for a living tank and for a wreck alike; it returns once there is no tank.
        findWidget(mSheet, "ingame.frame.togame")->setVisible(tank == nullptr);
        showWreckWait(wreck);
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
}

// Returns the local tank if it has no hit points left, else null. The first call that sees a wreck
// starts its clock, later calls leave it running, and another tank object restarts it. A living or
// absent tank clears the clock's owner and the refusal.
Tank* MenuInGame::localWreck()
{
    Tank* const tank = mGame.getLocalTank();
    if (!tank || tank->getHitPoints() > 0) {
        mWreck = nullptr;
        mRefusedForWreck = false;
        return nullptr;
    }
    if (tank != mWreck) {
        mWreck = tank;
        mWreckTick = ticksModuloWrap();
        mRefusedForWreck = false;
    }
    return tank;
}

bool MenuInGame::refuseWhileWreck()
{
    Tank* const wreck = localWreck();
    if (!wreck)
        return false;
    // Stays set until localWreck sees the wreck gone or replaced, so later frames keep the refusal
    // wording.
    mRefusedForWreck = true;
    try {
        showWreckWait(wreck);
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    gLog.debug() << "No new tank while the wreck stands" << std::endl;
    return true;
}

void MenuInGame::showWreckWait(const Tank* wreck)
{
    CEGUI::Window* const wait = findWidget(mSheet, "ingame.frame.wait");
    wait->setVisible(wreck != nullptr);
    if (!wreck)
        return;
    // The server removes the wreck its wreck time after the death. Counted from when this client
    // saw the death, the count ends about when the removal reaches it; a server whose wreck
    // time is longer than this client's setting outlasts it, and the words then say it comes
    // back as soon as the wreck is gone.
    const int64_t left =
        wreck->getWreckTime() - tickSpan(static_cast<int32_t>(mWreckTick), static_cast<int32_t>(ticksModuloWrap()));
    // With a wreck time of 5000 ms and 1200 ms gone, 3800 ms are left and the text says 4 s.
    const std::string text = wreckWaitMessage(mRefusedForWreck, left);
    // The text changes at most about once a second, so most frames skip setting it again.
    if (fromGuiString(wait->getText()) != text)
        setPlainText(*wait, text);
}

// Called each frame without a living tank. The first such frame after a life starts the delay and
// allows one automatic opening.
void MenuInGame::openAfterDeath()
{
    if (mAlive) {
        mAlive = false;
        mAutoOpened = false;
        mDeathTick = ticksModuloWrap();
    }
    if (mAutoOpened || !gSettings.getBool("auto_ingame_menu"))
        return;
    const bool delayOver = tickSpan(static_cast<int32_t>(mDeathTick), static_cast<int32_t>(ticksModuloWrap())) >
                           GuiConfig::ingame_autoshow_delay;
    // A tank that is already gone opens the menu at once; while the wreck stands, the delay must
    // be exceeded first. With a delay of 3000 ms, 3000 is still too early and 3001 opens it.
    if (!delayOver && mGame.getLocalTank() != nullptr)
        return;
    // A menu the player opened already stays as it is: a second activation would register
    // it twice and leave typed characters on after it closes.
    if (!mActive)
        activate();
    // Set even if the player had opened the menu already, so closing it does not bring it back
    // until another life has ended.
    mAutoOpened = true;
}
