/*
 * Copies, walks and destroys model trees. The copy constructor makes a shallow node that borrows
 * the source's children; clone starts from such a copy and replaces the borrowed pointers with
 * deep copies. The mOwnsChildren flag tells the two cases apart, and the destructor deletes
 * children only when it is set.
 */
#include "model/HierarchyNode.h"

#include "foundation/Log.h"

HierarchyNodeVisitor::~HierarchyNodeVisitor() = default;

HierarchyNode::HierarchyNode(const HierarchyNode& other)
    : mGroupHead(other.mGroupHead)
    , mParent(other.mParent)
    , mRenderable(other.mRenderable)
    , mOwnsChildren(false)
    , mChildren(other.mChildren)
    , mAttributes(other.mAttributes)
    , mTransformation(other.mTransformation)
    , mMaterial(other.mMaterial)
    , mName(other.mName)
    , mGeometryObject(other.mGeometryObject)
    , mIsGroupHead(other.mIsGroupHead)
    , mIsGroupMember(other.mIsGroupMember)
{
}

HierarchyNode::~HierarchyNode()
{
    // The children of a borrowing copy belong to the source node, so deleting them here would free
    // them twice.
    if (!mOwnsChildren) {
        gLog.warning() << "Attempting to delete children and attributes that doesn't belong to this instance of HierarchyNode!"
                       << std::endl;
        return;
    }
    for (HierarchyNode* child : mChildren)
        delete child;
    mChildren.clear();
}

namespace {

// A shared attribute stays one object used by both trees; others are cloned. An empty pointer is
// returned as it is.
template <typename T>
CountedPtr<T> ownCopyUnlessShared(const CountedPtr<T>& attribute)
{
    if (!attribute || attribute->isShared())
        return attribute;
    return CountedPtr<T>(attribute->clone());
}

} // namespace

// The copy's own parent is still the source's parent until addChild or setParent changes it. The
// shape is shared, not cloned.
HierarchyNode* HierarchyNode::clone(int groupArgument) const
{
    HierarchyNode* const copy = new HierarchyNode(*this);
    for (HierarchyNode*& child : copy->mChildren) {
        child = child->clone(child->getGroupHead() ? groupArgument : 0);
        child->setParent(copy);
    }
    copy->mTransformation = ownCopyUnlessShared(mTransformation);
    copy->mMaterial = ownCopyUnlessShared(mMaterial);
    for (CountedPtr<hna::Attribute>& attribute : copy->mAttributes)
        attribute = ownCopyUnlessShared(attribute);
    // Set last: until the loop is done the list still holds children of the source, which the copy
    // must not own.
    copy->mOwnsChildren = true;
    return copy;
}

void HierarchyNode::accept(HierarchyNodeVisitor& visitor)
{
    visitor.visitHierarchyNode(this);
}

void HierarchyNode::visitChildren(HierarchyNodeVisitor& visitor)
{
    for (HierarchyNode* child : mChildren)
        child->accept(visitor);
}

void HierarchyNode::visitAttributes(hna::AttrVisitor& visitor)
{
    if (mTransformation)
        mTransformation->accept(visitor);
    if (mMaterial)
        mMaterial->accept(visitor);
    for (const CountedPtr<hna::Attribute>& attribute : mAttributes)
        attribute->accept(visitor);
}

void HierarchyNode::addChild(HierarchyNode* child)
{
    child->setParent(this);
    mChildren.push_back(child);
}
