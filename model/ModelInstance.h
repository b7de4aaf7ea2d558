#pragma once

#include "model/Model.h"
#include "model/ModelManager.h"

#include <cstddef>

// An entity's view of a model prototype. An entity that animates its model (a tank turns its
// turret) gets its own copy of the tree, whose nodes and transformations it may change; every
// other entity draws and measures the prototype's tree itself, so that a thousand shots or
// boxes cost one tree, not a thousand. Either way the reference it holds keeps the prototype
// loaded for as long as the instance lives.
class ModelInstance : public Model {
public:
    enum class Tree {
        // A copy that owns its nodes and its own transformations and shares the shapes.
        Own,
        // The prototype's tree, never to be changed through this instance (no controllers).
        Shared,
    };

    // The item must hold a prototype.
    explicit ModelInstance(const ModelManager::PrototypePtr& prototypeItem, Tree tree = Tree::Own);
    ~ModelInstance() override;

    Model* getPrototype() const { return mPrototype; }
    bool ownsTree() const { return mOwnsTree; }
    // About what the instance holds of its own in memory: itself and, for its own copy, the
    // nodes of the tree and their transformations.
    size_t heldBytes() const { return mHeldBytes; }

private:
    ModelManager::PrototypePtr mPrototypeItem;
    Model* mPrototype;
    bool mOwnsTree;
    size_t mHeldBytes = 0;
};
