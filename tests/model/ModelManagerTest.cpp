/*
 * Checks how long a loaded model stays registered. ModelManager lists a prototype under its file
 * path while counted references to it exist and drops it with the last one. A ModelInstance holds
 * such a reference and either copies the prototype's node tree or shares it, and ModelCache holds
 * one to keep a model loaded. Manager and cache are reached through getInstance and outlive a
 * single test, so each test has to release what it took, or the counts in later tests would be
 * wrong.
 */
#include "model/HierarchyNode.h"
#include "model/ModelInstance.h"
#include "model/ModelManager.h"
#include "LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Serves both as the file to load and as the key under which findItem looks up the prototype.
const std::string kParts = testsupport::fixture("models/parts.xml");

ModelManager& manager()
{
    return *ModelManager::getInstance();
}

} // namespace

TEST(ModelManager, PrototypesAreSharedByNameAndFreedWithTheLastReference)
{
    // The second request returns the same item with its count raised to 2. findItem below gives a
    // plain pointer and adds no reference.
    ModelManager::PrototypePtr first = manager().getModelPrototype(kParts);
    ASSERT_TRUE(first);
    ModelManager::PrototypePtr second = manager().getModelPrototype(kParts);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getCount(), 2);
    EXPECT_EQ(first->getName(), kParts);
    EXPECT_EQ(manager().findItem(kParts), first.get());

    first.reset();
    second.reset();
    EXPECT_EQ(manager().findItem(kParts), nullptr) << "the next request reads the file again";
    EXPECT_EQ(gHeapAddresses.size(), 0u);
}

TEST(ModelManager, PrototypesKeepTheirPlacementsAndMirrorFlags)
{
    // Has to stay alive for the whole test: the node pointers below belong to the prototype, which
    // goes with its last reference.
    const ModelManager::PrototypePtr prototype = manager().getModelPrototype(kParts);
    ASSERT_TRUE(prototype);
    const HierarchyNode* const root = prototype->getPayload()->getRoot();
    EXPECT_EQ(root->getTransformation()->getNodeMatrix(), GLMatrix<double>::translation(5, 6, 7));
    const HierarchyNode* const flat = root->getChildren()[1];
    EXPECT_EQ(flat->getName(), "flat");
    EXPECT_TRUE(flat->getTransformation()->isObjectMirrored());
}

TEST(ModelManager, InstanceKeepsItsPrototypeLoadedAndSharesItsShapes)
{
    // The caller owns the returned instance, hence the unique_ptr.
    std::unique_ptr<ModelInstance> instance(manager().getModelInstance(kParts));
    ASSERT_TRUE(instance);
    const ModelManager::ManagedItem* const item = manager().findItem(kParts);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getCount(), 1) << "only the instance holds the prototype";
    const Model* const prototype = instance->getPrototype();
    EXPECT_EQ(prototype, item->getPayload());

    const HierarchyNode* const copiedRoot = instance->getRoot();
    const HierarchyNode* const prototypeRoot = prototype->getRoot();
    EXPECT_NE(copiedRoot, prototypeRoot);
    EXPECT_EQ(copiedRoot->getParent(), nullptr);
    // Shapes are shared between copy and prototype; nodes and transformations are separate
    // objects.
    EXPECT_EQ(copiedRoot->getGeometryObject(), prototypeRoot->getGeometryObject());
    EXPECT_NE(copiedRoot->getTransformation().get(), prototypeRoot->getTransformation().get())
        << "an instance moves its own nodes";

    // Gives up the only reference, so item, prototype and the node pointers above must not be used
    // from here on.
    instance.reset();
    EXPECT_EQ(manager().findItem(kParts), nullptr);
}

TEST(ModelManager, AnInstanceThatDoesNotAnimateDrawsThePrototypesOwnTree)
{
    std::unique_ptr<ModelInstance> own(manager().getModelInstance(kParts));
    // With false the instance uses the prototype's tree instead of a copy. It still holds a
    // reference of its own, which makes the count below 2.
    std::unique_ptr<ModelInstance> shared(manager().getModelInstance(kParts, false));
    ASSERT_TRUE(own && shared);
    const Model* const prototype = shared->getPrototype();
    EXPECT_EQ(shared->getRoot(), prototype->getRoot());
    EXPECT_FALSE(shared->ownsTree());
    EXPECT_EQ(manager().findItem(kParts)->getCount(), 2);
    GLVector3<double> ownCentre, sharedCentre;
    // Both start at 0, so the later check for a positive radius rules out that the two agree only
    // because nothing was computed.
    double ownRadius = 0.0, sharedRadius = 0.0;
    own->getBoundingSphere(ownCentre, ownRadius);
    shared->getBoundingSphere(sharedCentre, sharedRadius);
    EXPECT_EQ(ownRadius, sharedRadius);
    EXPECT_GT(sharedRadius, 0.0);
    // Counted without the nodes it does not own.
    EXPECT_LT(shared->heldBytes(), own->heldBytes());

    // The prototype keeps its tree when the shared instance goes.
    shared.reset();
    // The other instance still holds the prototype, so it remains registered with its tree intact.
    ASSERT_NE(manager().findItem(kParts), nullptr);
    EXPECT_NE(manager().findItem(kParts)->getPayload()->getRoot(), nullptr);
    EXPECT_EQ(manager().findItem(kParts)->getPayload()->getRoot()->getChildren().size(),
              own->getRoot()->getChildren().size());
    own.reset();
    EXPECT_EQ(manager().findItem(kParts), nullptr);
}

TEST(ModelManager, UnloadableModelGivesNothingAndRegistersNothing)
{
    const std::string broken = testsupport::fixture("models/broken.xml");
    LogCapture log;
    EXPECT_FALSE(manager().getModelPrototype(broken));
    EXPECT_EQ(manager().getModelInstance(broken), nullptr);
    EXPECT_EQ(manager().findItem(broken), nullptr);
    // One line for each request: a failed load is not remembered, and the file is tried again.
    EXPECT_EQ(log.countContaining("Unable to load " + broken), 2);
}

TEST(ModelCache, KeepsWhatItLoadedOnceUntilCleared)
{
    // The expected size of 1 needs an empty cache at the start; the clear further down leaves it
    // empty again.
    ModelCache& cache = *ModelCache::getInstance();
    EXPECT_TRUE(cache.addModel(kParts));
    EXPECT_FALSE(cache.addModel(kParts)) << "already loaded, so not kept twice";
    // False also stands for a file that cannot be loaded, and the cache does not grow.
    EXPECT_FALSE(cache.addModel(testsupport::fixture("models/broken.xml")));
    EXPECT_EQ(cache.size(), 1);
    ASSERT_TRUE(manager().findItem(kParts));
    EXPECT_EQ(manager().findItem(kParts)->getCount(), 1);

    {
        // Brings the count to 2. Clearing drops the cache's reference and reports one model, but
        // the prototype stays until the instance ends with this block.
        const std::unique_ptr<ModelInstance> instance(manager().getModelInstance(kParts));
        EXPECT_EQ(cache.clear(), 1);
        EXPECT_TRUE(manager().findItem(kParts)) << "still used by an entity";
    }
    EXPECT_EQ(manager().findItem(kParts), nullptr);
    EXPECT_EQ(cache.clear(), 0);
}
