#include "model/ModelInstance.h"

ModelInstance::ModelInstance(const ModelManager::PrototypePtr& prototypeItem)
    : Model(*prototypeItem->getPayload())
    , mPrototypeItem(prototypeItem)
    , mPrototype(prototypeItem->getPayload())
{
}
