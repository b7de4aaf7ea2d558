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

std::string LogThrottle::Skipped::note() const
{
    if (sameKey > 0 && otherKeys > 0)
        return " (" + std::to_string(sameKey) + " more like it and " + std::to_string(otherKeys) + " others not logged)";
    if (sameKey > 0)
        return " (" + std::to_string(sameKey) + " more like it not logged)";
    if (otherKeys > 0)
        return " (" + std::to_string(otherKeys) + " others not logged)";
    return std::string();
}

LogThrottle::LogThrottle(int64_t intervalMs, size_t maxKeys, int linesPerInterval)
    : mIntervalMs(std::max<int64_t>(intervalMs, 1)), mMaxKeys(std::max<size_t>(maxKeys, 1)),
      mLinesPerInterval(static_cast<size_t>(std::max(linesPerInterval, 1)))
{
}

bool LogThrottle::admit(const std::string& key, int32_t now, int& skipped)
{
    Skipped left;
    if (!admit(key, now, left))
        return false;
    skipped = left.total();
    return true;
}

bool LogThrottle::admit(const std::string& key, int32_t now, Skipped& skipped)
{
    auto found = mEntries.find(key);
    if (found != mEntries.end() && tickSpan(found->second.loggedAt, now) < mIntervalMs) {
        ++found->second.skipped;
        return false;
    }
    // Not remembered for its key: the ceiling holds back keys that have had no line lately.
    if (ceilingReached(now)) {
        ++mOtherKeysSkipped;
        return false;
    }
    if (found == mEntries.end()) {
        forgetQuietKeys(now);
        if (mEntries.size() >= mMaxKeys) {
            ++mOtherKeysSkipped;
            return false;
        }
        found = mEntries.emplace(key, Entry{now, 0}).first;
    }
    skipped.sameKey = found->second.skipped;
    skipped.otherKeys = mOtherKeysSkipped;
    found->second = Entry{now, 0};
    mOtherKeysSkipped = 0;
    if (mRecentLines.size() >= mLinesPerInterval)
        mRecentLines.pop_front();
    mRecentLines.push_back(now);
    return true;
}

bool LogThrottle::ceilingReached(int32_t now) const
{
    return mRecentLines.size() >= mLinesPerInterval && tickSpan(mRecentLines.front(), now) < mIntervalMs;
}

void LogThrottle::forgetQuietKeys(int32_t now)
{
    for (auto entry = mEntries.begin(); entry != mEntries.end();) {
        if (tickSpan(entry->second.loggedAt, now) < mIntervalMs) {
            ++entry;
            continue;
        }
        mOtherKeysSkipped += entry->second.skipped;
        entry = mEntries.erase(entry);
    }
}
