// Cut groups acting on voices that are already releasing, and legato notes
// gliding from the key their voice started on.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using qtx::test::Outputs;
using qtx::test::RampSoundFile;

namespace
{
    // The envelope's release aims at -0.5873016 and the fast release moves
    // 0.02242 of the way there per sample.
    using qtx::test::kReleaseOffset;
    constexpr double kFastReleaseCoefficient = 0.02242;

    /** Renders count samples in blocks and appends channel c of each. */
    void renderInto (MInstrument& engine, Outputs& out, std::vector<float>& sound, int count, int c = 0)
    {
        while (count > 0)
        {
            const int n = std::min (count, 256);
            out.render (engine, n);
            sound.insert (sound.end(), out.channel (c).begin(), out.channel (c).begin() + n);
            count -= n;
        }
    }

    MVoice* voiceOnKey (const MInstrument& engine, int key)
    {
        for (int i = 0; i < engine.getVoiceCount(); ++i)
            if (engine.getVoice (i)->isActive() && engine.getVoice (i)->getKey() == key)
                return engine.getVoice (i);
        return nullptr;
    }
} // namespace

TEST (CutGroups, NewNoteFastReleasesAVoiceOfItsCutGroupThatIsAlreadyReleasing)
{
    struct Case { int cutGroupOfNewNote; bool cut; };
    for (const Case c : { Case { 1, true }, Case { 2, false } })
    {
        SCOPED_TRACE (::testing::Message() << "new note in cut group " << c.cutGroupOfNewNote);
        MInstrument engine;
        qtx::test::shapePool (engine, { false, false, 44100, 8 });
        // Two groups on two output pairs, so the first note is heard alone on
        // pair 0; cut groups act across groups.
        MGroup* first = engine.getGroup (0);
        MGroup* second = engine.createGroup ("Second");
        second->settings.outputPair = 1;
        RampSoundFile::Options sample;
        sample.frames = 30000;
        auto holdOneValue = [] (MZoneSettings& z)
        {
            z.startFrame = 20000;
            z.loopMode = 2;
            z.loopStart = 20000;
            z.loopEnd = 20001;
            z.attackMs = 0.0f;
            z.releaseMs = 500.0f;
        };
        qtx::test::addRampZone (engine, *first, sample, [&] (MZoneSettings& z) { holdOneValue (z); z.keyHigh = 63; z.cutGroup = 1; });
        qtx::test::addRampZone (engine, *second, sample, [&] (MZoneSettings& z)
        {
            holdOneValue (z);
            z.keyLow = 64;
            z.cutGroup = c.cutGroupOfNewNote;
        });

        Outputs out (4, 8192);
        std::vector<float> sound;
        engine.queueMidiEvent (0x90, 0, 60, 127, 0);
        renderInto (engine, out, sound, 512);
        const double full = sound[100];   // attack 0: full level from the first sample
        ASSERT_GT (full, 0.0);
        engine.queueMidiEvent (0x80, 0, 60, 0, 0);
        renderInto (engine, out, sound, 2048);
        MVoice* releasing = voiceOnKey (engine, 60);
        ASSERT_NE (releasing, nullptr);
        ASSERT_TRUE (releasing->isReleasing());
        ASSERT_FALSE (releasing->isFastReleasing());

        const size_t cutAt = sound.size();
        const double levelBefore = sound[cutAt - 1] / full;
        ASSERT_GT (levelBefore, 0.8);   // the 500 ms release has barely begun
        engine.queueMidiEvent (0x90, 0, 70, 127, 0);
        renderInto (engine, out, sound, 512);
        ASSERT_NE (voiceOnKey (engine, 70), nullptr);

        // Per sample, the level's distance to the release aim shrinks by the
        // fast coefficient after the cut, or by the zone's own one without it.
        auto level = [&] (size_t i) { return sound[i] / full; };
        const double normalRatio = std::exp (-1.0 / (500.0 * 44.1));
        const double wantRatio = c.cut ? 1.0 - kFastReleaseCoefficient : normalRatio;
        double ratio = (level (cutAt) + kReleaseOffset) / (levelBefore + kReleaseOffset);
        EXPECT_NEAR (ratio, wantRatio, 1e-5);
        for (size_t i = cutAt + 1; i < cutAt + 20; ++i)
        {
            ratio = (level (i) + kReleaseOffset) / (level (i - 1) + kReleaseOffset);
            ASSERT_NEAR (ratio, wantRatio, 1e-5) << "sample " << i - cutAt << " after the new note";
        }

        // The fast release ends in the number of steps its rate gives from
        // the level it started at; without the cut the voice sounds on.
        const double fastSteps = std::ceil (std::log (kReleaseOffset / (levelBefore + kReleaseOffset))
                                            / std::log (1.0 - kFastReleaseCoefficient));
        size_t silentAt = cutAt;
        while (silentAt < sound.size() && sound[silentAt] > 0.0f)
            ++silentAt;
        if (c.cut)
        {
            EXPECT_NEAR (static_cast<double> (silentAt - cutAt), fastSteps - 1.0, 1.0);
            EXPECT_EQ (voiceOnKey (engine, 60), nullptr);
        }
        else
        {
            EXPECT_EQ (silentAt, sound.size());
            EXPECT_GT (level (sound.size() - 1), 0.8);
        }
    }
}

namespace
{
    /** Pitch ratio heard around sample n of a ramp sample, from the slope of
        the output over 2w samples, relative to the slope of the root key. */
    double pitchAt (const std::vector<float>& sound, size_t n, double rootSlope, size_t w = 16)
    {
        const double slope = (static_cast<double> (sound[n + w]) - sound[n - w]) / static_cast<double> (2 * w);
        return slope / rootSlope;
    }
} // namespace

TEST (LegatoGlide, OverlappingNotesGlideToTheirKeysCountedFromTheFirstNotesKey)
{
    // The second note always starts after the first has settled; the third
    // comes either when the second glide has ended or half-way through it.
    struct Case { int thirdAfter; };
    constexpr int glideSamples = 882;   // 20 ms at 44.1 kHz
    for (const Case c : { Case { 2048 }, Case { 441 } })
    {
        SCOPED_TRACE (::testing::Message() << "third note " << c.thirdAfter << " samples after the second");
        MInstrument engine;
        qtx::test::shapePool (engine, { false, false, 44100, 4 });
        engine.settings.voiceMode = 2;
        engine.settings.glideTimeMs = 20.0f;
        engine.settings.interpolation = 0;   // linear: between frames a ramp stays a straight line
        RampSoundFile::Options sample;
        sample.frames = 30000;
        // A ramp: the slope of the output is the playback rate.
        qtx::test::addRampZone (engine, *engine.getGroup (0), sample, [] (MZoneSettings& z)
        {
            z.startFrame = 1000;
            z.loopMode = 0;
            z.attackMs = 0.0f;
        });

        Outputs out;
        std::vector<float> sound;
        engine.queueMidiEvent (0x90, 0, 60, 127, 0);
        renderInto (engine, out, sound, 1024);
        const size_t second = sound.size();
        engine.queueMidiEvent (0x90, 0, 64, 127, 0);
        renderInto (engine, out, sound, c.thirdAfter);
        const size_t third = sound.size();
        engine.queueMidiEvent (0x90, 0, 67, 127, 0);
        renderInto (engine, out, sound, 2048);

        // One voice carries all three notes without restarting.
        int active = 0;
        for (int i = 0; i < engine.getVoiceCount(); ++i)
            active += engine.getVoice (i)->isActive() ? 1 : 0;
        EXPECT_EQ (active, 1);
        ASSERT_NE (voiceOnKey (engine, 67), nullptr);
        EXPECT_EQ (voiceOnKey (engine, 67)->getStartKey(), 60);

        const double rootSlope = (static_cast<double> (sound[900]) - sound[100]) / 800.0;
        ASSERT_GT (rootSlope, 0.0);
        const double toSecond = std::pow (2.0, 4.0 / 12.0);
        const double toThird = std::pow (2.0, 7.0 / 12.0);

        EXPECT_NEAR (pitchAt (sound, second - 20, rootSlope), 1.0, 1e-4);
        // The second glide: linear in the ratio from 1 to four semitones.
        const double secondStep = (toSecond - 1.0) / glideSamples;
        EXPECT_NEAR (pitchAt (sound, second + 200, rootSlope), 1.0 + 201.5 * secondStep, 2.0 * secondStep);
        double from = toSecond;
        if (c.thirdAfter > glideSamples + 40)
        {
            EXPECT_NEAR (pitchAt (sound, second + glideSamples + 20, rootSlope), toSecond, 1e-4);
            EXPECT_NEAR (pitchAt (sound, third - 20, rootSlope), toSecond, 1e-4);
        }
        else
        {
            from = 1.0 + c.thirdAfter * secondStep;
        }
        // The third glide starts where the voice's pitch is and ends seven
        // semitones above the first key, not three above the second. (A
        // window centred on sample n averages about n + 1.5 glide steps.)
        const double thirdStep = (toThird - from) / glideSamples;
        EXPECT_NEAR (pitchAt (sound, third + 16, rootSlope), from + 17.5 * thirdStep, 2.0 * thirdStep);
        EXPECT_NEAR (pitchAt (sound, third + 441, rootSlope), from + 442.5 * thirdStep, 2.0 * thirdStep);
        EXPECT_NEAR (pitchAt (sound, third + glideSamples + 20, rootSlope), toThird, 1e-4);
        EXPECT_NEAR (pitchAt (sound, sound.size() - 20, rootSlope), toThird, 1e-4);
    }
}
