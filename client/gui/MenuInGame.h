#pragma once

#include "client/gui/MenuBasic.h"

#include <cstdint>
#include <string>

namespace CEGUI {
class EventArgs;
}

class GameClient;
class Tank;

// What the game menu says while the local tank's wreck stands, translated: why no new tank
// comes (refused: the player just asked for one) and when "Enter game" comes back, in whole
// seconds rounded up from the milliseconds left; with none left, once the wreck is gone.
std::string wreckWaitMessage(bool refused, int64_t millisecondsLeft);

// The small menu over the 3D view during a game: choose a tank type and enter the game,
// change the name, leave the game or quit. Not a frame of its own: the game's GUI draws it,
// forwards its time and opens it; it opens by itself when the local player has no live tank.
class MenuInGame : public MenuBasic {
public:
    explicit MenuInGame(GameClient& game);
    ~MenuInGame() override;

    void activate() override;
    void deactivate() override;
    void advance(double elapsed, int32_t now) override;
    // Escape closes the menu, as the key that opens it would; other keys go to the GUI.
    bool keyDown(const SDL_keysym& key) override;

    bool exitGame(const CEGUI::EventArgs& args);
    bool enterGame(const CEGUI::EventArgs& args);
    bool quit(const CEGUI::EventArgs& args);
    bool acceptName(const CEGUI::EventArgs& args);
    bool chooseTank(const CEGUI::EventArgs& args);

private:
    void fillTankList();
    void selectChosenTank();
    void openAfterDeath();
    // The local tank when it is a wreck, else none: the server gives no new tank while it
    // stands, and the menu says so.
    Tank* localWreck();
    // A tank asked for while the wreck stands: the menu stays open and says why.
    bool refuseWhileWreck();
    void showWreckWait(const Tank* wreck);

    GameClient& mGame;
    bool mAlive = false;
    uint32_t mDeathTick = 0;
    bool mAutoOpened = false;
    // The wreck the menu counts down for, the tick it was first seen as one, and whether a
    // tank was asked for meanwhile. Kept apart from the death tick of the automatic opening,
    // which a tank first seen as a wreck never sets.
    const Tank* mWreck = nullptr;
    uint32_t mWreckTick = 0;
    bool mRefusedForWreck = false;
};
