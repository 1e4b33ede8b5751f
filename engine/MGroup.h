#pragma once
// A group of zones: its record, its name, the zones it owns and the map from
// key and velocity to the zones that play there, with the group's zone
// choice (stack, round robin, random robin, total random).
//
// Threads: the loader builds a group and its zones while rendering stays out
// (the engine's structure lock). Afterwards the audio thread chooses zones,
// any thread writes the record's fields (through the shared-field accessors)
// and asks for a zone recompute, which the engine's background worker runs.

#include "engine/MRecords.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MInstrument;
class MZone;

class MGroup
{
public:
    /** Default record, no name, no zones. */
    explicit MGroup (MInstrument* owner);
    /** Clears the zones. */
    ~MGroup();
    MGroup (const MGroup&) = delete;
    MGroup& operator= (const MGroup&) = delete;

    // Threads: any; single fields through the shared-field accessors, whole
    // records only by the loader while rendering stays out
    MGroupSettings settings;
    /** Other threads read the names through the engine's published identity. */
    // Threads: loader
    std::string name;

    /** Takes ownership of a zone, links it to this group, computes its
        coefficients and enters it in the map (or, while a ScopedZoneBatch
        lives, leaves the map to the batch's end); false for null. */
    // Threads: loader
    bool addZone (MZone* zone);

    /** While one lives, addZone leaves the map as it is and the last one to
        end rebuilds it once: a load of thousands of zones that each cover
        the whole keyboard then costs one pass instead of one per zone.
        Notes find none of the batch's zones until it ends. */
    class ScopedZoneBatch
    {
    public:
        // Threads: loader
        explicit ScopedZoneBatch (MGroup& group) noexcept;
        // Threads: loader
        ~ScopedZoneBatch();
        ScopedZoneBatch (const ScopedZoneBatch&) = delete;
        ScopedZoneBatch& operator= (const ScopedZoneBatch&) = delete;

    private:
        MGroup& group;
    };
    /** Deletes every zone (each stops the engine's voices first). */
    // Threads: loader
    void clearZones();
    /** Builds the map anew from the zone list and the zones' ranges. */
    // Threads: loader
    void rebuildZoneMap();

    /** One zone of the cell by the group's zone choice, or null. */
    // Threads: audio
    MZone* chooseZone (uint8_t key, uint8_t velocity) noexcept;
    /** The next zone of the cell for stacked notes; null (and back to the
        first zone) when the cell is done. */
    // Threads: audio
    MZone* nextStackedZone (uint8_t key, uint8_t velocity) noexcept;
    /** Recomputes every zone's coefficients now. */
    // Threads: any but audio
    void updateZoneCoefficients() noexcept;
    /** Marks the group for a recompute of its zones' coefficients, which the
        engine's background worker runs; neither locks nor allocates. */
    // Threads: any
    void requestZoneUpdate() noexcept;

    // Threads: any; loads kept out by the caller
    int getZoneCount() const noexcept { return static_cast<int> (zones.size()); }
    /** Null outside 0..count-1. */
    // Threads: any; loads kept out by the caller
    MZone* getZone (int index) const noexcept;
    /** Number of zones in a cell (0 for keys or velocities outside 0..127). */
    // Threads: any; loads kept out by the caller
    int getCellSize (int key, int velocity) const noexcept;
    // Threads: any; loads kept out by the caller
    MZone* getCellZone (int key, int velocity, int index) const noexcept;
    // Threads: audio; tests too, while nothing renders
    int getLastChosenIndex() const noexcept { return lastChosenIndex; }
    // Threads: audio; tests too, while nothing renders
    int getStackIndex() const noexcept { return stackIndex; }

private:
    friend class MInstrument;

    // A cell lists its zones as a run of the shared entry array; cells with
    // the same zones share one run.
    struct Cell
    {
        uint32_t first = 0;
        uint32_t count = 0;
    };

    void enterInMap (MZone* zone);
    void dropUnusedEntries();
    void buildZoneMap();
    const Cell* cellAt (int key, int velocity) const noexcept;
    MZone* cellZone (const Cell& cell, int index) const noexcept { return entries[cell.first + static_cast<uint32_t> (index)]; }
    bool inRanges (int key, int velocity) const noexcept;
    /** True once per request: clears it. */
    bool takeZoneUpdateRequest() noexcept { return zoneUpdateRequested.exchange (false, std::memory_order_acq_rel); }

    MInstrument* owner;
    std::vector<MZone*> zones;   // owned
    int32_t lastChosenIndex = 0;
    int32_t stackIndex = 0;
    // 128 x 128 cells, key-major; made when the first zone arrives.
    std::unique_ptr<Cell[]> zoneMap;
    // The runs the cells point into. Zones entered one by one leave runs no
    // cell uses any more; they are dropped once the array is more than twice
    // the size it had when it last held only used runs.
    std::vector<MZone*> entries;
    size_t entriesInUse = 0;
    int batchDepth = 0;
    bool mapOutdated = false;

    // The engine's activation order of this group, 0 while it is inactive.
    std::atomic<uint64_t> activation { 0 };
    std::atomic<bool> zoneUpdateRequested { false };
};
