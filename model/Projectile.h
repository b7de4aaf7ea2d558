#pragma once

#include "model/WorldEntity.h"

// A shot in flight. It lives until its first hit or until it leaves the map.
class Projectile : public WorldEntity {
public:
    Projectile();

    void render() override;
    void packNewObject(NETGameState& state) override;
    void handleCollisionLandscapeServer(const GLVector3<double>& position, const GLVector3<double>& normal) override;
    void handleCollisionWEntityServer(int entityId, const GLVector3<double>& position,
                                      const GLVector3<double>& normal) override;

    // Copies a projectile definition (damage drawn from its range) and sets the velocity to
    // the definition's speed along the present orientation; an invalid id is fatal.
    void setParams(int projectileDefinitionId);

    Player* getOwner() const { return mOwner; }
    void setOwner(Player* owner) { mOwner = owner; }
    int getDamage() const { return mDamage; }
    void setDamage(int damage) { mDamage = damage; }
    bool isPiercing() const { return mPiercing; }
    double getBlastRadius() const { return mBlastRadius; }
    bool hasHit() const { return mHit; }
    // The entity hit; 0 after a hit of the terrain or a landscape entity, -1 before any hit.
    int getHitEntityId() const { return mHitEntityId; }
    int getProjectileDefinitionId() const { return mProjectileDefinitionId; }

private:
    Player* mOwner = nullptr;
    int mDamage = 0;
    bool mPiercing = false;
    double mBlastRadius = 0.0;
    bool mHit = false;
    int mHitEntityId = -1;
    int mProjectileDefinitionId = -1;
};
