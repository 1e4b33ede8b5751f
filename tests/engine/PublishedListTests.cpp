// The engine's lock-free readable pointer list, alone. The reader test runs
// under ThreadSanitizer with the engine's thread tests.

#include "engine/PublishedList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using qtx::PublishedList;

// 1000 appends fill the list across its segments; each index must give back the pointer appended
// there, and indexes below 0 or at size give nullptr.
TEST (PublishedList, EntriesAcrossSegmentsKeepTheirPlaces)
{
    std::vector<int> values (1000);
    PublishedList<int> list;
    EXPECT_EQ (list.size(), 0);
    EXPECT_EQ (list.get (0), nullptr);
    for (auto& v : values)
        ASSERT_TRUE (list.append (&v));
    ASSERT_EQ (list.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (list.get (i), &values[static_cast<size_t> (i)]) << i;
    EXPECT_EQ (list.get (-1), nullptr);
    EXPECT_EQ (list.get (1000), nullptr);

    // After clear the list is empty and the next append takes index 0 again.
    list.clear();
    EXPECT_EQ (list.size(), 0);
    EXPECT_EQ (list.get (0), nullptr);
    list.append (&values[7]);
    EXPECT_EQ (list.get (0), &values[7]);
}

TEST (PublishedList, ThreadReadingWhileTheWriterAppendsAndClearsSeesOnlyWrittenEntries)
{
    constexpr int kEntries = 300;
    std::vector<int> values (kEntries);
    PublishedList<int> list;
    std::atomic<bool> stop { false };
    std::atomic<bool> bad { false };
    std::thread reader ([&] {
        while (! stop.load())
        {
            // size is read once per pass; entries below it may still turn null if the writer
            // clears meanwhile, so only a non-null pointer outside values counts as bad.
            const int n = list.size();
            for (int i = 0; i < n; ++i)
            {
                const int* entry = list.get (i);
                // Null only when a clear came in between.
                if (entry != nullptr && (entry < values.data() || entry >= values.data() + kEntries))
                    bad = true;
            }
        }
    });
    // 200 rounds of 300 appends and a clear, racing the reader the whole time.
    for (int round = 0; round < 200; ++round)
    {
        for (auto& v : values)
            list.append (&v);
        list.clear();
    }
    stop = true;
    reader.join();
    EXPECT_FALSE (bad.load());
}
