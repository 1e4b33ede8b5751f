/*
 * Owns a list of zones and a 128 by 128 map from key and velocity to a cell. A cell is a run
 * (first, count) into a shared entries vector, listing the zones that cover it in zone-list order.
 * A single added zone is entered into the map incrementally. Inside ScopedZoneBatch, adds only
 * mark the map outdated, and it is rebuilt once when the outermost batch ends. Structural changes
 * hold the owner's structure lock. chooseZone picks one zone of a cell by rotation or at random,
 * and nextStackedZone returns a cell's zones one per call.
 */
#include "engine/MGroup.h"

#include "engine/MInstrument.h"
#include "engine/voice/MZone.h"
#include "platform/Clock.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>

MGroup::MGroup (MInstrument* engine) : settings (makeDefaultGroupSettings()), owner (engine) {}

MGroup::~MGroup()
{
    clearZones();
}

bool MGroup::addZone (MZone* zone)
{
    if (zone == nullptr)
        return false;
    // From here on the group owns the zone: clearZones and the destructor delete it.
    MInstrument::ScopedStructureLock lock (*owner);
    zones.push_back (zone);
    zone->setGroup (this);
    // The coefficients are computed before the zone enters the map, so no lookup finds it without
    // them.
    zone->updateCoefficients();
    // Entering only the new zone gives the same map as a rebuild, since cells
    // list zones in the order of the zone list.
    if (batchDepth > 0)
        mapOutdated = true;
    else
        enterInMap (zone);
    return true;
}

MGroup::ScopedZoneBatch::ScopedZoneBatch (MGroup& g) noexcept : group (g)
{
    ++group.batchDepth;
}

MGroup::ScopedZoneBatch::~ScopedZoneBatch()
{
    // Only the outermost batch rebuilds, and only if some add in it marked the map outdated.
    if (--group.batchDepth > 0 || ! group.mapOutdated)
        return;
    MInstrument::ScopedStructureLock lock (*group.owner);
    try
    {
        group.rebuildZoneMap();
    }
    catch (const std::bad_alloc&)
    {
        // The map stays as it was: the batch's zones do not play.
    }
}

void MGroup::clearZones()
{
    // An empty group returns here without taking the lock.
    if (zones.empty())
        return;
    MInstrument::ScopedStructureLock lock (*owner);
    for (MZone* zone : zones)
        delete zone;
    zones.clear();
    // With no zones left this builds a map whose cells are all empty, and it also clears the
    // entries.
    rebuildZoneMap();
}

void MGroup::rebuildZoneMap()
{
    // A group that never had a map and has no zones needs none.
    if (zoneMap == nullptr && zones.empty())
        return;
    buildZoneMap();
    mapOutdated = false;
}

namespace
{
    struct ZoneRange
    {
        int keyLow, keyHigh, velocityLow, velocityHigh;
        MZone* zone;
    };

    // The zone's ranges within the map; false when it is in no cell.
    bool rangeInMap (MZone* zone, ZoneRange& range) noexcept
    {
        const MZoneSettings& z = zone->settings;
        // Bounds are clipped to 0..127. A zone whose low bound lies above its high bound, after
        // clipping, occupies no cell.
        range = { std::max (z.keyLow, 0), std::min (z.keyHigh, 127), std::max (z.velocityLow, 0),
                  std::min (z.velocityHigh, 127), zone };
        return range.keyLow <= range.keyHigh && range.velocityLow <= range.velocityHigh;
    }

    uint64_t runKey (uint32_t first, uint32_t count) noexcept
    {
        // Every empty cell maps to key 0 whatever its first index, so empty cells share one key.
        // Example: first 5 and count 2 give 0x0000000500000002.
        return count == 0 ? 0 : (static_cast<uint64_t> (first) << 32 | count);
    }
} // namespace

// The zones' bounds cut the keyboard into runs of keys that the same zones
// cover, and each of those into runs of velocities that the same zones
// cover: every cell of such a block holds the same list, built once.
// Identical lists of different blocks share one run of entries.
void MGroup::buildZoneMap()
{
    std::vector<ZoneRange> ranges;
    ranges.reserve (zones.size());
    // The size is 129 because keyHigh + 1 can be 128. Example: zones A on keys 0..59 and B on
    // 40..127 mark 0, 40, 60 and 128, giving key runs 0..39, 40..59 and 60..127.
    bool keyStarts[129] = {};
    for (MZone* zone : zones)
    {
        ZoneRange range;
        if (! rangeInMap (zone, range))
            continue;
        ranges.push_back (range);
        keyStarts[range.keyLow] = true;
        keyStarts[range.keyHigh + 1] = true;
    }

    // Everything is built into locals and only moved in at the end. If an allocation throws before
    // then, the old map and entries are left unchanged.
    std::unique_ptr<Cell[]> cells (new Cell[128 * 128]);
    std::vector<MZone*> built;
    std::unordered_multimap<uint64_t, Cell> known;
    // keyRun points into ranges, which no longer changes size, so the pointers stay valid.
    std::vector<const ZoneRange*> keyRun;
    std::vector<MZone*> list;

    auto intern = [&] (uint64_t hash) -> Cell
    {
        // An empty list stays an empty cell, with no entries stored.
        if (list.empty())
            return {};
        const auto [from, to] = known.equal_range (hash);
        for (auto it = from; it != to; ++it)
            if (it->second.count == list.size()
                && std::equal (list.begin(), list.end(), built.begin() + static_cast<std::ptrdiff_t> (it->second.first)))
                return it->second;
        const Cell cell { static_cast<uint32_t> (built.size()), static_cast<uint32_t> (list.size()) };
        built.insert (built.end(), list.begin(), list.end());
        known.emplace (hash, cell);
        return cell;
    };

    for (int keyStart = 0; keyStart < 128;)
    {
        int keyEnd = keyStart + 1;
        while (keyEnd < 128 && ! keyStarts[keyEnd])
            ++keyEnd;

        keyRun.clear();
        bool velocityStarts[129] = {};
        // The key run's first key stands for the whole run, because no zone's bounds change inside
        // it.
        for (const ZoneRange& range : ranges)
        {
            if (range.keyLow <= keyStart && keyStart <= range.keyHigh)
            {
                keyRun.push_back (&range);
                velocityStarts[range.velocityLow] = true;
                velocityStarts[range.velocityHigh + 1] = true;
            }
        }

        for (int velocityStart = 0; velocityStart < 128;)
        {
            int velocityEnd = velocityStart + 1;
            while (velocityEnd < 128 && ! velocityStarts[velocityEnd])
                ++velocityEnd;

            list.clear();
            // The hash is combined from the zone pointers in list order, so the same zones in the
            // same order always give the same hash.
            uint64_t hash = 0xcbf29ce484222325ull;
            for (const ZoneRange* range : keyRun)
            {
                if (range->velocityLow <= velocityStart && velocityStart <= range->velocityHigh)
                {
                    list.push_back (range->zone);
                    hash = (hash ^ static_cast<uint64_t> (reinterpret_cast<uintptr_t> (range->zone))) * 0x100000001b3ull;
                }
            }
            const Cell cell = intern (hash);
            for (int key = keyStart; key < keyEnd; ++key)
                std::fill (cells.get() + key * 128 + velocityStart, cells.get() + key * 128 + velocityEnd, cell);
            velocityStart = velocityEnd;
        }
        keyStart = keyEnd;
    }

    zoneMap = std::move (cells);
    entries = std::move (built);
    // Right after a build every stored entry is in use; this count is the baseline for the
    // compaction check in enterInMap.
    entriesInUse = entries.size();
}

void MGroup::enterInMap (MZone* zone)
{
    if (zoneMap == nullptr)
        zoneMap.reset (new Cell[128 * 128]);
    ZoneRange range;
    if (! rangeInMap (zone, range))
        return;

    // Every cell of the range gets its list with the zone appended. Cells
    // that shared a run before share the new one: the last run seen answers
    // for the rest of a row's block, the others are looked up, in order
    // while there are few of them.
    std::vector<std::pair<uint64_t, Cell>> few;
    std::unordered_map<uint64_t, Cell> many;
    constexpr size_t kFew = 32;
    auto extend = [&] (const Cell& cell, uint64_t before) -> Cell
    {
        // Lookups scan the small vector linearly. Once it holds kFew runs, its contents move into
        // the hash map and all later lookups go there.
        if (many.empty())
        {
            for (const auto& known : few)
                if (known.first == before)
                    return known.second;
        }
        else if (auto found = many.find (before); found != many.end())
        {
            return found->second;
        }
        // Example: an old run {10, 2} with 50 entries stored becomes {50, 3}. Entries 50 and 51
        // copy the old pair and entry 52 is the new zone. The old run stays behind, unused if no
        // other cell still refers to it.
        const Cell after { static_cast<uint32_t> (entries.size()), cell.count + 1 };
        entries.resize (entries.size() + after.count);
        // Copying by index rather than by iterator stays valid after resize has reallocated the
        // vector.
        std::copy_n (entries.begin() + cell.first, cell.count, entries.begin() + after.first);
        entries[after.first + cell.count] = zone;
        if (few.size() < kFew)
        {
            few.emplace_back (before, after);
        }
        else
        {
            if (many.empty())
                many.insert (few.begin(), few.end());
            many.emplace (before, after);
        }
        return after;
    };

    uint64_t lastBefore = ~uint64_t { 0 };
    Cell lastAfter;
    for (int key = range.keyLow; key <= range.keyHigh; ++key)
    {
        for (int velocity = range.velocityLow; velocity <= range.velocityHigh; ++velocity)
        {
            Cell& cell = zoneMap[key * 128 + velocity];
            const uint64_t before = runKey (cell.first, cell.count);
            // Neighbouring cells usually share a run, so the previous answer is reused without a
            // lookup. lastBefore starts all ones, which makes the first cell do a lookup.
            if (before != lastBefore)
            {
                lastAfter = extend (cell, before);
                lastBefore = before;
            }
            cell = lastAfter;
        }
    }

    // entriesInUse changes only at a build or a compaction. With 1000 entries in use then,
    // compaction starts once more than 6096 are stored.
    if (entries.size() > 2 * entriesInUse + 4096)
        dropUnusedEntries();
}

// Runs no cell uses any more pile up as zones are entered one by one; this
// keeps only the used ones, the map otherwise as it is.
void MGroup::dropUnusedEntries()
{
    std::vector<MZone*> kept;
    kept.reserve (entriesInUse + entriesInUse / 2);
    std::unordered_map<uint64_t, Cell> moved;
    uint64_t lastBefore = ~uint64_t { 0 };
    Cell lastAfter;
    for (int i = 0; i < 128 * 128; ++i)
    {
        Cell& cell = zoneMap[i];
        const uint64_t before = runKey (cell.first, cell.count);
        // Empty cells are left unchanged and take no entries.
        if (before == 0)
            continue;
        if (before != lastBefore)
        {
            auto found = moved.find (before);
            if (found == moved.end())
            {
                // Each run still referred to by some cell is copied once, in the order cells first
                // reach it. Every cell sharing that run gets the same new run.
                const Cell after { static_cast<uint32_t> (kept.size()), cell.count };
                kept.insert (kept.end(), entries.begin() + cell.first, entries.begin() + cell.first + cell.count);
                found = moved.emplace (before, after).first;
            }
            lastBefore = before;
            lastAfter = found->second;
        }
        cell = lastAfter;
    }
    entries = std::move (kept);
    entriesInUse = entries.size();
}

bool MGroup::inRanges (int key, int velocity) const noexcept
{
    return key >= qtx::loadShared (settings.keyLow) && key <= qtx::loadShared (settings.keyHigh)
           && velocity >= qtx::loadShared (settings.velocityLow) && velocity <= qtx::loadShared (settings.velocityHigh);
}

const MGroup::Cell* MGroup::cellAt (int key, int velocity) const noexcept
{
    // No cell is returned until a map exists or when key or velocity is outside 0..127.
    if (zoneMap == nullptr || key < 0 || key > 127 || velocity < 0 || velocity > 127)
        return nullptr;
    return &zoneMap[key * 128 + velocity];
}

MZone* MGroup::chooseZone (uint8_t key, uint8_t velocity) noexcept
{
    if (! inRanges (key, velocity))
        return nullptr;
    const Cell* cell = cellAt (key, velocity);
    if (cell == nullptr || cell->count == 0)
        return nullptr;
    const int n = static_cast<int> (cell->count);
    // Rotation: lastChosenIndex is shared by every cell, and the modulo keeps it valid for cells
    // of any size. Example: with 3 zones and last index 1, rotation picks 2.
    int h = (lastChosenIndex + 1) % n;
    const int selection = qtx::loadShared (settings.zoneSelection);
    // zoneSelection below 2 rotates. A value of 2 or more picks at random, and exactly 2 also
    // moves off a repeat. With 3 zones and last index 1, a random 1 becomes 2.
    if (selection >= 2)
        h = qtx::platform::randomInt() % n;
    if (selection == 2 && h == lastChosenIndex)
        h = (h + 1) % n;
    lastChosenIndex = h;
    return cellZone (*cell, h);
}

MZone* MGroup::nextStackedZone (uint8_t key, uint8_t velocity) noexcept
{
    if (! inRanges (key, velocity))
    {
        stackIndex = 0;
        return nullptr;
    }
    const Cell* cell = cellAt (key, velocity);
    if (cell != nullptr && stackIndex < static_cast<int> (cell->count))
        return cellZone (*cell, stackIndex++);
    stackIndex = 0;
    return nullptr;
}

void MGroup::updateZoneCoefficients() noexcept
{
    for (MZone* zone : zones)
        zone->updateCoefficients();
}

void MGroup::requestZoneUpdate() noexcept
{
    // The flag is stored before the owner is told, so the owner sees it set once notified.
    zoneUpdateRequested.store (true, std::memory_order_release);
    if (owner != nullptr)
        owner->noteZoneUpdateRequest();
}

MZone* MGroup::getZone (int index) const noexcept
{
    // Out-of-range indices give null rather than failing.
    return index >= 0 && index < getZoneCount() ? zones[static_cast<size_t> (index)] : nullptr;
}

int MGroup::getCellSize (int key, int velocity) const noexcept
{
    const Cell* cell = cellAt (key, velocity);
    return cell != nullptr ? static_cast<int> (cell->count) : 0;
}

MZone* MGroup::getCellZone (int key, int velocity, int index) const noexcept
{
    const Cell* cell = cellAt (key, velocity);
    if (cell == nullptr || index < 0 || index >= static_cast<int> (cell->count))
        return nullptr;
    return cellZone (*cell, index);
}
