// The server's bodies of the tank: it owns the aim, the weapon choice, the firing rate and
// the tank's fate; drawing and the effects of a death belong to the client.

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "model/Bonus.h"
#include "model/GameParameters.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/GamePlaySettings.h"
#include "server/GameServer.h"

#include <cmath>

namespace {

// The match rules of the game the tank belongs to; null before the first map.
GamePlaySettings* matchRulesOf(const Game& game)
{
    // The cast gives null for a game that is not a GameServer, and the callers then skip the
    // scoring.
    const GameServer* const server = dynamic_cast<const GameServer*>(&game);
    return server ? server->getGamePlaySettings() : nullptr;
}

} // namespace

void Tank::selectInitialWeapon()
{
    // With no weapon chosen yet (-1) the search starts at slot 0, so the lowest owned slot is
    // taken.
    nextWeapon();
}

bool Tank::init()
{
    return CommonEntity::init();
}

void Tank::render()
{
    dieWithError("Cannot call this method on server!");
}

void Tank::startDeathExplosion()
{
    dieWithError("Cannot call this method on server!");
}

void Tank::setYawPitch(double yaw, double pitch)
{
    // An infinite aim is as meaningless as one that is not a number.
    if (mHitPoints <= 0 || !std::isfinite(yaw) || !std::isfinite(pitch))
        return;
    mTurretYaw = yaw;
    mGunPitch = pitch;
    // Without a weapon there are no pitch limits to apply, and the pitch stays as given.
    if (mCurrentWeapon == -1)
        return;
    const WeaponParams& weapon = gGameParameters.getWeaponParams(mCurrentWeapon);
    // Only the pitch is limited, the yaw turns freely: with limits of -5 and 20, a pitch of 45
    // becomes 20.
    if (mGunPitch > weapon.pitch_max)
        mGunPitch = weapon.pitch_max;
    if (mGunPitch < weapon.pitch_min)
        mGunPitch = weapon.pitch_min;
}

void Tank::addAmmo(int projectileId, int amount)
{
    if (!hasAmmunitionSlot(projectileId))
        return;
    // Summed in a wider type so that a huge amount cannot overflow before it is limited. With a
    // carry_max of 10, 8 rounds plus 5 give 10, and 3 rounds minus 5 give 0.
    const long long carryMax = gGameParameters.getProjectileParams(projectileId).carry_max;
    long long rounds = static_cast<long long>(mAmmunition[projectileId]) + amount;
    if (rounds < 0)
        rounds = 0;
    if (rounds > carryMax)
        rounds = carryMax;
    mAmmunition[projectileId] = static_cast<int>(rounds);
}

void Tank::selectWeapon(int weaponId)
{
    if (!ownsWeaponSlot(weaponId) || !mOwnedWeapons[weaponId])
        return;
    const WeaponParams& weapon = gGameParameters.getWeaponParams(weaponId);
    int64_t changeTime = weapon.change_in_time;
    // Putting the old weapon away counts as well: 300 out and 500 in make the ready time 800 after
    // now. tryFire then wants the reload time to pass on top of that.
    if (mCurrentWeapon != -1)
        changeTime += gGameParameters.getWeaponParams(mCurrentWeapon).change_out_time;
    mReadyTime = gameTimeAfter(gGameClock.simulationTime, changeTime);

    mCurrentWeapon = weaponId;
    // Starts from the weapon's own value at each selection, so bonus factors do not pile up from
    // one change to the next. A reload of 1000 under two bonuses of 0.5 ends at 250.
    mReloadTime = weapon.reload_time;
    mCurrentProjectile = weapon.projectile;
    for (const Bonus* bonus : mActiveBonuses) {
        if (bonus->getTarget())
            mReloadTime *= gGameParameters.getBonusParams(bonus->getDefinitionId()).reload_time;
    }
    gLog.setLevel(Log::kTrace) << "Weapon: " << weapon.name << " with " << getCurrentAmmo() << " projectiles";
}

void Tank::nextWeapon()
{
    const int count = static_cast<int>(mOwnedWeapons.size());
    if (count == 0)
        return;
    int candidate = mCurrentWeapon;
    // One try more than there are slots, so the search goes all the way round and may end at the
    // current weapon. If no slot is owned, the selection stays as it was.
    for (int tries = 0; tries <= count; ++tries) {
        candidate = candidate + 1 >= count ? 0 : candidate + 1;
        if (mOwnedWeapons[candidate]) {
            selectWeapon(candidate);
            return;
        }
    }
}

void Tank::previousWeapon()
{
    const int count = static_cast<int>(mOwnedWeapons.size());
    if (count == 0)
        return;
    int candidate = mCurrentWeapon;
    for (int tries = 0; tries <= count; ++tries) {
        // Both 0 and the unset -1 wrap to the last slot.
        candidate = candidate - 1 < 0 ? count - 1 : candidate - 1;
        if (mOwnedWeapons[candidate]) {
            selectWeapon(candidate);
            return;
        }
    }
}

int Tank::tryFire(int now)
{
    if (!hasAmmunitionSlot(mCurrentProjectile) || mAmmunition[mCurrentProjectile] <= 0)
        return -1;
    // Negative while a weapon change is still under way, which the reload test below refuses.
    int32_t sinceReady = gameTimeSpan(mReadyTime, now);
    // Far ahead of now, a ready time is one from long ago (a tank made before its first step).
    if (sinceReady < -kLongPastMs)
        sinceReady = INT32_MAX;
    // The reload time must be exceeded, not just reached: ready at 5000 with a reload of 1000, a
    // shot at 6000 is refused and one at 6001 goes off.
    if (!(sinceReady > mReloadTime))
        return -1;
    mReadyTime = now;
    mAmmunition[mCurrentProjectile] -= 1;
    return mCurrentProjectile;
}

void Tank::checkDeath(Player* attacker)
{
    // The mDied test keeps one death from being scored twice.
    if (mHitPoints > 0 || mDied)
        return;
    GamePlaySettings* const rules = matchRulesOf(mGame);
    if (rules) {
        // A missing owner never matches a missing attacker here. mSuicide outweighs whoever is
        // named as the attacker.
        if ((mOwner && mOwner == attacker) || mSuicide)
            rules->onSuicide(mOwner);
        else
            rules->onKill(attacker, mOwner);
    }
    // Done with or without match rules: only the scoring depends on them.
    setTimeOfDeath(gGameClock.simulationTime);
    releaseBonuses(true);
}

void Tank::handleOutOfBounds()
{
    GamePlaySettings* const rules = matchRulesOf(mGame);
    // Reported without an attacker, so no one is named for a kill.
    if (rules)
        rules->onDeath(mOwner);
}

void Tank::handleCollisionWEntityServer(int entityId, const GLVector3<double>&, const GLVector3<double>&)
{
    GamePlaySettings* const rules = matchRulesOf(mGame);
    // Collisions outside a running match are not passed to the rules.
    if (!rules || rules->getState() != GamePlaySettings::kMatchRunning)
        return;
    World* const world = mGame.getWorld();
    // Without a world the rules receive a null entity, so onCollision must be ready for one.
    rules->onCollision(mOwner, world ? world->getEntity(entityId) : nullptr);
}
