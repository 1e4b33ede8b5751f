#pragma once
// A bounded multi-producer, multi-consumer queue of plain values (Vyukov's
// ring of sequenced cells). Every cell is made at construction; pushing and
// popping never allocate, never lock and never wait: a full queue refuses the
// value, and a cell that a producer has claimed but not yet filled ends the
// pop for now. Values come out in the order their pushes claimed cells.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace qtx
{

template <typename T>
class BoundedQueue
{
    static_assert (std::is_trivially_copyable_v<T>);

public:
    /** Holds capacity values, rounded up to a power of two (at least 2). */
    explicit BoundedQueue (size_t capacity)
    {
        size_t size = 2;
        while (size < capacity)
            size *= 2;
        cells.reset (new Cell[size]);
        mask = size - 1;
        for (size_t i = 0; i < size; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    BoundedQueue (const BoundedQueue&) = delete;
    BoundedQueue& operator= (const BoundedQueue&) = delete;

    // Threads: any
    size_t capacity() const noexcept { return mask + 1; }

    /** Appends a value; false when the queue is full. */
    // Threads: any
    bool push (const T& value) noexcept
    {
        size_t position = enqueuePosition.load (std::memory_order_relaxed);
        Cell* cell;
        for (;;)
        {
            cell = &cells[position & mask];
            const size_t sequence = cell->sequence.load (std::memory_order_acquire);
            const auto difference = static_cast<intptr_t> (sequence) - static_cast<intptr_t> (position);
            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                    break;
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
        cell->value = value;
        cell->sequence.store (position + 1, std::memory_order_release);
        return true;
    }

    /** Takes the oldest value; false when there is none ready. */
    // Threads: any
    bool pop (T& value) noexcept
    {
        size_t position = dequeuePosition.load (std::memory_order_relaxed);
        Cell* cell;
        for (;;)
        {
            cell = &cells[position & mask];
            const size_t sequence = cell->sequence.load (std::memory_order_acquire);
            const auto difference = static_cast<intptr_t> (sequence) - static_cast<intptr_t> (position + 1);
            if (difference == 0)
            {
                if (dequeuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                    break;
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = dequeuePosition.load (std::memory_order_relaxed);
            }
        }
        value = cell->value;
        cell->sequence.store (position + mask + 1, std::memory_order_release);
        return true;
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        T value {};
    };

    static constexpr size_t kCacheLine = 64;

    std::unique_ptr<Cell[]> cells;
    size_t mask = 0;
    // Producers and the consumer work on separate cache lines.
    char padding0[kCacheLine] {};
    std::atomic<size_t> enqueuePosition { 0 };
    char padding1[kCacheLine - sizeof (std::atomic<size_t>)] {};
    std::atomic<size_t> dequeuePosition { 0 };
    char padding2[kCacheLine - sizeof (std::atomic<size_t>)] {};
};

} // namespace qtx
