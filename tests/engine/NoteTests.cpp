/*
 * Tests of voice allocation and zone choice in MInstrument and MGroup, driven through NoteBench.
 * NoteBench sets up the pool with shapePool, adds ramp-sample zones to group 0, queues MIDI events
 * and renders single frames so each event takes effect before the next check. The tests cover
 * stealing in the three voice modes, cut groups, the zone selections, fixed velocity, and note-off
 * matching by key, channel and play mode. They also cover pending notes on stolen voices, clearing
 * zones, and the key-velocity zone map checked against a direct scan of every zone.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using qtx::test::Outputs;
using qtx::test::RampSoundFile;

namespace
{
    struct NoteBench
    {
        // Four voices unless a test asks otherwise. The sample length of 100000 frames is far
        // longer than any test renders.
        explicit NoteBench (int voices = 4)
        {
            qtx::test::shapePool (engine, { false, false, 44100, voices });
            group = engine.getGroup (0);
            sample.frames = 100000;
        }

        MZone* zone (const std::function<void (MZoneSettings&)>& edit = {})
        {
            return qtx::test::addRampZone (engine, *group, sample, edit);
        }

        // One frame is rendered so the note-on is processed before the caller inspects the voices.
        void note (int key, int velocity = 100, int channel = 0)
        {
            engine.queueMidiEvent (0x90, channel, key, velocity, 0);
            out.render (engine, 1);
        }

        void noteOff (int key, int channel = 0)
        {
            engine.queueMidiEvent (0x80, channel, key, 0, 0);
            out.render (engine, 1);
        }

        // One entry per voice in pool order, with -1 for an idle voice.
        std::vector<int> keysByVoice() const
        {
            std::vector<int> keys;
            for (int i = 0; i < engine.getVoiceCount(); ++i)
                keys.push_back (engine.getVoice (i)->isActive() ? engine.getVoice (i)->getKey() : -1);
            return keys;
        }

        // Same order as keysByVoice, with null for an idle voice.
        std::vector<MZone*> zonesByVoice() const
        {
            std::vector<MZone*> zones;
            for (int i = 0; i < engine.getVoiceCount(); ++i)
                zones.push_back (engine.getVoice (i)->isActive() ? engine.getVoice (i)->getZone() : nullptr);
            return zones;
        }

        MInstrument engine;
        MGroup* group = nullptr;
        RampSoundFile::Options sample;
        Outputs out;
    };
} // namespace

TEST (Notes, PolyStealsTheEarliestVoiceAndTheLowerPoolPositionOnATie)
{
    NoteBench b;
    b.zone();
    b.note (60);
    b.out.render (b.engine, 441);   // 10 ms of audio
    // 61 and 62 start at the same sample.
    b.engine.queueMidiEvent (0x90, 0, 61, 100, 0);
    b.engine.queueMidiEvent (0x90, 0, 62, 100, 0);
    b.out.render (b.engine, 1);
    b.out.render (b.engine, 441);
    b.note (63);
    // Four notes fill the four voices in pool order.
    EXPECT_EQ (b.keysByVoice(), (std::vector<int> { 60, 61, 62, 63 }));
    b.out.render (b.engine, 441);
    b.note (64);
    MVoice* first = b.engine.getVoice (0);
    // Note 64 does not start at once. Voice 0, the earliest, is marked for stealing with 64
    // pending until its fade ends.
    EXPECT_TRUE (first->isStealPending());
    EXPECT_TRUE (first->isPendingNote (64, 0));
    for (int i = 0; i < 50; ++i)
        b.out.render (b.engine, 1);
    // Within 50 frames the fade is over: voice 0 plays 64 and the others keep their notes.
    EXPECT_EQ (b.keysByVoice(), (std::vector<int> { 64, 61, 62, 63 }));

    b.note (65);   // 61 and 62 started together: the lower position goes
    EXPECT_TRUE (b.engine.getVoice (1)->isStealPending());
    // Voice 2 started at the same sample, so only the pool position decided which voice goes.
    EXPECT_FALSE (b.engine.getVoice (2)->isStealPending());
}

TEST (Notes, StealingOfflineTakesTheVoiceThatStartedFirstInAudioTime)
{
    // Everything happens within one block, which renders in far less than a
    // millisecond: only the audio position tells the starts apart. Voice 0
    // plays 60, then, freed, the later note 62; voice 1 plays 61 in between.
    NoteBench b (2);
    b.engine.setNonRealtime (true);
    // The 1 ms release, about 44 frames, frees voice 0 between the note-off at 500 and note 62 at
    // 5000.
    b.zone ([] (MZoneSettings& z) { z.releaseMs = 1.0f; });
    b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    b.engine.queueMidiEvent (0x90, 0, 61, 100, 441);
    b.engine.queueMidiEvent (0x80, 0, 60, 0, 500);
    b.engine.queueMidiEvent (0x90, 0, 62, 100, 5000);
    b.engine.queueMidiEvent (0x90, 0, 63, 100, 6000);
    // 6001 frames cover every event offset, including the last one at 6000.
    b.out.render (b.engine, 6001);
    // 61 (voice 1, 10 ms) started before 62 (voice 0, 113 ms): voice 1 goes.
    EXPECT_EQ (b.engine.getVoice (0)->getKey(), 62);
    EXPECT_FALSE (b.engine.getVoice (0)->isStealPending());
    EXPECT_TRUE (b.engine.getVoice (1)->isStealPending());
    EXPECT_TRUE (b.engine.getVoice (1)->isPendingNote (63, 0));
    // Start time is milliseconds of audio: 5000 frames at 44.1 kHz is about 113.4 ms.
    EXPECT_DOUBLE_EQ (b.engine.getVoice (0)->getStartTime(), 5000 * 1000.0 / 44100.0);
}

TEST (Notes, MonoFastReleasesEverySoundingVoiceAndStartsOnAFreeOne)
{
    NoteBench b;
    b.engine.settings.voiceMode = 1;
    b.zone();
    b.note (60);
    b.note (62);
    // Voice 0 fades instead of being reused, so note 62 lands on the free voice 1.
    EXPECT_TRUE (b.engine.getVoice (0)->isFastReleasing());
    EXPECT_EQ (b.engine.getVoice (1)->getKey(), 62);
    EXPECT_FALSE (b.engine.getVoice (1)->isReleasing());
}

TEST (Notes, LegatoMovesTheSoundingVoiceToTheNewKey)
{
    NoteBench b;
    b.engine.settings.voiceMode = 2;
    b.zone();
    b.note (60);
    for (int i = 0; i < 10; ++i)
        b.out.render (b.engine, 1);
    // Position after ten frames. Legato must continue from here rather than restart.
    const double position = b.engine.getVoice (0)->getPosition();
    b.note (64);
    EXPECT_EQ (b.keysByVoice(), (std::vector<int> { 64, -1, -1, -1 }));
    EXPECT_GT (b.engine.getVoice (0)->getPosition(), position);   // not restarted
    // The voice keeps 60 as its start key while playing 64.
    EXPECT_EQ (b.engine.getVoice (0)->getStartKey(), 60);

    // A releasing voice is stolen and the new note follows its fade.
    b.noteOff (64);
    b.note (67);
    // The release made voice 0 stealable, so 67 waits on it as a pending note.
    EXPECT_TRUE (b.engine.getVoice (0)->isPendingNote (67, 0));
}

TEST (Notes, StartingAZoneCutsTheVoicesOfItsCutGroup)
{
    NoteBench b;
    // zoneSelection 0 starts every zone of the cell.
    b.group->settings.zoneSelection = 0;
    MZone* a = b.zone ([] (MZoneSettings& z) { z.cutGroup = 3; });
    MZone* c = b.zone ([] (MZoneSettings& z) { z.cutGroup = 3; });
    // This zone has no cut group, so it is never cut.
    MZone* free = b.zone();
    (void) a;
    b.note (60);
    // The later zone of the stack cut the earlier one, which was still at
    // level 0 and so ended on its first fast-release step.
    EXPECT_EQ (b.zonesByVoice(), (std::vector<MZone*> { nullptr, c, free, nullptr }));
    EXPECT_FALSE (b.engine.getVoice (1)->isReleasing());
    EXPECT_FALSE (b.engine.getVoice (2)->isReleasing());

    // A sounding voice of the cut group fades.
    for (int i = 0; i < 10; ++i)
        b.out.render (b.engine, 1);
    b.note (61);
    // Voice 1 holds zone c, and starting the cut group's zones for 61 fades it.
    EXPECT_TRUE (b.engine.getVoice (1)->isFastReleasing());
    EXPECT_FALSE (b.engine.getVoice (2)->isReleasing());
}

TEST (Notes, RoundRobinWalksTheCellFromTheLastChoice)
{
    NoteBench b;
    // zoneSelection 1 takes the index after the last choice and wraps within the key's cell.
    b.group->settings.zoneSelection = 1;
    std::vector<MZone*> wide;
    for (int i = 0; i < 3; ++i)
        wide.push_back (b.zone ([] (MZoneSettings& z) { z.keyLow = 60; z.keyHigh = 60; }));
    b.zone ([] (MZoneSettings& z) { z.keyLow = 70; z.keyHigh = 70; });
    b.zone ([] (MZoneSettings& z) { z.keyLow = 70; z.keyHigh = 70; });
    std::vector<MZone*> chosen;
    for (int i = 0; i < 4; ++i)
        chosen.push_back (b.group->chooseZone (60, 100));
    // The walk starts at index 1 and wraps from 2 back to 0.
    EXPECT_EQ (chosen, (std::vector<MZone*> { wide[1], wide[2], wide[0], wide[1] }));

    // One last choice for the whole group: index 1 in a cell of two, then
    // index 2 in the cell of three.
    b.group->chooseZone (70, 100);
    // From the shared last index 1, the next index in the two-zone cell wraps to 0.
    EXPECT_EQ (b.group->getLastChosenIndex(), 0);
    b.group->chooseZone (70, 100);
    EXPECT_EQ (b.group->getLastChosenIndex(), 1);
    // From last index 1, the cell of three goes on to index 2.
    EXPECT_EQ (b.group->chooseZone (60, 100), wide[2]);
}

TEST (Notes, RandomRobinNeverRepeatsAndTotalRandomMay)
{
    NoteBench b;
    for (int i = 0; i < 2; ++i)
        b.zone();
    qtx::test::ScriptedRandom random ({ 0, 0, 1, 1, 0, 1 });
    b.group->settings.zoneSelection = 2;
    std::vector<int> picks;
    for (int i = 0; i < 6; ++i)
    {
        b.group->chooseZone (60, 100);
        picks.push_back (b.group->getLastChosenIndex());
    }
    // With two zones and repeats ruled out, the picks must alternate whatever the script holds.
    EXPECT_EQ (picks, (std::vector<int> { 1, 0, 1, 0, 1, 0 }));

    qtx::test::ScriptedRandom same ({ 1, 1, 1 });
    b.group->settings.zoneSelection = 3;
    picks.clear();
    for (int i = 0; i < 3; ++i)
    {
        b.group->chooseZone (60, 100);
        picks.push_back (b.group->getLastChosenIndex());
    }
    // Mode 3 may pick the same zone again.
    EXPECT_EQ (picks, (std::vector<int> { 1, 1, 1 }));

    b.group->settings.zoneSelection = -1;   // acts as round robin
    b.group->chooseZone (60, 100);
    // The last pick was 1, so the round-robin step wraps to 0.
    EXPECT_EQ (b.group->getLastChosenIndex(), 0);
}

TEST (Notes, StackStartsEveryZoneOfTheCellInListOrderForEachNote)
{
    NoteBench b (8);
    b.group->settings.zoneSelection = 0;
    MZone* a = b.zone();
    // c needs velocity 50 or more, so it joins only the first note.
    MZone* c = b.zone ([] (MZoneSettings& z) { z.velocityLow = 50; });
    MZone* d = b.zone();
    b.note (60, 100);
    b.note (61, 40);
    // Note 60 takes voices 0 to 2 for a, c and d. Note 61 at velocity 40 adds a and d.
    EXPECT_EQ (b.zonesByVoice(), (std::vector<MZone*> { a, c, d, a, d, nullptr, nullptr, nullptr }));
    // The stack position is back at 0 once each note's zones have started.
    EXPECT_EQ (b.group->getStackIndex(), 0);
}

TEST (Notes, FixedVelocityChangesTheGainNotTheLayer)
{
    NoteBench b;
    b.engine.settings.fixedVelocity = 100;
    MZone* soft = b.zone ([] (MZoneSettings& z) { z.velocityLow = 0; z.velocityHigh = 30; });
    b.zone ([] (MZoneSettings& z) { z.velocityLow = 31; z.velocityHigh = 127; });
    // The played velocity of 20 picks the soft layer.
    b.note (60, 20);
    EXPECT_EQ (b.engine.getVoice (0)->getZone(), soft);
    // The gain is worked out from the fixed 100, not the played 20.
    EXPECT_FLOAT_EQ (b.engine.getVoice (0)->getVelocityGain(), dbToGain (velocityCurve (0, 100) * 48.0f - 48.0f));
}

TEST (Notes, NoteOffMatchesKeyChannelAndPlayMode)
{
    NoteBench b (8);
    b.zone ([] (MZoneSettings& z) { z.keyHigh = 69; });
    b.zone ([] (MZoneSettings& z) { z.keyLow = 70; z.keyHigh = 79; z.loopMode = 1; });   // one-shot
    MGroup* channelled = b.engine.createGroup ("Channel 3");
    channelled->settings.triggerType = 1;
    channelled->settings.triggerChannel = 3;
    qtx::test::addRampZone (b.engine, *channelled, b.sample, [] (MZoneSettings& z) { z.keyLow = 80; });

    b.note (60, 100, 0);
    b.note (72, 100, 0);
    b.note (84, 100, 3);
    ASSERT_EQ (b.engine.getVoice (2)->getChannel(), 4);
    b.noteOff (84, 5);
    EXPECT_FALSE (b.engine.getVoice (2)->isReleasing());   // tagged 3 + 1, off on 5
    b.noteOff (84, 3);
    EXPECT_TRUE (b.engine.getVoice (2)->isReleasing());
    b.noteOff (72, 9);
    EXPECT_FALSE (b.engine.getVoice (1)->isReleasing());   // one-shots ignore note-offs
    b.noteOff (60, 9);
    EXPECT_TRUE (b.engine.getVoice (0)->isReleasing());    // tag 0: any channel
}

TEST (Notes, NoteOffBeforeAStolenVoiceIsFreeCancelsItsPendingNote)
{
    NoteBench b (1);
    b.zone();
    b.note (60);
    b.note (64);
    // With one voice, 64 waits on voice 0 while 60 fades.
    ASSERT_TRUE (b.engine.getVoice (0)->isPendingNote (64, 0));
    b.noteOff (64);
    // The note-off drops the pending note before the steal completes.
    EXPECT_FALSE (b.engine.getVoice (0)->isStealPending());
    for (int i = 0; i < 3000; ++i)
        b.out.render (b.engine, 1);
    // 3000 frames later, voice 0 has not taken 64.
    EXPECT_NE (b.engine.getVoice (0)->getKey(), 64);
}

TEST (Notes, ReStealingTheSameVoiceInOneBurstPlaysTheNewestNote)
{
    NoteBench b (1);
    b.zone();
    b.note (60);
    b.engine.queueMidiEvent (0x90, 0, 61, 100, 0);
    b.engine.queueMidiEvent (0x90, 0, 62, 100, 0);
    b.engine.queueMidiEvent (0x90, 0, 63, 100, 0);
    // Each note-on in the burst re-steals voice 0 and replaces its pending note. 200 frames lets
    // the fade finish.
    b.out.render (b.engine, 200);
    EXPECT_EQ (b.keysByVoice(), (std::vector<int> { 63 }));
}

TEST (Notes, ClearingZonesStopsEveryVoiceOfTheEngine)
{
    NoteBench b;
    b.zone();
    MGroup* other = b.engine.createGroup ("Other");
    b.engine.activateGroup (other);
    qtx::test::addRampZone (b.engine, *other, b.sample, [] (MZoneSettings& z) { z.keyLow = 100; });
    b.note (60);
    b.note (100);
    // Key 100 lies in group 0's full-range zone and in the other group's zone, so it takes two
    // voices.
    EXPECT_EQ (b.keysByVoice(), (std::vector<int> { 60, 100, 100, -1 }));
    // Clearing one group's zones also stops the voice belonging to the other group.
    b.group->clearZones();
    EXPECT_EQ (b.keysByVoice(), (std::vector<int> { -1, -1, -1, -1 }));
    EXPECT_EQ (b.group->getZoneCount(), 0);
    EXPECT_EQ (b.group->getCellSize (60, 100), 0);
}

TEST (Notes, ZoneWithItsRangeBackwardsIsNeverPlayed)
{
    NoteBench b;
    // keyLow is above keyHigh.
    b.zone ([] (MZoneSettings& z) { z.keyLow = 60; z.keyHigh = 50; });
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ (b.group->getCellSize (key, 100), 0);
    b.note (55);
    EXPECT_EQ (b.keysByVoice(), (std::vector<int> { -1, -1, -1, -1 }));
}

TEST (Notes, GroupRangesLimitTheZoneChoice)
{
    NoteBench b;
    b.zone();
    b.group->settings.keyLow = 40;
    b.group->settings.keyHigh = 80;
    b.group->settings.velocityLow = 10;
    b.group->settings.velocityHigh = 90;
    EXPECT_EQ (b.group->chooseZone (39, 50), nullptr);
    EXPECT_EQ (b.group->chooseZone (81, 50), nullptr);
    EXPECT_EQ (b.group->chooseZone (60, 9), nullptr);
    // nextStackedZone keeps the same velocity bounds, and 91 is above 90.
    EXPECT_EQ (b.group->nextStackedZone (60, 91), nullptr);
    // Inside both ranges, the full-range zone is found.
    EXPECT_NE (b.group->chooseZone (60, 50), nullptr);
}

TEST (Notes, ZoneMapAddedZoneByZoneEqualsARebuild)
{
    NoteBench b;
    // A fixed seed makes any failure reproducible.
    std::mt19937 random (7);
    // Values from -10 to 140 include out-of-range and backwards bounds.
    std::uniform_int_distribution<int> value (-10, 140);
    for (int i = 0; i < 40; ++i)
        b.zone ([&] (MZoneSettings& z)
                {
                    z.keyLow = value (random);
                    z.keyHigh = value (random);
                    z.velocityLow = value (random);
                    z.velocityHigh = value (random);
                });
    // A snapshot of the map as it was built while zones were added one by one.
    std::vector<std::vector<MZone*>> incremental;
    for (int key = 0; key < 128; ++key)
        for (int velocity = 0; velocity < 128; ++velocity)
        {
            std::vector<MZone*> cell;
            for (int i = 0; i < b.group->getCellSize (key, velocity); ++i)
                cell.push_back (b.group->getCellZone (key, velocity, i));
            incremental.push_back (cell);
        }
    b.group->rebuildZoneMap();
    size_t index = 0;
    for (int key = 0; key < 128; ++key)
        for (int velocity = 0; velocity < 128; ++velocity, ++index)
        {
            std::vector<MZone*> expected;
            // The expected cell holds every zone whose ranges contain the key and velocity, in
            // list order.
            for (int i = 0; i < b.group->getZoneCount(); ++i)
            {
                const MZoneSettings& z = b.group->getZone (i)->settings;
                if (z.keyLow <= key && key <= z.keyHigh && z.velocityLow <= velocity && velocity <= z.velocityHigh)
                    expected.push_back (b.group->getZone (i));
            }
            // The cells built incrementally must match in both content and order. The next check
            // compares the rebuilt map's cell sizes.
            ASSERT_EQ (incremental[index], expected) << key << " " << velocity;
            ASSERT_EQ (b.group->getCellSize (key, velocity), static_cast<int> (expected.size()));
        }
}
