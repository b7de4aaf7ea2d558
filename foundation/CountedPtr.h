#pragma once

#include <cstdint>

// A shared pointer whose object knows nothing of it: the object and its count live apart in
// one small heap block shared by every copy. The last copy deletes the object through its
// (virtual) destructor.
template <typename T>
class CountedPtr {
public:
    CountedPtr() = default;
    explicit CountedPtr(T* object)
    {
        if (object)
            mBlock = new Block{object, 1};
    }
    CountedPtr(const CountedPtr& other)
        : mBlock(other.mBlock)
    {
        if (mBlock)
            ++mBlock->count;
    }
    CountedPtr(CountedPtr&& other) noexcept
        : mBlock(other.mBlock)
    {
        other.mBlock = nullptr;
    }
    ~CountedPtr() { reset(); }

    CountedPtr& operator=(const CountedPtr& other)
    {
        CountedPtr held(other);
        swap(held);
        return *this;
    }
    CountedPtr& operator=(CountedPtr&& other) noexcept
    {
        CountedPtr held(static_cast<CountedPtr&&>(other));
        swap(held);
        return *this;
    }

    void reset()
    {
        Block* const block = mBlock;
        mBlock = nullptr;
        if (!block || --block->count > 0)
            return;
        delete block->object;
        delete block;
    }
    void swap(CountedPtr& other) noexcept
    {
        Block* const block = mBlock;
        mBlock = other.mBlock;
        other.mBlock = block;
    }

    T* get() const { return mBlock ? mBlock->object : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return mBlock != nullptr; }
    int32_t useCount() const { return mBlock ? mBlock->count : 0; }
    bool operator==(const CountedPtr& other) const { return mBlock == other.mBlock; }
    bool operator!=(const CountedPtr& other) const { return mBlock != other.mBlock; }

private:
    struct Block {
        T* object;
        int32_t count;
    };
    Block* mBlock = nullptr;
};
