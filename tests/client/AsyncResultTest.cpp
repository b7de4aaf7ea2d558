// The one-shot reply slot between an ORB thread and the waiting main thread.

#include "client/app/AsyncResult.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// Handles are copied rather than moved, so each block proves something about the shared slot: an
// answer given early, one given from another thread, and none at all.
TEST(AsyncResult, AnswersBeforeOrDuringTheWaitAndOnlyTheFirstCounts)
{
    AsyncResult<std::string> early = AsyncResult<std::string>::create();
    EXPECT_TRUE(early.set("first"));
    EXPECT_FALSE(early.set("second")) << "a late answer is ignored";
    EXPECT_TRUE(early.waitFor(0));
    EXPECT_EQ("first", *early.take());
    EXPECT_EQ(nullptr, early.take()) << "the payload moves out once";

    AsyncResult<std::string> later = AsyncResult<std::string>::create();
    // The thread answers through its own copy of the handle and the wait on the original still
    // ends, so copies have to share one slot.
    std::thread answerer([copy = later] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        copy.set("woken");
    });
    EXPECT_TRUE(later.waitFor(testsupport::scaledMilliseconds(10000)));
    answerer.join();
    EXPECT_EQ("woken", *later.take());

    AsyncResult<std::string> silent = AsyncResult<std::string>::create();
    // With nobody answering, the wait has to run out after 20 ms and report false.
    EXPECT_FALSE(silent.waitFor(20));
    EXPECT_FALSE(silent.isReady());
}
