// The client's bodies of the tank: it draws and shows effects, and learns everything else
// about the tank from the server's history points.

#include "foundation/Log.h"
#include "model/ModelInstance.h"
#include "model/Tank.h"

#include <memory>
#include <new>
#include <utility>

// The weapon arrives with the tank's first history point.
void Tank::selectInitialWeapon()
{
}

bool Tank::init()
{
    // The turret and gun animation controllers attach here once the client's animation
    // controllers exist.
    return CommonEntity::init() && mModelInstance;
}

void Tank::render()
{
}

void Tank::startDeathExplosion()
{
    std::unique_ptr<float[]> position(new (std::nothrow) float[3]);
    if (!position) {
        gLog.debug() << "Can't create a public info for tank." << std::endl;
        return;
    }
    // An explosion of an earlier death keeps the old position, which no longer moves.
    setPublicInfo(RefCounterPtr<PublicInfo>(new PublicInfo(std::move(position))));
    updatePublicInfo(0);
    // The following explosion of mExplosionId starts here once the client's explosion
    // manager exists.
}

void Tank::checkDeath(Player*)
{
    dieWithError("Cannot call this method on client!");
}

void Tank::handleOutOfBounds()
{
    dieWithError("Cannot call this method on client!");
}

void Tank::handleCollisionWEntityServer(int, const GLVector3<double>&, const GLVector3<double>&)
{
    dieWithError("Cannot call this method on client!");
}

void Tank::packNewObject(NETGameState&)
{
    die();
}
