/*
 * Checks that EventQueue hands events from one thread to another in order and deletes each exactly
 * once, whether it was applied or not. Numbered events write to a shared list when applied and
 * raise a shared counter when destroyed, and the tests compare the two with what was pushed.
 */
#include "foundation/Thread.h"
#include "model/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Records its number when applied and counts its destruction.
class NumberedEvent : public Event {
public:
    // The list and the counter are held by reference, so both must outlive the event. The list is
    // a plain vector and may be touched only by the thread that applies events; the counter is
    // atomic.
    NumberedEvent(int number, std::vector<int>& applied, std::atomic<int>& destroyed)
        : mNumber(number), mApplied(applied), mDestroyed(destroyed)
    {
    }
    ~NumberedEvent() override { ++mDestroyed; }
    void apply() override { mApplied.push_back(mNumber); }

private:
    int mNumber;
    std::vector<int>& mApplied;
    std::atomic<int>& mDestroyed;
};

// Pushes numbered events in batches, holding the queue's lock across each batch as the
// client's network thread does for one game state.
class Producer : public Thread {
public:
    // 200 batches of 5 make 1000 events in all.
    static constexpr int kBatches = 200;
    static constexpr int kBatchSize = 5;

    Producer(EventQueue& queue, std::vector<int>& applied, std::atomic<int>& destroyed)
        : mQueue(queue), mApplied(applied), mDestroyed(destroyed)
    {
    }
    int run() override
    {
        // The number runs on across batches: the first holds 0 to 4, the second 5 to 9.
        int number = 0;
        for (int batch = 0; batch < kBatches; ++batch) {
            // push is called here with the queue's mutex already held and in the last test without
            // it, so it has to work both ways.
            MutexLock lock(mQueue.getMutex());
            for (int i = 0; i < kBatchSize; ++i)
                mQueue.push(std::make_unique<NumberedEvent>(number++, mApplied, mDestroyed));
        }
        return 0;
    }

private:
    EventQueue& mQueue;
    std::vector<int>& mApplied;
    std::atomic<int>& mDestroyed;
};

} // namespace

TEST(EventQueue, EventsFromAnotherThreadAreAppliedInOrderAndDeletedOnce)
{
    EventQueue queue;
    std::vector<int> applied;
    std::atomic<int> destroyed{0};
    EXPECT_EQ(nullptr, queue.pop()) << "an empty queue gives nothing without waiting";

    Producer producer(queue, applied, destroyed);
    producer.start();
    const int total = Producer::kBatches * Producer::kBatchSize;
    // Only this thread adds to the list, so its size can be read without a lock. An empty queue
    // gives null and the loop simply tries again.
    while (static_cast<int>(applied.size()) < total) {
        // Applied outside the lock, then deleted by the applier.
        if (std::unique_ptr<Event> event = queue.pop())
            event->apply();
    }
    producer.stop();

    ASSERT_EQ(total, static_cast<int>(applied.size()));
    // Numbers were given in pushing order, so place i must hold i; a lost, doubled or overtaking
    // event would break this.
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(i, applied[i]);
    EXPECT_EQ(total, destroyed.load());
    EXPECT_EQ(nullptr, queue.pop());
}

TEST(EventQueue, QueuedEventsAreDeletedUnappliedByClearAndByTheQueuesEnd)
{
    std::vector<int> applied;
    std::atomic<int> destroyed{0};
    {
        // The inner block ends the queue before the final count is checked.
        EventQueue queue;
        for (int i = 0; i < 3; ++i)
            queue.push(std::make_unique<NumberedEvent>(i, applied, destroyed));
        queue.clear();
        EXPECT_EQ(3, destroyed.load());
        EXPECT_EQ(nullptr, queue.pop());
        queue.push(std::make_unique<NumberedEvent>(9, applied, destroyed));
    }
    // Three events were deleted by clear and the fourth, still queued, by the queue's destructor.
    EXPECT_EQ(4, destroyed.load());
    EXPECT_TRUE(applied.empty());
}
