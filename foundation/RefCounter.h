#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

// Addresses of counted objects allocated on the heap whose constructor has not run yet.
//
// A counted object cannot tell from inside its constructor whether it lives on the heap, in
// a member slot or on the stack; only its allocation knows. The allocation records the block
// here and the constructor claims it, so the list only ever holds objects being built.
class HeapAddressList {
public:
    void record(const void* block, std::size_t size);
    // True when the address lies inside a recorded block; the block is claimed (removed).
    bool claim(const void* address);
    // Drops a block whose construction failed before any constructor claimed it.
    void forget(const void* block);
    std::size_t size() const;

private:
    struct Block {
        const char* begin;
        std::size_t size;
    };
    mutable std::mutex mLock;
    std::vector<Block> mBlocks;
};

extern HeapAddressList gHeapAddresses;

// Intrusive reference count. At zero, release() runs; the base deletes the object only when
// it was created with new, so counted objects may also be members or locals.
class RefCounter {
public:
    RefCounter();
    // A copy is a new object: its own count (0) and its own way of having been allocated.
    RefCounter(const RefCounter& other);
    RefCounter& operator=(const RefCounter& other);
    virtual ~RefCounter();

    // Called when the count drops to zero.
    virtual void release();

    void addReference() { ++mCount; }
    void removeReference();
    int32_t getCount() const { return mCount; }
    bool isHeapOwned() const { return mHeapOwned; }

    // Every heap creation of a counted object (of any derived class) goes through here, so
    // that the constructor can learn where the object lives.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    // Built in storage someone else owns: never deleted by release.
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

private:
    int32_t mCount = 0;
    bool mHeapOwned = false;
};
