/*
 * Answers bounding-box queries for boxes and spheres and routes each shape to its own visitor
 * method. The base class asks the concrete shape once, through ensureBoundingBox, and afterwards
 * serves the cached members. The visitor methods default to doing nothing, so a visitor overrides
 * just the shapes it handles.
 */
#include "model/GeometryObject.h"

namespace gobj {

Visitor::~Visitor() = default;

void Visitor::visitBox(Box*)
{
}

void Visitor::visitSphere(Sphere*)
{
}

void Visitor::visitTriMesh(TriMesh*)
{
}

GeometryObject::~GeometryObject() = default;

const GLVector3<double>& GeometryObject::getBoundingBoxCentre()
{
    ensureBoundingBox();
    return mBoxCentre;
}

const GLVector3<double>& GeometryObject::getBoundingBoxHalfSizes()
{
    ensureBoundingBox();
    return mBoxHalfSizes;
}

void GeometryObject::setGraphicalRepresentation(GraphicalRepresentation* representation)
{
    mGraphicalRepresentation = representation;
}

// The cached box is never recomputed, so a shape's dimensions must not change after the first
// query.
void GeometryObject::ensureBoundingBox()
{
    if (mBoxValid)
        return;
    getBoundingBox(mBoxCentre, mBoxHalfSizes);
    mBoxValid = true;
}

Box::Box(double width, double length, double height)
    : mWidth(width)
    , mLength(length)
    , mHeight(height)
{
}

void Box::accept(Visitor& visitor)
{
    visitor.visitBox(this);
}

void Box::getBoundingBox(GLVector3<double>& centre, GLVector3<double>& halfSizes) const
{
    // The centre lies half the height up because the box stands on z = 0: sizes 2, 4, 6 give
    // centre (0, 0, 3) and half sizes (1, 2, 3).
    centre = GLVector3<double>(0.0, 0.0, mHeight / 2.0);
    halfSizes = GLVector3<double>(mWidth / 2.0, mLength / 2.0, mHeight / 2.0);
}

Sphere::Sphere(double radius)
    : mRadius(radius)
{
}

void Sphere::accept(Visitor& visitor)
{
    visitor.visitSphere(this);
}

void Sphere::getBoundingBox(GLVector3<double>& centre, GLVector3<double>& halfSizes) const
{
    centre = GLVector3<double>();
    halfSizes = GLVector3<double>(mRadius, mRadius, mRadius);
}

} // namespace gobj
