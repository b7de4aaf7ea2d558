// The server's bodies of the scene graph's drawing operations: nothing is drawn there.

#include "model/GeometryObject.h"
#include "model/Transformation.h"

void gobj::GeometryObject::release()
{
    RefCounter::release();
}

void hna::Transformation::apply() const
{
}

void hna::Transformation::unapplyObject() const
{
}

void hna::Transformation::unapplyNode() const
{
}
