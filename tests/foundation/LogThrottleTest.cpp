// The decisions of the throttle that keeps reports of trouble to a few log lines: one line per
// kind and host a while, a ceiling for each kind with lines kept for hosts not heard of lately,
// counts of what was left out, and a memory that does not grow with the number of hosts or
// kinds. The clock is the test's own.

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
    constexpr int kCeiling = LogThrottle::kLinesPerInterval;
    LogThrottle throttle(kIntervalMs);
    EXPECT_EQ(kCeiling, logged(throttle, 4000, 0));
    // The ceiling holds for any interval, not only for one that began with a line.
    EXPECT_EQ(0, logged(throttle, 4000, 9999));

    LogThrottle::Skipped skipped;
    ASSERT_TRUE(throttle.admit(address(3999), 10000, skipped));
    EXPECT_EQ(0, skipped.sameKey) << "what the ceiling held back is the kind's count";
    // All but the first lines and the second reports of their hosts, which wait for their own.
    EXPECT_EQ(2 * 4000 - 2 * kCeiling, skipped.otherKeys);
    ASSERT_TRUE(throttle.admit(address(3998), 10000, skipped));
    EXPECT_EQ(0, skipped.total()) << "the others were told once";
    // The hosts are heard of now: they get the kind's lines but those kept for new hosts.
    EXPECT_EQ(kCeiling - LogThrottle::kNewHostLines - 2, logged(throttle, 4000, 10001));
}

// An attacker's thousands of hosts flood one kind of report; beside them one host is reported
// once, for the same thing or another. The flood makes a few lines and a count; the other
// host's line is logged, unless the flood brought as many hosts new to the kind in the same
// interval as the kind keeps lines for.
TEST(LogThrottle, AFloodOfThousandsOfHostsLeavesAnotherHostsFirstLine)
{
    struct Case {
        const char* name;
        const char* kind;
        // New hosts the flood brings just before the other host's report.
        int newFloodHosts;
        bool logged;
    };
    const Case cases[] = {
        {"same kind", "refused", 0, true},
        {"same kind, one new flood host", "refused", 1, true},
        {"same kind, as many new flood hosts as lines kept for them", "refused", LogThrottle::kNewHostLines, false},
        {"another kind", "closed late", LogThrottle::kNewHostLines, true},
    };
    for (const Case& c : cases) {
        LogThrottle throttle(kIntervalMs);
        LogThrottle::Skipped skipped;
        int reports = 0;
        int lines = 0;
        int told = 0;
        const auto report = [&](const std::string& kind, const std::string& host, int32_t now) {
            ++reports;
            if (!throttle.admit(kind, host, now, skipped))
                return false;
            ++lines;
            told += skipped.total();
            return true;
        };
        // A minute of the flood: 3000 hosts, each reported every second.
        for (int32_t now = 0; now <= 60000; now += 1000) {
            for (int index = 0; index < 3000; ++index)
                report("refused", address(index), now);
        }
        EXPECT_LE(lines, 7 * LogThrottle::kLinesPerInterval) << c.name;
        for (int index = 0; index < c.newFloodHosts; ++index)
            report("refused", address(3000 + index), 60000);
        EXPECT_EQ(c.logged, report(c.kind, "192.168.1.20", 60001)) << c.name;
        // Once every host is forgotten, one more line tells all that was left out.
        const int32_t later = 60001 + LogThrottle::kMemoryMs;
        ASSERT_TRUE(report("refused", "10.0.0.1", later)) << c.name;
        ASSERT_TRUE(report("closed late", "10.0.0.1", later)) << c.name;
        EXPECT_EQ(reports, lines + told) << c.name;
    }
}

TEST(LogThrottle, KindsDoNotShareTheirLines)
{
    LogThrottle throttle(kIntervalMs);
    LogThrottle::Skipped skipped;
    for (int index = 0; index < 1000; ++index)
        throttle.admit("closed late", address(index), 0, skipped);
    int kinds = 0;
    for (const char* const kind : {"refused", "closed to make room", "share full", "no descriptors"})
        kinds += throttle.admit(kind, address(0), 1, skipped) ? 1 : 0;
    EXPECT_EQ(4, kinds);
}

TEST(LogThrottle, ForgetsQuietHostsAndTellsTheirCountsWithTheKindsNextLine)
{
    LogThrottle throttle(kIntervalMs);
    LogThrottle::Skipped skipped;
    ASSERT_TRUE(throttle.admit("late", "127.0.0.2", 0, skipped));
    EXPECT_FALSE(throttle.admit("late", "127.0.0.2", 1000, skipped));
    EXPECT_FALSE(throttle.admit("late", "127.0.0.2", 2000, skipped));

    // Heard of for a while after its last report; then forgotten, and what it left out is told.
    ASSERT_TRUE(throttle.admit("late", "127.0.0.9", 12000, skipped));
    EXPECT_EQ(0, skipped.total()) << "the host's count waits for its own next line";
    EXPECT_EQ(2u, throttle.rememberedKeys());
    ASSERT_TRUE(throttle.admit("late", "127.0.0.3", 2000 + LogThrottle::kMemoryMs, skipped));
    EXPECT_EQ(0, skipped.sameKey);
    EXPECT_EQ(2, skipped.otherKeys);
    EXPECT_EQ(2u, throttle.rememberedKeys());
}

TEST(LogThrottle, MemoryStaysBoundedWhateverTheNumberOfHostsAndKindsAndReturnsAfterAFlood)
{
    constexpr size_t kMostKeys = 4096;
    LogThrottle throttle(kIntervalMs, kMostKeys);
    LogThrottle::Skipped skipped;
    // Ten minutes of new hosts and new kinds, a hundred thousand of each.
    for (int index = 0; index < 100000; ++index) {
        const int32_t now = index * 6;
        throttle.admit("kind " + std::to_string(index), address(index), now, skipped);
        EXPECT_LE(throttle.rememberedKeys(), kMostKeys);
        EXPECT_LE(throttle.rememberedKinds(), LogThrottle::kMostKinds + 1);
    }
    // Nothing reported since the flood: told to forget at its end, it keeps what it has; once
    // the memory time has passed, it keeps nothing.
    const int32_t end = 99999 * 6;
    const size_t remembered = throttle.rememberedKeys();
    EXPECT_GT(remembered, 0u);
    throttle.forgetQuiet(end);
    EXPECT_EQ(remembered, throttle.rememberedKeys());
    throttle.forgetQuiet(end + LogThrottle::kMemoryMs);
    EXPECT_EQ(0u, throttle.rememberedKeys());
    EXPECT_LE(throttle.rememberedKinds(), 1u);
    // One report then: all that is remembered is about it.
    ASSERT_TRUE(throttle.admit("refused", "127.0.0.1", end + LogThrottle::kMemoryMs, skipped));
    EXPECT_EQ(1u, throttle.rememberedKeys());
    EXPECT_LE(throttle.rememberedKinds(), 2u);
}

TEST(LogThrottle, AHostWithoutRoomForItsRecordWaitsAndIsCounted)
{
    LogThrottle throttle(kIntervalMs, 3, 100);
    EXPECT_EQ(3, logged(throttle, 10, 0));
    EXPECT_EQ(3u, throttle.rememberedKeys());
    LogThrottle::Skipped skipped;
    ASSERT_TRUE(throttle.admit(address(1), 10000, skipped));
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
