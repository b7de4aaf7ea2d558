#pragma once

#include "client/gui/MenuBasic.h"

#include <cstdint>

namespace CEGUI {
class EventArgs;
}

class GameClient;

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

    GameClient& mGame;
    bool mAlive = false;
    uint32_t mDeathTick = 0;
    bool mAutoOpened = false;
};
