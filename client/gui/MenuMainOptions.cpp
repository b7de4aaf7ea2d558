#include "client/gui/MenuMain.h"

#include <CEGUI/CEGUI.h>

// The options sheet and the key catcher. Until the sheet has its layout it is an empty
// window that leads back to the main sheet.

OneKeyAcceptor::OneKeyAcceptor(MenuMain& menu) : mMenu(menu)
{
    mNice = kNice;
}

void OneKeyAcceptor::start(const std::string& command)
{
    mCommand = command;
    mCatching = true;
}

bool OneKeyAcceptor::keyDown(const SDL_keysym&)
{
    finish();
    return true;
}

bool OneKeyAcceptor::mouseButton(int, bool)
{
    return true;
}

void OneKeyAcceptor::finish()
{
    mCatching = false;
}

void MenuMain::setUpOptionsSheet()
{
    mOptionsSheet = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "options");
}

bool MenuMain::showOptions(const CEGUI::EventArgs&)
{
    showSheet(mMainSheet);
    return true;
}

bool MenuMain::showAudioPane(const CEGUI::EventArgs&)
{
    return true;
}

bool MenuMain::showVideoPane(const CEGUI::EventArgs&)
{
    return true;
}

bool MenuMain::showKeyBindingPane(const CEGUI::EventArgs&)
{
    return true;
}

bool MenuMain::showOtherPane(const CEGUI::EventArgs&)
{
    return true;
}

bool MenuMain::applyOptions(const CEGUI::EventArgs&)
{
    showSheet(mMainSheet);
    return true;
}

bool MenuMain::captureKey(const CEGUI::EventArgs&)
{
    return true;
}

void MenuMain::setKeyName(const std::string&, const std::string&)
{
}
