/*
 * Checks MZone against ramp readers, a wave file and embedded blocks: defaults taken from the
 * sample, whole-sample and preload memory, clamping of loop points, the pre-loop buffer, loop
 * unrolling in stream blocks, crossfades, envelope and gain coefficients, and voice stopping on
 * destruction. Each ramp value carries its frame number, so RampSoundFile::frameOf turns any read
 * back into a source position. Tests that shape the pool with shapePool do so before the zone is
 * made. After editing settings they call clampLoopPoints, and only then read memory, the pre-loop
 * buffer or stream blocks.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    // Frame count and channel count set, stereo by default; every other option keeps its default.
    RampSoundFile::Options ramp (uint64_t frames, int channels = 2)
    {
        RampSoundFile::Options o;
        o.frames = frames;
        o.channels = channels;
        return o;
    }

    // The zone belongs to the caller and to no group, and reads from its own RampSoundFile.
    std::unique_ptr<MZone> makeZone (MInstrument& engine, const RampSoundFile::Options& o)
    {
        return std::make_unique<MZone> (&engine, std::make_unique<RampSoundFile> (o));
    }

    // Decodes the left values of an interleaved float block into frame numbers.
    std::vector<double> framesIn (const float* block, int frames, int channels)
    {
        std::vector<double> out;
        // Reads only the left value of each frame; in a stereo block frame 3 starts at index 6.
        for (int i = 0; i < frames; ++i)
            out.push_back (RampSoundFile::frameOf (block[i * channels]));
        return out;
    }
} // namespace

TEST (Zone, OpeningTakesDefaultsFromTheSample)
{
    MInstrument engine;
    auto plain = makeZone (engine, ramp (500));
    ASSERT_TRUE (plain->isOpen());
    // With no loop in the sample, the end frame and loop end default to the last frame, 499 for
    // 500 frames.
    EXPECT_EQ (plain->settings.endFrame, 499u);
    EXPECT_EQ (plain->settings.loopMode, 0);
    EXPECT_EQ (plain->settings.loopStart, 0u);
    EXPECT_EQ (plain->settings.loopEnd, 499u);
    EXPECT_EQ (plain->settings.releaseMs, 100.0f);
    EXPECT_EQ (plain->settings.attackMs, 0.0f);

    auto o = ramp (500);
    o.hasLoop = true;
    o.loopStart = 100;
    o.loopEnd = 400;
    o.hasSamplerChunk = true;
    o.rootKey = 200;   // a signed byte in the record
    auto looped = makeZone (engine, o);
    EXPECT_EQ (looped->settings.loopMode, 2);
    EXPECT_EQ (looped->settings.loopStart, 100u);
    EXPECT_EQ (looped->settings.loopEnd, 400u);
    // Read as a signed byte, 200 becomes 200 - 256 = -56.
    EXPECT_EQ (looped->settings.rootKey, -56);
}

TEST (Zone, SampleWithoutFramesOrReaderThatFailsStaysClosed)
{
    MInstrument engine;
    // A sample of zero frames leaves the zone closed with no memory, as a reader that fails to
    // open does.
    auto empty = makeZone (engine, ramp (0));
    EXPECT_FALSE (empty->isOpen());
    EXPECT_EQ (empty->getMemoryFrames(), 0u);

    auto o = ramp (100);
    o.failOpen = true;
    auto failed = makeZone (engine, o);
    EXPECT_FALSE (failed->isOpen());
    EXPECT_EQ (failed->getMemoryFrames(), 0u);
}

TEST (Zone, MemoryHoldsTheWholeSampleAndClampsReadsPastTheEnd)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { false, true, 44100, 4 });
    auto zone = makeZone (engine, ramp (300));
    ASSERT_EQ (zone->getMemoryFrames(), 300u);
    ASSERT_NE (zone->getMemory16(), nullptr);
    float l, r;
    zone->getFrame (123, l, r);
    // Ramp frames hold n / 32768 on the left and its negative on the right.
    EXPECT_EQ (l, 123.0f / 32768.0f);
    EXPECT_EQ (r, -123.0f / 32768.0f);
    // A frame past the end reads as the last frame, 299.
    zone->getFrame (5000, l, r);
    EXPECT_EQ (l, 299.0f / 32768.0f);

    auto mono = makeZone (engine, ramp (50, 1));
    mono->getFrame (7, l, r);
    EXPECT_EQ (l, 7.0f / 32768.0f);
    // A mono sample gives the same value on both sides.
    EXPECT_EQ (r, l);
}

TEST (Zone, StreamingZoneKeepsOnlyThePreloadFromTheStartFrame)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { true, false, 1000, 2 });
    auto zone = makeZone (engine, ramp (5000));
    // clampLoopPoints after moving the start: the expectations show the preload is then read again
    // from frame 250, so memory frame 0 is frame 250 and memory frame 999 is frame 1249.
    zone->settings.startFrame = 250;
    zone->clampLoopPoints();
    ASSERT_EQ (zone->getMemoryFrames(), 1000u);
    float l, r;
    zone->getFrame (0, l, r);
    EXPECT_EQ (RampSoundFile::frameOf (l), 250.0);
    zone->getFrame (999, l, r);
    EXPECT_EQ (RampSoundFile::frameOf (l), 1249.0);
    zone->getFrame (4000, l, r);   // clamped to the preload
    EXPECT_EQ (RampSoundFile::frameOf (l), 1249.0);
}

TEST (Zone, ClampLoopPointsMakesPositionsConsistent)
{
    struct Case
    {
        uint64_t frames, start, end, loopStart, loopEnd;
        uint64_t wantStart, wantEnd, wantLoopStart, wantLoopEnd;
    };
    // Each row gives frames, start, end, loop start and loop end, then the values wanted; for
    // example loop 60..40 becomes 39..40, leaving the loop start one frame before its end, and
    // frames past a 10-frame sample clamp to 8 and 9 with loop 0..1.
    const Case cases[] = {
        { 10, 500, 1000, 0, 0, 8, 9, 0, 1 },                   // start and end past the sample
        { 100, 0, 99, 10, 500, 0, 99, 10, 99 },                // loop end past the end frame
        { 100, 20, 99, 5, 50, 20, 99, 20, 50 },                // loop start before the start frame
        { 100, 0, 99, 0, 0, 0, 99, 0, 1 },                     // loop end 0
        { 100, 0, 99, 60, 40, 0, 99, 39, 40 },                 // loop start after the loop end
        { 1, 0, 0, 0, 0, 0, 1, 0, 1 },                         // a single frame
    };
    MInstrument engine;
    for (const auto& c : cases)
    {
        auto zone = makeZone (engine, ramp (c.frames));
        auto& z = zone->settings;
        z.startFrame = c.start;
        z.endFrame = c.end;
        z.loopStart = c.loopStart;
        z.loopEnd = c.loopEnd;
        zone->clampLoopPoints();
        EXPECT_EQ (z.startFrame, c.wantStart) << c.frames << " " << c.start;
        EXPECT_EQ (z.endFrame, c.wantEnd) << c.frames << " " << c.end;
        EXPECT_EQ (z.loopStart, c.wantLoopStart) << c.loopStart;
        EXPECT_EQ (z.loopEnd, c.wantLoopEnd) << c.loopEnd;
    }
}

TEST (Zone, PreLoopBufferNeedsFourThousandFramesBeforeTheLoop)
{
    MInstrument engine;
    // Below 4000 frames of lead-in the buffer stays zero; from 4000 up it holds frames loopStart -
    // 4000 to loopStart - 1, so a loop at 6000 gives frames 2000..5999, interleaved so frame 3999
    // sits at index 2 * 3999.
    for (uint64_t loopStart : { 3999u, 4000u, 6000u })
    {
        auto zone = makeZone (engine, ramp (20000));
        zone->settings.loopCrossfade = 1;
        zone->settings.loopMode = 2;
        zone->settings.loopStart = loopStart;
        zone->settings.loopEnd = 10000;
        zone->clampLoopPoints();
        const float* pre = zone->getPreLoopBuffer();
        if (loopStart < 4000)
        {
            EXPECT_EQ (pre[0], 0.0f);
            EXPECT_EQ (pre[2 * 3999], 0.0f);
        }
        else
        {
            EXPECT_EQ (RampSoundFile::frameOf (pre[0]), static_cast<double> (loopStart - 4000));
            EXPECT_EQ (RampSoundFile::frameOf (pre[2 * 3999]), static_cast<double> (loopStart - 1));
            EXPECT_EQ (pre[2 * 3999 + 1], RampSoundFile::rightValue (loopStart - 1));
        }
    }
}

TEST (Zone, PreLoopBufferIsFilledFromReadersThatOnlyDeliverInt16)
{
    MInstrument engine;
    auto o = ramp (9000);
    // The reader yields only 16-bit frames, yet the buffer must still hold loop 5000's lead-in,
    // frames 1000..4999.
    o.int16Only = true;
    auto zone = makeZone (engine, o);
    zone->settings.loopCrossfade = 1;
    zone->settings.loopMode = 2;
    zone->settings.loopStart = 5000;
    zone->settings.loopEnd = 8000;
    zone->clampLoopPoints();
    EXPECT_EQ (RampSoundFile::frameOf (zone->getPreLoopBuffer()[0]), 1000.0);
    EXPECT_EQ (RampSoundFile::frameOf (zone->getPreLoopBuffer()[2 * 3999]), 4999.0);
}

TEST (Zone, StreamBlockUnrollsTheLoop)
{
    // N = 44100, start 0, loop 1000..21000 (L = 20000): 0..20999, then one
    // whole copy 1000..20999, then 1000..4099; the next block starts at 4100.
    MInstrument engine;
    qtx::test::shapePool (engine, { true, false, 44100, 1 });
    auto zone = makeZone (engine, ramp (30000));
    zone->settings.loopMode = 2;
    zone->settings.loopStart = 1000;
    zone->settings.loopEnd = 21000;
    zone->clampLoopPoints();

    std::vector<double> expected;
    for (int f = 0; f < 21000; ++f)
        expected.push_back (f);
    for (int f = 1000; f < 21000; ++f)
        expected.push_back (f);
    for (int f = 1000; f < 4100; ++f)
        expected.push_back (f);
    ASSERT_EQ (expected.size(), 44100u);
    // The unrolled loop is also what the zone holds in memory, all 44100 frames of it.
    EXPECT_EQ (framesIn (zone->getMemoryFloat(), 44100, 2), expected);

    std::vector<float> block (2 * 44100);
    // The returned value is the source frame where the next block begins, and streamPositionAfter
    // must agree with it.
    EXPECT_EQ (zone->readStreamBlock (0, block.data()), 4100u);
    EXPECT_EQ (zone->streamPositionAfter (0, 44100), 4100u);
}

TEST (Zone, StreamBlockEndingAtTheLoopEndIsReadStraight)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { true, false, 1000, 1 });
    auto zone = makeZone (engine, ramp (5000));
    zone->settings.loopMode = 2;
    zone->settings.loopStart = 1200;
    zone->settings.loopEnd = 2000;
    zone->clampLoopPoints();

    std::vector<float> block (2 * 1000);
    // 1000..1999 ends just at the loop end, so it is read straight and the next block begins at
    // 2000.
    EXPECT_EQ (zone->readStreamBlock (1000, block.data()), 2000u);
    EXPECT_EQ (RampSoundFile::frameOf (block[0]), 1000.0);
    EXPECT_EQ (RampSoundFile::frameOf (block[2 * 999]), 1999.0);

    // From the loop end on, the block is loop copies only: 800 + 200.
    EXPECT_EQ (zone->readStreamBlock (2000, block.data()), 1400u);
    EXPECT_EQ (RampSoundFile::frameOf (block[0]), 1200.0);
    EXPECT_EQ (RampSoundFile::frameOf (block[2 * 799]), 1999.0);
    EXPECT_EQ (RampSoundFile::frameOf (block[2 * 800]), 1200.0);
    EXPECT_EQ (RampSoundFile::frameOf (block[2 * 999]), 1399.0);
}

TEST (Zone, StartAfterTheLoopEndReadsStraightAndStaysInTheBlock)
{
    // Clamping can leave loop 199..200 with start 500; the block arithmetic
    // must not go negative nor write past the block.
    MInstrument engine;
    qtx::test::shapePool (engine, { true, true, 256, 1 });
    auto zone = makeZone (engine, ramp (2000));
    zone->settings.loopMode = 2;
    zone->settings.startFrame = 500;
    zone->settings.loopStart = 100;
    zone->settings.loopEnd = 200;
    zone->clampLoopPoints();
    ASSERT_GT (zone->settings.startFrame, zone->settings.loopEnd);

    // 64 extra values hold a marker, so any write past the 256 stereo frames would change them.
    std::vector<int16_t> guarded (2 * 256 + 64, 0x5A5A);
    // With the start past the loop end the block is read straight, frames 500..755, and the next
    // block begins at 756.
    EXPECT_EQ (zone->readStreamBlock (500, guarded.data()), 756u);
    EXPECT_EQ (guarded[0], RampSoundFile::left16 (500));
    EXPECT_EQ (guarded[2 * 255], RampSoundFile::left16 (755));
    for (size_t i = 2 * 256; i < guarded.size(); ++i)
        ASSERT_EQ (guarded[i], 0x5A5A);
    EXPECT_EQ (zone->streamPositionAfter (500, 256), 756u);
}

TEST (Zone, LoopOfOneFrameFillsTheBlockExactly)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { true, false, 300, 1 });
    auto zone = makeZone (engine, ramp (1000));
    zone->settings.loopMode = 2;
    zone->settings.loopStart = 99;
    zone->settings.loopEnd = 100;
    zone->clampLoopPoints();
    // 8 extra floats hold 7.0 to catch writes past 300 stereo frames.
    std::vector<float> guarded (2 * 300 + 8, 7.0f);
    // Frames 0..98 come straight, then frame 99 repeats to the end of the block, and the next
    // block begins at 99.
    EXPECT_EQ (zone->readStreamBlock (0, guarded.data()), 99u);
    EXPECT_EQ (RampSoundFile::frameOf (guarded[2 * 99]), 99.0);
    EXPECT_EQ (RampSoundFile::frameOf (guarded[2 * 299]), 99.0);
    for (size_t i = 600; i < guarded.size(); ++i)
        ASSERT_EQ (guarded[i], 7.0f);
}

TEST (Zone, PreloadIsCrossfadedWithTheFilledPreLoopBuffer)
{
    // Loop 5000..6000 in an 8000-frame preload: the 4000 frames before the
    // loop end fade into the 4000 frames before the loop start.
    MInstrument engine;
    qtx::test::shapePool (engine, { true, false, 8000, 1 });
    auto zone = makeZone (engine, ramp (10000));
    zone->settings.loopMode = 2;
    zone->settings.loopStart = 5000;
    zone->settings.loopEnd = 6000;
    zone->settings.loopCrossfade = 1;
    zone->clampLoopPoints();

    const float* mem = zone->getMemoryFloat();
    // Frame 1999 is untouched; the fade begins at 2000, 4000 frames before the loop end.
    EXPECT_EQ (RampSoundFile::frameOf (mem[2 * 1999]), 1999.0);   // before the fade
    for (int i : { 0, 1000, 3999 })
    {
        // The blend rises from 0 toward 1 over 4000 frames; at i = 1000 it is 0.25 and mixes frame
        // 3000 with pre-loop frame 2000.
        const float b = static_cast<float> (i) / 4000.0f;
        const float x = RampSoundFile::leftValue (2000 + static_cast<uint64_t> (i));
        const float p = RampSoundFile::leftValue (1000 + static_cast<uint64_t> (i));
        EXPECT_FLOAT_EQ (mem[2 * (2000 + i)], x * (1.0f - b) + p * b) << i;
    }
    // Near the loop end the value is close to the frame before the loop start.
    EXPECT_NEAR (RampSoundFile::frameOf (mem[2 * 5999]), 4999.0, 1.0);
}

TEST (Zone, Int16CrossfadeTruncatesAndScalesThePreLoopFrame)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { true, true, 8000, 1 });
    auto zone = makeZone (engine, ramp (10000));
    zone->settings.loopMode = 2;
    zone->settings.loopStart = 5000;
    zone->settings.loopEnd = 6000;
    zone->settings.loopCrossfade = 1;
    zone->clampLoopPoints();
    const int16_t* mem = zone->getMemory16();
    const int i = 1001;
    const float b = static_cast<float> (i) / 4000.0f;
    // The original 16-bit value, equal to the frame number here, is scaled by (1 - b) and
    // truncated first.
    const int faded = static_cast<int> (static_cast<float> (2000 + i) * (1.0f - b));
    // The pre-loop float, scaled up by 32768 and by b, is then added and the sum truncated again.
    const int want = static_cast<int> (static_cast<float> (faded) + (1000.0f + i) / 32768.0f * 32768.0f * b);
    EXPECT_EQ (mem[2 * (2000 + i)], want);
}

TEST (Zone, CoefficientsFollowTheRecordsAndTheRate)
{
    MInstrument engine;
    MGroup* group = engine.getGroup (0);
    ASSERT_NE (group, nullptr);
    MZone* zone = qtx::test::addRampZone (engine, *group, ramp (100));
    auto& z = zone->settings;
    const float fs = 44100.0f;

    z.attackMs = 0.0f;
    z.decayMs = 0.0f;
    z.sustainDb = 0.0f;
    z.releaseMs = 0.0f;
    zone->updateCoefficients();
    EXPECT_EQ (zone->getAttackCoefficient(), 1.0f);
    EXPECT_EQ (zone->getDecayCoefficient(), 0.0f);
    EXPECT_EQ (zone->getSustainLevel(), 1.0f);
    // A release of 0 ms is treated as 1 ms, 44.1 samples at 44100 Hz.
    EXPECT_FLOAT_EQ (zone->getReleaseCoefficient(), 1.0f - std::exp (-1.0f / (1.0f * fs / 1000.0f)));   // 1 ms

    z.loopMode = 1;
    zone->updateCoefficients();
    EXPECT_EQ (zone->getReleaseCoefficient(), 0.0f);   // a one-shot stops at once

    z.attackMs = 10.0f;
    z.sustainDb = -6.0f;
    z.releaseMs = 100.0f;
    zone->updateCoefficients();
    // 10 ms at 44100 Hz is 441 samples, and 100 ms is 4410.
    EXPECT_FLOAT_EQ (zone->getAttackCoefficient(), 1.0f - std::exp (-1.0f / 441.0f));
    EXPECT_FLOAT_EQ (zone->getDecayCoefficient(), 1.0f - std::exp (-1.0f / 44.1f));   // decay 0 becomes 1 ms
    EXPECT_FLOAT_EQ (zone->getSustainLevel(), std::pow (10.0f, -6.0f / 20.0f));
    EXPECT_FLOAT_EQ (zone->getReleaseCoefficient(), 1.0f - std::exp (-1.0f / 4410.0f));

    group->settings.attackScale = 2.0f;
    group->settings.sustainScale = 0.5f;   // -15 dB more
    engine.setSampleRate (48000.0f);
    // No updateCoefficients call follows: the test expects setSampleRate to leave the coefficients
    // recomputed with the group scales, so a 10 ms attack scaled by 2 becomes 20 ms, 960 samples
    // at 48000 Hz.
    EXPECT_FLOAT_EQ (zone->getAttackCoefficient(), 1.0f - std::exp (-1.0f / 960.0f));
    // -6 dB with the sustain scale gives -21 dB.
    EXPECT_FLOAT_EQ (zone->getSustainLevel(), std::pow (10.0f, -21.0f / 20.0f));
}

TEST (Zone, GainAndPanValues)
{
    struct Case { float zonePan, groupPan, zoneDb, groupDb, left, right, volume; };
    // Zone and group pan add up, so 0.75 + 0.75 limits to 1 (left 0); pan 0.5 leaves the right at
    // 1 and the left at 0.5; zone 3 dB plus group -9 dB gives -6 dB.
    const Case cases[] = {
        { 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f },
        { -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f },
        { -0.25f, 0.0f, 0.0f, 0.0f, 1.0f, 0.75f, 1.0f },
        { 0.75f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f },          // the sum is limited to 1
        { 0.0f, 0.0f, -6.0f, 0.0f, 1.0f, 1.0f, std::pow (10.0f, -6.0f / 20.0f) },
        { 0.0f, 0.0f, 3.0f, -9.0f, 1.0f, 1.0f, std::pow (10.0f, -6.0f / 20.0f) },
        { 0.0f, 0.0f, 20.0f, -30.0f, 1.0f, 1.0f, 0.0f },          // group at -30 dB is silent
        { NAN, 0.0f, NAN, 0.0f, 1.0f, 1.0f, 0.0f },               // a corrupt record is silent, not NaN
    };
    MInstrument engine;
    MGroup* group = engine.getGroup (0);
    MZone* zone = qtx::test::addRampZone (engine, *group, ramp (100));
    for (const auto& c : cases)
    {
        zone->settings.pan = c.zonePan;
        zone->settings.volumeDb = c.zoneDb;
        group->settings.pan = c.groupPan;
        group->settings.gainDb = c.groupDb;
        zone->updateCoefficients();
        EXPECT_FLOAT_EQ (zone->getLeftPanGain(), c.left) << c.zonePan;
        EXPECT_FLOAT_EQ (zone->getRightPanGain(), c.right) << c.zonePan;
        EXPECT_FLOAT_EQ (zone->getVolumeGain(), c.volume) << c.zoneDb << " " << c.groupDb;
    }
}

TEST (Zone, DestroyingAZoneStopsEveryVoiceOfTheEngine)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { false, false, 44100, 4 });
    MGroup* group = engine.getGroup (0);
    MZone* a = qtx::test::addRampZone (engine, *group, ramp (1000));
    auto other = makeZone (engine, ramp (1000));
    ASSERT_TRUE (engine.getVoice (0)->start (a, 60, 100, 0));
    ASSERT_TRUE (engine.getVoice (1)->start (a, 62, 100, 0));
    // Only the unrelated zone is destroyed, yet both voices on zone a must stop.
    other.reset();
    EXPECT_FALSE (engine.getVoice (0)->isActive());
    EXPECT_FALSE (engine.getVoice (1)->isActive());
}

TEST (Zone, OpensAWaveFileByPath)
{
    qtx::test::TempFolder folder;
    qtx::test::WaveWriter wave ({}, 1000);
    // A sampler chunk with root key 64 and one loop 100..900, which the zone reads as loop mode 2.
    wave.addSampler (64, { { 100, 900 } });
    ASSERT_TRUE (wave.writeTo (folder.file ("a.wav")));
    MInstrument engine;
    qtx::test::shapePool (engine, { false, true, 44100, 1 });
    MZone zone (&engine, folder.file ("a.wav"), nullptr, 0);
    ASSERT_TRUE (zone.isOpen());
    EXPECT_EQ (zone.settings.rootKey, 64);
    EXPECT_EQ (zone.settings.loopMode, 2);
    EXPECT_EQ (zone.settings.loopStart, 100u);
    EXPECT_EQ (zone.settings.loopEnd, 900u);
    float l, r;
    zone.getFrame (321, l, r);
    EXPECT_EQ (l, static_cast<float> (qtx::test::rampSample (321, 0, 16)) / 32768.0f);
    EXPECT_EQ (r, static_cast<float> (qtx::test::rampSample (321, 1, 16)) / 32768.0f);

    // A missing file leaves the zone closed.
    MZone missing (&engine, folder.file ("none.wav"), nullptr, 0);
    EXPECT_FALSE (missing.isOpen());
}

TEST (Zone, EmbeddedZonesKeepTheSharedInstrumentFileOpenUntilTheLastGoes)
{
    qtx::test::TempFolder folder;
    // 16 leading bytes keep both blocks off offset 0; first and second are where each block
    // starts.
    qtx::test::Bytes bytes (16, 0);
    qtx::test::EmbeddedBlock block;
    block.frames = 3000;
    const auto first = qtx::test::appendEmbeddedBlock (bytes, block);
    const auto second = qtx::test::appendEmbeddedBlock (bytes, block);
    ASSERT_TRUE (qtx::test::writeBytes (folder.file ("i.qtx"), bytes));

    // Static so the lambda, which captures nothing, can count closes; reset so a repeated run
    // starts from zero.
    static int closed = 0;
    closed = 0;
    std::shared_ptr<std::FILE> file (std::fopen (folder.file ("i.qtx").c_str(), "rb"),
                                     [] (std::FILE* f) { ++closed; std::fclose (f); });
    MInstrument engine;
    qtx::test::shapePool (engine, { true, true, 1000, 1 });
    auto a = std::make_unique<MZone> (&engine, std::string(), file, static_cast<int64_t> (first));
    auto b = std::make_unique<MZone> (&engine, std::string(), file, static_cast<int64_t> (second));
    file.reset();   // the loader lets go, as a cancelled load does
    ASSERT_TRUE (a->isOpen());
    ASSERT_TRUE (b->isOpen());

    a.reset();
    // Zone b still holds the shared file, so it stays open.
    EXPECT_EQ (closed, 0);
    std::vector<int16_t> half (2 * 1000);
    EXPECT_EQ (b->readStreamBlock (1000, half.data()), 2000u);   // still reads
    EXPECT_EQ (half[0], qtx::test::rampSample (1000, 0, 16));
    b.reset();
    // The file closes exactly once, when the last zone holding it is destroyed.
    EXPECT_EQ (closed, 1);
}
