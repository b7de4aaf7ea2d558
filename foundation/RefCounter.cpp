#include "foundation/RefCounter.h"

#include <algorithm>

void HeapAddressList::record(const void* block, std::size_t size)
{
    const std::lock_guard<std::mutex> guard(mLock);
    mBlocks.push_back(Block{static_cast<const char*>(block), size});
}

bool HeapAddressList::claim(const void* address)
{
    // A counted base need not sit at the start of its object, so any address inside the
    // block counts. Bases are built before members, so the outermost counter claims first.
    const char* const wanted = static_cast<const char*>(address);
    const std::lock_guard<std::mutex> guard(mLock);
    const auto found = std::find_if(mBlocks.begin(), mBlocks.end(), [wanted](const Block& block) {
        return wanted >= block.begin && wanted < block.begin + block.size;
    });
    if (found == mBlocks.end())
        return false;
    mBlocks.erase(found);
    return true;
}

void HeapAddressList::forget(const void* block)
{
    const std::lock_guard<std::mutex> guard(mLock);
    const auto found = std::find_if(mBlocks.begin(), mBlocks.end(),
                                    [block](const Block& entry) { return entry.begin == block; });
    if (found != mBlocks.end())
        mBlocks.erase(found);
}

std::size_t HeapAddressList::size() const
{
    const std::lock_guard<std::mutex> guard(mLock);
    return mBlocks.size();
}

RefCounter::RefCounter()
    : mHeapOwned(gHeapAddresses.claim(this))
{
}

RefCounter::RefCounter(const RefCounter&)
    : mHeapOwned(gHeapAddresses.claim(this))
{
}

RefCounter& RefCounter::operator=(const RefCounter&)
{
    // The holders of this object stay its holders; nothing of the count is copied.
    return *this;
}

RefCounter::~RefCounter() = default;

void RefCounter::release()
{
    if (mHeapOwned)
        delete this;
}

void RefCounter::removeReference()
{
    --mCount;
    if (mCount == 0)
        release();
}

void* RefCounter::operator new(std::size_t size)
{
    void* const block = ::operator new(size);
    gHeapAddresses.record(block, size);
    return block;
}

void* RefCounter::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    void* const block = ::operator new(size, std::nothrow);
    if (block)
        gHeapAddresses.record(block, size);
    return block;
}

void RefCounter::operator delete(void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}

void RefCounter::operator delete(void* block) noexcept
{
    // Normally long claimed; this only matters when a constructor threw before the claim.
    gHeapAddresses.forget(block);
    ::operator delete(block);
}
