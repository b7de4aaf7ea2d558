#include "model/ModelInstance.h"

#include "model/HierarchyNode.h"
#include "model/Transformation.h"

namespace {

// What the allocator adds to every block it hands out, on a 64-bit glibc.
constexpr size_t kAllocationOverhead = 16;

// The bytes of a copied tree: its nodes, their child lists and their own transformations.
size_t treeBytes(const HierarchyNode* node)
{
    if (!node)
        return 0;
    size_t bytes = sizeof(HierarchyNode) + kAllocationOverhead;
    if (!node->getChildren().empty())
        bytes += node->getChildren().capacity() * sizeof(HierarchyNode*) + kAllocationOverhead;
    if (node->getTransformation())
        bytes += sizeof(hna::Transformation) + 2 * kAllocationOverhead;
    for (const HierarchyNode* child : node->getChildren())
        bytes += treeBytes(child);
    return bytes;
}

} // namespace

ModelInstance::ModelInstance(const ModelManager::PrototypePtr& prototypeItem, Tree tree)
    : mPrototypeItem(prototypeItem)
    , mPrototype(prototypeItem->getPayload())
    , mOwnsTree(tree == Tree::Own)
{
    HierarchyNode* const root = mPrototype->getRoot();
    if (root) {
        mPrototype->getBoundingSphere(mSphereCentre, mSphereRadius);
        mSphereValid = true;
    }
    if (!mOwnsTree) {
        mRoot = root;
    } else if (root) {
        // The copy starts without animation controllers, as a copied model does.
        mRoot = root->clone(0);
        mRoot->setGroupHead(nullptr);
        mRoot->setParent(nullptr);
    }
    mHeldBytes = sizeof(ModelInstance) + kAllocationOverhead + (mOwnsTree ? treeBytes(mRoot) : 0);
}

ModelInstance::~ModelInstance()
{
    // The prototype's tree is the prototype's to delete.
    if (!mOwnsTree)
        mRoot = nullptr;
}
