/*
 * Pins down who ends a counted object's life: the last pointer, the enclosing object, the scope or
 * the manager. Destruction is observed from outside, through flags and live counts that belong to
 * the test and that destructors write to, so no dead object has to be read. The manager tests
 * follow an item from registration through its holders to release or teardown, and catch warnings
 * by putting a sink on the global log. Flags and counters are therefore declared before the
 * objects that point at them.
 */
#include "foundation/CountedPtr.h"
#include "foundation/Log.h"
#include "foundation/RefCounter.h"
#include "foundation/RefCounterPtr.h"
#include "foundation/Singleton.h"
#include "foundation/UniversalManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Counts destructions through a flag the test owns.
class Tracked : public RefCounter {
public:
    // With a null flag the destruction goes unrecorded. A flag that is given must outlive the
    // object, because the destructor writes through it.
    explicit Tracked(bool* destroyed = nullptr)
        : mDestroyed(destroyed)
    {
    }
    ~Tracked() override
    {
        if (mDestroyed)
            *mDestroyed = true;
    }

private:
    bool* mDestroyed;
};

// A counted object that holds another one as a member.
class Holder : public RefCounter {
public:
    explicit Holder(bool* memberDestroyed)
        : member(memberDestroyed)
    {
    }
    Tracked member;
};

// The counter is not the first base, so it does not start at the allocated address.
class Polymorphic {
public:
    virtual ~Polymorphic() = default;
    double padding[4] = {};
};
// The order of the bases matters: with Tracked first, the counter could sit at the start of the
// allocation and the offset case would no longer be covered.
class SecondBase : public Polymorphic, public Tracked {
public:
    explicit SecondBase(bool* destroyed)
        : Tracked(destroyed)
    {
    }
};

// Captures log lines for as long as it exists. The destructor sets the sink to null and does not
// put an earlier one back, so two of these must not overlap.
class Lines : public LogAcceptor {
public:
    Lines() { gLog.setSink(this); }
    ~Lines() override { gLog.setSink(nullptr); }
    void acceptLine(const std::string& line) override { received.push_back(line); }
    bool contains(const std::string& text) const
    {
        for (const std::string& line : received) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> received;
};

// Keeps a count of live instances in an integer owned by the test, so a leak leaves it too high
// and a double delete too low.
class Payload {
public:
    explicit Payload(int* alive)
        : mAlive(alive)
    {
        ++*mAlive;
    }
    virtual ~Payload() { --*mAlive; }

private:
    int* mAlive;
};

class PayloadManager : public UniversalManager<Payload, PayloadManager> {
};

} // namespace

TEST(RefCounter, OnlyObjectsMadeWithNewDeleteThemselves)
{
    bool heapDestroyed = false;
    RefCounterPtr<Tracked> onHeap(new Tracked(&heapDestroyed));
    EXPECT_TRUE(onHeap->isHeapOwned());
    onHeap.reset();
    EXPECT_TRUE(heapDestroyed);

    bool localDestroyed = false;
    {
        Tracked local(&localDestroyed);
        EXPECT_FALSE(local.isHeapOwned());
        // The temporary pointer raises the count to 1 and reset() drops it to 0, the point at
        // which a heap object deletes itself. A local must survive this, since its scope destroys
        // it later.
        RefCounterPtr<Tracked>(&local).reset();
        EXPECT_FALSE(localDestroyed);
    }
    EXPECT_TRUE(localDestroyed);

    bool memberDestroyed = false;
    Holder* const holder = new Holder(&memberDestroyed);
    EXPECT_TRUE(holder->isHeapOwned());
    EXPECT_FALSE(holder->member.isHeapOwned()) << "the allocation belongs to the holder";
    // The member lies inside the holder's allocation, so deleting it on its own would hand the
    // heap an address that new never returned. It may go only when the holder goes.
    RefCounterPtr<Tracked>(&holder->member).reset();
    EXPECT_FALSE(memberDestroyed);
    RefCounterPtr<Holder>(holder).reset();
    EXPECT_TRUE(memberDestroyed);

    bool secondDestroyed = false;
    RefCounterPtr<SecondBase> second(new SecondBase(&secondDestroyed));
    EXPECT_TRUE(second->isHeapOwned());
    second.reset();
    EXPECT_TRUE(secondDestroyed);

    bool nothrowDestroyed = false;
    RefCounterPtr<Tracked> nothrow(new (std::nothrow) Tracked(&nothrowDestroyed));
    EXPECT_TRUE(nothrow->isHeapOwned());
    nothrow.reset();
    EXPECT_TRUE(nothrowDestroyed);

    // Aligned and sized for one Tracked, so placement new can build the object here without
    // allocating.
    alignas(Tracked) unsigned char storage[sizeof(Tracked)];
    bool placedDestroyed = false;
    Tracked* const placed = new (storage) Tracked(&placedDestroyed);
    EXPECT_FALSE(placed->isHeapOwned());
    RefCounterPtr<Tracked>(placed).reset();
    EXPECT_FALSE(placedDestroyed);
    // Releasing the pointer left the object alone and a byte array destroys nothing, so its life
    // has to be ended by hand.
    placed->~Tracked();

    // Checked last, so that an address left behind by any of the ways of creation above would
    // show.
    EXPECT_EQ(gHeapAddresses.size(), 0u) << "every recorded address was claimed";
}

TEST(RefCounter, PointerCopiesCountAndSelfAssignmentKeepsTheObject)
{
    bool destroyed = false;
    RefCounterPtr<Tracked> first(new Tracked(&destroyed));
    {
        RefCounterPtr<Tracked> second = first;
        EXPECT_EQ(first->getCount(), 2);
        // Each assignment between pointers to the same object must take one reference and drop
        // one, leaving 2. A missed drop would keep the object alive after its last pointer has
        // gone.
        second = first;
        first = second;
        EXPECT_EQ(first->getCount(), 2);
    }
    EXPECT_EQ(first->getCount(), 1);
    EXPECT_FALSE(destroyed);
    first = RefCounterPtr<Tracked>();
    EXPECT_TRUE(destroyed);
}

TEST(CountedPtr, LastCopyDeletesTheObjectAndDroppedPointersAreNull)
{
    int alive = 0;
    CountedPtr<Payload> first(new Payload(&alive));
    CountedPtr<Payload> second = first;
    EXPECT_EQ(first.useCount(), 2);
    first.reset();
    EXPECT_FALSE(first);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(alive, 1);
    // Here second is the only owner, so dropping the old reference before taking the new one would
    // delete the payload.
    second = second;
    EXPECT_EQ(alive, 1);
    // The live count goes from 1 to 2 when the new payload is built, and back to 1 when the
    // assignment drops the old one.
    second = CountedPtr<Payload>(new Payload(&alive));
    EXPECT_EQ(alive, 1) << "the first object went when its last pointer was reassigned";
    second.reset();
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(CountedPtr<Payload>(nullptr));
}

TEST(UniversalManager, LastReleaseUnregistersAndFreesThePayload)
{
    int alive = 0;
    PayloadManager manager;
    PayloadManager::ManagedItem* const item = manager.registerItem("a", new Payload(&alive));
    // Being registered does not count as a reference. The first holder takes the count from 0 to
    // 1, and letting go brings it back to 0, which unregisters the item. After that the item
    // pointer must not be followed, so the test looks up the name instead.
    EXPECT_EQ(item->getCount(), 0);
    EXPECT_EQ(manager.findItem("a"), item);
    {
        const PayloadManager::ItemPtr held(item);
        EXPECT_EQ(item->getCount(), 1);
    }
    EXPECT_EQ(manager.findItem("a"), nullptr);
    EXPECT_EQ(alive, 0);
}

TEST(UniversalManager, ItemUnknownToItsManagerWarnsAndStays)
{
    int alive = 0;
    PayloadManager manager;
    // createItem builds an item without registering it, so the manager cannot find it on release.
    // It logs a warning and leaves the item to the test, which has to delete it.
    PayloadManager::ManagedItem* const stray = manager.createItem("stray", new Payload(&alive));
    Lines log;
    PayloadManager::ItemPtr(stray).reset();
    EXPECT_TRUE(log.contains("Trying to release item that isn't registered."));
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(stray->getName(), "stray");
    delete stray;
    EXPECT_EQ(alive, 0);
}

TEST(UniversalManager, ReregisteringANameLeavesTheOldItemToItsHolders)
{
    int alive = 0;
    PayloadManager manager;
    // Both pointers are declared after the manager, so they let go before it is destroyed.
    const PayloadManager::ItemPtr old(manager.registerItem("a", new Payload(&alive)));
    const PayloadManager::ItemPtr replacement(manager.registerItem("a", new Payload(&alive)));
    EXPECT_EQ(manager.findItem("a"), replacement.get());
    ASSERT_TRUE(old->getPayload());
    EXPECT_FALSE(old->isRegistered());
    EXPECT_EQ(alive, 2);
}

TEST(UniversalManager, TeardownWarnsAboutItemsStillHeldAndFreesEveryPayload)
{
    int alive = 0;
    auto manager = std::make_unique<PayloadManager>();
    manager->registerItem("unused", new Payload(&alive));
    PayloadManager::ItemPtr held(manager->registerItem("busy", new Payload(&alive)));
    PayloadManager::ItemPtr second = held;

    // Installed just before the teardown, so the single line expected below can only come from
    // that. The item without holders goes silently, while 'busy' is reported with its two
    // pointers.
    Lines log;
    manager.reset();
    ASSERT_EQ(log.received.size(), 1u);
    EXPECT_TRUE(log.contains("There still exist 2 references to the item 'busy'!"));
    EXPECT_EQ(alive, 0);
    // A held item outlives its manager but its payload does not, so a holder has to expect null
    // here.
    EXPECT_EQ(held->getPayload(), nullptr);

    // The holders outlive the manager and let go without another word.
    second.reset();
    held.reset();
    EXPECT_EQ(log.received.size(), 1u);
}

namespace {

// The constructor is private and the base is a friend, so getInstance() can build the object while
// other code cannot. The counter shows how often that happened.
class OnlyOne : public SingletonQTV::Singleton<OnlyOne> {
public:
    static int sMade;

private:
    friend class SingletonQTV::Singleton<OnlyOne>;
    OnlyOne() { ++sMade; }
};

int OnlyOne::sMade = 0;

} // namespace

TEST(Singleton, IsMadeOnceAndNotAgainAfterItsDeletion)
{
    // Peeking must not create the object, so this has to come before the first getInstance().
    EXPECT_EQ(OnlyOne::peekInstance(), nullptr);
    OnlyOne* const first = OnlyOne::getInstance();
    EXPECT_EQ(OnlyOne::getInstance(), first);
    EXPECT_EQ(OnlyOne::sMade, 1);
    OnlyOne::deleteInstance();
    EXPECT_EQ(OnlyOne::peekInstance(), nullptr);
    EXPECT_EQ(OnlyOne::getInstance(), nullptr) << "nothing is rebuilt while the program ends";
    EXPECT_EQ(OnlyOne::sMade, 1);
}
