#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// Token buckets by key (a peer's address): each key may do a burst of things, then only a
// few a second. Times are milliseconds of the wrapping tick count. Not locked: one thread
// uses an instance.
class KeyedRateLimit {
public:
    // At most maxKeys keys are remembered; past that, the keys whose bucket is full again
    // are forgotten, and when none is, all of them (so memory stays bounded whatever the
    // number of senders).
    KeyedRateLimit(double burst, double perSecond, size_t maxKeys = 4096);
    void configure(double burst, double perSecond);

    // True, taking one token, when the key may do one more thing now.
    bool take(const std::string& key, int32_t now);

private:
    struct Bucket {
        double tokens = 0.0;
        int32_t refilledAt = 0;
    };
    void refill(Bucket& bucket, int32_t now) const;
    void makeRoom(int32_t now);

    double mBurst;
    double mPerSecond;
    size_t mMaxKeys;
    std::unordered_map<std::string, Bucket> mBuckets;
};

// Reports of one kind of trouble from one source, at most one per interval: the first is
// logged, the others counted and told with the next one logged.
class LogThrottle {
public:
    explicit LogThrottle(int64_t intervalMs, size_t maxKeys = 4096);

    // True when this report is to be logged; then skipped holds how many were not logged
    // since the last one of the key.
    bool admit(const std::string& key, int32_t now, int& skipped);

private:
    struct Entry {
        int32_t loggedAt = 0;
        int skipped = 0;
    };
    int64_t mIntervalMs;
    size_t mMaxKeys;
    std::unordered_map<std::string, Entry> mEntries;
};
