// Animation controllers of model instances, and the client's controller groups of a model.

#include "client/render/AnimationController.h"

#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/Transformation.h"

namespace {

// Depth-first search for a node by name. It holds only a reference to the name, so the string must
// outlive the finder.
class NodeFinder : public HierarchyNodeVisitor {
public:
    explicit NodeFinder(const std::string& name)
        : mName(name)
    {
    }

    void visitHierarchyNode(HierarchyNode* node) override
    {
        // Once a node is found, the siblings still to be visited return here at once, so the first
        // match is not overwritten by a later one.
        if (mResult)
            return;
        if (node->getName() == mName) {
            mResult = node;
            return;
        }
        node->visitChildren(*this);
    }

    HierarchyNode* getResult() const { return mResult; }

private:
    const std::string& mName;
    HierarchyNode* mResult = nullptr;
};

} // namespace

AnimationController::~AnimationController() = default;

void AnimationController::update(Model&, int)
{
}

TransformationController::TransformationController(const std::string& nodeName,
                                                   AnimationDataSource<GLMatrix<double>>* source)
    : mSource(source)
    , mNodeName(nodeName)
{
}

TransformationController::~TransformationController()
{
    // Deleting a null source does nothing, so a controller without one needs no test.
    delete mSource;
}

HierarchyNode* TransformationController::getNodeByName(Model& model, const std::string& name)
{
    NodeFinder finder(name);
    if (model.getRoot())
        model.getRoot()->accept(finder);
    return finder.getResult();
}

// The found node is cached and the model is not searched again, so a controller must stay with one
// model and not be used after that node is gone. The transformation itself is looked up afresh on
// each call.
hna::Transformation* TransformationController::getTransformation(Model& model)
{
    if (!mNode)
        mNode = getNodeByName(model, mNodeName);
    if (!mNode)
        return nullptr;
    TransformObtainer obtainer;
    mNode->visitAttributes(obtainer);
    return obtainer.getTransformation();
}

void TransformationController::update(Model& model, int time)
{
    // The first matrix must be taken before this controller writes to the node. Each update then
    // starts from it: a source that keeps giving a shift of 5 leaves the node at 5, not at 5, 10,
    // 15. Until the node and its transformation are found, the capture is tried again on each
    // update.
    if (!mCaptured) {
        if (hna::Transformation* const first = getTransformation(model)) {
            mInitialMatrix = first->getNodeMatrix();
            mCaptured = true;
        }
    }
    hna::Transformation* const transformation = getTransformation(model);
    if (!transformation)
        return;
    GLMatrix<double> value;
    if (mSource)
        mSource->getValue(value, time);
    // The setter keeps the mirror flag in step with the new matrix.
    transformation->setNodeMatrix(mInitialMatrix * value);
}

ControllerGroup::~ControllerGroup()
{
    for (AnimationController* controller : mControllers)
        delete controller;
}

// Takes ownership: the controller must come from new and be added to one group only, as the
// destructor deletes it.
void ControllerGroup::add(AnimationController* controller)
{
    mControllers.push_back(controller);
}

// Runs the controllers in the order they were added.
void ControllerGroup::update(Model& model, int time)
{
    for (AnimationController* controller : mControllers)
        controller->update(model, time);
}

// The model keeps the group, so the caller fills it through the returned pointer but must not
// delete it.
ControllerGroup* Model::addControllerGroup()
{
    ControllerGroup* const group = new ControllerGroup;
    mControllerGroups.push_back(group);
    return group;
}

void Model::updateControllerGroups()
{
    // Controllers run from here get time 0, so their sources can't rely on it to advance.
    for (ControllerGroup* group : mControllerGroups)
        group->update(*this, 0);
}

void Model::deleteControllerGroups()
{
    for (ControllerGroup* group : mControllerGroups)
        delete group;
    // Without the clear, a later update would run through deleted groups. Pointers handed out by
    // addControllerGroup are invalid from here on.
    mControllerGroups.clear();
}
