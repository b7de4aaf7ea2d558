#pragma once

#include "foundation/RefCounterPtr.h"
#include "foundation/Singleton.h"
#include "foundation/UniversalManager.h"
#include "model/Model.h"

#include <string>
#include <vector>

class ModelInstance;

// Model prototypes by file name: each file is read once and shared until its last user goes.
class ModelManager : public UniversalManager<Model, ModelManager>,
                     public SingletonQTV::Singleton<ModelManager> {
public:
    using PrototypePtr = RefCounterPtr<ManagedItem>;

    // Keyed by the name as asked, not by the file found for it; empty when it cannot be loaded.
    PrototypePtr getModelPrototype(const std::string& name);
    // A new instance of the prototype that keeps it loaded, owned by the caller, with a copy
    // of the tree of its own unless it only draws the prototype's; null when the prototype
    // cannot be had.
    ModelInstance* getModelInstance(const std::string& name, bool ownTree = true);

private:
    friend class SingletonQTV::Singleton<ModelManager>;
    ModelManager() = default;
    ~ModelManager() override = default;
};

// The prototypes a game keeps loaded, so that entities made during play find them at once.
class ModelCache : public SingletonQTV::Singleton<ModelCache> {
public:
    // Keeps the prototype only when this request loaded it (its reference is the only one),
    // so a name asked for twice is kept once. True when it was kept.
    bool addModel(const std::string& name);
    // Lets go of every prototype; the number of entries released.
    int clear();
    int size() const { return static_cast<int>(mPrototypes.size()); }

private:
    friend class SingletonQTV::Singleton<ModelCache>;
    ModelCache() = default;
    ~ModelCache() override = default;

    std::vector<ModelManager::PrototypePtr> mPrototypes;
};

// The exit teardown of the two singletons. Only the client deletes them at exit (the cache
// first, so that its prototypes are released while the manager still exists); the server's
// bodies register nothing and leave them to the end of the process.
bool registerModelManagerTeardown();
bool registerModelCacheTeardown();
