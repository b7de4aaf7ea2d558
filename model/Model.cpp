/*
 * Copies a node tree, replaces a model's root and measures the sphere around its shapes. The
 * measuring visitor walks the tree from the root, carrying the product of node matrices down and
 * keeping the largest corner distance. The result is cached behind mSphereValid, which setRoot
 * clears, so moving nodes later does not change a sphere already computed.
 */
#include "model/Model.h"

#include "foundation/GLMatrix.h"
#include "model/HierarchyNode.h"

#include <cmath>

namespace {

// Largest squared distance of any shape corner from the model origin, with every corner
// placed by (product of node matrices from the root) × (the node's object matrix).
class BoundingSphereBuilder : public HierarchyNodeVisitor {
public:
    void visitHierarchyNode(HierarchyNode* node) override
    {
        TransformObtainer obtainer;
        node->visitAttributes(obtainer);
        const hna::Transformation* const transformation = obtainer.getTransformation();

        const GLMatrix<double> saved = mCurrent;
        GLMatrix<double> objectMatrix = mCurrent;
        if (transformation) {
            // Children inherit the node matrix only; the object matrix places this node's own
            // shape and goes no further down. A node without a transformation uses its parent's
            // product for both.
            mCurrent = mCurrent * transformation->getNodeMatrix();
            objectMatrix = mCurrent * transformation->getObjectMatrix();
        }
        const RefCounterPtr<gobj::GeometryObject> object = node->getGeometryObject();
        if (object)
            includeCorners(*object, objectMatrix);
        node->visitChildren(*this);
        // Siblings must start from the parent's product, not from this node's.
        mCurrent = saved;
    }

    const GLVector3<double>& getCentre() const { return mCentre; }
    double getLargestSquaredDistance() const { return mLargestSquaredDistance; }

private:
    void includeCorners(gobj::GeometryObject& object, const GLMatrix<double>& objectMatrix)
    {
        const GLVector3<double> centre = object.getBoundingBoxCentre();
        const GLVector3<double> half = object.getBoundingBoxHalfSizes();
        // Each bit of corner picks the sign on one axis: 5 is binary 101, so half sizes (1, 2, 3)
        // around a zero centre give (1, -2, 3), squared length 14.
        for (int corner = 0; corner < 8; ++corner) {
            const GLVector3<double> point(centre.x + ((corner & 1) ? half.x : -half.x),
                                          centre.y + ((corner & 2) ? half.y : -half.y),
                                          centre.z + ((corner & 4) ? half.z : -half.z));
            const double squared = (objectMatrix.transformPoint(point) - mCentre).lengthSquared();
            if (squared > mLargestSquaredDistance)
                mLargestSquaredDistance = squared;
        }
    }

    GLMatrix<double> mCurrent;
    GLVector3<double> mCentre;
    double mLargestSquaredDistance = 0.0;
};

} // namespace

Model::Model(const Model& source)
    : mSphereCentre(source.mSphereCentre)
    , mSphereRadius(source.mSphereRadius)
    , mSphereValid(source.mSphereValid)
{
    if (!source.mRoot)
        return;
    mRoot = source.mRoot->clone(0);
    mRoot->setGroupHead(nullptr);
    mRoot->setParent(nullptr);
}

void Model::setRoot(HierarchyNode* root)
{
    // Setting the current root again must not reach the delete below, which would leave mRoot
    // dangling.
    if (root == mRoot)
        return;
    delete mRoot;
    mRoot = root;
    mSphereValid = false;
}

void Model::getBoundingSphere(GLVector3<double>& centre, double& radius)
{
    if (!mSphereValid && mRoot) {
        BoundingSphereBuilder builder;
        mRoot->accept(builder);
        mSphereCentre = builder.getCentre();
        const double squared = builder.getLargestSquaredDistance();
        // A tree without shapes gets radius 0 and still counts as measured.
        mSphereRadius = squared > 0.0 ? std::sqrt(squared) : 0.0;
        mSphereValid = true;
    }
    if (!mSphereValid)
        return;
    centre = mSphereCentre;
    radius = mSphereRadius;
}
