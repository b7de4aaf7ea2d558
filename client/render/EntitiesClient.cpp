// The client's bodies of the shared entity operations: it follows entities with effects and
// may neither pack entities nor handle collisions, which are the server's.

#include "foundation/Log.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/HistoryPoint.h"
#include "model/LandscapeEntity.h"
#include "model/Projectile.h"

void WorldEntity::updatePublicInfo(int)
{
    // Overwrites a position that is already published and leaves an absent one absent.
    if (mPublicInfo && mPublicInfo->getPosition())
        mPublicInfo->setPosition(mPosition);
}

void Projectile::render()
{
}

void BonusBox::render()
{
}

void Projectile::packNewObject(NETGameState&)
{
    // Packing is refused outright, so a client that reaches this stops here instead of sending an
    // object of its own.
    die();
}

void BonusBox::packNewObject(NETGameState&)
{
    die();
}

void HistoryPoint::pack(NETGameState&) const
{
    die();
}

void TanksHistoryPoint::pack(NETGameState&) const
{
    die();
}

void Projectile::handleCollisionLandscapeServer(const GLVector3<double>&, const GLVector3<double>&)
{
    dieWithError("Error: Cannot call this method on client!");
}

void Projectile::handleCollisionWEntityServer(int, const GLVector3<double>&, const GLVector3<double>&)
{
    dieWithError("Error: Cannot call this method on client!");
}

void BonusBox::handleCollisionWEntityServer(int, const GLVector3<double>&, const GLVector3<double>&)
{
    dieWithError("Can't call BonusBox::handleCollisionWEntityServer on client");
}

void Bonus::apply(Tank*)
{
    // The client takes no part in applying, updating or releasing a bonus; the three bodies below
    // and here share this refusal.
    dieWithError("Not valid call on client.");
}

bool Bonus::update(int)
{
    // There is no value to return, so this call must not come back.
    dieWithError("Not valid call on client.");
}

void Bonus::release(bool)
{
    dieWithError("Not valid call on client.");
}

LandscapeEntity::~LandscapeEntity()
{
    // Client landscape entities must never have been given physics data; with a null pointer
    // destruction goes through quietly.
    if (mPhysicsData)
        dieWithError("This method cannot be called on client!");
}
