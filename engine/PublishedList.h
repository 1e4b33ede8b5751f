#pragma once
// A list of pointers that one writer at a time appends to and empties while
// any thread reads it without a lock and without allocating. Entries live in
// segments that never move and stay until the list is destroyed (a list that
// is emptied reuses them), and the count is published after the entry it
// covers, so a reader never reaches an unwritten or freed slot. What an entry
// points to is the caller's business: a reader that keeps a pointer across an
// emptying must keep the writer out itself.

#include <atomic>
#include <cstdint>

namespace qtx
{

template <typename T>
class PublishedList
{
public:
    PublishedList() = default;
    ~PublishedList()
    {
        for (auto& segment : segments)
            delete[] segment.load (std::memory_order_relaxed);
    }
    PublishedList (const PublishedList&) = delete;
    PublishedList& operator= (const PublishedList&) = delete;

    // Threads: any
    int size() const noexcept { return count.load (std::memory_order_acquire); }

    /** The entry at index, or null outside 0..size-1. */
    // Threads: any
    T* get (int index) const noexcept
    {
        if (index < 0 || index >= size())
            return nullptr;
        const Slot at = locate (index);
        const std::atomic<T*>* segment = segments[at.segment].load (std::memory_order_acquire);
        return segment != nullptr ? segment[at.offset].load (std::memory_order_acquire) : nullptr;
    }

    /** Appends an entry; false when no more fit. Allocates a segment now and then. */
    // Threads: the writer; one at a time
    bool append (T* item)
    {
        const int index = count.load (std::memory_order_relaxed);
        if (index == kMaxEntries)
            return false;
        const Slot at = locate (index);
        std::atomic<T*>* segment = segments[at.segment].load (std::memory_order_relaxed);
        if (segment == nullptr)
        {
            segment = new std::atomic<T*>[segmentSize (at.segment)]();
            segments[at.segment].store (segment, std::memory_order_release);
        }
        segment[at.offset].store (item, std::memory_order_release);
        count.store (index + 1, std::memory_order_release);
        return true;
    }

    /** Empties the list; its segments stay for reuse. */
    // Threads: the writer; one at a time
    void clear() noexcept { count.store (0, std::memory_order_release); }

private:
    // Segment s holds kFirst << s entries, from index kFirst * (2^s - 1) on.
    static constexpr int kFirst = 16;
    static constexpr int kSegments = 27;
    static constexpr int kMaxEntries = kFirst * ((1 << kSegments) - 1);

    struct Slot
    {
        int segment;
        int offset;
    };

    static int segmentSize (int segment) noexcept { return kFirst << segment; }

    static Slot locate (int index) noexcept
    {
        const auto block = static_cast<uint32_t> (index / kFirst + 1);
        int segment = 0;
        while ((block >> (segment + 1)) != 0)
            ++segment;
        return { segment, index - kFirst * ((1 << segment) - 1) };
    }

    std::atomic<std::atomic<T*>*> segments[kSegments] {};
    std::atomic<int> count { 0 };
};

} // namespace qtx
