// How entities and their history points are written into a player's game state. Values
// travel as 32-bit floats; the orientation's vector part comes before its scalar part.

#include "foundation/Log.h"
#include "model/BonusBox.h"
#include "model/HistoryPoint.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "protocol/RemoteInterfaces.h"
#include "protocol/SequenceHelpers.h"

#include <string>

namespace {

// Fills the part that both kinds of history point share: HistoryPoint::pack hands it a whole
// element, TanksHistoryPoint::pack the base part inside its larger record.
void fillNetPoint(const HistoryPoint& point, NETHistoryPoint& record)
{
    record.entityId = point.entityId;
    record.posX = static_cast<float>(point.position.x);
    record.posY = static_cast<float>(point.position.y);
    record.posZ = static_cast<float>(point.position.z);
    record.rotX = static_cast<float>(point.orientation.v.x);
    record.rotY = static_cast<float>(point.orientation.v.y);
    record.rotZ = static_cast<float>(point.orientation.v.z);
    record.rotW = static_cast<float>(point.orientation.w);
    record.velX = static_cast<float>(point.velocity.x);
    record.velY = static_cast<float>(point.velocity.y);
    record.velZ = static_cast<float>(point.velocity.z);
    record.timeStamp = point.time;
}

// A template because tanks and projectiles are announced in a NETNewObject and boxes in a
// NETNewBonusBox, and both name their pose fields alike. Velocity and time are not part of an
// announcement.
template <typename Record>
void fillPose(const HistoryPoint& point, Record& record)
{
    record.posX = static_cast<float>(point.position.x);
    record.posY = static_cast<float>(point.position.y);
    record.posZ = static_cast<float>(point.position.z);
    record.rotX = static_cast<float>(point.orientation.v.x);
    record.rotY = static_cast<float>(point.orientation.v.y);
    record.rotZ = static_cast<float>(point.orientation.v.z);
    record.rotW = static_cast<float>(point.orientation.w);
}

// An entity is announced with the pose of its present point, so it must have one.
const HistoryPoint& requirePresentPoint(const WorldEntity& entity)
{
    const HistoryPoint* const point = entity.getCurrentHistoryPoint();
    if (!point)
        dieWithError("No present point (worldentity id: " + std::to_string(entity.getId()) + ")");
    // The point is dereferenced without another test, so this relies on dieWithError not
    // returning.
    return *point;
}

// Gives -1 for an entity that nobody owns, so the record carries a player id in either case.
int ownerId(const Player* owner)
{
    return owner ? owner->id : -1;
}

} // namespace

void HistoryPoint::pack(NETGameState& state) const
{
    fillNetPoint(*this, appendElement(state.history.basicPoints));
}

void TanksHistoryPoint::pack(NETGameState& state) const
{
    // The record is filled in place inside the sequence, so finish with this reference before
    // appending another tank point.
    NETTankHistoryPoint& record = appendElement(state.history.tankPoints);
    fillNetPoint(*this, record.basePoint);
    record.gunPitch = static_cast<float>(gunPitch);
    record.turretYaw = static_cast<float>(turretYaw);
    record.weaponId = weaponId;
    record.currentAmmo = currentAmmo;
    record.hitPoints = hitPoints;
    record.armour = armour;
}

// The present point is fetched before anything is appended, so an entity without one leaves no
// half-filled record in the state. The other two packNewObject methods keep the same order.
void Tank::packNewObject(NETGameState& state)
{
    const HistoryPoint& point = requirePresentPoint(*this);
    NETNewObject& record = appendElement(state.newObjects.newTanks);
    fillPose(point, record);
    record.definitionId = mDefinitionId;
    record.playerId = ownerId(mOwner);
    record.entityId = mId;
}

// Uses the same record type as a tank. No field set here tells the two apart; only the list the
// record is in does, and definitionId must be read accordingly.
void Projectile::packNewObject(NETGameState& state)
{
    const HistoryPoint& point = requirePresentPoint(*this);
    NETNewObject& record = appendElement(state.newObjects.newProjectiles);
    fillPose(point, record);
    record.definitionId = mProjectileDefinitionId;
    record.playerId = ownerId(mOwner);
    record.entityId = mId;
}

// A box has no owner, so its record gets no player id.
void BonusBox::packNewObject(NETGameState& state)
{
    const HistoryPoint& point = requirePresentPoint(*this);
    NETNewBonusBox& record = appendElement(state.newObjects.newBonusBoxes);
    fillPose(point, record);
    record.definitionId = mDefinitionId;
    record.entityId = mId;
}
