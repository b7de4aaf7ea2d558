/*
 * Holds the HUD, the message lines, the score table and the in-game menu together and passes
 * drawing and game events on to them. reset builds the first three and starts them; cleanUp stops
 * them but keeps the objects, so the next reset starts the same ones again. The parts are null
 * before the first reset, so the event methods test a pointer or mStarted first. The menu is
 * separate: createInGameMenu and destroyInGameMenu alone decide whether it exists.
 */
#include "client/gui/GameGUI.h"

#include "client/app/FrameProfile.h"
#include "client/app/ApplicationClient.h"
#include "client/gui/InfoLayer.h"
#include "client/gui/MenuInGame.h"
#include "client/gui/Messages.h"
#include "client/gui/StatsWindow.h"
#include "client/app/VideoScreen.h"
#include "client/sound/SoundControl.h"
#include "foundation/Log.h"
#include "foundation/Translator.h"
#include "model/GameParameters.h"

#include <new>

GameGUI::GameGUI(GameClient& game) : mGame(game) {}

// Defined here because unique_ptr needs the complete types to delete the parts, and the header
// only declares them.
GameGUI::~GameGUI() = default;

void GameGUI::reset()
{
    // The nothrow form gives null instead of an exception, so one check below covers all three
    // parts.
    if (!mStatsWindow)
        mStatsWindow.reset(new (std::nothrow) StatsWindow(mGame));
    if (!mInfoLayer)
        mInfoLayer.reset(new (std::nothrow) InfoLayer(mGame));
    if (!mMessages)
        mMessages.reset(new (std::nothrow) Messages);
    if (!mStatsWindow || !mInfoLayer || !mMessages)
        dieWithError("new failed");
    mInfoLayer->init();
    mMessages->start();
    mStatsWindow->init();
    mStarted = true;
}

void GameGUI::cleanUp()
{
    // Makes a second call harmless, and also a call before the first reset, when the pointers are
    // null.
    if (!mStarted)
        return;
    mStarted = false;
    mInfoLayer->release();
    mMessages->stop();
    mStatsWindow->release();
}

void GameGUI::advance(double elapsed, int32_t now)
{
    const frameprofile::Scope measured(frameprofile::kHud);
    if (mInGameMenu)
        mInGameMenu->advance(elapsed, now);
}

void GameGUI::createInGameMenu()
{
    // A menu left from an earlier game is deleted when the new one takes its place.
    mInGameMenu.reset(new (std::nothrow) MenuInGame(mGame));
    if (!mInGameMenu)
        dieWithError("new failed");
}

void GameGUI::destroyInGameMenu()
{
    mInGameMenu.reset();
}

void GameGUI::toggleInGameMenu()
{
    if (!mInGameMenu)
        return;
    if (mInGameMenu->isActive())
        mInGameMenu->deactivate();
    else
        mInGameMenu->activate();
}

bool GameGUI::isInGameMenuOpen() const
{
    return mInGameMenu && mInGameMenu->isActive();
}

void GameGUI::draw()
{
    {
        // The inner block ends this scope before the kGui one starts, so the menu does not count
        // as HUD.
        const frameprofile::Scope measured(frameprofile::kHud);
        if (mInfoLayer)
            mInfoLayer->draw();
        if (mMessages)
            mMessages->draw();
        if (mStatsWindow) {
            // The boxes are taken anew in each frame, before the table is drawn; without a screen
            // there is no width to lay them out for.
            if (mInfoLayer && gVideoScreen)
                mStatsWindow->setHudIcons(mInfoLayer->iconBoxes(gVideoScreen->getWidth()));
            mStatsWindow->draw();
        }
    }
    const frameprofile::Scope measured(frameprofile::kGui);
    if (mInGameMenu)
        mInGameMenu->draw();
}

void GameGUI::bonusPicked(int bonusId)
{
    // mStarted is true only after reset has made every part, so mMessages and mInfoLayer need no
    // test below.
    if (!mStarted)
        return;
    // An id our tables do not have is refused by the command before it comes here; the
    // check stays so that no caller can end the program with one.
    if (bonusId < 0 || static_cast<size_t>(bonusId) >= gGameParameters.bonuses().size())
        return;
    const BonusParams& bonus = gGameParameters.getBonusParams(bonusId);
    mMessages->addMessage(gTranslator.translate(bonus.pick_message));
    if (gApplication && getAppClient()->getSoundControl() && !bonus.pick_sound.empty())
        getAppClient()->getSoundControl()->playSample(bonus.pick_sound);
    mInfoLayer->addActiveBonus(bonusId);
}

void GameGUI::bonusExpired(int bonusId)
{
    // Tests the pointer and not mStarted, so an expiry still reaches the layer after cleanUp.
    if (mInfoLayer)
        mInfoLayer->bonusExpired(bonusId);
}

void GameGUI::addMessage(const std::string& text)
{
    if (mMessages)
        mMessages->addMessage(text);
}

void GameGUI::activateChat()
{
    if (mStarted && mMessages)
        mMessages->activateChat();
}

void GameGUI::showStats(bool visible)
{
    if (mStatsWindow)
        mStatsWindow->setVisible(visible);
}
