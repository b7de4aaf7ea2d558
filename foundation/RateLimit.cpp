#include "foundation/RateLimit.h"

#include "foundation/Task.h"

#include <algorithm>

KeyedRateLimit::KeyedRateLimit(double burst, double perSecond, size_t maxKeys)
    : mBurst(std::max(burst, 1.0)), mPerSecond(std::max(perSecond, 0.0)), mMaxKeys(maxKeys)
{
}

void KeyedRateLimit::configure(double burst, double perSecond)
{
    mBurst = std::max(burst, 1.0);
    mPerSecond = std::max(perSecond, 0.0);
}

bool KeyedRateLimit::take(const std::string& key, int32_t now)
{
    auto found = mBuckets.find(key);
    if (found == mBuckets.end()) {
        makeRoom(now);
        found = mBuckets.emplace(key, Bucket{mBurst, now}).first;
    }
    Bucket& bucket = found->second;
    refill(bucket, now);
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void KeyedRateLimit::refill(Bucket& bucket, int32_t now) const
{
    const double gained = static_cast<double>(tickSpan(bucket.refilledAt, now)) * mPerSecond / 1000.0;
    bucket.tokens = std::min(mBurst, bucket.tokens + gained);
    bucket.refilledAt = now;
}

void KeyedRateLimit::makeRoom(int32_t now)
{
    if (mBuckets.size() < mMaxKeys)
        return;
    for (auto bucket = mBuckets.begin(); bucket != mBuckets.end();) {
        refill(bucket->second, now);
        if (bucket->second.tokens >= mBurst)
            bucket = mBuckets.erase(bucket);
        else
            ++bucket;
    }
    if (mBuckets.size() >= mMaxKeys)
        mBuckets.clear();
}

LogThrottle::LogThrottle(int64_t intervalMs, size_t maxKeys) : mIntervalMs(intervalMs), mMaxKeys(maxKeys)
{
}

bool LogThrottle::admit(const std::string& key, int32_t now, int& skipped)
{
    auto found = mEntries.find(key);
    if (found == mEntries.end()) {
        if (mEntries.size() >= mMaxKeys) {
            for (auto entry = mEntries.begin(); entry != mEntries.end();) {
                if (tickSpan(entry->second.loggedAt, now) >= mIntervalMs)
                    entry = mEntries.erase(entry);
                else
                    ++entry;
            }
        }
        // Too many sources at once: their reports share one key rather than grow the table.
        const std::string& stored = mEntries.size() >= mMaxKeys ? std::string("(many sources)") : key;
        found = mEntries.find(stored);
        if (found == mEntries.end()) {
            mEntries.emplace(stored, Entry{now, 0});
            skipped = 0;
            return true;
        }
    }
    Entry& entry = found->second;
    if (tickSpan(entry.loggedAt, now) < mIntervalMs) {
        ++entry.skipped;
        return false;
    }
    skipped = entry.skipped;
    entry.loggedAt = now;
    entry.skipped = 0;
    return true;
}
