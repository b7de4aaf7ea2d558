#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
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

// Reports of trouble, each of a kind (what went wrong: "connection closed late", a kind of the
// ORB's messages) and about a host (the peer it concerns; empty when none), kept to a few lines
// whatever their number. What is left out is counted and told with a later line. Not locked:
// one thread, or one lock, per instance. Times are milliseconds of the wrapping tick count.
//
// What it keeps to, in any window of one interval:
// - A kind and host get one line; their further reports are told as a count with their next.
// - A kind gets at most linesPerInterval lines, whatever the number of hosts. Hosts already
//   heard of for that kind within the memory time get at most linesPerInterval - kNewHostLines
//   of them: the last few lines of a kind are kept for hosts it has not heard of lately, so
//   that a flood from hosts the log has shown already cannot hide a newcomer's first line.
// - Kinds do not share lines: one kind's flood never hides another kind's line.
// - What the ceiling holds back is counted for the kind and told with its next line.
// Memory is bounded by maxKeys records of a kind and host (each forgotten once the memory time
// has passed without a report of it; a host that finds no room waits for it, counted) and by
// maxKinds kinds (kinds beyond them, while all are remembered, share the lines of one); each
// report costs O(1) on average.
//
// So a flood from thousands of hosts makes a few lines of its kind a while and counts; it hides
// another host's line of the same kind only while it brings, within that same interval,
// kNewHostLines hosts of that kind the log has not heard of within the memory time (or keeps
// more than maxKeys hosts reported within it); it never hides another kind's lines, and lines
// that do not go through a throttle (the server's own warnings and errors) not at all.
class LogThrottle {
public:
    // Lines of one kind in an interval, and of those the ones kept for hosts not heard of lately.
    static constexpr int kLinesPerInterval = 5;
    static constexpr int kNewHostLines = 2;
    // How long a host stays heard of after its last report, in milliseconds: three intervals,
    // so that what a flood left behind is gone well within a minute of its end.
    static constexpr int64_t kMemoryMs = 30000;
    static constexpr size_t kMostKinds = 64;

    // What was left out before a line that is logged.
    struct Skipped {
        // Reports of the line's own kind and host since its last line.
        int sameKey = 0;
        // Reports of the kind left out since its last line: those the ceiling held back and
        // those of hosts forgotten before their count was told.
        int otherKeys = 0;

        int total() const { return sameKey + otherKeys; }
        // What the line adds: " (3 more like it not logged)", " (3 more like it and 250 others
        // not logged)", " (250 others not logged)" or nothing.
        std::string note() const;
    };

    explicit LogThrottle(int64_t intervalMs, size_t maxKeys = 4096, int linesPerInterval = kLinesPerInterval,
                         size_t maxKinds = kMostKinds);
    // Its index points into its own list: it moves, but is not copied.
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;
    LogThrottle(LogThrottle&&) = default;
    LogThrottle& operator=(LogThrottle&&) = default;

    // True when this report is to be logged; then skipped holds what was left out before it.
    bool admit(const std::string& kind, const std::string& host, int32_t now, Skipped& skipped);
    // A report of one key, all keys being hosts of one kind.
    bool admit(const std::string& key, int32_t now, Skipped& skipped);
    // The same, with everything left out as one count.
    bool admit(const std::string& key, int32_t now, int& skipped);

    // Forgets the records and kinds quiet for the memory time. Reports do it as they come; a
    // throttle that may fall silent after a flood is told so now and then, so that what it
    // remembers goes without waiting for the next report.
    void forgetQuiet(int32_t now);

    // Records of a kind and host, and kinds, remembered now.
    size_t rememberedKeys() const { return mEntries.size(); }
    size_t rememberedKinds() const { return mKinds.size(); }

private:
    struct Entry {
        std::string key;
        std::string kind;
        bool logged = false;
        int32_t loggedAt = 0;
        int32_t reportedAt = 0;
        // Reports since its last line, told with its next.
        int skipped = 0;
    };
    using Entries = std::list<Entry>;

    struct Line {
        int32_t at = 0;
        bool heardOfHost = false;
    };
    struct Kind {
        // The lines of the last interval, oldest first: at most linesPerInterval.
        std::deque<Line> lines;
        int skipped = 0;
        int32_t reportedAt = 0;
    };

    Kind& kindOf(const std::string& kind, int32_t now);
    // Whether the ceiling lets a line of the kind out now, for a host heard of lately or not.
    bool ceilingAllows(Kind& kind, bool heardOf, int32_t now) const;
    // The record of the kind and host, made when there is room; null when there is none.
    Entry* entryOf(const std::string& key, const std::string& kind, int32_t now);
    void touch(Entry& entry, int32_t now);
    // Forgets the records past the memory time; their counts go to their kinds.
    void forgetQuietEntries(int32_t now);
    void forgetQuietKinds(int32_t now);

    int64_t mIntervalMs;
    size_t mMaxKeys;
    size_t mLinesPerInterval;
    size_t mNewHostLines;
    size_t mMaxKinds;
    // Least recently reported first.
    Entries mEntries;
    std::unordered_map<std::string, Entries::iterator> mIndex;
    std::unordered_map<std::string, Kind> mKinds;
};
