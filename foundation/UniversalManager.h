#pragma once

#include "foundation/Log.h"
#include "foundation/RefCounter.h"
#include "foundation/RefCounterPtr.h"

#include <cstddef>
#include <string>
#include <unordered_map>

// Name-keyed registry of shared resources of type T for the manager class M.
//
// Each resource sits in a ManagedItem, which its users hold through RefCounterPtr. When the
// last holder lets go, the item leaves the registry and frees the resource, so the next
// request for the name loads it again. Main thread only.
template <typename T, typename M>
class UniversalManager {
public:
    class ManagedItem : public RefCounter {
    public:
        ManagedItem(UniversalManager& manager, const std::string& name, T* payload)
            : mManager(&manager)
            , mName(name)
            , mPayload(payload)
        {
        }
        ~ManagedItem() override { delete mPayload; }
        ManagedItem(const ManagedItem&) = delete;
        ManagedItem& operator=(const ManagedItem&) = delete;

        void release() override
        {
            if (mRegistered && !mManager->forgetItem(*this)) {
                gLog.warning() << "Trying to release item that isn't registered." << std::endl;
                return;
            }
            if (mRegistered)
                unregister();
            RefCounter::release();
        }

        std::string getName() const { return mName; }
        // Null once the item has been unregistered (its manager went away first).
        T* getPayload() const { return mPayload; }
        bool isRegistered() const { return mRegistered; }

    private:
        friend class UniversalManager;

        void unregister()
        {
            mRegistered = false;
            delete mPayload;
            mPayload = nullptr;
        }
        // Leaves the registry but keeps the payload for the holders it still has.
        void detach() { mRegistered = false; }

        UniversalManager* mManager;
        std::string mName;
        T* mPayload;
        bool mRegistered = true;
    };

    using ItemPtr = RefCounterPtr<ManagedItem>;

    UniversalManager() = default;
    UniversalManager(const UniversalManager&) = delete;
    UniversalManager& operator=(const UniversalManager&) = delete;

    virtual ~UniversalManager() { releaseAllItems(); }

    // Empties the registry. Items still held keep working for their holders, without their
    // payload; the others are deleted.
    void releaseAllItems()
    {
        for (auto& entry : mItems) {
            ManagedItem* const item = entry.second;
            item->unregister();
            if (item->getCount() != 0) {
                gLog.warning() << "There still exist " << item->getCount() << " references to the item '"
                               << item->getName() << "'!" << std::endl;
                continue;
            }
            if (item->isHeapOwned())
                delete item;
        }
        mItems.clear();
    }

    virtual ManagedItem* createItem(const std::string& name, T* payload)
    {
        return new ManagedItem(*this, name, payload);
    }

    // The new item's count is 0 until a holder takes it.
    ManagedItem* registerItem(const std::string& name, T* payload)
    {
        ManagedItem* const item = createItem(name, payload);
        ManagedItem*& slot = mItems[name];
        // An item already under this name stays usable by its holders; it just cannot be
        // found any more, and its last holder frees it.
        if (slot)
            slot->detach();
        slot = item;
        return item;
    }

    ManagedItem* findItem(const std::string& name) const
    {
        const auto found = mItems.find(name);
        return found == mItems.end() ? nullptr : found->second;
    }

    std::size_t itemCount() const { return mItems.size(); }

    template <typename F>
    void forEachItem(F function) const
    {
        for (const auto& entry : mItems)
            function(*entry.second);
    }

private:
    // Removes the item's entry when the name still maps to this very item.
    bool forgetItem(const ManagedItem& item)
    {
        const auto found = mItems.find(item.mName);
        if (found == mItems.end() || found->second != &item)
            return false;
        mItems.erase(found);
        return true;
    }

    std::unordered_map<std::string, ManagedItem*> mItems;
};
