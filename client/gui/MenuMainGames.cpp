#include "client/gui/MenuMain.h"

#include <CEGUI/CEGUI.h>

// The single-player and create-game sheets. Until they have their layouts they are empty
// windows, and the main menu stays where it is.

void MenuMain::setUpGameSheets()
{
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    mSingleSheet = windows.createWindow("DefaultWindow", "single");
    mCreateSheet = windows.createWindow("DefaultWindow", "multicreate");
}

void MenuMain::updateCreateGameSheet()
{
}

bool MenuMain::showSinglePlayer(const CEGUI::EventArgs&)
{
    return true;
}

bool MenuMain::showCreateGame(const CEGUI::EventArgs&)
{
    return true;
}

bool MenuMain::startSinglePlayer(const CEGUI::EventArgs&)
{
    return true;
}

bool MenuMain::createMultiplayerGame(const CEGUI::EventArgs&)
{
    return true;
}
