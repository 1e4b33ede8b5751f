#pragma once
// Access to record fields that one thread writes while another reads them.
//
// The settings and group records stay plain byte images (files and host
// states hold them raw), yet the audio thread reads them while host
// parameters, restored states and the editor write them, and it writes a few
// controller fields itself. Every such access goes through these relaxed
// atomic loads and stores: on the targets we build for they compile to plain
// moves, never lock or wait, and they make the accesses well defined (and
// known to ThreadSanitizer). Each 4-byte field is read or written whole; a
// reader may see some fields of a change before others, which lasts at most
// one block. Bulk writes by the loader, with rendering stopped, need none.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Threads: any; each access is one relaxed atomic load or store per word
namespace qtx
{
// A record word seen as raw bits; may alias the float and int fields.
using SharedWord = uint32_t __attribute__ ((may_alias));

/** One field of a shared record, read whole. */
template <typename T>
inline T loadShared (const T& field) noexcept
{
    static_assert (sizeof (T) == 4 && std::is_trivially_copyable_v<T>);
    T value;
    __atomic_load (&field, &value, __ATOMIC_RELAXED);
    return value;
}

/** One field of a shared record, written whole. */
template <typename T>
inline void storeShared (T& field, T value) noexcept
{
    static_assert (sizeof (T) == 4 && std::is_trivially_copyable_v<T>);
    __atomic_store (&field, &value, __ATOMIC_RELAXED);
}

/** Writes bytes into a shared record word by word; the offset and the size
    are multiples of 4, the source needs no alignment. */
inline void storeSharedBytes (void* shared, const void* source, size_t bytes) noexcept
{
    auto* to = static_cast<SharedWord*> (shared);
    const auto* from = static_cast<const uint8_t*> (source);
    for (size_t i = 0; i < bytes / 4; ++i)
    {
        uint32_t word;
        std::memcpy (&word, from + 4 * i, 4);
        __atomic_store_n (to + i, word, __ATOMIC_RELAXED);
    }
}

/** Reads bytes of a shared record word by word into private memory. */
inline void loadSharedBytes (void* destination, const void* shared, size_t bytes) noexcept
{
    auto* to = static_cast<uint8_t*> (destination);
    const auto* from = static_cast<const SharedWord*> (shared);
    for (size_t i = 0; i < bytes / 4; ++i)
    {
        const uint32_t word = __atomic_load_n (from + i, __ATOMIC_RELAXED);
        std::memcpy (to + 4 * i, &word, 4);
    }
}

/** A private copy of a whole shared record. */
template <typename Record>
inline Record loadSharedRecord (const Record& shared) noexcept
{
    static_assert (std::is_trivially_copyable_v<Record> && sizeof (Record) % 4 == 0 && alignof (Record) >= 4);
    Record copy;
    loadSharedBytes (&copy, &shared, sizeof (Record));
    return copy;
}

/** Writes a whole shared record from a private one. */
template <typename Record>
inline void storeSharedRecord (Record& shared, const Record& source) noexcept
{
    static_assert (std::is_trivially_copyable_v<Record> && sizeof (Record) % 4 == 0 && alignof (Record) >= 4);
    storeSharedBytes (&shared, &source, sizeof (Record));
}
} // namespace qtx
