// The client's bodies of the scene graph's drawing operations.

#include "client/render/GraphicalRepresentation.h"
#include "model/GeometryObject.h"
#include "model/Transformation.h"

#include <GL/gl.h>

void gobj::GeometryObject::release()
{
    delete mGraphicalRepresentation;
    mGraphicalRepresentation = nullptr;
    RefCounter::release();
}

// Two pushes leave two matrices on the stack. Each call therefore needs unapplyObject, which drops
// the object matrix and leaves the node matrix in force, and then unapplyNode, which restores the
// caller's matrix.
void hna::Transformation::apply() const
{
    glPushMatrix();
    glMultMatrixd(mNodeMatrix.data());
    glPushMatrix();
    glMultMatrixd(mObjectMatrix.data());
}

void hna::Transformation::unapplyObject() const
{
    glPopMatrix();
}

void hna::Transformation::unapplyNode() const
{
    glPopMatrix();
}
