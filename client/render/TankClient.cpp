// The client's bodies of the tank: it draws and shows effects, and learns everything else
// about the tank from the server's history points.

#include "client/app/GameClient.h"
#include "client/render/AnimationController.h"
#include "client/render/ExplosionManager.h"
#include "foundation/Log.h"
#include "model/ModelInstance.h"
#include "model/Tank.h"

#include <cmath>
#include <memory>
#include <new>
#include <utility>

namespace {

// The turret turns about the hull's z axis by the aim's yaw relative to the hull.
class TurretAnimSource : public AnimationDataSource<GLMatrix<double>> {
public:
    explicit TurretAnimSource(const Tank* tank)
        : mTank(tank)
    {
    }

    void getValue(GLMatrix<double>& value, int) override
    {
        double yaw = 0.0;
        double pitch = 0.0;
        if (mTank)
            mTank->getLocalAimAngles(yaw, pitch);
        const double angle = yaw * M_PI / 180.0;
        for (double& element : value.m)
            element = 0.0;
        value.m[0] = std::cos(angle);
        value.m[1] = std::sin(angle);
        value.m[4] = -std::sin(angle);
        value.m[5] = std::cos(angle);
        value.m[10] = 1.0;
        value.m[15] = 1.0;
    }

private:
    const Tank* mTank;
};

// The gun lifts about its y axis by the aim's pitch relative to the hull (a positive pitch
// raises the muzzle, which points along x).
class GunAnimSource : public AnimationDataSource<GLMatrix<double>> {
public:
    explicit GunAnimSource(const Tank* tank)
        : mTank(tank)
    {
    }

    void getValue(GLMatrix<double>& value, int) override
    {
        double yaw = 0.0;
        double pitch = 0.0;
        if (mTank)
            mTank->getLocalAimAngles(yaw, pitch);
        const double angle = -pitch * M_PI / 180.0;
        for (double& element : value.m)
            element = 0.0;
        value.m[0] = std::cos(angle);
        value.m[2] = -std::sin(angle);
        value.m[5] = 1.0;
        value.m[8] = std::sin(angle);
        value.m[10] = std::cos(angle);
        value.m[15] = 1.0;
    }

private:
    const Tank* mTank;
};

} // namespace

// The weapon arrives with the tank's first history point.
void Tank::selectInitialWeapon()
{
}

bool Tank::init()
{
    if (!CommonEntity::init() || !mModelInstance)
        return false;
    ControllerGroup* const group = mModelInstance->addControllerGroup();
    group->add(new TransformationController("turret", new TurretAnimSource(this)));
    group->add(new TransformationController("gun", new GunAnimSource(this)));
    return true;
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
    // A tank type without an explosion dies quietly.
    const GameClient* const game = dynamic_cast<const GameClient*>(&mGame);
    ExplosionManager* const explosions = game ? game->getExplosionManager() : nullptr;
    if (explosions && mExplosionId >= 0)
        explosions->addFollowingExplosion(getPublicInfo(), mExplosionId);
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
