// The decisions of the throttle that keeps reports of trouble to a few log lines: one line per
// key a while, a ceiling for all keys together, counts of what was left out, and a memory that
// does not grow with the number of keys. The clock is the test's own.

#include "foundation/RateLimit.h"
#include "foundation/Task.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int64_t kIntervalMs = 10000;

std::string address(int index)
{
    return "127.0." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 2);
}

// Reports of the keys one after another at the given times; how many were logged.
int logged(LogThrottle& throttle, int keys, int32_t now)
{
    int lines = 0;
    for (int index = 0; index < keys; ++index) {
        LogThrottle::Skipped skipped;
        lines += throttle.admit(address(index), now, skipped) ? 1 : 0;
    }
    return lines;
}

} // namespace

TEST(LogThrottle, SaysAKeyOnceAnIntervalWithTheCountOfWhatItLeftOut)
{
    // Across the wrap of the tick count too.
    for (const int32_t start : {int32_t{1000}, kTickWrap - 4000}) {
        LogThrottle throttle(kIntervalMs);
        LogThrottle::Skipped skipped;
        ASSERT_TRUE(throttle.admit("late 127.0.0.2", start, skipped));
        EXPECT_EQ(0, skipped.total());
        const auto at = [start](int64_t offset) { return static_cast<int32_t>((start + offset) % kTickWrap); };
        for (int later = 1; later <= 7; ++later)
            EXPECT_FALSE(throttle.admit("late 127.0.0.2", at(later * 1000), skipped));
        EXPECT_TRUE(throttle.admit("late 127.0.0.3", at(9999), skipped)) << "another key";
        EXPECT_FALSE(throttle.admit("late 127.0.0.2", at(9999), skipped));

        ASSERT_TRUE(throttle.admit("late 127.0.0.2", at(10000), skipped));
        EXPECT_EQ(8, skipped.sameKey);
        EXPECT_EQ(0, skipped.otherKeys);
        ASSERT_TRUE(throttle.admit("late 127.0.0.2", at(25000), skipped));
        EXPECT_EQ(0, skipped.total()) << "the count was told";
    }
}

TEST(LogThrottle, ManyKeysAtOnceMakeNoMoreThanTheCeilingOfLinesAndAreCounted)
{
    constexpr int kCeiling = 5;
    LogThrottle throttle(kIntervalMs, 4096, kCeiling);
    EXPECT_EQ(kCeiling, logged(throttle, 4000, 0));
    // The ceiling holds for any interval, not only for one that began with a line.
    EXPECT_EQ(0, logged(throttle, 4000, 9999));

    LogThrottle::Skipped skipped;
    ASSERT_TRUE(throttle.admit(address(3999), 10000, skipped));
    EXPECT_EQ(0, skipped.sameKey) << "a key the ceiling held back before its first line has no count of its own";
    EXPECT_EQ(2 * 4000 - kCeiling, skipped.otherKeys);
    ASSERT_TRUE(throttle.admit(address(3998), 10000, skipped));
    EXPECT_EQ(0, skipped.total()) << "the others were told once";
    EXPECT_EQ(kCeiling - 2, logged(throttle, 4000, 10001));
}

TEST(LogThrottle, ForgetsQuietKeysAndTellsTheirCountsWithTheNextLine)
{
    LogThrottle throttle(kIntervalMs);
    LogThrottle::Skipped skipped;
    ASSERT_TRUE(throttle.admit("late 127.0.0.2", 0, skipped));
    EXPECT_FALSE(throttle.admit("late 127.0.0.2", 1000, skipped));
    EXPECT_FALSE(throttle.admit("late 127.0.0.2", 2000, skipped));

    // A new key an interval later: the quiet one is forgotten, and what it left out is told.
    ASSERT_TRUE(throttle.admit("late 127.0.0.9", 12000, skipped));
    EXPECT_EQ(0, skipped.sameKey);
    EXPECT_EQ(2, skipped.otherKeys);
    EXPECT_EQ(1u, throttle.rememberedKeys());

    // Thousands of keys, new ones each interval: only those of the last interval are remembered.
    for (int round = 0; round < 40; ++round) {
        for (int index = 0; index < 500; ++index)
            throttle.admit(address(round * 500 + index), static_cast<int32_t>(20000 + round * kIntervalMs), skipped);
    }
    EXPECT_LE(throttle.rememberedKeys(), static_cast<size_t>(LogThrottle::kLinesPerInterval));
}

TEST(LogThrottle, RemembersNoMoreKeysThanItMay)
{
    LogThrottle throttle(kIntervalMs, 3, 100);
    EXPECT_EQ(3, logged(throttle, 10, 0));
    EXPECT_EQ(3u, throttle.rememberedKeys());
    LogThrottle::Skipped skipped;
    ASSERT_TRUE(throttle.admit("next", 10000, skipped));
    EXPECT_EQ(7, skipped.otherKeys);
}

TEST(LogThrottle, TheNoteTellsWhatWasLeftOut)
{
    struct Case {
        int sameKey;
        int otherKeys;
        const char* note;
    };
    const Case cases[] = {
        {0, 0, ""},
        {3, 0, " (3 more like it not logged)"},
        {0, 250, " (250 others not logged)"},
        {3, 250, " (3 more like it and 250 others not logged)"},
    };
    for (const Case& c : cases) {
        LogThrottle::Skipped skipped;
        skipped.sameKey = c.sameKey;
        skipped.otherKeys = c.otherKeys;
        EXPECT_EQ(c.note, skipped.note());
    }
}

TEST(LogThrottle, TheSingleCountHoldsBothKinds)
{
    LogThrottle throttle(kIntervalMs, 4096, 1);
    int skipped = -1;
    ASSERT_TRUE(throttle.admit("a", 0, skipped));
    EXPECT_EQ(0, skipped);
    EXPECT_FALSE(throttle.admit("a", 1, skipped));
    EXPECT_FALSE(throttle.admit("b", 2, skipped));
    ASSERT_TRUE(throttle.admit("a", 10000, skipped));
    EXPECT_EQ(2, skipped);
}
