// The engine's bounded lock-free queue, alone. The many-producer test runs
// under ThreadSanitizer with the engine's thread tests.

#include "engine/BoundedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using qtx::BoundedQueue;

TEST (BoundedQueue, FullQueueRefusesUntilAValueIsTaken)
{
    BoundedQueue<int> queue (5);
    EXPECT_EQ (queue.capacity(), 8u);   // rounded up to a power of two
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (queue.push (i));
    // Eight values fill the rounded capacity, so the ninth push fails instead of overwriting
    // anything.
    EXPECT_FALSE (queue.push (8));
    int value = -1;
    ASSERT_TRUE (queue.pop (value));
    EXPECT_EQ (value, 0);
    // One pop frees one slot. The new value lands behind the seven still queued, so the order
    // stays first in, first out.
    EXPECT_TRUE (queue.push (9));
    for (int expected : { 1, 2, 3, 4, 5, 6, 7, 9 })
    {
        ASSERT_TRUE (queue.pop (value));
        EXPECT_EQ (value, expected);
    }
    EXPECT_FALSE (queue.pop (value));
}

TEST (BoundedQueue, ConcurrentProducersKeepTheirOwnOrderAndLoseNothing)
{
    struct Item
    {
        int producer;
        int sequence;
    };
    constexpr int kProducers = 4, kItems = 50000;
    BoundedQueue<Item> queue (256);   // small, so producers meet a full queue
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back ([&queue, p] {
            // A refused push is retried after yielding, so every item is eventually delivered and
            // none is dropped.
            for (int i = 0; i < kItems; ++i)
                while (! queue.push ({ p, i }))
                    std::this_thread::yield();
        });

    std::vector<int> next (kProducers, 0);
    int received = 0;
    bool ordered = true;
    while (received < kProducers * kItems)
    {
        Item item {};
        if (! queue.pop (item))
        {
            std::this_thread::yield();
            continue;
        }
        // Each producer's items must arrive with sequence numbers 0, 1, 2 and so on. The range
        // check comes first, so a corrupt producer field never indexes next.
        ordered = ordered && item.producer >= 0 && item.producer < kProducers && item.sequence == next[static_cast<size_t> (item.producer)];
        if (item.producer >= 0 && item.producer < kProducers)
            ++next[static_cast<size_t> (item.producer)];
        ++received;
    }
    // Joining only after all 200000 items are drained matters, because producers spin on a full
    // queue and could not finish otherwise.
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE (ordered);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ (next[static_cast<size_t> (p)], kItems);
    Item extra {};
    // Once every item is counted the queue must be empty, which shows no item arrived twice.
    EXPECT_FALSE (queue.pop (extra));
}
