#pragma once

#include "foundation/GLMatrix.h"
#include "model/Attribute.h"

// True when the upper-left 3x3 part of the matrix turns space inside out (determinant < 0).
bool isMirroring(const GLMatrix<double>& matrix);

namespace hna {

// Placement of a node. The node matrix places the node and its whole subtree in the parent's
// frame; the object matrix places only the node's own geometry object, inside the node frame.
// Both are in OpenGL column order.
class Transformation : public Attribute {
public:
    Transformation() = default;
    Transformation(const GLMatrix<double>& nodeMatrix, const GLMatrix<double>& objectMatrix);

    void accept(AttrVisitor& visitor) override;
    Transformation* clone() const override;

    // Drawing: pushes the modelview matrix and multiplies by the node matrix, then pushes
    // again and multiplies by the object matrix. Each unapply pops one of the two. The
    // server draws nothing, so its bodies do nothing.
    virtual void apply() const;
    virtual void unapplyObject() const;
    virtual void unapplyNode() const;

    const GLMatrix<double>& getNodeMatrix() const { return mNodeMatrix; }
    const GLMatrix<double>& getObjectMatrix() const { return mObjectMatrix; }
    // The setters keep the mirror flags in step with the matrices.
    void setNodeMatrix(const GLMatrix<double>& matrix);
    void setObjectMatrix(const GLMatrix<double>& matrix);
    void recomputeMirrorFlags();
    bool isNodeMirrored() const { return mNodeMirrored; }
    bool isObjectMirrored() const { return mObjectMirrored; }

private:
    GLMatrix<double> mNodeMatrix;
    GLMatrix<double> mObjectMatrix;
    bool mNodeMirrored = false;
    bool mObjectMirrored = false;
};

} // namespace hna

// Finds a node's transformation among its attributes. Kept between nodes on purpose by
// walkers that let a node without a transformation of its own reuse the last one found.
class TransformObtainer : public hna::AttrVisitor {
public:
    void visitTransformation(hna::Transformation* transformation) override;
    hna::Transformation* getTransformation() const { return mTransformation; }

private:
    hna::Transformation* mTransformation = nullptr;
};
