#include "server/ODEGeomCreator.h"

ODEGeomCreator::ODEGeomCreator(dSpaceID space, const GLVector3<double>& scale) : mScale(scale), mSpace(space)
{
    dMassSetZero(&mMass);
}

void ODEGeomCreator::visitBox(gobj::Box* box)
{
    const double x = mScale.x * box->getWidth();
    const double y = mScale.y * box->getLength();
    const double z = mScale.z * box->getHeight();
    mGeometry = dCreateBox(mSpace, x, y, z);
    dMassSetBox(&mMass, 1.0, x, y, z);
}

void ODEGeomCreator::visitSphere(gobj::Sphere* sphere)
{
    const double radius = mScale.x * sphere->getRadius();
    mGeometry = dCreateSphere(mSpace, radius);
    dMassSetSphere(&mMass, 1.0, radius);
}

void ODEGeomCreator::visitTriMesh(gobj::TriMesh*)
{
}
