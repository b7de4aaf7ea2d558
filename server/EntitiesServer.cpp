// The server's bodies of the shared entity operations other than the tank's and the packing:
// what projectiles and bonus boxes do when they touch something, the rules of headings and
// blasts, and what the server may not do because it draws nothing.

#include "server/EntitiesServer.h"

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/Game.h"
#include "model/LandscapeEntity.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/CollisionRecord.h"
#include "server/GameServer.h"
#include "server/ServerPhysicsData.h"
#include "server/ServerServices.h"

#include <cmath>

namespace {

// Every human player learns of the hit with his next game state.
void recordCollision(int projectileId, int entityId, const GLVector3<double>& position,
                     const GLVector3<double>& normal)
{
    CollisionRecord record;
    record.projectileId = projectileId;
    record.entityId = entityId;
    record.position = position;
    record.normal = normal;
    record.time = gGameClock.simulationTime;
    serverServices().addCollision(record);
}

} // namespace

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
void Projectile::handleCollisionWEntityServer(int entityId, const GLVector3<double>& position,
                                              const GLVector3<double>& normal)
{
    mHit = true;
    mHitEntityId = entityId;
    recordCollision(mId, entityId, position, normal);
    markDestroyed();
}

// The terrain and the static objects are hit entity 0 here; the players are told -1.
void Projectile::handleCollisionLandscapeServer(const GLVector3<double>& position, const GLVector3<double>& normal)
{
    mHit = true;
    mHitEntityId = 0;
    recordCollision(mId, -1, position, normal);
    markDestroyed();
}

void BonusBox::handleCollisionWEntityServer(int entityId, const GLVector3<double>&, const GLVector3<double>&)
{
    World* const world = serverServices().game().getWorld();
    WorldEntity* const entity = world ? world->getEntity(entityId) : nullptr;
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

double headingDegrees(const CommonEntity& entity)
{
    GLVector3<double> facing = entity.getOrientation().rotate(GLVector3<double>(1.0, 0.0, 0.0));
    facing.z = 0.0;
    if (facing.x == 0.0 && facing.y == 0.0)
        return 0.0;
    const double length = facing.length();
    double heading = std::atan2(facing.y / length, facing.x / length) * 180.0 / M_PI;
    if (heading < 0.0)
        heading += 360.0;
    return heading;
}

bool blastDamage(double radius, int damage, double distance, double& value)
{
    if (distance > radius)
        return false;
    const double full = damage;
    // Where the linear part hands over to the quadratic one.
    const double knee = radius / 100 * 40;
    if (distance < radius * 40 / 100)
        value = full - distance * full / radius;
    else
        value = (distance - radius) * (distance - radius) * (full - knee * full / radius) /
                ((knee - radius) * (knee - radius));
    return true;
}

int directHitDamage(int damageMin, int damageMax)
{
    if (damageMin == damageMax)
        return damageMin;
    return damageMin + platform::random15() % (damageMax - damageMin);
}

const Player* entityOwner(const WorldEntity& entity)
{
    if (entity.getTypeCode() == kEntityTank)
        return static_cast<const Tank&>(entity).getOwner();
    if (entity.getTypeCode() == kEntityProjectile)
        return static_cast<const Projectile&>(entity).getOwner();
    return nullptr;
}
