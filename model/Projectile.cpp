/*
 * Turns a projectile definition into a shot's own values; the orientation must be set before
 * setParams, which reads it.
 */
#include "model/Projectile.h"

#include "foundation/Platform.h"
#include "model/GameParameters.h"

Projectile::Projectile() : WorldEntity(kEntityProjectile)
{
}

void Projectile::setParams(int projectileDefinitionId)
{
    // Equal damage bounds get their own branch below, as a modulo by zero would be undefined.
    const ProjectileParams& params = gGameParameters.getProjectileParams(projectileDefinitionId);
    // The top of the range is never drawn.
    if (params.damage_min == params.damage_max)
        mDamage = params.damage_min;
    else
        mDamage = params.damage_min + platform::random15() % (params.damage_max - params.damage_min);
    mMass = params.weight;
    mPiercing = params.piercing;
    mBlastRadius = params.radius;
    mDefinitionId = projectileDefinitionId;
    mProjectileDefinitionId = projectileDefinitionId;
    mModelName = params.model;
    // Computed once: turning the shot afterwards does not redirect its velocity.
    mVelocity = mOrientation.rotate(GLVector3<double>(1.0, 0.0, 0.0)) * params.speed;
}
