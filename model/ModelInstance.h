#pragma once

#include "model/Model.h"
#include "model/ModelManager.h"

// An entity's own copy of a model prototype. The copy owns its nodes and its own
// transformations (so that it can be animated) and shares the prototype's shapes; the
// reference it holds keeps the prototype loaded for as long as the copy lives.
class ModelInstance : public Model {
public:
    // The item must hold a prototype.
    explicit ModelInstance(const ModelManager::PrototypePtr& prototypeItem);

    Model* getPrototype() const { return mPrototype; }

private:
    ModelManager::PrototypePtr mPrototypeItem;
    Model* mPrototype;
};
