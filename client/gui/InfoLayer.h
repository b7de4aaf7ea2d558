#pragma once

#include "client/app/Events.h"
#include "client/gui/HudMath.h"
#include "client/render/FontManager.h"
#include "client/render/Texture.h"

#include <list>
#include <vector>

class GameClient;
struct Player;
class Tank;

// The HUD over the 3D view: names over the other tanks, the trajectory preview and the
// crosshair, the pause and waiting texts, the end-condition box, the active bonuses, the
// local player's kills, ammunition, hit points and armour, the radar, the damage flash and
// the frames-per-second text.
class InfoLayer {
public:
    explicit InfoLayer(GameClient& game);
    virtual ~InfoLayer();
    virtual void draw();
    virtual void init();
    virtual void release();

    // Kept only for bonuses that last (a duration, or outliving the tank).
    void addActiveBonus(int bonusId);
    void bonusExpired(int bonusId);
    const std::list<int>& getActiveBonuses() const { return mActiveBonuses; }
    void setConditions(const std::vector<ConditionStatus>& conditions) { mConditions = conditions; }

    // The icon of a weapon or bonus id the server sent; null for an id our tables do not
    // have or a type without icon.
    const Picture* weaponIcon(int weaponId) const;
    const Picture* bonusIcon(int bonusId) const;

    // Where the status row's icons and the radar stand on a screen `width` pixels wide, and
    // the active bonuses' icons: what the score table keeps clear of.
    std::vector<hud::ScreenBox> iconBoxes(int width) const;

private:
    void drawTankNames();
    void drawAim();
    void drawTexts();
    void drawConditions();
    void drawBonuses();
    void drawValues();
    void drawRadar();
    void drawDamageFlash();
    static void freeIcons(std::vector<Picture>& icons);

    GameClient& mGame;
    Player* mLocalPlayer = nullptr;
    Tank* mLocalTank = nullptr;
    int mWidth = -1;
    int mHeight = -1;
    FontRef mInfoFont;
    FontRef mIconsFont;
    FontRef mNameFont;
    FontRef mValueFont;
    std::vector<Picture> mBonusIcons;
    std::vector<Picture> mWeaponIcons;
    Picture mLivesIcon;
    Picture mArmourIcon;
    Picture mKillsIcon;
    Picture mRadarIcon;
    Picture mGunsight;
    Picture mGunsightOut;
    int mLastHitPoints = 0;
    int mLastHitTime = 0;
    float mFlashStrength = 0.0f;
    std::list<int> mActiveBonuses;
    std::vector<ConditionStatus> mConditions;
    std::vector<double> mPreviewTimes;
    hud::ReportedOnce mReported;
};
