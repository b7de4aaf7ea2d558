#pragma once

#include "client/gui/HudMath.h"
#include "client/render/FontManager.h"
#include "client/render/Texture.h"

#include <utility>
#include <vector>

class GameClient;
struct Player;

// Where a row of the score table puts its ready mark and the player's name (x right, y up):
// the mark, a square no taller than the row, at the start of the name column and centred in
// the row's height, and the name after it, so that no mark ever covers a letter. Every row's
// name starts there, ready or not, and the names stay in line.
struct StatsNamePlace {
    int markLeft = 0;
    int markBottom = 0;
    int markSize = 0;
    int nameX = 0;
};
StatsNamePlace statsNamePlace(int nameColumn, int rowTop, int rowBottom, int markSize);

// The score table: name, score, kills and deaths of every player in ranking order, shown
// while the player asks for it ("showstats") and always once the match has ended.
class StatsWindow {
public:
    explicit StatsWindow(GameClient& game);
    virtual ~StatsWindow();
    virtual void init();
    virtual void release();
    virtual void draw();

    // The HUD's icons the rows keep clear of (y up from the bottom), given before each draw.
    void setHudIcons(std::vector<hud::ScreenBox> icons) { mHudIcons = std::move(icons); }

    bool isVisible() const { return mVisible; }
    void setVisible(bool visible) { mVisible = visible; }

private:
    GameClient& mGame;
    Player* mLocalPlayer = nullptr;
    bool mVisible = false;
    TextureRef mBackground;
    Picture mReadyMark;
    FontRef mHeaderFont;
    FontRef mDataFont;
    hud::ReportedOnce mReported;
    std::vector<hud::ScreenBox> mHudIcons;
};
