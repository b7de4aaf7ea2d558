/*
 * Walks a model's node tree and has each transformation it meets recompute its mirror flags; the
 * walker passes a node's attributes to the adjuster before going on to the node's children.
 */
#include "model/TransformationAdjuster.h"

#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/Transformation.h"

void TransformationAdjuster::visitTransformation(hna::Transformation* transformation)
{
    transformation->recomputeMirrorFlags();
}

namespace {

class AttributeWalker : public HierarchyNodeVisitor {
public:
    explicit AttributeWalker(hna::AttrVisitor& visitor)
        : mVisitor(visitor)
    {
    }
    void visitHierarchyNode(HierarchyNode* node) override
    {
        node->visitAttributes(mVisitor);
        node->visitChildren(*this);
    }

private:
    hna::AttrVisitor& mVisitor;
};

} // namespace

void TransformationAdjuster::adjust(Model& model)
{
    // A model without a root has no transformations to adjust.
    if (!model.getRoot())
        return;
    TransformationAdjuster adjuster;
    AttributeWalker walker(adjuster);
    model.getRoot()->accept(walker);
}
