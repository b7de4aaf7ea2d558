// The client's spans between two ticks (the watch on the server's states, the join's waits,
// the leave's bound, the age of the console's error line) are taken with tickSpan, which is
// right when the tick count wraps between the two readings (every 24.8 days of the client's
// uptime), where a plain subtraction turns negative or, unsigned, huge.

#include "client/app/NetworkManagerClient.h"
#include "client/app/TasksClient.h"
#include "foundation/Task.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ClientTickSpans, AreRightAcrossTheWrapOfTheTickCount)
{
    const struct {
        const char* what;
        int32_t from;
        int32_t to;
        int64_t span;
    } cases[] = {
        {"no wrap", 100, 6100, 6000},
        {"the same tick", 42, 42, 0},
        {"the last tick before the wrap to the first after it", kTickWrap - 1, 0, 1},
        {"the watch's grace, over the wrap", kTickWrap - 3000, 3000, TaskWatchServer::kStallMilliseconds},
        {"one more: the server is left", kTickWrap - 3000, 3001, TaskWatchServer::kStallMilliseconds + 1},
        {"the join's wait, over the wrap", kTickWrap - 1, 14999, 15000},
        {"the leave's bound, over the wrap", kTickWrap - 500, 500, NetworkManagerClient::kLeaveTimeoutMilliseconds},
        {"the longest span there is", 0, kTickWrap - 1, kTickWrap - 1},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.what);
        EXPECT_EQ(sample.span, tickSpan(sample.from, sample.to));
    }
}
