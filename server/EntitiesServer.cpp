// The server's bodies of the shared entity operations other than the tank's and the packing:
// what projectiles and bonus boxes do when they touch something, and what the server may
// not do because it draws nothing.

#include "foundation/Application.h"
#include "foundation/Log.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/Game.h"
#include "model/LandscapeEntity.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/ServerPhysicsData.h"

void WorldEntity::updatePublicInfo(int)
{
    dieWithError("Can not call this method on server!");
}

void Projectile::render()
{
    dieWithError("Access to render() on server");
}

void BonusBox::render()
{
    dieWithError("Access to render() on server");
}

// A projectile that meets several things in one step takes each hit; the last one's id stays.
// The collision record for the human players joins with the network manager.
void Projectile::handleCollisionWEntityServer(int entityId, const GLVector3<double>&, const GLVector3<double>&)
{
    mHit = true;
    mHitEntityId = entityId;
    markDestroyed();
}

// The terrain and the static objects are hit entity 0 here; on the wire the record says -1.
void Projectile::handleCollisionLandscapeServer(const GLVector3<double>&, const GLVector3<double>&)
{
    mHit = true;
    mHitEntityId = 0;
    markDestroyed();
}

void BonusBox::handleCollisionWEntityServer(int entityId, const GLVector3<double>&, const GLVector3<double>&)
{
    WorldEntity* const entity = gApplication->getGame()->getWorld()->getEntity(entityId);
    if (!entity || entity->getTypeCode() != kEntityTank)
        return;
    Tank* const tank = static_cast<Tank*>(entity);
    if (tank->getHitPoints() > 0)
        pickUp(tank);
}

LandscapeEntity::~LandscapeEntity()
{
    delete mPhysicsData;
    mPhysicsData = nullptr;
}
