#pragma once

#include "foundation/GLMatrix.h"

#include <list>
#include <string>

class HierarchyNode;
class Model;

namespace hna {
class Transformation;
}

// Moves a part of a model instance with the game state. The base does nothing.
class AnimationController {
public:
    virtual ~AnimationController();
    virtual void update(Model& model, int time);
};

// Where a controller takes its value from.
template <typename T>
class AnimationDataSource {
public:
    virtual ~AnimationDataSource() = default;
    virtual void getValue(T& value, int time) = 0;
};

// Rebuilds one node's matrix as (the node's first matrix) x (the source's matrix), so that
// the source's matrix acts in the node's own frame and updates never accumulate. The node
// is looked up by name until it is found, then kept.
class TransformationController : public AnimationController {
public:
    // The controller owns the source (which may be null).
    TransformationController(const std::string& nodeName, AnimationDataSource<GLMatrix<double>>* source);
    ~TransformationController() override;
    TransformationController(const TransformationController&) = delete;
    TransformationController& operator=(const TransformationController&) = delete;

    void update(Model& model, int time) override;

    // The first node of the name, depth first, parents before children; null when none.
    static HierarchyNode* getNodeByName(Model& model, const std::string& name);
    // The controlled node's transformation, or null.
    hna::Transformation* getTransformation(Model& model);

private:
    AnimationDataSource<GLMatrix<double>>* mSource;
    std::string mNodeName;
    HierarchyNode* mNode = nullptr;
    bool mCaptured = false;
    GLMatrix<double> mInitialMatrix;
};

// Controllers updated together; the group owns them.
class ControllerGroup {
public:
    ControllerGroup() = default;
    ~ControllerGroup();
    ControllerGroup(const ControllerGroup&) = delete;
    ControllerGroup& operator=(const ControllerGroup&) = delete;

    void add(AnimationController* controller);
    void update(Model& model, int time);
    size_t size() const { return mControllers.size(); }

private:
    std::list<AnimationController*> mControllers;
};
