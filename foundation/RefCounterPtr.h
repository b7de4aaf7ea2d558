#pragma once

#include "foundation/RefCounter.h"

#include <utility>

// Holds one reference to a counted object (a RefCounter), possibly none.
// The last holder to let go makes the object release itself.
template <typename T>
class RefCounterPtr {
public:
    RefCounterPtr() = default;
    RefCounterPtr(T* object)
        : mObject(object)
    {
        if (mObject)
            mObject->addReference();
    }
    RefCounterPtr(const RefCounterPtr& other)
        : RefCounterPtr(other.mObject)
    {
    }
    RefCounterPtr(RefCounterPtr&& other) noexcept
        : mObject(other.mObject)
    {
        other.mObject = nullptr;
    }
    ~RefCounterPtr() { reset(); }

    RefCounterPtr& operator=(const RefCounterPtr& other)
    {
        // Take the new reference first: the old and the new object may be the same.
        RefCounterPtr held(other);
        swap(held);
        return *this;
    }
    RefCounterPtr& operator=(RefCounterPtr&& other) noexcept
    {
        RefCounterPtr held(std::move(other));
        swap(held);
        return *this;
    }

    void reset()
    {
        T* const object = mObject;
        mObject = nullptr;
        if (object)
            object->removeReference();
    }
    void swap(RefCounterPtr& other) noexcept
    {
        T* const object = mObject;
        mObject = other.mObject;
        other.mObject = object;
    }

    T* get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    bool operator==(const RefCounterPtr& other) const { return mObject == other.mObject; }
    bool operator!=(const RefCounterPtr& other) const { return mObject != other.mObject; }

private:
    T* mObject = nullptr;
};
