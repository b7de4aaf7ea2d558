#pragma once

#include "foundation/GLVector3.h"
#include "model/GeometryObject.h"

#include <ode/ode.h>

// Turns a model's box or sphere into an ODE geometry of the node's scale, with the mass of
// that shape at density 1. A triangle mesh has no physical counterpart and gives nothing.
class ODEGeomCreator : public gobj::Visitor {
public:
    ODEGeomCreator(dSpaceID space, const GLVector3<double>& scale);

    void visitBox(gobj::Box* box) override;
    void visitSphere(gobj::Sphere* sphere) override;
    void visitTriMesh(gobj::TriMesh* mesh) override;

    // Null until a box or a sphere was visited.
    dGeomID geometry() const { return mGeometry; }
    dMass& mass() { return mMass; }

private:
    dGeomID mGeometry = nullptr;
    dMass mMass;
    GLVector3<double> mScale;
    dSpaceID mSpace;
};
