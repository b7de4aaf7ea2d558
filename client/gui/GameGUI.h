#pragma once

#include "client/render/Layer.h"
#include "foundation/Task.h"

#include <memory>

class GameClient;
class InfoLayer;
class MenuInGame;
class Messages;
class StatsWindow;

// The in-game GUI as a whole: a task of the game's task manager and a layer drawn after the
// 3D view. Owns the HUD (InfoLayer), the message and chat lines (Messages) and the score
// table (StatsWindow).
class GameGUI : public Task, public Layer {
public:
    explicit GameGUI(GameClient& game);
    ~GameGUI() override;

    // Builds the parts that do not exist yet and (re)starts them; once per join.
    void reset() override;
    void cleanUp() override;
    void advance(double elapsed, int32_t now) override;

    // HUD, messages, then the score table.
    void draw() override;
    void prepare() override {}

    // A picked bonus: its message, its sound and, for a lasting one, its icon.
    void bonusPicked(int bonusId);
    void bonusExpired(int bonusId);
    void addMessage(const std::string& text);
    void activateChat();
    void showStats(bool visible);

    // The in-game menu lives for one map's game: made before it, deleted after it.
    void createInGameMenu();
    void destroyInGameMenu();
    // Opens the menu when it is closed, closes it when it is open.
    void toggleInGameMenu();
    bool isInGameMenuOpen() const;
    MenuInGame* getInGameMenu() const { return mInGameMenu.get(); }

    bool isStarted() const { return mStarted; }
    InfoLayer* getInfoLayer() const { return mInfoLayer.get(); }
    Messages* getMessages() const { return mMessages.get(); }
    StatsWindow* getStatsWindow() const { return mStatsWindow.get(); }

private:
    GameClient& mGame;
    std::unique_ptr<StatsWindow> mStatsWindow;
    std::unique_ptr<InfoLayer> mInfoLayer;
    std::unique_ptr<Messages> mMessages;
    std::unique_ptr<MenuInGame> mInGameMenu;
    bool mStarted = false;
};
