#include "engine/MGroup.h"

#include "engine/MInstrument.h"
#include "engine/voice/MZone.h"
#include "platform/Clock.h"

#include <algorithm>

MGroup::MGroup (MInstrument* engine) : settings (makeDefaultGroupSettings()), owner (engine) {}

MGroup::~MGroup()
{
    clearZones();
}

bool MGroup::addZone (MZone* zone)
{
    if (zone == nullptr)
        return false;
    MInstrument::ScopedStructureLock lock (*owner);
    zones.push_back (zone);
    zone->setGroup (this);
    zone->updateCoefficients();
    // Entering only the new zone gives the same map as a rebuild, since cells
    // list zones in the order of the zone list.
    enterInMap (zone);
    return true;
}

void MGroup::clearZones()
{
    if (zones.empty())
        return;
    MInstrument::ScopedStructureLock lock (*owner);
    for (MZone* zone : zones)
        delete zone;
    zones.clear();
    rebuildZoneMap();
}

void MGroup::rebuildZoneMap()
{
    if (zoneMap == nullptr)
    {
        if (zones.empty())
            return;
        zoneMap.reset (new Cell[128 * 128]);
    }
    for (int i = 0; i < 128 * 128; ++i)
        zoneMap[i].clear();
    for (MZone* zone : zones)
        enterInMap (zone);
}

void MGroup::enterInMap (MZone* zone)
{
    if (zoneMap == nullptr)
        zoneMap.reset (new Cell[128 * 128]);
    const MZoneSettings& z = zone->settings;
    const int keyLow = std::max (z.keyLow, 0), keyHigh = std::min (z.keyHigh, 127);
    const int velocityLow = std::max (z.velocityLow, 0), velocityHigh = std::min (z.velocityHigh, 127);
    for (int key = keyLow; key <= keyHigh; ++key)
        for (int velocity = velocityLow; velocity <= velocityHigh; ++velocity)
            zoneMap[key * 128 + velocity].push_back (zone);
}

bool MGroup::inRanges (int key, int velocity) const noexcept
{
    return key >= qtx::loadShared (settings.keyLow) && key <= qtx::loadShared (settings.keyHigh)
           && velocity >= qtx::loadShared (settings.velocityLow) && velocity <= qtx::loadShared (settings.velocityHigh);
}

const MGroup::Cell* MGroup::cellAt (int key, int velocity) const noexcept
{
    if (zoneMap == nullptr || key < 0 || key > 127 || velocity < 0 || velocity > 127)
        return nullptr;
    return &zoneMap[key * 128 + velocity];
}

MZone* MGroup::chooseZone (uint8_t key, uint8_t velocity) noexcept
{
    if (! inRanges (key, velocity))
        return nullptr;
    const Cell* cell = cellAt (key, velocity);
    if (cell == nullptr || cell->empty())
        return nullptr;
    const int n = static_cast<int> (cell->size());
    int h = (lastChosenIndex + 1) % n;
    const int selection = qtx::loadShared (settings.zoneSelection);
    if (selection >= 2)
        h = qtx::platform::randomInt() % n;
    if (selection == 2 && h == lastChosenIndex)
        h = (h + 1) % n;
    lastChosenIndex = h;
    return (*cell)[static_cast<size_t> (h)];
}

MZone* MGroup::nextStackedZone (uint8_t key, uint8_t velocity) noexcept
{
    if (! inRanges (key, velocity))
    {
        stackIndex = 0;
        return nullptr;
    }
    const Cell* cell = cellAt (key, velocity);
    if (cell != nullptr && stackIndex < static_cast<int> (cell->size()))
        return (*cell)[static_cast<size_t> (stackIndex++)];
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
    zoneUpdateRequested.store (true, std::memory_order_release);
    if (owner != nullptr)
        owner->noteZoneUpdateRequest();
}

MZone* MGroup::getZone (int index) const noexcept
{
    return index >= 0 && index < getZoneCount() ? zones[static_cast<size_t> (index)] : nullptr;
}

int MGroup::getCellSize (int key, int velocity) const noexcept
{
    const Cell* cell = cellAt (key, velocity);
    return cell != nullptr ? static_cast<int> (cell->size()) : 0;
}

MZone* MGroup::getCellZone (int key, int velocity, int index) const noexcept
{
    const Cell* cell = cellAt (key, velocity);
    if (cell == nullptr || index < 0 || index >= static_cast<int> (cell->size()))
        return nullptr;
    return (*cell)[static_cast<size_t> (index)];
}
