#pragma once

#include "foundation/GLVector3.h"
#include "model/HierarchyNode.h"

class Model;

// Finds a tank model's "turret" and "wep" (muzzle) nodes: the first of each name, depth first.
class WepObtainer : public HierarchyNodeVisitor {
public:
    void visitHierarchyNode(HierarchyNode* node) override;

    // Places found nodes in the model frame by their node matrices (object matrices do not
    // move a node). The turret position is the turret node's; the weapon offset is the
    // muzzle's position relative to the turret position (found, or as given). Positions of
    // nodes not found are left as given. False without a model or root.
    bool locate(const Model* model, GLVector3<double>& turretPosition, GLVector3<double>& weaponOffset);

    HierarchyNode* getTurretNode() const { return mTurretNode; }
    HierarchyNode* getWeaponNode() const { return mWeaponNode; }

private:
    HierarchyNode* mWeaponNode = nullptr;
    HierarchyNode* mTurretNode = nullptr;
};
