// The key and velocity map of a group, built zone by zone, in one batch, by a
// rebuild and by the loader, against the plain map that pushes every zone
// into every one of its cells in zone order.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace qtx::test;

namespace
{
    // Raw bounds for one zone, copied as they are into MZoneSettings; they may be reversed or lie
    // outside 0..127, and only plainMap clamps them.
    struct Bounds
    {
        int keyLow, keyHigh, velocityLow, velocityHigh;
    };

    // A named bounds generator; make builds a fresh list on each call, and fixed seeds give the
    // same list every time, so the loader test can count zones per group by calling it again.
    struct Layout
    {
        const char* name;
        std::function<std::vector<Bounds>()> make;
    };

    using PlainMap = std::vector<std::vector<MZone*>>; // key * 128 + velocity

    // The map as it was first built: every zone pushed into each of its cells.
    PlainMap plainMap (const std::vector<MZone*>& zones)
    {
        // One cell per key and velocity, indexed key * 128 + velocity, so key 60 at velocity 100
        // is cell 7780.
        PlainMap map (128 * 128);
        for (MZone* zone : zones)
        {
            const MZoneSettings& z = zone->settings;
            // Clamping before the loop keeps INT_MIN..INT_MAX from overflowing, and reversed
            // bounds such as keys 60..50 run no iteration, so that zone lands in no cell.
            for (int key = std::max (z.keyLow, 0); key <= std::min (z.keyHigh, 127); ++key)
                for (int velocity = std::max (z.velocityLow, 0); velocity <= std::min (z.velocityHigh, 127); ++velocity)
                    map[static_cast<size_t> (key * 128 + velocity)].push_back (zone);
        }
        return map;
    }

    // Zones in index order, the same order plainMap pushes them, so each expected cell lists its
    // zones in that order.
    std::vector<MZone*> zonesOf (const MGroup& group)
    {
        std::vector<MZone*> zones;
        for (int i = 0; i < group.getZoneCount(); ++i)
            zones.push_back (group.getZone (i));
        return zones;
    }

    // Cell by cell, in order, through both the cell accessors and the
    // stacked walk that notes take.
    void expectPlainMap (MGroup& group)
    {
        const PlainMap expected = plainMap (zonesOf (group));
        for (int key = 0; key < 128; ++key)
        {
            for (int velocity = 0; velocity < 128; ++velocity)
            {
                const auto& cell = expected[static_cast<size_t> (key * 128 + velocity)];
                std::vector<MZone*> read, stacked;
                // Both readings must give the same list: the indexed accessors and the
                // nextStackedZone walk, which returns one zone per call until nullptr and so
                // drains the cell.
                for (int i = 0; i < group.getCellSize (key, velocity); ++i)
                    read.push_back (group.getCellZone (key, velocity, i));
                while (MZone* zone = group.nextStackedZone (static_cast<uint8_t> (key), static_cast<uint8_t> (velocity)))
                    stacked.push_back (zone);
                // ASSERT stops at the first wrong cell and names its key and velocity; it returns
                // only from this helper, but the test is still marked failed.
                ASSERT_EQ (read, cell) << "key " << key << " velocity " << velocity;
                ASSERT_EQ (stacked, cell) << "key " << key << " velocity " << velocity;
            }
        }
    }

    // Each of the four values is drawn on its own, so low and high can come out reversed; with a
    // fixed seed the list is the same on every call.
    std::vector<Bounds> randomBounds (int count, int low, int high, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_int_distribution<int> value (low, high);
        std::vector<Bounds> bounds;
        for (int i = 0; i < count; ++i)
            bounds.push_back ({ value (random), value (random), value (random), value (random) });
        return bounds;
    }

    // Tests below pick layouts by position (2, 5, and 0 and 1 for zone counts), and the loader
    // test matches groups to this array by index, so the order matters.
    const Layout kLayouts[] = {
        { "every zone on every key and velocity", [] { return std::vector<Bounds> (300, Bounds { 0, 127, 0, 127 }); } },
        { "one key each, velocity layers from low up",
          []
          {
              std::vector<Bounds> b;
              for (int i = 0; i < 700; ++i)
                  b.push_back ({ i % 128, i % 128, (i / 128) * 20, 127 });
              return b;
          } },
        { "overlapping ranges", [] { return randomBounds (200, 0, 127, 1); } },
        { "narrow overlapping ranges",
          []
          {
              std::mt19937 random (2);
              // A start of at most 120 plus a width of at most 7 keeps every bound inside 0..127.
              std::uniform_int_distribution<int> start (0, 120), width (0, 7);
              std::vector<Bounds> b;
              for (int i = 0; i < 400; ++i)
              {
                  const int key = start (random), velocity = start (random);
                  b.push_back ({ key, key + width (random), velocity, velocity + width (random) });
              }
              return b;
          } },
        { "reversed and out-of-range bounds",
          []
          {
              auto b = randomBounds (150, -20, 150, 3);
              const std::vector<Bounds> extremes = {
                  { 60, 50, 0, 127 },      { 0, 127, 90, 80 },       { -5, -1, 0, 127 },      { 128, 200, 0, 127 },
                  { 0, 127, 128, 300 },    { INT_MIN, INT_MAX, INT_MIN, INT_MAX }, { INT_MAX, INT_MIN, 0, 127 },
                  { 127, 127, 127, 127 },  { 0, 0, 0, 0 },           { -100, 0, 127, 1000 },
              };
              // The extremes go in at position 40, in among random zones, not at either end of the
              // list.
              b.insert (b.begin() + 40, extremes.begin(), extremes.end());
              return b;
          } },
        { "full cover mixed with splits and single cells",
          []
          {
              // Blocks of different key runs with the same zones, which the
              // map may share, next to cells of their own.
              std::vector<Bounds> b;
              for (int i = 0; i < 60; ++i)
              {
                  b.push_back ({ 0, 127, 0, 127 });
                  // One single cell each round, for example i = 3 gives key 111 at velocity 33.
                  b.push_back ({ (i * 37) % 128, (i * 37) % 128, (i * 11) % 128, (i * 11) % 128 });
                  b.push_back ({ 0, 63, 0, 63 });
                  b.push_back ({ 64, 127, 64, 127 });
                  // A key run from (i * 5) % 128 up to 127 over velocities 0..(i * 3) % 128; i = 0
                  // gives all keys at velocity 0 only.
                  b.push_back ({ (i * 5) % 128, 127, 0, (i * 3) % 128 });
              }
              return b;
          } },
    };

    // Each rig owns its engine, so layouts never share zones; zones go into group 0 and use a
    // 64-frame ramp sample.
    struct MapRig
    {
        MapRig()
        {
            shapePool (engine, { false, true, 44100, 2 });
            group = engine.getGroup (0);
            sample.frames = 64;
        }

        // Adds one ramp zone per bound, in order, with the bounds written unchanged over the
        // zone's settings.
        void add (const std::vector<Bounds>& bounds)
        {
            for (const Bounds& b : bounds)
                addRampZone (engine, *group, sample,
                             [&] (MZoneSettings& z)
                             {
                                 z.keyLow = b.keyLow;
                                 z.keyHigh = b.keyHigh;
                                 z.velocityLow = b.velocityLow;
                                 z.velocityHigh = b.velocityHigh;
                             });
        }

        MInstrument engine;
        MGroup* group = nullptr;
        RampSoundFile::Options sample;
    };

    class Canceller : public QTXDelegate
    {
    public:
        explicit Canceller (int call) : cancelAt (call) {}
        // Returns false only on the call whose count equals cancelAt, counting from 1; any later
        // call returns true again.
        bool reportProgress (float, const std::string&, const std::string&) override { return ++calls != cancelAt; }
        void activeGroupsChanged() override {}
        void locateMissingSample (const std::string&, char*) override {}
        void parametersChanged() override {}

    private:
        int cancelAt;
        int calls = 0;
    };
} // namespace

TEST (ZoneMap, ZoneByZoneEqualsThePlainMap)
{
    for (const Layout& layout : kLayouts)
    {
        // Failures inside the loop name the layout they came from.
        SCOPED_TRACE (layout.name);
        MapRig rig;
        rig.add (layout.make());
        expectPlainMap (*rig.group);
        // A full rebuild after the zone-by-zone build must give the very same cells.
        rig.group->rebuildZoneMap();
        expectPlainMap (*rig.group);
    }
}

TEST (ZoneMap, BatchEqualsThePlainMapAndZonesAddedAfterItJoin)
{
    for (const Layout& layout : kLayouts)
    {
        SCOPED_TRACE (layout.name);
        const auto bounds = layout.make();
        // The middle of the list, for example zone 150 of 300.
        const auto half = bounds.begin() + static_cast<std::ptrdiff_t> (bounds.size() / 2);
        MapRig rig;
        // Three zones go in before any batch, so the map is not empty while the batch holds it.
        rig.add ({ bounds.begin(), bounds.begin() + 3 });
        {
            // Batches nest: the inner one ends inside the outer, and the check below shows the map
            // is still not rebuilt then.
            MGroup::ScopedZoneBatch outer (*rig.group);
            {
                MGroup::ScopedZoneBatch inner (*rig.group);
                rig.add ({ bounds.begin() + 3, half });
            }
            // Until the outermost batch ends, the map holds what it held.
            std::vector<MZone*> before = zonesOf (*rig.group);
            // Only the three zones added before the batch count toward the cell sizes expected
            // here.
            before.resize (3);
            const PlainMap stale = plainMap (before);
            for (int key = 0; key < 128; ++key)
                for (int velocity = 0; velocity < 128; ++velocity)
                    ASSERT_EQ (rig.group->getCellSize (key, velocity), static_cast<int> (stale[static_cast<size_t> (key * 128 + velocity)].size()));
        }
        expectPlainMap (*rig.group);
        // Zones added after the batch, outside any batch, must join the map one by one.
        rig.add ({ half, bounds.end() });
        expectPlainMap (*rig.group);
    }
}

TEST (ZoneMap, ClearedGroupHasEmptyCellsAndBuildsAnew)
{
    MapRig rig;
    // Layout 5 fills and shares many cells before the clear.
    rig.add (kLayouts[5].make());
    rig.group->clearZones();
    for (int key = 0; key < 128; ++key)
        for (int velocity = 0; velocity < 128; ++velocity)
            ASSERT_EQ (rig.group->getCellSize (key, velocity), 0);
    // A cleared cell yields no zone to a note.
    EXPECT_EQ (rig.group->chooseZone (60, 100), nullptr);
    rig.add (kLayouts[2].make());
    expectPlainMap (*rig.group);
}

TEST (ZoneMap, RoundRobinWalksTheSharedCellInZoneOrder)
{
    MapRig rig;
    // Round robin here: the expectations show that each cell starts at its second zone and wraps
    // in zone order.
    rig.group->settings.zoneSelection = 1;
    rig.add ({ { 0, 127, 0, 127 }, { 0, 127, 0, 127 }, { 60, 60, 100, 100 }, { 0, 127, 0, 127 } });
    // A cell sharing its list with the keyboard and one of its own.
    std::vector<MZone*> wide, own;
    for (int i = 0; i < 6; ++i)
        wide.push_back (rig.group->chooseZone (10, 10));
    for (int i = 0; i < 4; ++i)
        own.push_back (rig.group->chooseZone (60, 100));
    MGroup& g = *rig.group;
    // Cell (10, 10) holds zones 0, 1 and 3, so six calls give 1, 3, 0 twice.
    EXPECT_EQ (wide, (std::vector<MZone*> { g.getZone (1), g.getZone (3), g.getZone (0), g.getZone (1), g.getZone (3), g.getZone (0) }));
    // Cell (60, 100) also holds zone 2, so four calls give 1, 2, 3, 0.
    EXPECT_EQ (own, (std::vector<MZone*> { g.getZone (1), g.getZone (2), g.getZone (3), g.getZone (0) }));
}

TEST (ZoneMap, LoadedGroupsEqualThePlainMapAlsoWhenTheLoadStopsHalfway)
{
    TempFolder folder;
    InstrumentWriter w;
    w.setEmbedded (true);
    w.settings.pendingVoiceCount = 2;
    w.settings.pendingDiskStreaming = 0;
    // One embedded sample, shared by every zone of every group.
    w.samples["a.wav"] = EmbeddedSample::sine (44100, 1, 220.0, 64);
    for (const Layout& layout : kLayouts)
    {
        // One group per layout, in kLayouts order and named after it.
        auto& group = w.addGroup (layout.name);
        for (const Bounds& b : layout.make())
        {
            MZoneSettings z = zoneRecord (b.keyLow, b.keyHigh, 60, 64);
            // The record's velocity bounds are overwritten with the layout's, which may be
            // reversed or out of range.
            z.velocityLow = b.velocityLow;
            z.velocityHigh = b.velocityHigh;
            w.addZone (group, "a.wav", z);
        }
    }
    const std::string path = folder.file ("maps.qtx");
    ASSERT_TRUE (w.write (path));

    MInstrument engine;
    ASSERT_TRUE (engine.loadInstrumentFile (path));
    ASSERT_EQ (engine.getGroupCount(), static_cast<int> (std::size (kLayouts)));
    for (int g = 0; g < engine.getGroupCount(); ++g)
    {
        SCOPED_TRACE (engine.getGroup (g)->name);
        EXPECT_EQ (engine.getGroup (g)->getZoneCount(), static_cast<int> (kLayouts[g].make().size()));
        expectPlainMap (*engine.getGroup (g));
    }

    // Stopped in the middle of the third group: its zones so far are mapped.
    const int zonesBefore = static_cast<int> (kLayouts[0].make().size() + kLayouts[1].make().size());
    Canceller canceller (zonesBefore + 50);
    engine.setDelegate (&canceller);
    EXPECT_FALSE (engine.loadInstrumentFile (path));
    // Cleared so the engine keeps no pointer to the local canceller.
    engine.setDelegate (nullptr);
    ASSERT_EQ (engine.getGroupCount(), 3);
    EXPECT_EQ (engine.getGroup (2)->getZoneCount(), 49);
    // The two complete groups and the part of the third that was read must all match the plain
    // map.
    for (int g = 0; g < 3; ++g)
        expectPlainMap (*engine.getGroup (g));
}
