#include "model/Tank.h"

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "model/Bonus.h"
#include "model/Game.h"
#include "model/GameParameters.h"
#include "model/ModelInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

double toRadians(double degrees)
{
    return degrees * M_PI / 180.0;
}

double toDegrees(double radians)
{
    return radians * 180.0 / M_PI;
}

} // namespace

Tank::Tank(const Game& game)
    : WorldEntity(kEntityTank),
      mGame(game),
      mWreckTime(gSettings.getInt("tank_wreck_last") * 1000),
      mOwnedWeapons(game.getBasicWeapons()),
      mAmmunition(game.getBasicAmmo())
{
    selectInitialWeapon();
}

Tank::~Tank()
{
    releaseBonuses(false);
}

void Tank::releaseBonuses(bool tankDied)
{
    // Each bonus deletes itself in release, so it leaves the list first.
    while (!mActiveBonuses.empty()) {
        Bonus* const bonus = mActiveBonuses.front();
        mActiveBonuses.pop_front();
        bonus->release(tankDied);
    }
}

void Tank::setParams(int tankDefinitionId)
{
    const TankParams& params = gGameParameters.getTankParams(tankDefinitionId);
    mHitPoints = params.hp;
    mMaxHitPoints = params.hp;
    mMaxArmour = params.armour;
    mArmour = 0;
    mMaxSpeed = params.max_speed;
    mWeight = static_cast<int>(params.weight);
    mEnginePower = params.engine_power;
    mPowerPerSpeed = static_cast<double>(params.engine_power) / params.max_speed;
    mTurningDeltaSpeed = params.turning_delta_speed;
    mDefinitionId = tankDefinitionId;
    mExplosionId = params.explosion_id;
    mModelName = params.model;
}

void Tank::locateWeaponNodes()
{
    mWepObtainer.locate(mModelInstance.get(), mTurretPosition, mWeaponOffset);
}

void Tank::createHistoryPoint(int time)
{
    std::unique_ptr<TanksHistoryPoint> point(new TanksHistoryPoint());
    fillHistoryPoint(*point, time);
    point->gunPitch = mGunPitch;
    point->turretYaw = mTurretYaw;
    point->weaponId = mCurrentWeapon;
    point->currentAmmo = getCurrentAmmo();
    point->hitPoints = mHitPoints;
    point->armour = mArmour;
    setCurrentHistoryPoint(std::move(point));
}

void Tank::applyHistoryPoint(int now)
{
    WorldEntity::applyHistoryPoint(now);
    if (!mCurrentPoint)
        return;
    const TanksHistoryPoint* const point = dynamic_cast<const TanksHistoryPoint*>(mCurrentPoint);
    if (!point) {
        gLog.error() << "Invalid history point - invalid type" << std::endl;
        return;
    }
    if (mHitPoints > 0 && point->hitPoints <= 0)
        startDeathExplosion();
    mHitPoints = point->hitPoints;
    mArmour = point->armour;
    mCurrentWeapon = point->weaponId;
    if (!mLocalAim) {
        mTurretYaw = point->turretYaw;
        mGunPitch = point->gunPitch;
    }
    if (!ownsWeaponSlot(mCurrentWeapon))
        return;
    const int projectileId = projectileOfWeapon(mCurrentWeapon);
    if (hasAmmunitionSlot(projectileId))
        mAmmunition[projectileId] = point->currentAmmo;
}

void Tank::takeDamage(int damage, bool piercing)
{
    if (piercing)
        mHitPoints -= damage;
    else
        mHitPoints -= damage * (100 - mArmour) / 100;
}

void Tank::update(int now)
{
    // A ready time long past is moved along with the clock, so that it never comes to look
    // like one in the future when the stamps wrap (a tank that does not fire for weeks).
    if (gameTimeSpan(mReadyTime, now) > kLongPastMs)
        mReadyTime = gameTimeAfter(now, -kLongPastMs);
    if (mHitPoints > 0) {
        for (auto bonus = mActiveBonuses.begin(); bonus != mActiveBonuses.end();) {
            // An expired bonus has deleted itself.
            if ((*bonus)->update(now))
                bonus = mActiveBonuses.erase(bonus);
            else
                ++bonus;
        }
        return;
    }
    if (gameTimeSpan(mTimeOfDeath, now) >= mWreckTime)
        markDestroyed();
}

bool Tank::ownsWeaponSlot(int weaponId) const
{
    return weaponId >= 0 && weaponId < static_cast<int>(mOwnedWeapons.size());
}

int Tank::projectileOfWeapon(int weaponId)
{
    // A weapon naming an undefined projectile ends the program here rather than reaching
    // past the ammunition table.
    const int projectileId = gGameParameters.getWeaponParams(weaponId).projectile;
    return gGameParameters.getProjectileParams(projectileId).id;
}

bool Tank::hasAmmunitionSlot(int projectileId) const
{
    return projectileId >= 0 && projectileId < static_cast<int>(mAmmunition.size());
}

int Tank::getCurrentAmmo() const
{
    if (!ownsWeaponSlot(mCurrentWeapon))
        return 0;
    const int projectileId = projectileOfWeapon(mCurrentWeapon);
    return hasAmmunitionSlot(projectileId) ? mAmmunition[projectileId] : 0;
}

GLVector3<double> Tank::getTurretPosition() const
{
    return mPosition + mOrientation.rotate(mTurretPosition);
}

void Tank::getLocalAimAngles(double& yaw, double& pitch) const
{
    const double worldYaw = toRadians(mTurretYaw);
    const double worldPitch = toRadians(mGunPitch);
    // The vertical part is sin(pitch) alone, not scaled by cos(pitch): the aim as it has
    // always been turned into the hull frame.
    const GLVector3<double> direction(static_cast<float>(std::cos(worldYaw)), static_cast<float>(std::sin(worldYaw)),
                                      static_cast<float>(std::sin(worldPitch)));
    GLVector3<double> local = mOrientation.conjugate().normalized().rotate(direction);
    local /= local.length();
    const float x = static_cast<float>(local.x);
    const float y = static_cast<float>(local.y);
    const float z = static_cast<float>(local.z);
    yaw = toDegrees(std::atan2(y, x));
    pitch = toDegrees(std::asin(z));
}

void Tank::getGunTurns(GLQuaternion& yawTurn, GLQuaternion& pitchTurn) const
{
    double yaw = 0.0;
    double pitch = 0.0;
    getLocalAimAngles(yaw, pitch);
    if (mCurrentWeapon != -1) {
        const WeaponParams& weapon = gGameParameters.getWeaponParams(mCurrentWeapon);
        if (pitch > weapon.pitch_max)
            pitch = weapon.pitch_max;
        if (pitch < weapon.pitch_min)
            pitch = weapon.pitch_min;
    }
    const GLVector3<double> up(0.0, 0.0, 1.0);
    // Positive pitch lifts the barrel: a turn about -y.
    const GLVector3<double> pitchAxis = GLVector3<double>(1.0, 0.0, 0.0).cross(up);
    yawTurn = GLQuaternion::fromUnitAxisAngle(up.normalized(), yaw).normalized();
    pitchTurn = GLQuaternion::fromUnitAxisAngle(pitchAxis.normalized(), pitch).normalized();
}

GLVector3<double> Tank::muzzleOf(const GLQuaternion& yawTurn, const GLQuaternion& pitchTurn) const
{
    return mPosition + mOrientation.rotate(mTurretPosition + (yawTurn * pitchTurn).rotate(mWeaponOffset));
}

void Tank::getFiringPoint(GLQuaternion& orientation, GLVector3<double>& muzzle) const
{
    GLQuaternion yawTurn;
    GLQuaternion pitchTurn;
    getGunTurns(yawTurn, pitchTurn);
    orientation = (mOrientation * yawTurn * pitchTurn).normalized();
    muzzle = muzzleOf(yawTurn, pitchTurn);
}

bool Tank::aimAt(const GLVector3<double>& target)
{
    if (mHitPoints <= 0)
        return false;
    if (mCurrentWeapon < 0) {
        mTurretYaw = 0.0;
        mGunPitch = 0.0;
        return false;
    }
    const WeaponParams& weapon = gGameParameters.getWeaponParams(mCurrentWeapon);
    const float speed = static_cast<float>(gGameParameters.getProjectileParams(weapon.projectile).speed);
    const float gravity = static_cast<float>(mGame.getMapParams().gravity_constant);

    // Each pass aims from the muzzle the previous aim gave and leads for the tank's own motion;
    // the last aim is the one kept, so its muzzle is not needed.
    const int passes = 3;
    GLVector3<double> delta = target - getTurretPosition();
    for (int pass = 1;; ++pass) {
        const double flightTime = solveBallisticPitch(delta, speed, gravity, mMinAimDistance, mTurretYaw, mGunPitch);
        if (flightTime < 0.0)
            return false;
        if (pass == passes)
            return true;
        GLQuaternion yawTurn;
        GLQuaternion pitchTurn;
        getGunTurns(yawTurn, pitchTurn);
        delta = target - muzzleOf(yawTurn, pitchTurn) - mVelocity * flightTime;
    }
}

double trajectoryHeight(double angle, float distance, float speed, float gravity)
{
    const double radians = toRadians(angle);
    const double time = distance / (std::cos(radians) * speed);
    return speed * std::sin(radians) * time - time * time * (gravity * 0.5);
}

namespace {

// The aim halves the bracket of angles this many times; the pitch is the upper end of the
// last bracket, a point of the grid that the halvings step through.
const int kAimHalvings = 30;
// The root is never this far from the halvings' end point; should rounding ever put it
// farther, the halvings decide.
const int64_t kMostGridSteps = 8;

bool passesAbove(double z, double angle, float distance, float speed, float gravity)
{
    return z < trajectoryHeight(angle, distance, speed, gravity);
}

// The halvings of [low, high] for the pitch whose shot passes through the height z, where
// the shot passes above the target at every angle beyond that pitch.
double halvePitch(double z, double low, double high, float distance, float speed, float gravity)
{
    for (int step = 0; step < kAimHalvings; ++step) {
        const double middle = (low + high) / 2.0;
        if (passesAbove(z, middle, distance, speed, gravity))
            high = middle;
        else
            low = middle;
    }
    return high;
}

// The same pitch as the halvings, found without most of them. The height after the distance d
// is d u - k (1 + u^2) with u = tan(pitch) and k = g d^2 / (2 v^2); the smaller root of
// k u^2 - d u + (z + k) = 0 (written so that it holds without gravity too) lies within a grid
// step or two of the point the halvings end on, and a few heights settle which one it is.
// The grid points are exact in doubles, as the halvings' midpoints are.
double flatPitch(double z, double low, double high, float distance, float speed, float gravity)
{
    const double d = distance;
    const double k = gravity * 0.5 * d * d / (static_cast<double>(speed) * speed);
    const double discriminant = std::max(0.0, d * d - 4.0 * k * (z + k));
    const double root = toDegrees(std::atan(2.0 * (z + k) / (d + std::sqrt(discriminant))));
    const int64_t last = int64_t{1} << kAimHalvings;
    const double step = (high - low) / static_cast<double>(last);
    if (!std::isfinite(root))
        return halvePitch(z, low, high, distance, speed, gravity);
    const auto gridPoint = [low, step](int64_t index) { return low + static_cast<double>(index) * step; };
    const int64_t estimate = std::clamp<int64_t>(static_cast<int64_t>(std::ceil((root - low) / step)), 1, last);
    int64_t point = estimate;
    while (point > 1 && passesAbove(z, gridPoint(point - 1), distance, speed, gravity)) {
        --point;
        if (estimate - point > kMostGridSteps)
            return halvePitch(z, low, high, distance, speed, gravity);
    }
    while (point < last && !passesAbove(z, gridPoint(point), distance, speed, gravity)) {
        ++point;
        if (point - estimate > kMostGridSteps)
            return halvePitch(z, low, high, distance, speed, gravity);
    }
    return gridPoint(point);
}

} // namespace

double solveBallisticPitch(const GLVector3<double>& delta, float speed, float gravity, float minDistance,
                           double& yaw, double& pitch)
{
    yaw = toDegrees(std::atan2(delta.y, delta.x));
    const float distance = std::sqrt(static_cast<float>(delta.x * delta.x + delta.y * delta.y));

    // The height reached is highest near 45 degrees: above it only the steep shots remain.
    const double heightAt45 = trajectoryHeight(45.0, distance, speed, gravity);
    double low = -80.0;
    double high = 45.0;
    bool steep = false;
    if (delta.z > heightAt45) {
        if (heightAt45 < 0.0) {
            pitch = 45.0;
            return -1.0;
        }
        low = 45.0;
        high = 85.0;
        steep = true;
    }
    // Below 45 degrees the shot climbs with the angle; the steep shots are halved all the way.
    if (!steep && distance > 0.0f)
        pitch = flatPitch(delta.z, low, high, distance, speed, gravity);
    else
        pitch = halvePitch(delta.z, low, high, distance, speed, gravity);
    if (distance < minDistance)
        return -1.0;
    return distance / (speed * std::cos(toRadians(pitch)));
}
