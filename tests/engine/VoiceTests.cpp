/*
 * Tests single voices of an MInstrument: starting a note, pitch increments, loop wrapping, end
 * frames, envelope stages, stealing, gains, glide and bad stored values. VoiceBench builds an
 * engine that plays from memory with one zone over a ramp sample, so RampSoundFile::frameOf can
 * turn a rendered value back into a read position. compareWithReference plays the same note
 * through the voice's batched renderRun in uneven runs and through qtx::test::ReferenceVoice one
 * sample at a time, and the two must agree on every sample, on whether the note starts and on when
 * it stops. The last tests check that extreme stored keys, levels, depths and tunings give finite
 * output and positions.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"
#include "tests/support/ReferenceVoice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    // An engine whose voices play from memory (float samples, so frame
    // numbers survive), with one zone over a ramp sample.
    struct VoiceBench
    {
        // Sets up a pool that plays from memory, with int16 or float samples, then adds one zone
        // and keeps pointers to the first group, that zone and the first voice.
        explicit VoiceBench (const std::function<void (MZoneSettings&)>& edit = {}, RampSoundFile::Options sample = {},
                             bool int16 = false)
        {
            qtx::test::shapePool (engine, { false, int16, 44100, 8 });
            group = engine.getGroup (0);
            // A sample of exactly 1000 frames is lengthened to 20000 frames.
            if (sample.frames == 1000)
                sample.frames = 20000;
            zone = qtx::test::addRampZone (engine, *group, sample, edit);
            voice = engine.getVoice (0);
        }

        // Renders one sample, returns its left value and keeps the right value in lastRight for
        // the test to check.
        float renderOne()
        {
            float l = 0.0f, r = 0.0f;
            voice->render (l, r);
            lastRight = r;
            return l;
        }

        MInstrument engine;
        MGroup* group = nullptr;
        MZone* zone = nullptr;
        MVoice* voice = nullptr;
        float lastRight = 0.0f;
    };

    // Counts how many single samples are rendered before done() becomes true. It returns 0 if
    // done() is already true and stops at limit, so a voice that never ends cannot hang the test.
    int samplesUntil (MVoice& voice, const std::function<bool()>& done, int limit = 1000000)
    {
        int n = 0;
        float l, r;
        while (! done() && n < limit)
        {
            voice.render (l, r);
            ++n;
        }
        return n;
    }
} // namespace

TEST (Voice, AttackZeroGivesFullLevelOnTheFirstFrame)
{
    VoiceBench b ([] (MZoneSettings& z) { z.startFrame = 100; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    const float first = b.renderOne();
    EXPECT_EQ (b.voice->getLevel(), 1.0f);
    // With zero attack the first sample plays at full level, so it equals the ramp value at the
    // start frame exactly.
    EXPECT_EQ (first, RampSoundFile::leftValue (100));
    EXPECT_EQ (b.lastRight, RampSoundFile::rightValue (100));
}

TEST (Voice, KeyAboveTheRootKeyRaisesTheRate)
{
    struct Case { int root; int key; bool fixedPitch; int fileRate; double increment; };
    const Case cases[] = {
        { 60, 72, false, 44100, 2.0 },   // an octave above the root: double rate
        { 60, 48, false, 44100, 0.5 },
        { 60, 72, true, 44100, 1.0 },    // fixed pitch ignores the key
        { 60, 60, false, 22050, 0.5 },   // the file's rate against the engine's
    };
    for (const auto& c : cases)
    {
        RampSoundFile::Options o;
        o.sampleRate = c.fileRate;
        VoiceBench b ([&] (MZoneSettings& z) { z.rootKey = c.root; z.fixedPitch = c.fixedPitch; z.startFrame = 100; }, o);
        // With interpolation mode 0 the rendered value maps back, through frameOf, to the exact
        // read position.
        b.engine.settings.interpolation = 0;
        ASSERT_TRUE (b.voice->start (b.zone, static_cast<uint8_t> (c.key), 127, 0));
        EXPECT_EQ (b.voice->getIncrement(), c.increment) << c.key;
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ (RampSoundFile::frameOf (b.renderOne()), 100.0 + i * c.increment) << c.key << " " << i;
    }
}

TEST (Voice, LoopWrapsInsideTheLoopForAnyIncrement)
{
    // positions lists getPosition after each successive rendered sample. The loop runs from 10 to
    // 100, a length of 90.
    struct Case { int fileRate; uint64_t start; std::vector<double> positions; };
    const Case cases[] = {
        { 66150, 99, { 10.5, 12.0 } },              // 99 + 1.5 passes the loop end 100 by 0.5
        { 22050, 99, { 99.5, 10.0, 10.5 } },        // the loop end is exclusive
        { 44100 * 250, 10, { 80.0, 60.0, 40.0 } },  // increments beyond the loop length stay inside
    };
    for (const auto& c : cases)
    {
        RampSoundFile::Options o;
        o.sampleRate = c.fileRate;
        VoiceBench b ([&] (MZoneSettings& z) { z.loopMode = 2; z.loopStart = 10; z.loopEnd = 100; }, o);
        b.zone->settings.startFrame = c.start;   // inside the loop, after clamping
        ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
        for (double want : c.positions)
        {
            b.renderOne();
            EXPECT_DOUBLE_EQ (b.voice->getPosition(), want) << c.fileRate;
        }
        EXPECT_TRUE (b.voice->isActive());
    }
}

TEST (Voice, LoopedVoiceThatStartsAfterTheLoopPlaysToTheEnd)
{
    // The loop, from 199 to 200, lies before the start frame of 500, so the voice never enters it
    // and plays the 100 frames up to the end frame of 600 at increment 1.
    VoiceBench b ([] (MZoneSettings& z) { z.loopMode = 2; z.loopStart = 199; z.loopEnd = 200; z.startFrame = 500; z.endFrame = 600; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    EXPECT_EQ (samplesUntil (*b.voice, [&] { return ! b.voice->isActive(); }), 100);
}

TEST (Voice, PlaysToTheEndFrameAndStops)
{
    for (int mode : { 0, 1 })
    {
        VoiceBench b ([&] (MZoneSettings& z) { z.loopMode = mode; z.endFrame = 50; });
        ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
        // Both mode 0 and mode 1 play exactly 50 samples at increment 1 from the zone start before
        // going inactive at end frame 50.
        EXPECT_EQ (samplesUntil (*b.voice, [&] { return ! b.voice->isActive(); }), 50) << mode;
    }
}

TEST (Voice, EnvelopeStagesTakeAboutTheirTimes)
{
    VoiceBench b ([] (MZoneSettings& z) { z.attackMs = 10.0f; z.releaseMs = 100.0f; z.loopMode = 2; z.loopStart = 0; z.loopEnd = 10000; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    // The attack aims at 1.5873 and ends on passing 1: 10 ms is 441 samples.
    const int attack = samplesUntil (*b.voice, [&] { return ! b.voice->isAttacking(); });
    EXPECT_NEAR (attack, 441, 5);
    EXPECT_EQ (b.voice->getLevel(), 1.0f);
    b.voice->release();
    const int release = samplesUntil (*b.voice, [&] { return ! b.voice->isActive(); });
    // A 100 ms release at 44100 Hz is 4410 samples, with a tolerance of 40.
    EXPECT_NEAR (release, 4410, 40);
}

TEST (Voice, DecayMovesTheLevelToTheSustainLevel)
{
    VoiceBench b ([] (MZoneSettings& z) { z.sustainDb = -6.0f; z.decayMs = 0.0f; z.loopMode = 2; z.loopStart = 0; z.loopEnd = 10000; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    for (int i = 0; i < 2000; ++i)
        b.renderOne();
    // A decay time of 0 still leaves the level within 1e-4 of the zone's sustain level after 2000
    // samples.
    EXPECT_NEAR (b.voice->getLevel(), b.zone->getSustainLevel(), 1e-4);
}

TEST (Voice, FastReleaseFromFullLevelTakes44Samples)
{
    VoiceBench b;
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    b.renderOne();
    ASSERT_EQ (b.voice->getLevel(), 1.0f);
    b.voice->fastRelease();
    // From full level, a fast release lasts 44 samples, about 1 ms at 44100 Hz.
    EXPECT_EQ (samplesUntil (*b.voice, [&] { return ! b.voice->isActive(); }), 44);
}

TEST (Voice, ZeroReleaseCoefficientStopsOnTheFirstReleaseStep)
{
    VoiceBench b ([] (MZoneSettings& z) { z.loopMode = 1; z.releaseMs = 0.0f; });
    // A 0 ms release gives a coefficient of exactly 0, so the first sample after release ends the
    // note.
    ASSERT_EQ (b.zone->getReleaseCoefficient(), 0.0f);
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    b.renderOne();
    b.voice->release();
    b.renderOne();
    EXPECT_FALSE (b.voice->isActive());
}

TEST (Voice, StolenVoiceFadesThenStartsItsPendingNoteAtLevelZero)
{
    VoiceBench b;
    MZone* second = qtx::test::addRampZone (b.engine, *b.group, {}, [] (MZoneSettings& z) { z.startFrame = 300; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    b.renderOne();
    b.voice->steal();
    // Starting a note on a stolen voice returns false and queues the note as pending, instead of
    // starting it at once.
    EXPECT_FALSE (b.voice->start (second, 64, 100, 0));
    EXPECT_TRUE (b.voice->isPendingNote (64, 0));
    // The fade lasts 44 samples, the same as a fast release from full level; then the pending note
    // takes over at level 0, under the new key, with nothing left pending.
    EXPECT_EQ (samplesUntil (*b.voice, [&] { return b.voice->getZone() == second; }), 44);
    EXPECT_TRUE (b.voice->isActive());
    EXPECT_EQ (b.voice->getLevel(), 0.0f);
    EXPECT_EQ (b.voice->getKey(), 64);
    EXPECT_FALSE (b.voice->isStealPending());
}

TEST (Voice, StealingAFadingVoiceAgainKeepsTheNewestNote)
{
    VoiceBench b;
    MZone* second = qtx::test::addRampZone (b.engine, *b.group, {});
    MZone* third = qtx::test::addRampZone (b.engine, *b.group, {});
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    b.renderOne();
    b.voice->steal();
    // A second steal during the fade replaces the pending note, so the voice ends up with the
    // third zone and key 65, within one fade of 44 samples or less.
    b.voice->start (second, 64, 100, 0);
    b.renderOne();
    b.voice->steal();
    b.voice->start (third, 65, 100, 0);
    EXPECT_TRUE (b.voice->isStealPending());
    EXPECT_LE (samplesUntil (*b.voice, [&] { return ! b.voice->isStealPending(); }), 44);
    EXPECT_EQ (b.voice->getZone(), third);
    EXPECT_EQ (b.voice->getKey(), 65);
}

TEST (Voice, IgnoredVelocityLetsTheGainsRiseToTheFullTarget)
{
    VoiceBench b ([] (MZoneSettings& z) { z.ignoreVelocity = 1; z.loopMode = 2; z.loopStart = 0; z.loopEnd = 10000; });
    b.engine.settings.velocityCurve = 2;     // linear: velocity 0 gives the floor
    b.engine.settings.velocityFloorDb = -6;
    // With the linear curve, velocity 0 gives the -6 dB floor as the starting left gain; since
    // velocity is ignored, the velocity gain itself is 1.
    ASSERT_TRUE (b.voice->start (b.zone, 60, 0, 0));
    const double start = b.voice->getLeftGain();
    EXPECT_FLOAT_EQ (static_cast<float> (start), dbToGain (-6.0f));
    EXPECT_EQ (b.voice->getVelocityGain(), 1.0f);
    b.renderOne();
    // The gains climb by 0.01, a float step, on each sample; 60 more samples bring them to 1.0
    // exactly and hold them there.
    EXPECT_DOUBLE_EQ (b.voice->getLeftGain(), start + static_cast<double> (0.01f));
    for (int i = 0; i < 60; ++i)
        b.renderOne();
    EXPECT_EQ (b.voice->getLeftGain(), 1.0);
    EXPECT_EQ (b.voice->getRightGain(), 1.0);
}

TEST (Voice, VelocityAndPanScaleTheOutput)
{
    VoiceBench b ([] (MZoneSettings& z) { z.pan = 0.5f; z.startFrame = 1000; });
    ASSERT_TRUE (b.voice->start (b.zone, 60, 64, 0));
    // The velocity gain sits 48 dB down when the curve value is 0 and at 0 dB when it is 1: a
    // curve value c gives 48c - 48 dB.
    const float gain = dbToGain (velocityCurve (0, 64) * 48.0f - 48.0f);
    EXPECT_FLOAT_EQ (b.voice->getVelocityGain(), gain);
    const float left = b.renderOne();
    // A pan of 0.5 halves the left side and leaves the right side at the full velocity gain.
    EXPECT_FLOAT_EQ (left, RampSoundFile::leftValue (1000) * 0.5f * gain);
    EXPECT_FLOAT_EQ (b.lastRight, RampSoundFile::rightValue (1000) * gain);
}

TEST (Voice, MonoSampleGivesTheSameValueOnBothSides)
{
    RampSoundFile::Options o;
    o.channels = 1;
    VoiceBench b ([] (MZoneSettings& z) { z.startFrame = 10; }, o);
    ASSERT_TRUE (b.voice->start (b.zone, 61, 127, 0));
    for (int i = 0; i < 5; ++i)
    {
        const float left = b.renderOne();
        EXPECT_EQ (left, b.lastRight);
        // Key 61 reads between frames, and each output must still be the same on both sides and
        // non-zero.
        EXPECT_NE (left, 0.0f);
    }
}

TEST (Voice, LegatoNoteGlidesWithoutRestartingTheSample)
{
    VoiceBench b ([] (MZoneSettings& z) { z.loopMode = 2; z.loopStart = 0; z.loopEnd = 19000; });
    // In voice mode 2, a second start on the sounding voice glides to the new key and keeps the
    // read position where it was.
    b.engine.settings.voiceMode = 2;
    b.engine.settings.glideTimeMs = 10.0f;
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    for (int i = 0; i < 100; ++i)
        b.renderOne();
    const double before = b.voice->getPosition();
    ASSERT_TRUE (b.voice->start (b.zone, 72, 127, 0));
    EXPECT_EQ (b.voice->getPosition(), before);
    EXPECT_EQ (b.voice->getGlideTarget(), 2.0f);
    EXPECT_EQ (b.voice->getStartKey(), 60);
    EXPECT_EQ (b.voice->getKey(), 72);
    b.renderOne();
    EXPECT_GT (b.voice->getIncrement(), 1.0);
    // One sample into the 10 ms glide, which is 441 samples, the increment has only just left 1;
    // after 441 more samples it holds the octave target of 2 exactly.
    EXPECT_LT (b.voice->getIncrement(), 1.01);
    for (int i = 0; i < 441; ++i)
        b.renderOne();
    EXPECT_EQ (b.voice->getIncrement(), 2.0);

    // Poly mode: no glide whatever the glide time.
    VoiceBench poly ([] (MZoneSettings& z) { z.loopMode = 2; z.loopStart = 0; z.loopEnd = 19000; });
    // With the default voice mode, a second start sets a new pitch at once with no glide, so the
    // increment for the same key stays 1.
    poly.engine.settings.glideTimeMs = 10.0f;
    ASSERT_TRUE (poly.voice->start (poly.zone, 60, 127, 0));
    ASSERT_TRUE (poly.voice->start (poly.zone, 72, 127, 0));
    EXPECT_EQ (poly.voice->getGlideRatio(), 1.0f);
    EXPECT_EQ (poly.voice->getIncrement(), 1.0);
}

TEST (Voice, NewNoteGlidesFromTheLastKeyInMonoModes)
{
    VoiceBench b ([] (MZoneSettings& z) { z.loopMode = 2; z.loopStart = 0; z.loopEnd = 19000; });
    b.engine.settings.voiceMode = 1;
    b.engine.settings.glideTimeMs = 5.0f;
    ASSERT_TRUE (b.voice->start (b.zone, 72, 127, 0));   // the engine's last key is 60
    EXPECT_EQ (b.voice->getGlideRatio(), 0.5f);
    EXPECT_EQ (b.voice->getIncrement(), 1.0);              // 2 x 0.5
}

TEST (Voice, CorruptTuningDoesNotStart)
{
    VoiceBench b ([] (MZoneSettings& z) { z.fineTuneCents = NAN; });
    // A fine tune that is not a number refuses the start and leaves the voice inactive.
    EXPECT_FALSE (b.voice->start (b.zone, 60, 127, 0));
    EXPECT_FALSE (b.voice->isActive());
}

TEST (Voice, RenderRunMatchesSampleBySampleRendering)
{
    // Interpolation modes 0, 1, 2 and 7, each with float and int16 samples; two benches start the
    // same note, and one is rendered in a single batch while the other is rendered one sample at a
    // time.
    for (int mode : { 0, 1, 2, 7 })
    {
        for (bool int16 : { false, true })
        {
            RampSoundFile::Options o;
            o.sampleRate = 48000;
            auto edit = [] (MZoneSettings& z) { z.attackMs = 2.0f; z.loopMode = 2; z.loopStart = 100; z.loopEnd = 900; };
            VoiceBench a (edit, o, int16), c (edit, o, int16);
            a.engine.settings.interpolation = c.engine.settings.interpolation = mode;
            ASSERT_TRUE (a.voice->start (a.zone, 63, 100, 0));
            ASSERT_TRUE (c.voice->start (c.zone, 63, 100, 0));
            std::vector<float> l (3000, 0.0f), r (3000, 0.0f);
            qtx::test::renderVoice (*a.voice, l.data(), r.data(), 3000);
            for (int i = 0; i < 3000; ++i)
            {
                float sl, sr;
                c.voice->render (sl, sr);
                // The envelope is computed per batch, so rounding may differ.
                ASSERT_NEAR (sl, l[static_cast<size_t> (i)], 1e-6) << mode << " " << i;
                ASSERT_NEAR (sr, r[static_cast<size_t> (i)], 1e-6) << mode << " " << i;
            }
        }
    }
}

namespace
{
    // Engine values of each sample for a comparison: a bend that moves for
    // a while and an LFO output, both read by the voice when they apply.
    struct Modulation
    {
        bool bend = false;
        bool lfo = false;

        float bendAt (int i) const { return bend && i < 1500 ? 1.0f + 0.03f * std::sin (0.01f * static_cast<float> (i)) : 1.0f; }
        bool bendMovingAt (int i) const { return bend && i < 1500; }
        float lfoAt (int i) const { return lfo ? std::sin (0.003f * static_cast<float> (i)) : 0.0f; }
    };

    // fast chooses fastRelease over release at releaseAt, velocity is the start velocity, and
    // length is the number of samples compared.
    struct ReferenceCase
    {
        std::string name;
        std::function<void (MZoneSettings&)> zone;
        std::function<void (MSettings&)> settings;
        int fileRate = 48000;
        int key = 63;
        int velocity = 100;
        int releaseAt = -1;      // sample at which the note is released
        bool fast = false;
        Modulation modulation;
        int length = 6000;
    };

    /** Renders a note through the batched voice in uneven runs and through
        the per-sample reference; every sample must agree. */
    void compareWithReference (const ReferenceCase& c, int mode, bool int16, int channels, bool sine)
    {
        const std::string what = c.name + " mode " + std::to_string (mode) + (int16 ? " int16" : " float")
                                 + (channels == 1 ? " mono" : " stereo") + (sine ? " sine" : " ramp");
        RampSoundFile::Options o;
        o.sampleRate = c.fileRate;
        o.channels = channels;
        // The ramp tells the channels apart; on the sine the interpolation
        // kernels differ (on a straight line they all agree).
        o.sinePeriod = sine ? 23.7 : 0.0;
        VoiceBench b (c.zone, o, int16);
        b.engine.settings.interpolation = mode;
        if (c.settings)
            c.settings (b.engine.settings);
        qtx::test::ReferenceVoice reference (b.engine);
        // The batched voice has to agree with the reference on whether the note starts, and then
        // the note must actually have started.
        const bool started = reference.start (*b.zone, static_cast<uint8_t> (c.key), static_cast<uint8_t> (c.velocity));
        ASSERT_EQ (b.voice->start (b.zone, static_cast<uint8_t> (c.key), static_cast<uint8_t> (c.velocity), 0), started) << what;
        ASSERT_TRUE (started) << what;

        const int n = c.length;
        std::vector<float> bends (static_cast<size_t> (n)), lfos (static_cast<size_t> (n));
        std::vector<uint8_t> moving (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            bends[static_cast<size_t> (i)] = c.modulation.bendAt (i);
            moving[static_cast<size_t> (i)] = c.modulation.bendMovingAt (i) ? 1 : 0;
            lfos[static_cast<size_t> (i)] = c.modulation.lfoAt (i);
        }

        std::vector<float> left (static_cast<size_t> (n), 0.0f), right (static_cast<size_t> (n), 0.0f);
        // Seven run lengths taken in turn, clipped so that a run begins exactly at releaseAt,
        // where the release is applied before rendering.
        const int runs[] = { 37, 128, 1, 200, 64, 5, 300 };
        int done = 0, r = 0;
        while (done < n && b.voice->isActive())
        {
            if (done == c.releaseAt && c.fast)
                b.voice->fastRelease();
            else if (done == c.releaseAt)
                b.voice->release();
            int count = std::min (runs[r++ % 7], n - done);
            if (c.releaseAt > done)
                count = std::min (count, c.releaseAt - done);
            bool movesInRun = false;
            for (int i = done; i < done + count; ++i)
                movesInRun = movesInRun || moving[static_cast<size_t> (i)] != 0;
            const MVoiceRunState state { bends.data() + done, moving.data() + done, lfos.data() + done, movesInRun };
            done += b.voice->renderRun (left.data() + done, right.data() + done, count, state);
        }

        int stoppedAt = -1;
        // The reference is released at the same sample as the batched voice. A false from render
        // marks the sample where it stopped, and its output there counts as silence.
        for (int i = 0; i < n; ++i)
        {
            if (i == c.releaseAt && c.fast)
                reference.fastRelease();
            else if (i == c.releaseAt)
                reference.release();
            float l, rr;
            const bool sounds = reference.render (l, rr, bends[static_cast<size_t> (i)], moving[static_cast<size_t> (i)] != 0,
                                                  lfos[static_cast<size_t> (i)]);
            if (! sounds)
            {
                stoppedAt = i;
                l = rr = 0.0f;
            }
            ASSERT_NEAR (left[static_cast<size_t> (i)], l, 1e-6) << what << " sample " << i;
            ASSERT_NEAR (right[static_cast<size_t> (i)], rr, 1e-6) << what << " sample " << i;
            if (! sounds)
                break;
        }
        // After the loop, both voices must agree on whether they are still active.
        EXPECT_EQ (b.voice->isActive(), reference.isActive()) << what;
        if (stoppedAt >= 0)
        {
            // Every left sample from the reference's stop onwards must be zero in the batched
            // output, since renderRun left them at their initial value.
            for (int i = stoppedAt; i < n; ++i)
                ASSERT_EQ (left[static_cast<size_t> (i)], 0.0f) << what << " sample " << i;
        }
    }
} // namespace

TEST (Voice, BatchedRenderingMatchesThePerSampleReference)
{
    auto looped = [] (MZoneSettings& z) { z.attackMs = 2.0f; z.loopMode = 2; z.loopStart = 100; z.loopEnd = 900; };
    auto make = [] (std::string name, std::function<void (MZoneSettings&)> zone, int fileRate, int key)
    {
        ReferenceCase c;
        c.name = std::move (name);
        c.zone = std::move (zone);
        c.fileRate = fileRate;
        c.key = key;
        return c;
    };
    std::vector<ReferenceCase> cases;

    cases.push_back (make ("attack, loop and release", looped, 48000, 63));
    cases.back().releaseAt = 2000;

    cases.push_back (make ("decay to the sustain level", [] (MZoneSettings& z) {
        z.sustainDb = -6.0f; z.decayMs = 20.0f; z.loopMode = 2; z.loopStart = 10; z.loopEnd = 5000; }, 44100, 60));
    cases.back().releaseAt = 4000;

    cases.push_back (make ("fast release", looped, 44100, 67));
    cases.back().releaseAt = 700;
    cases.back().fast = true;

    // Plays once from frame 3 to end frame 1500, with no loop, at 33075 Hz, so the note ends on
    // its own within the 6000 samples.
    cases.push_back (make ("plays to the end frame", [] (MZoneSettings& z) { z.loopMode = 0; z.startFrame = 3; z.endFrame = 1500; }, 33075, 58));

    cases.push_back (make ("ignored velocity: the gains rise", [] (MZoneSettings& z) {
        z.ignoreVelocity = 1; z.pan = -0.3f; z.loopMode = 2; z.loopStart = 0; z.loopEnd = 3000; }, 44100, 60));
    cases.back().settings = [] (MSettings& s) { s.velocityCurve = 2; s.velocityFloorDb = -20; };
    // Velocity 0 with the linear curve and a -20 dB floor starts the gains low, so the rise toward
    // full target is compared sample by sample.
    cases.back().velocity = 0;

    cases.push_back (make ("moving bend and pitch LFO", looped, 44100, 61));
    cases.back().settings = [] (MSettings& s) { s.lfoTarget = 1; s.lfoDepth = 0.5f; };
    cases.back().modulation = { true, true };

    cases.push_back (make ("glide from the last key", looped, 44100, 72));
    cases.back().settings = [] (MSettings& s) { s.voiceMode = 1; s.glideTimeMs = 30.0f; };

    // Seven cases, four interpolation modes, two sample formats, two channel counts and two shapes
    // give 224 comparisons.
    for (const auto& c : cases)
        for (int mode : { 0, 1, 2, 7 })
            for (bool int16 : { false, true })
                for (int channels : { 1, 2 })
                    for (bool sine : { false, true })
                        compareWithReference (c, mode, int16, channels, sine);
}

TEST (Voice, ExtremeStoredKeysAndVelocityLevelsRenderFiniteOutput)
{
    // Stored as read from files and host states: any int32. A note either
    // refuses to start (no pitch) or plays finite samples.
    const int32_t extremes[] = { INT_MIN, INT_MAX, -1, 0, 127 };
    // Field 0 sets the zone's root key, field 1 the velocity floor and field 2 the velocity
    // ceiling, each in turn set to every extreme value.
    for (int field = 0; field < 3; ++field)
    {
        for (int32_t value : extremes)
        {
            VoiceBench b ([&] (MZoneSettings& z) {
                z.loopMode = 2; z.loopStart = 0; z.loopEnd = 10000;
                if (field == 0)
                    z.rootKey = value;
            });
            if (field == 1)
                b.engine.settings.velocityFloorDb = value;
            if (field == 2)
                b.engine.settings.velocityCeilingDb = value;
            for (int velocity : { 0, 1, 127 })
            {
                // Silences every voice, so voice 0 starts fresh for each velocity instead of
                // carrying state over.
                for (int i = 0; i < b.engine.getVoiceCount(); ++i)
                    b.engine.getVoice (i)->silence();
                const bool started = b.voice->start (b.zone, 60, static_cast<uint8_t> (velocity), 0);
                // Only an extreme root key may refuse the start; extreme level settings must still
                // let the note play.
                if (field != 0)
                {
                    ASSERT_TRUE (started) << field << " " << value;
                }
                std::vector<float> l (2000, 0.0f), r (2000, 0.0f);
                // Renders even when the start was refused, and the output must still be finite.
                qtx::test::renderVoice (*b.voice, l.data(), r.data(), 2000);
                for (size_t k = 0; k < l.size(); ++k)
                {
                    ASSERT_TRUE (std::isfinite (l[k]) && std::isfinite (r[k])) << field << " " << value << " sample " << k;
                }
                EXPECT_TRUE (std::isfinite (b.voice->getLeftGain()) && std::isfinite (b.voice->getRightGain()));
            }
        }
    }

    // Ordinary levels keep their exact gains: -48 and 0 give 0 dB at full velocity.
    VoiceBench b;
    b.engine.settings.velocityCurve = 2;
    ASSERT_TRUE (b.voice->start (b.zone, 60, 127, 0));
    EXPECT_EQ (b.voice->getVelocityGain(), dbToGain (0.0f));
}

TEST (Voice, StoredValuesThatAskForEndlessPitchKeepPositionsNumbers)
{
    // An LFO depth or a tuning from a file or a host state can make the pitch
    // infinite or no number mid-note; the read position must stay a number
    // (and in range) for every voice kind and interpolation.
    struct Case { const char* what; float lfoDepth; float tune; };
    const Case cases[] = {
        { "LFO depth 1e30 on pitch", 1e30f, 0.0f },
        { "LFO depth -1e30 on pitch", -1e30f, 0.0f },
        { "LFO depth no number", std::nanf (""), 0.0f },
        { "tuning 1000 semitones", 0.0f, 1000.0f },
    };
    for (const auto& c : cases)
        for (bool streaming : { false, true })
        {
            MInstrument engine;
            qtx::test::shapePool (engine, { streaming, true, 4096, 4 });
            RampSoundFile::Options sample;
            sample.frames = 50000;
            qtx::test::addRampZone (engine, *engine.getGroup (0), sample, [] (MZoneSettings& z) {
                z.loopMode = 2;
                z.loopStart = 100;
                z.loopEnd = 40000;
            });
            // A group tuning of 1000 semitones, together with the LFO settings, is applied through
            // updateMasterParameters before the note is queued.
            engine.getGroup (0)->settings.tuneSemitones = c.tune;
            engine.settings.lfoTarget = 1;
            engine.settings.lfoRateHz = 5.0f;
            engine.settings.lfoDepth = c.lfoDepth;
            engine.updateMasterParameters();
            engine.setNonRealtime (true);
            engine.queueMidiEvent (0x90, 0, 60, 127, 0);
            // Only output channels 0 and 1 are checked, for each of the 512 samples in all 20
            // blocks.
            qtx::test::Outputs out (32, 512);
            for (int block = 0; block < 20; ++block)
            {
                engine.setNonRealtime (true);
                out.render (engine, 512);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        ASSERT_TRUE (std::isfinite (out.at (ch, i))) << c.what << (streaming ? ", streamed" : "") << ", block " << block;
                // Every voice is checked, not just the one sounding: its position and increment
                // must be finite, and the increment must not exceed kMaxIncrement.
                for (int v = 0; v < engine.getVoiceCount(); ++v)
                {
                    const double position = engine.getVoice (v)->getPosition();
                    const double increment = engine.getVoice (v)->getIncrement();
                    ASSERT_TRUE (std::isfinite (position) && std::isfinite (increment)) << c.what;
                    ASSERT_LE (increment, MVoice::kMaxIncrement) << c.what;
                }
            }
        }
}
