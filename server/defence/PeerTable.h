#pragma once

#include "foundation/Task.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

// Records kept by peer key (peerKeyOf), bounded whatever the number of peers. A record that
// holds something (a connection, a slot, a player) is busy and stays; one that holds nothing
// is idle and is kept only for what it remembers (a bucket not yet full, a mark not yet
// lapsed): forgotten once idle for as long as that takes, and past mostIdle idle records,
// the one idle the longest goes first. Each call costs O(log n); forget() costs that for each
// record it forgets, and never forgets more than it is asked to. Times are milliseconds of
// the wrapping tick count. Not locked: its owner locks.
template <typename Record>
class PeerTable {
public:
    explicit PeerTable(size_t mostIdle) : mMostIdle(mostIdle) {}
    PeerTable(const PeerTable&) = delete;
    PeerTable& operator=(const PeerTable&) = delete;

    Record* find(const std::string& key)
    {
        const auto found = mEntries.find(key);
        return found == mEntries.end() ? nullptr : &found->second.record;
    }
    const Record* find(const std::string& key) const
    {
        const auto found = mEntries.find(key);
        return found == mEntries.end() ? nullptr : &found->second.record;
    }
    // The key's record; a new one (value-initialised) is busy until said otherwise.
    Record& get(const std::string& key) { return mEntries[key].record; }

    // Says whether the key's record holds nothing now; an idle one told again counts as idle
    // from now. Beyond mostIdle idle records, the one idle the longest is forgotten.
    void settle(const std::string& key, bool idle, int32_t now)
    {
        const auto found = mEntries.find(key);
        if (found == mEntries.end())
            return;
        Entry& entry = found->second;
        if (entry.idle)
            mIdle.erase(entry.place);
        entry.idle = idle;
        if (!idle)
            return;
        entry.idleSince = now;
        entry.place = mIdle.insert(mIdle.end(), &found->first);
        if (mIdle.size() > mMostIdle)
            forgetOldest();
    }

    // Forgets the idle records that remember nothing more (keep(record, milliseconds idle)
    // false), those idle the longest first, at most `most` of them; how many it forgot. It
    // stops at the first that is to stay: one that remembers longer may keep those behind it
    // a while longer.
    template <typename Keep>
    size_t forget(int32_t now, const Keep& keep, size_t most)
    {
        size_t forgotten = 0;
        while (forgotten < most && !mIdle.empty()) {
            const Entry& oldest = mEntries.at(*mIdle.front());
            if (keep(oldest.record, tickSpan(oldest.idleSince, now)))
                break;
            forgetOldest();
            ++forgotten;
        }
        return forgotten;
    }

    size_t size() const { return mEntries.size(); }
    size_t idleCount() const { return mIdle.size(); }
    bool isIdle(const std::string& key) const
    {
        const auto found = mEntries.find(key);
        return found != mEntries.end() && found->second.idle;
    }
    // Visits every record (key, record): for a check of the owner's own counts.
    template <typename Visit>
    void forEach(const Visit& visit) const
    {
        for (const auto& entry : mEntries)
            visit(entry.first, entry.second.record);
    }

private:
    struct Entry {
        Record record{};
        bool idle = false;
        int32_t idleSince = 0;
        std::list<const std::string*>::iterator place;
    };

    void forgetOldest()
    {
        const std::string key = *mIdle.front();
        mIdle.pop_front();
        mEntries.erase(key);
    }

    const size_t mMostIdle;
    // The map's nodes stay where they are, so the idle list may point at their keys.
    std::map<std::string, Entry> mEntries;
    // Idle records, idle the longest first.
    std::list<const std::string*> mIdle;
};
