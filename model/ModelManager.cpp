/*
 * Hands out model prototypes by name, loading each from its file on first request, and builds
 * instances on top of them. ModelCache holds references to prototypes obtained through the manager
 * until it is cleared.
 */
#include "model/ModelManager.h"

#include "foundation/DataFiles.h"
#include "model/ModelInstance.h"
#include "model/ModelLoader.h"
#include "model/TransformationAdjuster.h"

#include <memory>
#include <utility>

ModelManager::PrototypePtr ModelManager::getModelPrototype(const std::string& name)
{
    if (ManagedItem* const item = findItem(name))
        return PrototypePtr(item);

    const std::unique_ptr<ModelLoader> loader(new ModelLoader());
    Model* const model = loader->loadModel(locateFile(name));
    // A failed load registers nothing, so the next request for the name reads the file again.
    if (!model)
        return PrototypePtr();
    // Done once, before registration, so instances copy or share a tree that is already adjusted.
    TransformationAdjuster::adjust(*model);
    return PrototypePtr(registerItem(name, model));
}

ModelInstance* ModelManager::getModelInstance(const std::string& name, bool ownTree)
{
    const PrototypePtr prototype = getModelPrototype(name);
    if (!prototype)
        return nullptr;
    return new ModelInstance(prototype, ownTree ? ModelInstance::Tree::Own : ModelInstance::Tree::Shared);
}

bool ModelCache::addModel(const std::string& name)
{
    ModelManager* const manager = ModelManager::getInstance();
    if (!manager)
        return false;
    ModelManager::PrototypePtr prototype = manager->getModelPrototype(name);
    // A count of 1 means the local pointer is the sole holder; a prototype already held elsewhere,
    // or by this cache, is not added.
    if (!prototype || prototype->getCount() != 1)
        return false;
    mPrototypes.push_back(std::move(prototype));
    return true;
}

int ModelCache::clear()
{
    // Taken before the clearing, after which the size would be 0.
    const int released = size();
    mPrototypes.clear();
    return released;
}
