#pragma once
// A group of zones: its record, its name, the zones it owns and the map from
// key and velocity to the zones that play there, with the group's zone
// choice (stack, round robin, random robin, total random).

#include "engine/MRecords.h"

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

    MGroupSettings settings;
    std::string name;

    /** Takes ownership of a zone, links it to this group, computes its
        coefficients and enters it in the map; false for null. // loader thread */
    bool addZone (MZone* zone);
    /** Deletes every zone (each stops the engine's voices first). // loader thread */
    void clearZones();
    /** Builds the map anew from the zone list and the zones' ranges. */
    void rebuildZoneMap();

    /** One zone of the cell by the group's zone choice, or null. // audio thread */
    MZone* chooseZone (uint8_t key, uint8_t velocity) noexcept;
    /** The next zone of the cell for stacked notes; null (and back to the
        first zone) when the cell is done. // audio thread */
    MZone* nextStackedZone (uint8_t key, uint8_t velocity) noexcept;
    /** Recomputes every zone's coefficients. // any thread */
    void updateZoneCoefficients() noexcept;

    int getZoneCount() const noexcept { return static_cast<int> (zones.size()); }
    /** Null outside 0..count-1. */
    MZone* getZone (int index) const noexcept;
    /** Number of zones in a cell (0 for keys or velocities outside 0..127). */
    int getCellSize (int key, int velocity) const noexcept;
    MZone* getCellZone (int key, int velocity, int index) const noexcept;
    int getLastChosenIndex() const noexcept { return lastChosenIndex; }
    int getStackIndex() const noexcept { return stackIndex; }

private:
    using Cell = std::vector<MZone*>;

    void enterInMap (MZone* zone);
    const Cell* cellAt (int key, int velocity) const noexcept;

    MInstrument* owner;
    std::vector<MZone*> zones;   // owned
    int32_t lastChosenIndex = 0;
    int32_t stackIndex = 0;
    // 128 x 128 cells, key-major; made when the first zone arrives.
    std::unique_ptr<Cell[]> zoneMap;
};
