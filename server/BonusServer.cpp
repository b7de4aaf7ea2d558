// The server's bodies of a bonus: what it changes on its tank, when it ends, and how it is
// thrown back into the world as a new box.

#include "foundation/GLQuaternion.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/GameParameters.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/GameServer.h"
#include "server/ServerServices.h"

#include <string>
#include <vector>

namespace {

// A tank without an owner is passed over in silence. The id is appended directly to the text, so
// the command must end in its own space: "pickedbonus " with definition 3 is sent as "pickedbonus
// 3".
void tellOwner(const Tank& tank, const std::string& command, int bonusDefinitionId)
{
    const Player* const owner = tank.getOwner();
    if (owner)
        serverServices().sendCommandToPlayer(command + std::to_string(bonusDefinitionId), owner->id);
}

} // namespace

// The bonus decides its own lifetime here: it either deletes itself or ends up in the tank's
// active bonuses. It must come from new, and the caller may not touch it afterwards.
void Bonus::apply(Tank* tank)
{
    const BonusParams& params = gGameParameters.getBonusParams(mDefinitionId);
    mTarget = tank;

    std::vector<bool>& weapons = tank->ownedWeapons();
    if (params.weapon >= 0 && params.weapon < static_cast<int>(weapons.size()))
        weapons[params.weapon] = true;
    tank->addAmmo(params.ammo_type, params.ammo_addition);

    // Only the maxima bound these; a negative change may take them below 0.
    int hitPoints = tank->getHitPoints() + params.HP_change;
    if (hitPoints > tank->getMaxHitPoints())
        hitPoints = tank->getMaxHitPoints();
    // With 80 hit points of at most 100, a change of +50 gives 130 and is cut to 100.
    tank->setHitPoints(hitPoints);
    int armour = tank->getArmour() + params.armour;
    if (armour > tank->getMaxArmour())
        armour = tank->getMaxArmour();
    tank->setArmour(armour);

    // The factors multiply what the tank has now, so bonuses stack and can end in any order: 10
    // times 1.5 times 2 is 30, and dividing by 1.5 first leaves 20.
    tank->setMaxSpeed(tank->getMaxSpeed() * params.max_speed);
    tank->setDamageFactor(tank->getDamageFactor() * params.damage);
    tank->setReloadTime(tank->getReloadTime() * params.reload_time);
    tellOwner(*tank, "pickedbonus ", mDefinitionId);

    const int now = gGameClock.simulationTime;
    // With outlive_tank set, a duration of 0 joins the active bonuses without an expiry time.
    if (params.duration > 0) {
        mExpiryTime = gameTimeAfter(now, params.duration);
        mExpires = true;
    } else if (!params.outlive_tank) {
        // An instant bonus: its changes stay for good and nothing is left to keep.
        delete this;
        return;
    } else if (params.duration != 0) {
        mExpiryTime = gameTimeAfter(now, params.duration);
        mExpires = true;
    }
    tank->addActiveBonus(this);
}

// True means the bonus has deleted itself, so the caller must forget its pointer. At the expiry
// time itself it still holds: with 5000 it ends in the first update after 5000.
bool Bonus::update(int now)
{
    if (!mExpires || gameTimeSpan(mExpiryTime, now) <= 0)
        return false;
    const BonusParams& params = gGameParameters.getBonusParams(mDefinitionId);
    // Hit points, armour, ammunition and weapons were spent or kept; the factors are undone.
    mTarget->setMaxSpeed(mTarget->getMaxSpeed() / params.max_speed);
    mTarget->setReloadTime(mTarget->getReloadTime() / params.reload_time);
    mTarget->setDamageFactor(mTarget->getDamageFactor() / params.damage);
    tellOwner(*mTarget, "expiredbonus ", mDefinitionId);
    if (params.drop_on_expire)
        dropAsBox();
    delete this;
    return true;
}

// The factors are left on the tank. The box must be thrown before the delete, since dropAsBox
// reads the target and the definition id.
void Bonus::release(bool tankDied)
{
    if (tankDied && gGameParameters.getBonusParams(mDefinitionId).outlive_tank)
        dropAsBox();
    delete this;
}

void Bonus::dropAsBox()
{
    // The remainder runs from 0 to 99, so the upward part lies between 8 and 17.9. The same vector
    // serves as offset and as velocity: the box starts that far above the tank's position and
    // already flying away from it.
    const double dz = (platform::random15() % 100) / 10.0 + 8;
    const double dx = (platform::random15() % 100) / 14.0 - 7;
    const double dy = (platform::random15() % 100) / 14.0 - 7;
    const GLVector3<double> throwVelocity(dx, dy, dz);

    World* const world = serverServices().game().getWorld();
    BonusBoxCreationParams params;
    params.world = world;
    params.position = mTarget->getPosition() + throwVelocity;
    params.orientation = GLQuaternion::fromUnitAxisAngle(GLVector3<double>(1.0, 0.0, 0.0), platform::random15() % 360);
    params.entityId = 0;
    params.withBonus = true;
    BonusBox* const box = world ? world->createBonusBox(mDefinitionId, params) : nullptr;
    if (!box)
        dieWithError("Unable to create bonusbox");
    box->setVelocity(throwVelocity);
    box->setVelocityPending(true);
}
