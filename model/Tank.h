#pragma once

#include "model/WepObtainer.h"
#include "model/WorldEntity.h"

#include <list>
#include <vector>

class Bonus;
class Game;

// The input buttons that steer a tank, numbered as the clients send them.
enum TankControl {
    kControlLeft = 0,
    kControlRight = 1,
    kControlForward = 2,
    kControlBack = 3,
    kControlFire = 4,
    kControlCount = 5,
};

// A player's tank. Turret yaw and gun pitch are degrees in the world frame; the model frame
// has x forward and z up.
class Tank : public WorldEntity {
public:
    // Starts with the game's basic equipment.
    explicit Tank(const Game& game);
    ~Tank() override;

    bool init() override;
    // The turret and the gun turn with the tank's aim.
    bool animatesModel() const override { return true; }
    void render() override;
    void createHistoryPoint(int time) override;
    void packNewObject(NETGameState& state) override;
    void applyHistoryPoint(int now) override;
    void handleCollisionWEntityServer(int entityId, const GLVector3<double>& position,
                                      const GLVector3<double>& normal) override;
    // Armour reduces damage that is not piercing; hit points may fall below 0.
    void takeDamage(int damage, bool piercing) override;
    void checkDeath(Player* attacker) override;
    // A living tank lets its bonuses expire; a wreck marks itself destroyed after the wreck time.
    void update(int now) override;
    void handleOutOfBounds() override;

    // Copies a tank definition into the tank; an invalid id is fatal.
    void setParams(int tankDefinitionId);
    // Places the turret and the muzzle from the model's "turret" and "wep" nodes when it has them.
    void locateWeaponNodes();

    // Rounds of the current weapon's projectile; 0 without a weapon.
    int getCurrentAmmo() const;
    // In the world frame.
    GLVector3<double> getTurretPosition() const;
    // The aim relative to the hull, in degrees.
    void getLocalAimAngles(double& yaw, double& pitch) const;
    // The orientation a shot leaves with (along its x axis) and the muzzle in the world frame.
    void getFiringPoint(GLQuaternion& orientation, GLVector3<double>& muzzle) const;
    // Turns turret and gun so that the current weapon's projectile reaches the target.
    bool aimAt(const GLVector3<double>& target);

    // Server only: weapon choice by the owned weapons, the first one after construction.
    void selectWeapon(int weaponId);
    void nextWeapon();
    void previousWeapon();
    // Server only: the aim a player sends (degrees); a dead tank and values that are not
    // finite numbers leave it alone.
    void setYawPitch(double yaw, double pitch);
    // Server only: kept between 0 and the projectile's carry_max; unknown ids are ignored.
    void addAmmo(int projectileId, int amount);
    // Server only: the projectile definition to fire now (game-clock ms), or -1 while the
    // weapon reloads or has no ammunition.
    int tryFire(int now);

    // Client only: the effect of a death received in a history point.
    void startDeathExplosion();

    int getHitPoints() const { return mHitPoints; }
    void setHitPoints(int hitPoints) { mHitPoints = hitPoints; }
    int getArmour() const { return mArmour; }
    void setArmour(int armour) { mArmour = armour; }
    int getMaxHitPoints() const { return mMaxHitPoints; }
    int getMaxArmour() const { return mMaxArmour; }
    int getWeight() const { return mWeight; }
    double getMaxSpeed() const { return mMaxSpeed; }
    void setMaxSpeed(double maxSpeed) { mMaxSpeed = maxSpeed; }
    int getEnginePower() const { return mEnginePower; }
    double getPowerPerSpeed() const { return mPowerPerSpeed; }
    double getTurningDeltaSpeed() const { return mTurningDeltaSpeed; }
    double getDamageFactor() const { return mDamageFactor; }
    void setDamageFactor(double factor) { mDamageFactor = factor; }
    int getExplosionId() const { return mExplosionId; }
    Player* getOwner() const { return mOwner; }
    void setOwner(Player* owner) { mOwner = owner; }
    bool hasLocalAim() const { return mLocalAim; }
    void setLocalAim(bool localAim) { mLocalAim = localAim; }
    bool isControlActive(TankControl control) const { return mControls[control]; }
    void setControl(TankControl control, bool active) { mControls[control] = active; }
    double getTurretYaw() const { return mTurretYaw; }
    void setTurretYaw(double yaw) { mTurretYaw = yaw; }
    double getGunPitch() const { return mGunPitch; }
    void setGunPitch(double pitch) { mGunPitch = pitch; }
    int getCurrentWeapon() const { return mCurrentWeapon; }
    double getReloadTime() const { return mReloadTime; }
    void setReloadTime(double reloadTime) { mReloadTime = reloadTime; }
    int getReadyTime() const { return mReadyTime; }
    void setReadyTime(int readyTime) { mReadyTime = readyTime; }
    int getCurrentProjectile() const { return mCurrentProjectile; }
    bool isSuicide() const { return mSuicide; }
    void setSuicide(bool suicide) { mSuicide = suicide; }
    // A stamp of the game time (any value, see gameTimeSpan): whether the tank died is hasDied.
    int getTimeOfDeath() const { return mTimeOfDeath; }
    void setTimeOfDeath(int time)
    {
        mTimeOfDeath = time;
        mDied = true;
    }
    bool hasDied() const { return mDied; }
    int getWreckTime() const { return mWreckTime; }
    // Indexed by weapon definition id; the size is the bit count.
    const std::vector<bool>& getOwnedWeapons() const { return mOwnedWeapons; }
    std::vector<bool>& ownedWeapons() { return mOwnedWeapons; }
    // Indexed by projectile definition id.
    const std::vector<int>& getAmmunition() const { return mAmmunition; }
    std::vector<int>& ammunition() { return mAmmunition; }
    const std::list<Bonus*>& getActiveBonuses() const { return mActiveBonuses; }
    // The tank owns the bonus from now on; it deletes itself when it ends.
    void addActiveBonus(Bonus* bonus) { mActiveBonuses.push_back(bonus); }
    // Model frame.
    const GLVector3<double>& getTurretOffset() const { return mTurretPosition; }
    const GLVector3<double>& getWeaponOffset() const { return mWeaponOffset; }
    float getMinAimDistance() const { return mMinAimDistance; }

private:
    // The turret's turn and the gun's lift relative to the hull, the lift within the current
    // weapon's limits.
    void getGunTurns(GLQuaternion& yawTurn, GLQuaternion& pitchTurn) const;
    // The muzzle in the world frame for those turns.
    GLVector3<double> muzzleOf(const GLQuaternion& yawTurn, const GLQuaternion& pitchTurn) const;
    // The program's own part of construction.
    void selectInitialWeapon();
    // The projectile a weapon fires, checked against the definitions.
    static int projectileOfWeapon(int weaponId);
    bool hasAmmunitionSlot(int projectileId) const;
    bool ownsWeaponSlot(int weaponId) const;
    // Releases every active bonus; the tank died or goes away.
    void releaseBonuses(bool tankDied);

    const Game& mGame;
    int mHitPoints = 0;
    // Percent by which damage that is not piercing is reduced.
    int mArmour = 0;
    int mMaxHitPoints = 0;
    int mMaxArmour = 0;
    int mWeight = 0;
    double mMaxSpeed = 0.0;
    int mEnginePower = 0;
    double mPowerPerSpeed = 0.0;
    double mTurningDeltaSpeed = 0.0;
    // Multiplies the damage of the tank's projectiles.
    double mDamageFactor = 1.0;
    // Shown when the tank dies.
    int mExplosionId = -1;
    Player* mOwner = nullptr;
    // Received points leave the aim alone: the local player aims himself.
    bool mLocalAim = false;
    bool mControls[kControlCount] = {false, false, false, false, false};
    double mTurretYaw = 0.0;
    double mGunPitch = 0.0;
    int mCurrentWeapon = -1;
    double mReloadTime = 1.0;
    // A game time stamp: the tank may fire once ready time + reload time lies before now.
    int mReadyTime = 0;
    // Further from now than this, a ready time lies in the past, whatever its stamp says: no
    // weapon takes so long to change (see Tank::update).
    static constexpr int32_t kLongPastMs = 1 << 30;
    int mCurrentProjectile = -1;
    bool mSuicide = false;
    int mTimeOfDeath = -1;
    bool mDied = false;
    // Milliseconds a wreck stays.
    int mWreckTime = 0;
    std::vector<bool> mOwnedWeapons;
    std::vector<int> mAmmunition;
    std::list<Bonus*> mActiveBonuses;
    WepObtainer mWepObtainer;
    GLVector3<double> mTurretPosition{0.0, 0.0, 1.5};
    // From the turret.
    GLVector3<double> mWeaponOffset{8.0, 0.0, 0.0};
    float mMinAimDistance = 8.0f;
};

// The ballistic aim at a target delta from the gun (v projectile speed, g gravity): writes the
// yaw and the pitch (degrees) and gives the time of flight, or -1 when the target cannot be
// reached or lies closer than the minimum distance.
double solveBallisticPitch(const GLVector3<double>& delta, float speed, float gravity, float minDistance,
                           double& yaw, double& pitch);
// Height of a shot at the angle (degrees) after the horizontal distance.
double trajectoryHeight(double angle, float distance, float speed, float gravity);
