/*
 * Gives node attributes their default visiting and cloning, and keeps a mirror flag beside each
 * matrix of a transformation. The constructor and the setters compute the flags from the matrices.
 * accept() calls the visitor back, which is how TransformObtainer gets hold of a transformation.
 */
#include "model/Attribute.h"

#include "model/Transformation.h"

namespace hna {

AttrVisitor::~AttrVisitor() = default;

void AttrVisitor::visitTransformation(Transformation*)
{
}

void AttrVisitor::visitMaterial(Material*)
{
}

Attribute::~Attribute() = default;

void Attribute::accept(AttrVisitor&)
{
}

Attribute* Attribute::clone() const
{
    return new Attribute();
}

bool Attribute::isShared() const
{
    return false;
}

Transformation::Transformation(const GLMatrix<double>& nodeMatrix, const GLMatrix<double>& objectMatrix)
    : mNodeMatrix(nodeMatrix)
    , mObjectMatrix(objectMatrix)
{
    recomputeMirrorFlags();
}

void Transformation::accept(AttrVisitor& visitor)
{
    visitor.visitTransformation(this);
}

Transformation* Transformation::clone() const
{
    return new Transformation(*this);
}

void Transformation::setNodeMatrix(const GLMatrix<double>& matrix)
{
    mNodeMatrix = matrix;
    mNodeMirrored = isMirroring(mNodeMatrix);
}

void Transformation::setObjectMatrix(const GLMatrix<double>& matrix)
{
    mObjectMatrix = matrix;
    mObjectMirrored = isMirroring(mObjectMatrix);
}

void Transformation::recomputeMirrorFlags()
{
    mNodeMirrored = isMirroring(mNodeMatrix);
    mObjectMirrored = isMirroring(mObjectMatrix);
}

} // namespace hna

// Takes the determinant of the upper-left 3x3 part, so translation has no effect. Scaling by (-1,
// 1, 1) gives -1 and mirrors; (-1, -1, 1) gives 1 and does not. Zero counts as not mirroring.
bool isMirroring(const GLMatrix<double>& matrix)
{
    const double* m = matrix.data();
    const double determinant = m[0] * (m[5] * m[10] - m[6] * m[9]) + m[1] * (m[6] * m[8] - m[4] * m[10])
                             + m[2] * (m[4] * m[9] - m[5] * m[8]);
    return determinant < 0.0;
}

void TransformObtainer::visitTransformation(hna::Transformation* transformation)
{
    mTransformation = transformation;
}
