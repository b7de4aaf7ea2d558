#include "protocol/OrbSetup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int option(const OrbOptions& options, const std::string& name)
{
    for (const auto& entry : options) {
        if (entry.first == name)
            return std::stoi(entry.second);
    }
    ADD_FAILURE() << "no option " << name;
    return 0;
}

} // namespace

// The ORB closes a connection once it has been idle for idle/scan whole scans, counted from the
// scan before its last activity. A single scan in the period closes a connection anywhere from
// nothing to the period after its last call; a connection just accepted could go before its
// first call is read.
TEST(OrbSetup, TheIdleScanNeverClosesAConnectionIdleForLessThanHalfItsTimeout)
{
    const struct {
        int idleSeconds;
        int period;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {5, 5}, {8, 8}, {20, 20}, {60, 60}, {600, 600}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.idleSeconds);
        const OrbOptions options = serverOrbOptions(row.idleSeconds, 8, 5, 256);
        const int period = option(options, "inConScanPeriod");
        const int scan = option(options, "scanGranularity");
        EXPECT_EQ(period, row.period);
        ASSERT_GE(scan, 1);
        EXPECT_LE(scan, 5) << "scans are the granularity of every deadline of the ORB's";
        const int scans = period / scan;
        EXPECT_GE(scans, 2);
        // Closed once idle for (scans - 1) to scans whole scans.
        EXPECT_GE((scans - 1) * scan * 2, period);
    }
}
