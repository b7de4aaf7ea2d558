/*
 * Searches a model's tree for the turret and muzzle nodes, then works out where they stand in the
 * model. The visitor only remembers the nodes; locate resets them, starts the walk and multiplies
 * node matrices up to the root.
 */
#include "model/WepObtainer.h"

#include "foundation/GLMatrix.h"
#include "model/Model.h"

namespace {

GLMatrix<double> nodeMatrixOf(const HierarchyNode& node)
{
    const CountedPtr<hna::Transformation>& transformation = node.getTransformation();
    return transformation ? transformation->getNodeMatrix() : GLMatrix<double>();
}

// The node's origin in the frame of its root.
GLVector3<double> positionInModel(const HierarchyNode& node)
{
    GLMatrix<double> placement = nodeMatrixOf(node);
    // Each ancestor is multiplied on from the left, giving root * ... * parent * node, which takes
    // the node's origin to the root's frame.
    for (const HierarchyNode* ancestor = node.getParent(); ancestor; ancestor = ancestor->getParent())
        placement = nodeMatrixOf(*ancestor) * placement;
    return placement.getTranslation();
}

} // namespace

void WepObtainer::visitHierarchyNode(HierarchyNode* node)
{
    if (!node)
        return;
    if (!mTurretNode && node->getName() == "turret")
        mTurretNode = node;
    else if (!mWeaponNode && node->getName() == "wep")
        mWeaponNode = node;
    // Once both are found the walk goes no deeper; nodes still visited after that change nothing.
    if (!mTurretNode || !mWeaponNode)
        node->visitChildren(*this);
}

bool WepObtainer::locate(const Model* model, GLVector3<double>& turretPosition, GLVector3<double>& weaponOffset)
{
    if (!model || !model->getRoot())
        return false;
    // Nodes of an earlier model may be gone with it.
    mTurretNode = nullptr;
    mWeaponNode = nullptr;
    model->getRoot()->accept(*this);
    if (mTurretNode)
        turretPosition = positionInModel(*mTurretNode);
    // Must follow the turret's placement, which it subtracts: a muzzle at height 2.5 over a turret
    // at 2 gives 0.5.
    if (mWeaponNode)
        weaponOffset = positionInModel(*mWeaponNode) - turretPosition;
    return true;
}
