/*
 * Draws the overlay of the running game, both in the world and flat on the screen, from the game
 * client's state and GuiConfig. init() loads fonts and icons and has to run before draw(), which
 * returns at once while there is no info font. draw() first refreshes the local player, local tank
 * and screen size, and the drawing methods read those members. mLocalTank is null there when the
 * tank is missing or has no hit points left, so testing it for null also tests for being alive.
 */
#include "client/gui/InfoLayer.h"

#include "client/app/ApplicationClient.h"
#include "client/app/GameClient.h"
#include "client/app/KeyBindings.h"
#include "client/app/MouseMotion.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "client/sound/SoundControl.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"
#include "model/GameParameters.h"
#include "model/Tank.h"
#include "model/World.h"
#include "model/WorldEntity.h"

#include <GL/gl.h>
#include <SDL.h>


namespace {

// The drawing methods dereference getPayload() without testing it, so a font without payload has
// to stop the program here, not in the middle of a frame.
FontRef takeFont(const std::string& fileName, int size)
{
    FontRef font = FontManager::getInstance()->findOrLoadFont(fileName, size);
    if (!font || !font->getPayload()) {
        gLog.error() << "Loading font " << fileName << " failed!" << std::endl;
        die();
    }
    return font;
}

// An icon's index equals the id of its bonus or weapon. An empty name therefore keeps its slot,
// with an unloaded picture; dropping the slot would shift later icons to wrong ids. Old pictures
// are overwritten, not released, which is why init() calls freeIcons() first.
void loadIcons(std::vector<Picture>& icons, const std::vector<std::string>& names)
{
    icons.assign(names.size(), Picture());
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty())
            loadPicture(icons[i], names[i]);
    }
}

// Releasing first lets init() run again without leaking the old picture, and the blank Picture
// keeps a failed load from leaving a released one behind.
void reload(Picture& picture, const std::string& fileName)
{
    releasePicture(picture);
    picture = Picture();
    loadPicture(picture, fileName);
}

// The sign is tested first, as a negative id cast to size_t becomes a huge number. The pointer
// leads into the vector itself, so the next init() or release() invalidates it.
const Picture* iconOf(const std::vector<Picture>& icons, int id)
{
    if (id < 0 || static_cast<size_t>(id) >= icons.size() || !icons[id].loaded)
        return nullptr;
    return &icons[id];
}

void playSample(const std::string& fileName)
{
    if (gApplication && getAppClient()->getSoundControl())
        getAppClient()->getSoundControl()->playSample(fileName);
}

} // namespace

InfoLayer::InfoLayer(GameClient& game) : mGame(game) {}

// release() leaves the single pictures alone, so they are freed here. Called from a destructor, it
// runs this class's version even if a derived class overrides it.
InfoLayer::~InfoLayer()
{
    release();
    for (Picture* picture : {&mLivesIcon, &mArmourIcon, &mKillsIcon, &mRadarIcon, &mGunsight, &mGunsightOut})
        releasePicture(*picture);
}

void InfoLayer::freeIcons(std::vector<Picture>& icons)
{
    for (Picture& icon : icons)
        releasePicture(icon);
    icons.clear();
}

// Can run repeatedly: old icons are released before new ones load, and the hit history starts
// over. Fonts, icons and preview times follow a changed GuiConfig after another init(), whereas
// positions and colours are read while drawing.
void InfoLayer::init()
{
    mLocalPlayer = mGame.getLocalPlayer();
    // Starting from 0, the first frame with a living tank is a rise in hit points, not a drop, and
    // gives no flash.
    mLastHitPoints = 0;
    mLastHitTime = 0;
    mFlashStrength = 0.0f;
    mReported.clear();

    mInfoFont = takeFont(GuiConfig::info_font, GuiConfig::info_font_size);
    mIconsFont = takeFont(GuiConfig::info_icons_font, GuiConfig::info_icons_font_size);
    mNameFont = takeFont(GuiConfig::conditions::namefont, GuiConfig::conditions::namesize);
    mValueFont = takeFont(GuiConfig::conditions::valuefont, GuiConfig::conditions::valuesize);

    freeIcons(mBonusIcons);
    freeIcons(mWeaponIcons);
    std::vector<std::string> names;
    // Names are gathered in table order, because a position in the table is the id used for
    // looking icons up.
    for (const BonusParams& bonus : gGameParameters.bonuses())
        names.push_back(bonus.icon);
    loadIcons(mBonusIcons, names);
    names.clear();
    for (const WeaponParams& weapon : gGameParameters.weapons())
        names.push_back(weapon.icon);
    loadIcons(mWeaponIcons, names);

    reload(mLivesIcon, GuiConfig::lives_icon);
    reload(mArmourIcon, GuiConfig::armour_icon);
    reload(mKillsIcon, GuiConfig::kills_icon);
    reload(mRadarIcon, GuiConfig::radar_icon);
    reload(mGunsight, GuiConfig::aim_gunsight_icon);
    reload(mGunsightOut, GuiConfig::aim_gunsight_icon_out);

    const std::string warning = hud::previewWarning(GuiConfig::aim_stime, GuiConfig::aim_dtime, GuiConfig::aim_max_time);
    if (!warning.empty())
        gLog.warning() << warning << std::endl;
    mPreviewTimes = hud::previewTimes(GuiConfig::aim_stime, GuiConfig::aim_dtime, GuiConfig::aim_max_time);
}

// Afterwards draw() returns early until init() has run again. The single pictures stay loaded
// until reload() or the destructor releases them.
void InfoLayer::release()
{
    mInfoFont = FontRef();
    mIconsFont = FontRef();
    mNameFont = FontRef();
    mValueFont = FontRef();
    freeIcons(mBonusIcons);
    freeIcons(mWeaponIcons);
}

const Picture* InfoLayer::weaponIcon(int weaponId) const
{
    return iconOf(mWeaponIcons, weaponId);
}

const Picture* InfoLayer::bonusIcon(int bonusId) const
{
    return iconOf(mBonusIcons, bonusId);
}

// An id outside the bonus table is ignored. The same id can be entered several times, and
// bonusExpired() then removes one entry per call.
void InfoLayer::addActiveBonus(int bonusId)
{
    if (bonusId < 0 || static_cast<size_t>(bonusId) >= gGameParameters.bonuses().size())
        return;
    const BonusParams& bonus = gGameParameters.bonuses()[bonusId];
    if (bonus.duration > 0 || bonus.outlive_tank)
        mActiveBonuses.push_back(bonusId);
}

// Removes the first match and stops: from 3, 5, 3 one expiry of 3 leaves 5, 3. Returning right
// after erase() also avoids the iterator it has invalidated.
void InfoLayer::bonusExpired(int bonusId)
{
    for (auto entry = mActiveBonuses.begin(); entry != mActiveBonuses.end(); ++entry) {
        if (*entry == bonusId) {
            mActiveBonuses.erase(entry);
            return;
        }
    }
}

// The order of calls is the painting order: the flash comes last so that its red goes over
// everything else. Each part called here sets the 2D or 3D mode it needs.
void InfoLayer::draw()
{
    if (!gVideoScreen || !mInfoFont)
        return;
    mLocalPlayer = mGame.getLocalPlayer();
    mLocalTank = mLocalPlayer ? mLocalPlayer->tank : nullptr;
    // From here on a tank without hit points is treated like none: aim, radar and tank values
    // disappear, and drawDamageFlash() reads 0.
    if (mLocalTank && mLocalTank->getHitPoints() <= 0)
        mLocalTank = nullptr;
    mWidth = gVideoScreen->getWidth() == 0 ? -1 : gVideoScreen->getWidth();
    mHeight = gVideoScreen->getHeight() == 0 ? -1 : gVideoScreen->getHeight();

    gVideoScreen->resetTextureUnits();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawTankNames();
    drawAim();
    drawTexts();
    drawBonuses();
    drawValues();
    drawRadar();
    drawDamageFlash();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Names stand in the world, tank_names_z above each tank's position. Without a local player
// nothing is drawn, since the colour comes from comparing slots with his: red for another slot,
// blue for the same one.
void InfoLayer::drawTankNames()
{
    if (!mLocalPlayer)
        return;
    gVideoScreen->set3DMode();
    Font& font = *mInfoFont->getPayload();
    for (const int id : mGame.getPlayerIds()) {
        const Player* const player = mGame.getPlayer(id);
        const Tank* const tank = player->tank;
        // When the local tank is dead, mLocalTank is null and the comparison no longer filters it
        // out; the hit point test does.
        if (!tank || tank == mLocalTank || tank->getHitPoints() <= 0)
            continue;
        if (player->slot != mLocalPlayer->slot)
            glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        else
            glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
        const GLVector3<double>& position = tank->getPosition();
        font.print3DFacing(player->name, position.x, position.y, position.z + GuiConfig::tank_names_z,
                           GuiConfig::tank_names_font_scale);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Without a living tank there is neither preview nor crosshair. The preview also needs a weapon
// and projectile found in the tables; the crosshair does not.
void InfoLayer::drawAim()
{
    if (!mLocalTank)
        return;
    const int weapon = mLocalTank->getCurrentWeapon();
    const auto& weapons = gGameParameters.weapons();
    if (weapon >= 0 && static_cast<size_t>(weapon) < weapons.size() && mGame.getWorld()) {
        const int projectileId = weapons[weapon].projectile;
        const auto& projectiles = gGameParameters.projectiles();
        if (projectileId >= 0 && static_cast<size_t>(projectileId) < projectiles.size()) {
            gVideoScreen->set3DMode();
            const double speed = projectiles[projectileId].speed;
            const double gravity = mGame.getMapParams().gravity_constant;
            GLQuaternion orientation;
            GLVector3<double> muzzle;
            mLocalTank->getFiringPoint(orientation, muzzle);
            // The shot leaves along the gun's local x axis at the projectile's speed. The tank's
            // own velocity is added, so the preview stays right while driving.
            const GLVector3<double> velocity =
                orientation.rotate(GLVector3<double>(speed, 0.0, 0.0)) + mLocalTank->getVelocity();
            glDisable(GL_LIGHTING);
            glDisable(GL_TEXTURE_2D);
            // Set before glBegin(), as OpenGL does not accept a change of point size between
            // glBegin() and glEnd().
            glPointSize(GuiConfig::aim_point_size);
            glColor3d(GuiConfig::aim_r, GuiConfig::aim_g, GuiConfig::aim_b);
            glBegin(GL_POINTS);
            glVertex3d(muzzle.x, muzzle.y, muzzle.z);
            // Each point is the straight flight after t, lowered by half of gravity * t * t: with
            // gravity 10 and t = 2, by 20.
            for (const double t : mPreviewTimes) {
                const GLVector3<double> point = muzzle + velocity * t;
                glVertex3d(point.x, point.y, point.z - 0.5 * gravity * t * t);
            }
            glEnd();
            glPointSize(1.0f);
        }
    } else if (weapon != -1 && mReported.first("weapon " + std::to_string(weapon))) {
        gLog.error() << "Unknown weapon id " << weapon << " of the local tank" << std::endl;
    }

    // The crosshair follows the mouse pointer.
    gVideoScreen->set2DMode();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    int mouseX = 0;
    int mouseY = 0;
    SDL_GetMouseState(&mouseX, &mouseY);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Marked when the gun cannot reach the point under the pointer.
    const bool outOfReach = mGame.getMouseMotion().isOutOfReach();
    // SDL counts y down from the top, OpenGL up from the bottom. In a viewport 600 high, pointer y
    // 0 becomes 599 and 599 becomes 0.
    drawPictureCentered(outOfReach ? mGunsightOut : mGunsight, mouseX, viewport[3] - mouseY - 1);
}

// State 0 shows who is being waited for, a positive state the end conditions, a negative one
// neither. The pause text does not depend on it.
void InfoLayer::drawTexts()
{
    gVideoScreen->set2DMode();
    Font& info = *mInfoFont->getPayload();
    if (gGameClock.isPaused())
        info.printShadow(gTranslator.translate("Pause"), mWidth / 2, mHeight / 2 + GuiConfig::pause_msg_dy,
                         GuiConfig::info_str_r, GuiConfig::info_str_g, GuiConfig::info_str_b, Font::kCentredBoth);

    const int state = mGame.getStateOfGame();
    if (state == 0) {
        // The percentage counts from the top although y grows upwards: height 600 and 25 percent
        // give 450.
        const int y = mHeight - mHeight * GuiConfig::info_str_pos_percentage / 100;
        if (!mLocalPlayer || mLocalPlayer->ready) {
            info.printShadow(gTranslator.translate("Waiting for others get ready."), mWidth / 2, y,
                             GuiConfig::info_str_r, GuiConfig::info_str_g, GuiConfig::info_str_b, Font::kCentredBoth);
        } else {
            info.printShadow(gTranslator.translate("Waiting for you to get ready."), mWidth / 2, y,
                             GuiConfig::info_str_r, GuiConfig::info_str_g, GuiConfig::info_str_b, Font::kCentredBoth);
            std::string key = "----";
            if (gApplication && getAppClient()->getKeyBindings())
                key = getAppClient()->getKeyBindings()->findKeyForCommand("/ready");
            info.printShadow(std::string(gTranslator.translate("Press")) + " " + key, mWidth / 2, y - info.getHeight(),
                             GuiConfig::info_str_key_r, GuiConfig::info_str_key_g, GuiConfig::info_str_key_b,
                             Font::kCentredBoth);
        }
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    } else if (state > 0) {
        drawConditions();
    }
}

// Draws one row per condition in a box placed by the position setting; a setting not matched below
// gives the top right corner.
void InfoLayer::drawConditions()
{
    Font& nameFont = *mNameFont->getPayload();
    Font& valueFont = *mValueFont->getPayload();
    const int line = std::max(nameFont.getHeight(), valueFont.getHeight());
    const int n = static_cast<int>(mConditions.size());
    const int boxWidth = GuiConfig::conditions::width;
    const int border = GuiConfig::conditions::border_space;
    const std::string& position = GuiConfig::conditions::position;
    int x = mWidth - border - boxWidth;
    // y is the gap between the screen's top edge and the box. With height 600, border 10 and three
    // lines of 20, a bottom position gives y = 530, and the rows land at 50, 30 and 10, the last
    // one a border above the edge.
    int y = border;
    if (position == "left-top") {
        x = border;
    } else if (position == "left-bottom") {
        x = border;
        y = mHeight - border - n * line;
    } else if (position == "right-bottom") {
        y = mHeight - border - n * line;
    } else if (position == "center-bottom") {
        x = mWidth / 2 - boxWidth / 2;
        y = mHeight - border - n * line;
    } else if (position == "center-top") {
        x = mWidth / 2 - boxWidth / 2;
    }
    int k = 1;
    for (ConditionStatus& condition : mConditions) {
        const int screenY = mHeight - k * line - y;
        // Changes the stored name, and does so first, so translate() and conditionValue() both get
        // the capitalised form.
        hud::capitaliseFirst(condition.name);
        nameFont.printShadow(gTranslator.translate(condition.name), x, screenY, GuiConfig::conditions::name_r,
                             GuiConfig::conditions::name_g, GuiConfig::conditions::name_b, Font::kLeft);
        bool known = true;
        const std::string value = hud::conditionValue(condition.name, condition.limit, condition.current,
                                                      gTranslator.translate("of"), known);
        if (!known && mReported.first("condition " + condition.name))
            gLog.error() << "Unknown end map condition: " << condition.name << std::endl;
        valueFont.printShadow(value, x + boxWidth, screenY, GuiConfig::conditions::value_r,
                              GuiConfig::conditions::value_g, GuiConfig::conditions::value_b, Font::kRight);
        ++k;
    }
}

// Repeats the placement used in drawValues(), drawRadar() and drawBonuses(), so a change there has
// to be made here too. The width is a parameter, so the answer does not wait for draw() to set
// mWidth. The status icons count even while no tank is alive.
std::vector<hud::ScreenBox> InfoLayer::iconBoxes(int width) const
{
    std::vector<hud::ScreenBox> boxes;
    const auto centred = [&boxes](const Picture& picture, int x, int y) {
        if (!picture.loaded)
            return;
        // x and y are the centre: a picture 32 wide at x 100 covers 84 to 116.
        hud::ScreenBox box;
        box.left = x - picture.width / 2;
        box.bottom = y - picture.height / 2;
        box.right = box.left + picture.width;
        box.top = box.bottom + picture.height;
        boxes.push_back(box);
    };
    centred(mKillsIcon, width - GuiConfig::kills_wx, GuiConfig::kills_y);
    // Whichever weapon is chosen: the largest of their icons.
    const Picture* weapon = nullptr;
    for (const Picture& icon : mWeaponIcons) {
        if (icon.loaded && (!weapon || icon.width * icon.height > weapon->width * weapon->height))
            weapon = &icon;
    }
    if (weapon)
        centred(*weapon, width - GuiConfig::weapon_wx, GuiConfig::weapon_y);
    centred(mLivesIcon, width - GuiConfig::lives_wx, GuiConfig::lives_y);
    centred(mArmourIcon, width - GuiConfig::armour_wx, GuiConfig::armour_y);
    centred(mRadarIcon, GuiConfig::radar_x, GuiConfig::radar_y);
    int y = GuiConfig::bonus_y;
    // y moves on only past bonuses with an icon, as in drawBonuses(); otherwise boxes and icons
    // would drift apart.
    for (const int id : mActiveBonuses) {
        if (const Picture* const icon = bonusIcon(id)) {
            centred(*icon, width - GuiConfig::bonus_wx, y);
            y += GuiConfig::bonus_dy;
        }
    }
    return boxes;
}

void InfoLayer::drawBonuses()
{
    if (!mLocalPlayer)
        return;
    gVideoScreen->set2DMode();
    if (!mLocalPlayer->tank || mLocalPlayer->tank->getHitPoints() <= 0) {
        mActiveBonuses.clear();
        return;
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    int y = GuiConfig::bonus_y;
    for (const int id : mActiveBonuses) {
        const Picture* const icon = bonusIcon(id);
        if (!icon)
            continue;
        drawPictureCentered(*icon, mWidth - GuiConfig::bonus_wx, y);
        y += GuiConfig::bonus_dy;
    }
}

// Kills belong to the player and are shown even when his tank is dead; the values after the second
// return need a living tank.
void InfoLayer::drawValues()
{
    if (!mLocalPlayer)
        return;
    gVideoScreen->set2DMode();
    Font& font = *mIconsFont->getPayload();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawPictureCentered(mKillsIcon, mWidth - GuiConfig::kills_wx, GuiConfig::kills_y);
    font.printShadow(std::to_string(mLocalPlayer->kills), mWidth - GuiConfig::kills_wx, GuiConfig::kills_ty,
                     GuiConfig::kills_r, GuiConfig::kills_g, GuiConfig::kills_b, Font::kCentredBoth);
    if (!mLocalTank)
        return;

    const int weapon = mLocalTank->getCurrentWeapon();
    const auto& weapons = gGameParameters.weapons();
    if (weapon >= 0 && static_cast<size_t>(weapon) < weapons.size()) {
        if (const Picture* const icon = weaponIcon(weapon)) {
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            drawPictureCentered(*icon, mWidth - GuiConfig::weapon_wx, GuiConfig::weapon_y);
        }
        const int projectileId = weapons[weapon].projectile;
        if (projectileId >= 0 && static_cast<size_t>(projectileId) < gGameParameters.projectiles().size()) {
            const int carryMax = gGameParameters.projectiles()[projectileId].carry_max;
            const int ammo = mLocalTank->getCurrentAmmo();
            // The product is truncated: carry_max 30 and a share of 0.25 give 7, so 7 rounds are
            // critical and 8 are not.
            const bool critical = ammo <= static_cast<int>(carryMax * GuiConfig::weapon_critical_ammo);
            font.printShadow(std::to_string(ammo) + "/" + std::to_string(carryMax), mWidth - GuiConfig::weapon_wx,
                             GuiConfig::weapon_ty, critical ? GuiConfig::weapon_r_critical : GuiConfig::weapon_r,
                             critical ? GuiConfig::weapon_g_critical : GuiConfig::weapon_g,
                             critical ? GuiConfig::weapon_b_critical : GuiConfig::weapon_b, Font::kCentredBoth);
        }
    }

    float colour[3];
    const float livesOk[3] = {GuiConfig::lives_r_ok, GuiConfig::lives_g_ok, GuiConfig::lives_b_ok};
    const float livesKo[3] = {GuiConfig::lives_r_ko, GuiConfig::lives_g_ko, GuiConfig::lives_b_ko};
    // The colour follows the share of hit points left. Armour below reuses the same buffer, so
    // this text has to be printed before that second mix.
    hud::mixColour(hud::colourFraction(mLocalTank->getHitPoints(), mLocalTank->getMaxHitPoints()), livesOk, livesKo,
                   colour);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawPictureCentered(mLivesIcon, mWidth - GuiConfig::lives_wx, GuiConfig::lives_y);
    font.printShadow(std::to_string(mLocalTank->getHitPoints()) + "/" + std::to_string(mLocalTank->getMaxHitPoints()),
                     mWidth - GuiConfig::lives_wx, GuiConfig::lives_ty, colour[0], colour[1], colour[2],
                     Font::kCentredBoth);

    const float armourMax[3] = {GuiConfig::armour_max_r, GuiConfig::armour_max_g, GuiConfig::armour_max_b};
    const float armourMin[3] = {GuiConfig::armour_min_r, GuiConfig::armour_min_g, GuiConfig::armour_min_b};
    hud::mixColour(hud::colourFraction(mLocalTank->getArmour(), mLocalTank->getMaxArmour()), armourMax, armourMin,
                   colour);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawPictureCentered(mArmourIcon, mWidth - GuiConfig::armour_wx, GuiConfig::armour_y);
    font.printShadow(std::to_string(mLocalTank->getArmour()) + "/" + std::to_string(mLocalTank->getMaxArmour()),
                     mWidth - GuiConfig::armour_wx, GuiConfig::armour_ty, colour[0], colour[1], colour[2],
                     Font::kCentredBoth);
}

// radarDot() gets both positions and the inverse aim, which turns an offset in the world into one
// relative to the aim. It gives the dot's place, or false for an entity to leave out.
void InfoLayer::drawRadar()
{
    if (!mLocalTank || !mGame.getWorld())
        return;
    gVideoScreen->set2DMode();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawPictureCentered(mRadarIcon, GuiConfig::radar_x, GuiConfig::radar_y);

    // The radar turns with the aim the view follows: straight up is the mouse-look heading
    // while targeting, else the tank's own heading.
    GLQuaternion aim;
    mGame.getMouseMotion().getAimOrientation(aim);
    const GLQuaternion inverseAim = aim.inverse();
    glDisable(GL_TEXTURE_2D);
    glPointSize(GuiConfig::radar_point_size);
    glBegin(GL_POINTS);
    for (const WorldEntity* entity : mGame.getWorld()->getEntities()) {
        if (entity == mLocalTank)
            continue;
        double x = 0.0;
        double y = 0.0;
        if (!hud::radarDot(mLocalTank->getPosition(), entity->getPosition(), inverseAim, GuiConfig::radar_radius,
                           GuiConfig::radar_icon_radius, GuiConfig::radar_x, GuiConfig::radar_y, x, y))
            continue;
        // Codes 1, 2 and 3 take the projectile, tank and bonus colours; other codes share one.
        switch (entity->getTypeCode()) {
        case 1:
            glColor3d(GuiConfig::radar_projectile_r, GuiConfig::radar_projectile_g, GuiConfig::radar_projectile_b);
            break;
        case 2:
            glColor3d(GuiConfig::radar_tank_r, GuiConfig::radar_tank_g, GuiConfig::radar_tank_b);
            break;
        case 3:
            glColor3d(GuiConfig::radar_bonus_r, GuiConfig::radar_bonus_g, GuiConfig::radar_bonus_b);
            break;
        default:
            glColor3d(GuiConfig::radar_other_r, GuiConfig::radar_other_g, GuiConfig::radar_other_b);
            break;
        }
        glVertex2d(x, y);
    }
    glEnd();
    glPointSize(1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Damage is found by comparing hit points with those of the last frame. A fall from 100 to 70
// starts a flash, a repair from 70 to 90 does not, and two hits between frames count as one. It
// therefore has to run even when no tank is alive.
void InfoLayer::drawDamageFlash()
{
    // No living tank counts as 0, so dying from 40 is a hit of 40, while a new tank rises from 0
    // without a flash.
    const int hitPoints = mLocalTank ? mLocalTank->getHitPoints() : 0;
    const int now = gGameClock.getTime();
    if (hitPoints < mLastHitPoints) {
        const hud::Hit hit = hud::damageFlash(mLastHitPoints, hitPoints, GuiConfig::blood_minhit, GuiConfig::blood_maxhit);
        playSample(hit.big ? GuiConfig::blood_bighit_sound : GuiConfig::blood_smallhit_sound);
        // A hit during a running flash restarts it with the new strength; the two are not added.
        mLastHitTime = now;
        mFlashStrength = hit.strength;
    }
    // Stored on each call, hit or not; otherwise the next frame would see the same loss again and
    // repeat sound and flash.
    mLastHitPoints = hitPoints;
    const float opacity = hud::flashOpacity(gameTimeSpan(mLastHitTime, now), GuiConfig::blood_delay, mFlashStrength);
    // A flash that has faded is over for good: the stamps wrap, and weeks later the span since
    // the hit would come round to a short one.
    if (!(opacity > 0.0f))
        mFlashStrength = 0.0f;
    if (opacity > 0.0f) {
        gVideoScreen->set2DMode();
        drawBox2D(0, 0, mWidth, mHeight, 1.0f, 0.0f, 0.0f, opacity);
    }
}
