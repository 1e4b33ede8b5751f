/*
 * Tests for MIDI event handling in MInstrument. EventBench sets up an engine rendering from memory
 * at 44100 Hz with one group and a 100000-frame ramp zone over every key. Each test queues events
 * with queueMidiEvent(status, channel, data1, data2, offset), renders blocks through Outputs, and
 * then checks voices, group activation, controller values and settings. Events leave the queue
 * only when a block of at least one sample renders, and they are applied in queue order at their
 * offsets. Some effects, such as group switches, program changes and the controller reset, apply
 * only to the next event or block. Further cases cover the sustain pedal, bend range, gain and pan
 * controllers, envelope scales, the LFO depth source, release triggers timed by audio position,
 * out-of-range data bytes and queue overflow.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RenderUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using qtx::test::Outputs;

namespace
{
    // An engine playing from memory with one sounding zone over every key.
    struct EventBench
    {
        EventBench()
        {
            qtx::test::shapePool (engine, { false, false, 44100, 16 });
            group = engine.getGroup (0);
            qtx::test::RampSoundFile::Options o;
            o.frames = 100000;
            zone = qtx::test::addRampZone (engine, *group, o, [] (MZoneSettings& z) { z.startFrame = 100; });
        }

        // A voice that has been released no longer counts, even though it is still active.
        int soundingVoices() const
        {
            int n = 0;
            for (int i = 0; i < engine.getVoiceCount(); ++i)
                n += engine.getVoice (i)->isActive() && ! engine.getVoice (i)->isReleasing() ? 1 : 0;
            return n;
        }

        // Returns the first active voice on the key, including one that is releasing, or null if
        // there is none.
        MVoice* voiceOnKey (int key) const
        {
            for (int i = 0; i < engine.getVoiceCount(); ++i)
                if (engine.getVoice (i)->isActive() && engine.getVoice (i)->getKey() == key)
                    return engine.getVoice (i);
            return nullptr;
        }

        MInstrument engine;
        MGroup* group = nullptr;
        MZone* zone = nullptr;
        Outputs out;
    };
} // namespace

TEST (Events, EventQueuedNowAppliesAtTheStartOfTheNextBlock)
{
    EventBench b;
    // An offset of -1 still sounds at sample 0, because the event is applied at the start of the
    // next block.
    b.engine.queueMidiEvent (0x90, 0, 60, 127, -1);
    b.out.render (b.engine, 64);
    EXPECT_EQ (b.out.firstSound (0, 64), 0);
}

// Key 60 at offset 100 is queued first, so key 64 at offset 10 cannot apply before it. With
// 200-sample blocks, sound starts at 100. With 64-sample blocks, offset 100 lies beyond the block
// and sound starts at 63, the block's last sample.
TEST (Events, EventsApplyInQueueOrderEachAtOrAfterItsOffset)
{
    struct Case { int blockSize; int expectedStart; };
    for (const Case c : { Case { 200, 100 }, Case { 64, 63 } })
    {
        EventBench b;
        b.engine.queueMidiEvent (0x90, 0, 60, 127, 100);
        b.engine.queueMidiEvent (0x90, 0, 64, 127, 10);
        b.out.render (b.engine, c.blockSize);
        EXPECT_EQ (b.out.firstSound (0, c.blockSize), c.expectedStart) << c.blockSize;
        EXPECT_NE (b.voiceOnKey (60), nullptr);
        EXPECT_NE (b.voiceOnKey (64), nullptr);
    }
}

// A render of zero samples leaves the note in the queue. The next 16-sample render starts it.
TEST (Events, BlockOfNoSamplesTakesNothingFromTheQueue)
{
    EventBench b;
    b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
    b.out.render (b.engine, 0);
    EXPECT_EQ (b.soundingVoices(), 0);
    b.out.render (b.engine, 16);
    EXPECT_EQ (b.soundingVoices(), 1);
}

// triggerType 2 with triggerKey 30 makes the new group key-switched. A note-on with velocity 0
// releases key 60 like a note-off, yet key 30 at velocity 0 still switches the keyed group in and
// the first group out.
TEST (Events, NoteOnWithVelocityZeroReleasesAndStillSwitchesKeys)
{
    EventBench b;
    MGroup* keyed = b.engine.createGroup ("Keyed");
    keyed->settings.triggerType = 2;
    keyed->settings.triggerKey = 30;
    b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    b.out.render (b.engine, 16);
    ASSERT_NE (b.voiceOnKey (60), nullptr);
    b.engine.queueMidiEvent (0x90, 0, 60, 0, 0);
    b.engine.queueMidiEvent (0x90, 0, 30, 0, 0);
    b.out.render (b.engine, 16);
    EXPECT_TRUE (b.voiceOnKey (60)->isReleasing());
    EXPECT_TRUE (b.engine.isGroupActive (keyed));
    EXPECT_FALSE (b.engine.isGroupActive (b.group));   // until the next event
}

// Pedal value 64 counts as down and 63 as up. Key 60, released while the pedal is down, is held as
// sustained. Key 62 still has its key down, so lifting the pedal releases only key 60.
TEST (Events, SustainPedalHoldsNotesAndReleasesExactlyTheHeldOnes)
{
    EventBench b;
    b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    b.engine.queueMidiEvent (0xB0, 0, 64, 64, 0);
    b.engine.queueMidiEvent (0x80, 0, 60, 0, 0);
    b.engine.queueMidiEvent (0x90, 0, 62, 100, 0);
    b.out.render (b.engine, 16);
    EXPECT_TRUE (b.engine.isSustainPedalDown());
    ASSERT_NE (b.voiceOnKey (60), nullptr);
    EXPECT_TRUE (b.voiceOnKey (60)->isSustained());
    EXPECT_FALSE (b.voiceOnKey (60)->isReleasing());
    EXPECT_FALSE (b.voiceOnKey (62)->isSustained());
    b.engine.queueMidiEvent (0xB0, 0, 64, 63, 0);
    b.out.render (b.engine, 16);
    EXPECT_FALSE (b.engine.isSustainPedalDown());
    EXPECT_TRUE (b.voiceOnKey (60)->isReleasing());
    EXPECT_FALSE (b.voiceOnKey (62)->isReleasing());
}

// The bend value is lsb + 128 × msb. 8192 is the centre, 0 gives minus the range, and 16383 gives
// range × (16383/8192 − 1), about +11.9985 semitones at a range of 12. Controller 6 sets the
// range, which defaults to 2. The bend is sent on channel 3 and still applies.
TEST (Events, PitchBendFollowsTheBendRange)
{
    struct Case { int controller6; int lsb; int msb; float semitones; };
    const Case cases[] = {
        { 0, 0, 64, 0.0f },        // 8192: exactly 1
        { 0, 0, 0, -2.0f },        // the default range of 2
        { 12, 0, 0, -12.0f },
        { 12, 127, 127, 12.0f * (16383.0f / 8192.0f - 1.0f) },
    };
    for (const auto& c : cases)
    {
        EventBench b;
        if (c.controller6 != 0)
            b.engine.queueMidiEvent (0xB0, 0, 6, c.controller6, 0);
        b.engine.queueMidiEvent (0xE0, 3, c.lsb, c.msb, 0);
        b.out.render (b.engine, 1);
        EXPECT_EQ (b.engine.getBendTarget(), semitonesToRatio (c.semitones)) << c.msb;
    }
    EventBench b;
    b.engine.queueMidiEvent (0xB0, 0, 6, 0, 0);   // 0 changes nothing
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.getBendRange(), 2);
}

// Volume 0 gives -60 dB, a gain target of 0.001. Volume 127 with expression 0 gives a target of
// 10^-1.5 (-30 dB) while gainDb stays at 0, and updateMasterParameters rebuilds the target from
// the settings alone. Pan 0 gives -1, and controller 8 at 127 gives 0.984375, which is 63/64.
TEST (Events, VolumeExpressionAndPanControllers)
{
    EventBench b;
    b.engine.queueMidiEvent (0xB0, 0, 7, 0, 0);
    b.out.render (b.engine, 1);
    EXPECT_FLOAT_EQ (b.engine.settings.gainDb, -60.0f);
    EXPECT_FLOAT_EQ (b.engine.getMasterGainTarget(), 0.001f);

    b.engine.queueMidiEvent (0xB0, 0, 7, 127, 0);
    b.engine.queueMidiEvent (0xB0, 0, 11, 0, 0);
    b.out.render (b.engine, 1);
    EXPECT_FLOAT_EQ (b.engine.getMasterGainTarget(), std::pow (10.0f, -1.5f));
    EXPECT_EQ (b.engine.settings.gainDb, 0.0f);
    b.engine.updateMasterParameters();   // puts the target back
    EXPECT_EQ (b.engine.getMasterGainTarget(), 1.0f);

    b.engine.queueMidiEvent (0xB0, 0, 10, 0, 0);
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.settings.pan, -1.0f);
    b.engine.queueMidiEvent (0xB0, 0, 8, 127, 0);
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.settings.pan, 0.984375f);
}

TEST (Events, EnvelopeAndFilterControllersWriteTheRecords)
{
    EventBench b;
    MGroup* other = b.engine.createGroup ("Inactive");
    b.engine.queueMidiEvent (0xB0, 0, 72, 127, 0);
    b.engine.queueMidiEvent (0xB0, 0, 73, 0, 0);
    b.engine.queueMidiEvent (0xB0, 0, 75, 63, 0);
    b.engine.queueMidiEvent (0xB0, 0, 76, 127, 0);
    b.engine.queueMidiEvent (0xB0, 0, 74, 64, 0);
    b.engine.queueMidiEvent (0xB0, 0, 91, 127, 0);
    const float releaseBefore = b.zone->getReleaseCoefficient();
    b.out.render (b.engine, 1);
    for (MGroup* g : { b.group, other })
    {
        EXPECT_FLOAT_EQ (g->settings.releaseScale, 127.0f / 63.5f);
        EXPECT_EQ (g->settings.attackScale, 0.0f);
        EXPECT_FLOAT_EQ (g->settings.decayScale, 63.0f / 63.5f);
        EXPECT_FLOAT_EQ (g->settings.sustainScale, 2.0f);
    }
    // The zone's coefficients follow on the background worker: release time doubled.
    EXPECT_TRUE (qtx::test::waitUntil ([&] { return b.zone->getReleaseCoefficient() != releaseBefore; }));
    // With release scale 2, the time constant is 100 × 2 × 44.1 = 8820 samples.
    EXPECT_FLOAT_EQ (b.zone->getReleaseCoefficient(), 1.0f - std::exp (-1.0f / (100.0f * 2.0f * 44.1f)));
    EXPECT_NEAR (b.engine.settings.filterCutoff, std::pow (64.0f / 127.0f, 5.0f), 1e-6);
    EXPECT_EQ (b.engine.settings.effectsDepth, 1.0f);

    b.engine.queueMidiEvent (0xB0, 0, 74, 0, 0);
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.settings.filterCutoff, 0.0f);
}

// The mod wheel sets the LFO depth under the default source. Aftertouch is ignored until
// lfoAmountSource is 2, and under source 3 a note's velocity sets the depth through velocityCurve.
TEST (Events, ModulationAftertouchAndVelocitySetTheLfoDepthByItsSource)
{
    EventBench b;
    b.engine.queueMidiEvent (0xB0, 0, 1, 127, 0);
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.settings.lfoDepth, 1.0f);
    b.engine.queueMidiEvent (0xA0, 0, 60, 64, 0);   // not the source
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.settings.lfoDepth, 1.0f);
    b.engine.settings.lfoAmountSource = 2;
    b.engine.queueMidiEvent (0xA0, 0, 60, 0, 0);
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.settings.lfoDepth, 0.0f);
    b.engine.settings.lfoAmountSource = 3;
    b.engine.queueMidiEvent (0x90, 0, 99, 64, 0);
    b.out.render (b.engine, 1);
    EXPECT_EQ (b.engine.settings.lfoDepth, velocityCurve (0, 64));
}

// Controllers 120 and 123 both fast-release every voice, even when sent on channel 5 while the
// notes are on channel 0.
TEST (Events, AllNotesOffFastReleasesEveryVoice)
{
    for (int controller : { 120, 123 })
    {
        EventBench b;
        b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
        b.engine.queueMidiEvent (0x90, 0, 61, 100, 0);
        b.out.render (b.engine, 16);
        b.engine.queueMidiEvent (0xB0, 5, controller, 0, 0);
        b.out.render (b.engine, 1);
        ASSERT_NE (b.voiceOnKey (60), nullptr);
        ASSERT_NE (b.voiceOnKey (61), nullptr);
        EXPECT_TRUE (b.voiceOnKey (60)->isFastReleasing());
        EXPECT_TRUE (b.voiceOnKey (61)->isFastReleasing());
    }
}

// Controller 121 queues a reset for the following block. It returns 1, 64 and 100 to 0, which
// lifts the pedal, and leaves 7, 10, 11 and 74 at 90.
TEST (Events, ResetOfAllControllersKeepsTheExcludedOnes)
{
    EventBench b;
    for (int c : { 1, 7, 10, 11, 64, 74, 100 })
        b.engine.queueMidiEvent (0xB0, 0, c, 90, 0);
    b.out.render (b.engine, 1);
    b.engine.queueMidiEvent (0xB0, 0, 121, 0, 0);
    b.out.render (b.engine, 1);   // queues the reset for the next block
    b.out.render (b.engine, 1);
    for (int c : { 1, 64, 100 })
        EXPECT_EQ (b.engine.getControllerValue (c), 0) << c;
    for (int c : { 7, 10, 11, 74 })
        EXPECT_EQ (b.engine.getControllerValue (c), 90) << c;
    EXPECT_FALSE (b.engine.isSustainPedalDown());
}

// triggerType 4 ties the group to program 5. A program change reaches notes queued after it in the
// same block. The change to 6 is itself judged under program 5, and the group drops out only at
// the next event.
TEST (Events, ProgramChangeMovesGroupsFromTheNextEvent)
{
    EventBench b;
    b.group->settings.triggerType = 4;
    b.group->settings.triggerProgram = 5;
    b.engine.queueMidiEvent (0xC0, 0, 5, 0, 0);
    b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    b.out.render (b.engine, 4);
    EXPECT_EQ (b.engine.getProgram(), 5);
    EXPECT_NE (b.voiceOnKey (60), nullptr);   // the note sees the new program

    b.engine.queueMidiEvent (0xC0, 0, 6, 0, 0);
    b.out.render (b.engine, 4);
    EXPECT_TRUE (b.engine.isGroupActive (b.group));   // the change itself still saw program 5
    b.engine.queueMidiEvent (0x90, 0, 62, 100, 0);
    b.out.render (b.engine, 4);
    EXPECT_FALSE (b.engine.isGroupActive (b.group));
    EXPECT_EQ (b.voiceOnKey (62), nullptr);
}

// triggerType 3 keeps the group active while the controller's value lies in 0 to 50: 40 passes and
// 70 fails. Controller 300, which is never sent, leaves the group inactive.
TEST (Events, ControllerTriggerKeepsItsGroupWithinTheRange)
{
    struct Case { int controller; int value; bool active; };
    const Case cases[] = { { 20, 40, true }, { 20, 70, false }, { 300, 0, false } };
    for (const auto& c : cases)
    {
        EventBench b;
        b.group->settings.triggerType = 3;
        b.group->settings.triggerController = c.controller;
        b.group->settings.controllerLow = 0;
        b.group->settings.controllerHigh = 50;
        if (c.controller < 128)
            b.engine.queueMidiEvent (0xB0, 0, c.controller, c.value, 0);
        b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
        b.out.render (b.engine, 4);
        EXPECT_EQ (b.engine.isGroupActive (b.group), c.active) << c.controller << " " << c.value;
    }
}

// Key 24 activates only the keyed group, and the delegate sees one change. The keyed group has no
// zones, so nothing sounds. The next note brings the first group back after the keyed one in the
// active list.
TEST (Events, KeySwitchEmptiesTheActiveListForItsEvent)
{
    EventBench b;
    qtx::test::CountingDelegate delegate;
    b.engine.setDelegate (&delegate);
    MGroup* keyed = b.engine.createGroup ("Keyed");
    keyed->settings.triggerType = 2;
    keyed->settings.triggerKey = 24;
    b.engine.queueMidiEvent (0x90, 0, 24, 100, 0);
    b.out.render (b.engine, 4);
    EXPECT_EQ (b.engine.getActiveGroups(), (std::vector<MGroup*> { keyed }));
    EXPECT_EQ (b.soundingVoices(), 0);   // the keyed group has no zones; the Always group was out
    EXPECT_EQ (delegate.groupChanges, 1);
    b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    b.out.render (b.engine, 4);
    EXPECT_EQ (b.engine.getActiveGroups(), (std::vector<MGroup*> { keyed, b.group }));
    EXPECT_EQ (b.soundingVoices(), 1);
}

// triggerType 1 on channel 3 ignores a note on channel 2 and activates on channel 3. The muted
// group, although activated directly, is dropped at the next event and its active setting is
// cleared to 0.
TEST (Events, ChannelAndMutedTriggers)
{
    EventBench b;
    b.group->settings.triggerType = 1;
    b.group->settings.triggerChannel = 3;
    MGroup* muted = b.engine.createGroup ("Muted");
    b.engine.activateGroup (muted);
    muted->settings.muted = 1;
    b.engine.queueMidiEvent (0x90, 2, 60, 100, 0);
    b.out.render (b.engine, 4);
    EXPECT_FALSE (b.engine.isGroupActive (b.group));
    EXPECT_FALSE (b.engine.isGroupActive (muted));
    EXPECT_EQ (muted->settings.active, 0);
    b.engine.queueMidiEvent (0x90, 3, 61, 100, 0);
    b.out.render (b.engine, 4);
    EXPECT_TRUE (b.engine.isGroupActive (b.group));
    ASSERT_NE (b.voiceOnKey (61), nullptr);
    EXPECT_EQ (b.voiceOnKey (61)->getChannel(), 4);   // channel-triggered voices carry channel + 1
}

// A release-trigger group sounds nothing at note-on. After 4 + 8000 + 3021 = 11025 frames held
// (250 ms) with a 1000 ms decay, the note-off starts a voice at velocity 100 × (1 − 250/1000) =
// 75.
TEST (Events, ReleaseTriggerPlaysAtNoteOffWithTheHoldTimeScaledVelocity)
{
    EventBench b;
    b.group->settings.releaseTrigger = 1;
    b.group->settings.releaseDecayMs = 1000.0f;
    b.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    b.out.render (b.engine, 4);
    EXPECT_EQ (b.soundingVoices(), 0);   // nothing at note-on
    // Held 250 ms of audio: 11025 frames after the note-on.
    b.out.render (b.engine, 8000);
    b.out.render (b.engine, 3021);
    b.engine.queueMidiEvent (0x80, 0, 60, 0, 0);
    b.out.render (b.engine, 4);
    MVoice* voice = b.voiceOnKey (60);
    ASSERT_NE (voice, nullptr);
    const float want = dbToGain (velocityCurve (0, 75) * 48.0f - 48.0f);   // 100 x (1 - 250/1000)
    EXPECT_FLOAT_EQ (voice->getVelocityGain(), want);

    // Held through the decay time: velocity 0. With the pedal down: nothing.
    EventBench held;
    held.group->settings.releaseTrigger = 1;
    held.group->settings.releaseDecayMs = 100.0f;
    held.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    held.out.render (held.engine, 4);
    held.out.render (held.engine, 6615);   // 150 ms
    held.engine.queueMidiEvent (0x80, 0, 60, 0, 0);
    held.out.render (held.engine, 4);
    ASSERT_NE (held.voiceOnKey (60), nullptr);
    EXPECT_FLOAT_EQ (held.voiceOnKey (60)->getVelocityGain(), dbToGain (velocityCurve (0, 0) * 48.0f - 48.0f));

    // A note-off while the pedal is down starts no release voice.
    EventBench pedal;
    pedal.group->settings.releaseTrigger = 1;
    pedal.engine.queueMidiEvent (0xB0, 0, 64, 127, 0);
    pedal.engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    pedal.engine.queueMidiEvent (0x80, 0, 60, 0, 0);
    pedal.out.render (pedal.engine, 4);
    EXPECT_EQ (pedal.soundingVoices(), 0);
}

namespace
{
    struct ReleaseRender
    {
        std::vector<float> left;
        // -1 means no voice was found on key 60 after the note-off block.
        float velocityGain = -1.0f;   // of the release note; -1 when none started
    };

    // A release-trigger group (1000 ms decay) whose zone is layered from
    // velocity 1 up, as release samples are: a release of velocity 0 plays
    // nothing. Key 60 at velocity 100, held for heldFrames, rendered in
    // blocks of blockFrames offline; the events sit at their offsets.
    ReleaseRender renderRelease (int blockFrames, int64_t heldFrames)
    {
        EventBench b;
        // Renders offline, so blocks run much faster than real time.
        b.engine.setNonRealtime (true);
        b.group->settings.releaseTrigger = 1;
        b.group->settings.releaseDecayMs = 1000.0f;
        b.zone->settings.velocityLow = 1;
        // The zone map is rebuilt so that lookups see the new lowest velocity of 1.
        b.group->rebuildZoneMap();
        // Renders 2205 frames (50 ms) past the note-off.
        const int64_t noteOn = 0, noteOff = noteOn + heldFrames, total = noteOff + 2205;
        ReleaseRender result;
        for (int64_t start = 0; start < total; start += blockFrames)
        {
            // The last block can be shorter than blockFrames.
            const int n = static_cast<int> (std::min<int64_t> (blockFrames, total - start));
            // Each event is queued only in the block that contains its frame, at its offset within
            // that block.
            if (noteOn >= start && noteOn < start + n)
                b.engine.queueMidiEvent (0x90, 0, 60, 100, static_cast<int> (noteOn - start));
            const bool releases = noteOff >= start && noteOff < start + n;
            if (releases)
                b.engine.queueMidiEvent (0x80, 0, 60, 0, static_cast<int> (noteOff - start));
            b.out.render (b.engine, n);
            result.left.insert (result.left.end(), b.out.channel (0).begin(), b.out.channel (0).begin() + n);
            // The release voice's gain is read just after the block that holds the note-off.
            if (releases)
                if (MVoice* voice = b.voiceOnKey (60))
                    result.velocityGain = voice->getVelocityGain();
        }
        return result;
    }
} // namespace

// Each case is rendered five times each with blocks of 7 and of 64 frames. The other nine renders
// must match the first bit for bit.
TEST (Events, ReleaseTriggerDecayFollowsTheAudioPositionWhateverTheBlocksAndTheWallClock)
{
    // Offline the blocks render hundreds of times faster than real time:
    // only the audio position can say how long the key was held.
    struct Case
    {
        int64_t heldFrames;
        int velocity;   // of the release; 0 plays nothing
    };
    // 88200 frames held (2 s) with a 1000 ms decay gives velocity 0, which the zone starting at 1
    // does not play. 8820 frames (0.2 s) gives velocity 80.
    const Case cases[] = { { 2 * 44100, 0 }, { 8820, 80 } };   // 2 s; 0.2 s: 100 x (1 - 200/1000)
    for (const Case& c : cases)
    {
        std::vector<float> first;
        int differing = 0;
        float loudest = 0.0f;
        for (const int block : { 7, 64 })
        {
            for (int run = 0; run < 5; ++run)
            {
                SCOPED_TRACE (testing::Message() << "held " << c.heldFrames << " frames, blocks of " << block << ", run " << run);
                const ReleaseRender r = renderRelease (block, c.heldFrames);
                float peak = 0.0f;
                for (float x : r.left)
                    peak = std::max (peak, std::fabs (x));
                loudest = std::max (loudest, peak);
                if (c.velocity == 0)
                {
                    EXPECT_EQ (r.velocityGain, -1.0f);
                    EXPECT_EQ (peak, 0.0f);
                }
                else
                {
                    EXPECT_FLOAT_EQ (r.velocityGain, dbToGain (velocityCurve (0, c.velocity) * 48.0f - 48.0f));
                    EXPECT_GT (peak, 0.0f);
                }
                if (first.empty())
                    first = r.left;
                else if (r.left != first)
                    ++differing;
            }
        }
        std::printf ("[ figure   ] held %.1f s: release peak up to %.4g, %d of 9 renders differ from the first\n",
                     static_cast<double> (c.heldFrames) / 44100.0, loudest, differing);
        EXPECT_EQ (differing, 0);
    }
}

// Data bytes are kept within 0 to 127: key 200 plays key 72, and controller 255 at 255 sets
// controller 127 to 127.
TEST (Events, DataBytesAboveSevenBitsAreBounded)
{
    EventBench b;
    b.engine.queueMidiEvent (0x90, 0, 200, 300, 0);
    b.engine.queueMidiEvent (0xB0, 0, 255, 255, 0);
    const uint8_t raw[3] = { 0x9F, 0xC8, 0xFF };
    b.engine.queueMidiBytes (raw, 0);
    b.out.render (b.engine, 4);
    EXPECT_NE (b.voiceOnKey (200 & 0x7F), nullptr);
    EXPECT_EQ (b.engine.getControllerValue (127), 127);
}

// Sends capacity + 500 events with values i & 127. Only the first capacity events are kept, so
// controller 20 ends at the value of event capacity − 1.
TEST (Events, FullQueueDropsFurtherEventsWithoutGrowing)
{
    EventBench b;
    for (int i = 0; i < MInstrument::kEventQueueCapacity + 500; ++i)
        b.engine.queueMidiEvent (0xB0, 0, 20, i & 0x7F, 0);
    b.out.render (b.engine, 8);
    EXPECT_EQ (b.engine.getControllerValue (20), (MInstrument::kEventQueueCapacity - 1) & 0x7F);
}

// setPitchWheel takes effect without a render: -1 is full down, which is -2 semitones at the
// default range.
TEST (Events, PitchWheelSetsTheBendTarget)
{
    EventBench b;
    b.engine.setPitchWheel (-1.0f);
    EXPECT_EQ (b.engine.getPitchWheel(), -1.0f);
    EXPECT_EQ (b.engine.getBendTarget(), semitonesToRatio (-2.0f));
}
