#pragma once

#include "foundation/CountedPtr.h"
#include "foundation/RefCounterPtr.h"
#include "model/Attribute.h"
#include "model/GeometryObject.h"
#include "model/Transformation.h"

#include <list>
#include <string>
#include <vector>

class HierarchyNode;

class HierarchyNodeVisitor {
public:
    virtual ~HierarchyNodeVisitor();
    // Visitors decide themselves whether to descend (HierarchyNode::visitChildren).
    virtual void visitHierarchyNode(HierarchyNode* node) = 0;
};

// One node of a model's tree: an optional shape, transformation, material and further
// attributes, and its children in file order.
//
// A node made empty or by clone() owns its children; a plain copy shares the source's
// children and must not delete them. Attributes are shared between copies through counted
// pointers; clone() gives the copy its own copies of the attributes that are not shared.
class HierarchyNode {
public:
    HierarchyNode() = default;
    // A plain copy: the same children and attributes, owning none of the children.
    HierarchyNode(const HierarchyNode& other);
    HierarchyNode& operator=(const HierarchyNode&) = delete;
    virtual ~HierarchyNode();

    // A deep copy that owns its nodes. Group heads of the copied nodes keep pointing into
    // the source tree; the argument is handed only to children that have a group head.
    virtual HierarchyNode* clone(int groupArgument) const;
    virtual void accept(HierarchyNodeVisitor& visitor);

    void visitChildren(HierarchyNodeVisitor& visitor);
    // The transformation, then the material, then the other attributes in order.
    void visitAttributes(hna::AttrVisitor& visitor);

    // Appends a child this node owns and becomes its parent.
    void addChild(HierarchyNode* child);
    const std::vector<HierarchyNode*>& getChildren() const { return mChildren; }
    bool ownsChildren() const { return mOwnsChildren; }

    HierarchyNode* getParent() const { return mParent; }
    void setParent(HierarchyNode* parent) { mParent = parent; }
    HierarchyNode* getGroupHead() const { return mGroupHead; }
    void setGroupHead(HierarchyNode* head) { mGroupHead = head; }
    bool isGroupHead() const { return mIsGroupHead; }
    void setIsGroupHead(bool value) { mIsGroupHead = value; }
    bool isGroupMember() const { return mIsGroupMember; }
    void setIsGroupMember(bool value) { mIsGroupMember = value; }
    bool isRenderable() const { return mRenderable; }
    void setRenderable(bool value) { mRenderable = value; }
    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }

    // A new reference to the node's shape; empty when it has none.
    RefCounterPtr<gobj::GeometryObject> getGeometryObject() const { return mGeometryObject; }
    void setGeometryObject(const RefCounterPtr<gobj::GeometryObject>& object) { mGeometryObject = object; }

    const CountedPtr<hna::Transformation>& getTransformation() const { return mTransformation; }
    void setTransformation(const CountedPtr<hna::Transformation>& transformation) { mTransformation = transformation; }
    const CountedPtr<hna::Attribute>& getMaterial() const { return mMaterial; }
    void setMaterial(const CountedPtr<hna::Attribute>& material) { mMaterial = material; }
    const std::list<CountedPtr<hna::Attribute>>& getAttributes() const { return mAttributes; }
    void addAttribute(const CountedPtr<hna::Attribute>& attribute) { mAttributes.push_back(attribute); }

private:
    HierarchyNode* mGroupHead = nullptr;
    HierarchyNode* mParent = nullptr;
    bool mRenderable = true;
    bool mOwnsChildren = true;
    std::vector<HierarchyNode*> mChildren;
    std::list<CountedPtr<hna::Attribute>> mAttributes;
    CountedPtr<hna::Transformation> mTransformation;
    CountedPtr<hna::Attribute> mMaterial;
    std::string mName;
    RefCounterPtr<gobj::GeometryObject> mGeometryObject;
    bool mIsGroupHead = false;
    bool mIsGroupMember = false;
};
