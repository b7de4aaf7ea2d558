/*
 * Two limiters that work from the caller's tick count. KeyedRateLimit refills a key's bucket
 * lazily, when the key is used or when room is needed, so no timer runs. LogThrottle sends a
 * report through three stages: quiet records are dropped, the host's own interval is checked, then
 * the kind's ceiling. A refused report is counted on the host's record or on its kind, and an
 * admitted one collects both counts and clears them. The record list stays in order of last
 * report, and mIndex points into it, so the two must change together.
 */
#include "foundation/RateLimit.h"

#include "foundation/Task.h"

#include <algorithm>
#include <iterator>

// A burst below 1 would cap buckets under the whole token that take needs, so no key would ever
// pass.
KeyedRateLimit::KeyedRateLimit(double burst, double perSecond, size_t maxKeys)
    : mBurst(std::max(burst, 1.0)), mPerSecond(std::max(perSecond, 0.0)), mMaxKeys(maxKeys)
{
}

// Buckets already held keep their tokens. A lowered burst trims them at their next refill, and the
// time since their last refill is credited at the new rate.
void KeyedRateLimit::configure(double burst, double perSecond)
{
    mBurst = std::max(burst, 1.0);
    mPerSecond = std::max(perSecond, 0.0);
}

// With a burst of 3 and 2 per second, three calls at once pass and the fourth is refused; 500 ms
// later 500 * 2 / 1000 = 1 token is back and one more passes.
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
    // Fractions of a token are kept, so a key that is refused and asks again often still gains at
    // the full rate.
    const double gained = static_cast<double>(tickSpan(bucket.refilledAt, now)) * mPerSecond / 1000.0;
    bucket.tokens = std::min(mBurst, bucket.tokens + gained);
    bucket.refilledAt = now;
}

// A full bucket equals the one a new key would get, so erasing it changes no answer. The buckets
// are walked only when the map is at its limit.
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
    // Clearing gives the forgotten keys a fresh burst, the price of the memory bound.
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

namespace {

// Where the kinds beyond those remembered go, while all are: a name no kind has.
const std::string kOverflowKind("\x01");

} // namespace

// mNewHostLines is computed from mLinesPerInterval, so that member must stay declared before it.
// The cap of one less leaves heard-of hosts at least one line: 5 lines keep 2 for newcomers, 2
// keep 1, and 1 keeps none.
LogThrottle::LogThrottle(int64_t intervalMs, size_t maxKeys, int linesPerInterval, size_t maxKinds)
    : mIntervalMs(std::max<int64_t>(intervalMs, 1)), mMaxKeys(std::max<size_t>(maxKeys, 1)),
      mLinesPerInterval(static_cast<size_t>(std::max(linesPerInterval, 1))),
      mNewHostLines(std::min(static_cast<size_t>(kNewHostLines), mLinesPerInterval - 1)),
      mMaxKinds(std::max<size_t>(maxKinds, 1))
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
    return admit(std::string(), key, now, skipped);
}

bool LogThrottle::admit(const std::string& kind, const std::string& host, int32_t now, Skipped& skipped)
{
    // This comes before the lookup, so a host quiet for the memory time counts as new again.
    forgetQuietEntries(now);
    // The zero byte keeps kind "ab" with host "c" apart from kind "a" with host "bc".
    const std::string key = kind + '\0' + host;
    const auto found = mIndex.find(key);
    Entry* entry = found == mIndex.end() ? nullptr : &*found->second;
    if (entry && entry->logged && tickSpan(entry->loggedAt, now) < mIntervalMs) {
        ++entry->skipped;
        touch(*entry, now);
        return false;
    }
    // Every host reported within the memory time has a record, while there is room.
    const bool heardOf = entry != nullptr;
    // The kind must exist before entryOf runs, which looks it up to choose the name the record is
    // filed under.
    Kind& state = kindOf(kind, now);
    state.reportedAt = now;
    if (entry)
        touch(*entry, now);
    else
        entry = entryOf(key, kind, now);
    // Without a record the host's own lines could not be kept apart: it waits for room.
    if (!entry || !ceilingAllows(state, heardOf, now)) {
        // The count goes to the kind, so the next line of any of its hosts tells it. A record just
        // made stays, and the host's next report is then judged as heard of.
        ++state.skipped;
        return false;
    }
    skipped.sameKey = entry->skipped;
    skipped.otherKeys = state.skipped;
    state.skipped = 0;
    state.lines.push_back(Line{now, heardOf});
    if (state.lines.size() > mLinesPerInterval)
        state.lines.pop_front();
    entry->logged = true;
    entry->loggedAt = now;
    entry->skipped = 0;
    return true;
}

LogThrottle::Kind& LogThrottle::kindOf(const std::string& kind, int32_t now)
{
    const auto found = mKinds.find(kind);
    if (found != mKinds.end())
        return found->second;
    // Kinds are swept only when the table is full. The shared overflow kind is added on top of the
    // limit, so with a limit of 2 the map can hold 3.
    if (mKinds.size() >= mMaxKinds)
        forgetQuietKinds(now);
    return mKinds[mKinds.size() >= mMaxKinds ? kOverflowKind : kind];
}

bool LogThrottle::ceilingAllows(Kind& kind, bool heardOf, int32_t now) const
{
    // Expired lines are removed from the caller's kind here, so the sizes below cover the current
    // interval.
    while (!kind.lines.empty() && tickSpan(kind.lines.front().at, now) >= mIntervalMs)
        kind.lines.pop_front();
    if (kind.lines.size() >= mLinesPerInterval)
        return false;
    if (!heardOf)
        return true;
    const size_t heardOfLines = static_cast<size_t>(
        std::count_if(kind.lines.begin(), kind.lines.end(), [](const Line& line) { return line.heardOfHost; }));
    // With 5 lines and 2 reserved, a heard-of host is refused once 3 lines of such hosts are out,
    // while a newcomer may still take the fourth and fifth.
    return heardOfLines < mLinesPerInterval - mNewHostLines;
}

LogThrottle::Entry* LogThrottle::entryOf(const std::string& key, const std::string& kind, int32_t now)
{
    if (mEntries.size() >= mMaxKeys)
        return nullptr;
    Entry entry;
    entry.key = key;
    // Must name the kind kindOf returned, because the record's untold count is later added to the
    // kind of this name.
    entry.kind = mKinds.count(kind) > 0 ? kind : kOverflowKind;
    entry.reportedAt = now;
    mEntries.push_back(std::move(entry));
    mIndex[key] = std::prev(mEntries.end());
    return &mEntries.back();
}

void LogThrottle::touch(Entry& entry, int32_t now)
{
    entry.reportedAt = now;
    // Splicing moves the node without invalidating iterators or pointers, so mIndex and the
    // caller's entry stay good. It also keeps the oldest report in front, where forgetQuietEntries
    // stops at the first recent one.
    mEntries.splice(mEntries.end(), mEntries, mIndex.at(entry.key));
}

void LogThrottle::forgetQuiet(int32_t now)
{
    // Records go first: their counts move to their kinds, and a kind with a count must survive the
    // second step.
    forgetQuietEntries(now);
    forgetQuietKinds(now);
}

void LogThrottle::forgetQuietEntries(int32_t now)
{
    while (!mEntries.empty() && tickSpan(mEntries.front().reportedAt, now) >= kMemoryMs) {
        const Entry& quiet = mEntries.front();
        const auto kind = mKinds.find(quiet.kind);
        if (kind != mKinds.end())
            kind->second.skipped += quiet.skipped;
        // The key is read from the list node, so the index entry is erased before the node is
        // popped.
        mIndex.erase(quiet.key);
        mEntries.pop_front();
    }
}

// A kind's records are forgotten before the kind itself (the kind was reported last), so no
// record names a forgotten kind; a kind with a count still to tell is kept.
void LogThrottle::forgetQuietKinds(int32_t now)
{
    for (auto kind = mKinds.begin(); kind != mKinds.end();) {
        const Kind& state = kind->second;
        const bool quiet = state.skipped == 0 && tickSpan(state.reportedAt, now) >= kMemoryMs;
        kind = quiet ? mKinds.erase(kind) : std::next(kind);
    }
}
