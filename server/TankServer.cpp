// The server's bodies of the tank: it owns the weapon choice and the tank's fate; drawing and
// the effects of a death belong to the client.

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "model/Bonus.h"
#include "model/GameParameters.h"
#include "model/Tank.h"

void Tank::selectInitialWeapon()
{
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

void Tank::selectWeapon(int weaponId)
{
    if (!ownsWeaponSlot(weaponId) || !mOwnedWeapons[weaponId])
        return;
    const WeaponParams& weapon = gGameParameters.getWeaponParams(weaponId);
    mReadyTime = gGameClock.simulationTime + weapon.change_in_time;
    if (mCurrentWeapon != -1)
        mReadyTime += gGameParameters.getWeaponParams(mCurrentWeapon).change_out_time;

    mCurrentWeapon = weaponId;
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
        candidate = candidate - 1 < 0 ? count - 1 : candidate - 1;
        if (mOwnedWeapons[candidate]) {
            selectWeapon(candidate);
            return;
        }
    }
}

void Tank::checkDeath(Player*)
{
    if (mHitPoints > 0 || mTimeOfDeath >= 0)
        return;
    // The kill or suicide is scored by the match rules' game type once they exist.
    mTimeOfDeath = gGameClock.simulationTime;
    releaseBonuses(true);
}

void Tank::handleOutOfBounds()
{
    // The owner's death is counted by the match rules' game type once they exist.
}

void Tank::handleCollisionWEntityServer(int, const GLVector3<double>&, const GLVector3<double>&)
{
    // Collisions between tanks go to the match rules' game type once they exist; the
    // deathmatch ignores them.
}
