#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// Reports of trouble by key (a kind of trouble and its source, such as a peer's address), kept
// to a few lines whatever the number of sources: one line per key per interval, and at most
// linesPerInterval lines of all keys together in any interval. What is left out is counted and
// told with a later line. Memory stays bounded too: only keys logged within the last interval
// are remembered (and never more than maxKeys). Not locked: one thread, or one lock, per
// instance. Times are milliseconds of the wrapping tick count.
class LogThrottle {
public:
    static constexpr int kLinesPerInterval = 5;

    // What was left out before a line that is logged.
    struct Skipped {
        // Reports of the line's own key since its last line.
        int sameKey = 0;
        // Reports of other keys left out since the last line of any key: those the ceiling
        // held back and those of keys forgotten before their count was told.
        int otherKeys = 0;

        int total() const { return sameKey + otherKeys; }
        // What the line adds: " (3 more like it not logged)", " (3 more like it and 250 others
        // not logged)", " (250 others not logged)" or nothing.
        std::string note() const;
    };

    explicit LogThrottle(int64_t intervalMs, size_t maxKeys = 4096, int linesPerInterval = kLinesPerInterval);

    // True when this report is to be logged; then skipped holds what was left out before it.
    bool admit(const std::string& key, int32_t now, Skipped& skipped);
    // The same, with everything left out as one count.
    bool admit(const std::string& key, int32_t now, int& skipped);

    size_t rememberedKeys() const { return mEntries.size(); }

private:
    struct Entry {
        int32_t loggedAt = 0;
        int skipped = 0;
    };
    bool ceilingReached(int32_t now) const;
    // Forgets the keys not logged within the interval; their counts go to the others'.
    void forgetQuietKeys(int32_t now);

    int64_t mIntervalMs;
    size_t mMaxKeys;
    size_t mLinesPerInterval;
    std::unordered_map<std::string, Entry> mEntries;
    // When the lines of the last interval went out, oldest first: at most linesPerInterval.
    std::deque<int32_t> mRecentLines;
    int mOtherKeysSkipped = 0;
};
