/*
 * Checks that the wide voice kernel level renders the same samples as the plain level, within
 * 1e-6, and stops on the same sample. renderNote plays one note through a fresh MInstrument at a
 * chosen level and feeds it per-sample bend values, bend-moving flags and LFO values through
 * MVoiceRunState, in a fixed cycle of uneven run lengths. When the note is streamed, each run is
 * preceded by a threadCallback that serves the refills. The level is a global setting, so each
 * test holds a LevelGuard while it changes the level.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MVoiceKernelLevel.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    using qtx::test::LevelGuard;

    // One scenario: the zone and settings callbacks edit the new zone and the engine settings
    // before the note starts, and the remaining fields choose the file rate, the key played, the
    // release point and the modulation.
    struct KernelCase
    {
        std::string name;
        std::function<void (MZoneSettings&)> zone;
        std::function<void (MSettings&)> settings;
        int fileRate = 48000;
        int key = 63;
        // -1 means the note is never released: done starts at 0 and only grows, so it never equals
        // -1, and the run clipping below never applies.
        int releaseAt = -1;
        bool bendMoves = false;   // a bend that moves for the first 1500 samples
        bool lfo = false;         // an LFO output that swings all the time
    };

    // stoppedAt is -1 if the voice was still active after all samples, otherwise the number of
    // samples rendered when it stopped.
    struct Rendered
    {
        std::vector<float> left, right;
        int stoppedAt = -1;
    };

    /** One note through a fresh engine at a given kernel level, in uneven
        runs, with the stream's refills served after every run. */
    Rendered renderNote (const KernelCase& c, MVoiceKernelLevel level, bool streamed, bool int16, int channels, int mode)
    {
        setVoiceKernelLevel (level);
        MInstrument engine;
        // Takes the engine off the streaming thread, so refills come only from the threadCallback
        // calls in the loop, at the same points for both levels.
        if (streamed)
            unregisterThreadClient (&engine);
        qtx::test::shapePool (engine, { streamed, int16, 700, 2 });
        RampSoundFile::Options o;
        o.frames = 12000;
        o.channels = channels;
        o.sampleRate = c.fileRate;
        o.sinePeriod = 23.7;   // on a straight line every interpolation agrees
        o.sineAmplitude = 0.9f;
        MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), o, c.zone);
        engine.settings.interpolation = mode;
        if (c.settings)
            c.settings (engine.settings);
        MVoice* voice = engine.getVoice (0);
        Rendered out;
        // A failed start returns empty buffers, which the comparison test rejects with its
        // non-empty assertion.
        if (! voice->start (zone, static_cast<uint8_t> (c.key), 100, 0))
            return out;

        const int n = 8000;
        std::vector<float> bends (n), lfos (n);
        std::vector<uint8_t> moving (n);
        for (int i = 0; i < n; ++i)
        {
            const bool bending = c.bendMoves && i < 1500;
            // While the bend moves, it is 1 + 0.03 sin(0.01 i), so it stays between 0.97 and 1.03;
            // from sample 1500 on it holds at 1 and is flagged as still.
            bends[static_cast<size_t> (i)] = bending ? 1.0f + 0.03f * std::sin (0.01f * static_cast<float> (i)) : 1.0f;
            moving[static_cast<size_t> (i)] = bending ? 1 : 0;
            lfos[static_cast<size_t> (i)] = c.lfo ? std::sin (0.003f * static_cast<float> (i)) : 0.0f;
        }
        out.left.assign (n, 0.0f);
        out.right.assign (n, 0.0f);
        // These run lengths are taken in turn, modulo 9, and sum to 1007, so batches start at many
        // different offsets; the runs of 1 and 5 leave short tails.
        const int runs[] = { 37, 128, 1, 200, 64, 5, 300, 16, 256 };
        int done = 0, r = 0;
        while (done < n && voice->isActive())
        {
            if (streamed)
                engine.threadCallback();
            // The release is applied at the start of the run that begins on releaseAt. The
            // clipping below makes sure one run begins exactly there: from done = 4990 with a
            // 300-sample run next and releaseAt 5000, count is cut to 10.
            if (done == c.releaseAt)
                voice->release();
            int count = std::min (runs[r++ % 9], n - done);
            if (c.releaseAt > done)
                count = std::min (count, c.releaseAt - done);
            // The flag is true if any sample in this run has a moving bend; the voice gets it
            // together with the per-sample arrays, which are offset to the run's start.
            bool movesInRun = false;
            for (int i = done; i < done + count; ++i)
                movesInRun = movesInRun || moving[static_cast<size_t> (i)] != 0;
            const MVoiceRunState state { bends.data() + done, moving.data() + done, lfos.data() + done, movesInRun };
            // Advances by the count renderRun returns, not by the count asked for, so the loop
            // ends where the voice actually stopped.
            done += voice->renderRun (out.left.data() + done, out.right.data() + done, count, state);
        }
        out.stoppedAt = voice->isActive() ? -1 : done;
        return out;
    }
} // namespace

// Setting plain returns plain and reads back as plain; asking for wide returns whatever
// getSupportedVoiceKernelLevel reports.
TEST (VoiceKernel, PlainLevelIsAlwaysAvailable)
{
    LevelGuard guard;
    EXPECT_EQ (setVoiceKernelLevel (MVoiceKernelLevel::plain), MVoiceKernelLevel::plain);
    EXPECT_EQ (getVoiceKernelLevel(), MVoiceKernelLevel::plain);
    // Asking for more than the processor has gives what it has.
    EXPECT_EQ (setVoiceKernelLevel (MVoiceKernelLevel::wide), getSupportedVoiceKernelLevel());
}

TEST (VoiceKernel, WideLoopsMatchThePlainLoops)
{
    LevelGuard guard;
    if (getSupportedVoiceKernelLevel() != MVoiceKernelLevel::wide)
        GTEST_SKIP() << "this processor runs the plain loops only";
    MInstrument keepsTheStreamingThread;   // not restarted for every render

    // A looped zone with a 2 ms attack, a 30 ms decay to -6 dB and a loop from 400 to 2900, shared
    // by several cases.
    auto looped = [] (MZoneSettings& z)
    {
        z.attackMs = 2.0f;
        z.sustainDb = -6.0f;
        z.decayMs = 30.0f;
        z.loopMode = 2;
        z.loopStart = 400;
        z.loopEnd = 2900;
    };
    std::vector<KernelCase> cases;
    // Positional fields: name, zone edit, settings edit, file rate, key, then the optional release
    // sample, moving bend and LFO.
    cases.push_back ({ "looped, decay, release", looped, {}, 48000, 63, 5000 });
    cases.push_back ({ "to the end frame", [] (MZoneSettings& z) { z.startFrame = 3; z.endFrame = 7000; }, {}, 44100, 70 });
    cases.push_back ({ "held at the root key: whole frames", [] (MZoneSettings& z) {
        z.loopMode = 2; z.loopStart = 100; z.loopEnd = 11000; }, {}, 44100, 60 });
    cases.push_back ({ "gains rising from an ignored velocity", [] (MZoneSettings& z) {
        z.ignoreVelocity = 1; z.pan = 0.4f; z.loopMode = 2; z.loopStart = 10; z.loopEnd = 9000; }, {}, 44100, 58 });
    cases.push_back ({ "glide from the last key", looped, [] (MSettings& s) { s.voiceMode = 1; s.glideTimeMs = 40.0f; }, 44100, 72 });
    // Released at 6000, with a bend that moves for the first 1500 samples and an LFO that swings
    // throughout.
    cases.push_back ({ "LFO on pitch and a moving bend", looped, [] (MSettings& s) { s.lfoTarget = 1; s.lfoDepth = 0.7f; },
                       44100, 61, 6000, true, true });

    // Six cases times streamed or memory, int16 or float, mono or stereo and three interpolation
    // modes give 144 pairs of renders.
    for (const auto& c : cases)
        for (bool streamed : { false, true })
            for (bool int16 : { false, true })
                for (int channels : { 1, 2 })
                    for (int mode : { 0, 1, 2 })
                    {
                        const std::string what = c.name + (streamed ? ", streamed" : ", memory") + (int16 ? ", int16" : ", float")
                                                 + (channels == 1 ? ", mono" : ", stereo") + ", mode " + std::to_string (mode);
                        const Rendered plain = renderNote (c, MVoiceKernelLevel::plain, streamed, int16, channels, mode);
                        const Rendered wide = renderNote (c, MVoiceKernelLevel::wide, streamed, int16, channels, mode);
                        // An empty plain render means the note never started, and the later
                        // comparisons would then be meaningless.
                        ASSERT_FALSE (plain.left.empty()) << what;
                        ASSERT_EQ (wide.stoppedAt, plain.stoppedAt) << what;
                        float loudest = 0.0f;
                        for (size_t i = 0; i < plain.left.size(); ++i)
                        {
                            ASSERT_NEAR (wide.left[i], plain.left[i], 1e-6) << what << ", sample " << i;
                            ASSERT_NEAR (wide.right[i], plain.right[i], 1e-6) << what << ", sample " << i;
                            loudest = std::max (loudest, std::fabs (plain.left[i]));
                        }
                        // The note sounds, so the comparison compares something.
                        EXPECT_GT (loudest, 0.1f) << what;
                    }
}

// Plays a long looped note for 6000 samples, stops it, then plays a 40-frame zone in five-sample
// runs on the same voice, at both levels. The left outputs must match within 1e-6.
TEST (VoiceKernel, ShortNoteAfterALongOneReadsOnlyItsOwnFrames)
{
    // The voice's scratch still holds the long note's far positions when the
    // short note's last few samples of a run are masked: those lanes must not
    // read them (an address sanitizer build sees any read past the short zone).
    LevelGuard guard;
    auto render = [] (MVoiceKernelLevel level)
    {
        setVoiceKernelLevel (level);
        MInstrument engine;
        qtx::test::shapePool (engine, { false, true, 44100, 2 });
        RampSoundFile::Options o;
        o.frames = 12000;
        o.sinePeriod = 23.7;
        MZone* longZone = qtx::test::addRampZone (engine, *engine.getGroup (0), o, [] (MZoneSettings& z) {
            z.loopMode = 2; z.loopStart = 10; z.loopEnd = 11900; });
        // The second zone is only 40 frames long, with a loop from 5 to 35, so any read of a frame
        // from the long note falls outside it.
        o.frames = 40;
        MZone* shortZone = qtx::test::addRampZone (engine, *engine.getGroup (0), o, [] (MZoneSettings& z) {
            z.loopMode = 2; z.loopStart = 5; z.loopEnd = 35; });
        MVoice* voice = engine.getVoice (0);
        std::vector<float> left (9000, 0.0f), right (9000, 0.0f);
        voice->start (longZone, 70, 100, 0);
        qtx::test::renderVoice (*voice, left.data(), right.data(), 6000);
        voice->stop();
        voice->start (shortZone, 61, 100, 0);
        // Six hundred five-sample runs, up to sample 9000, repeatedly reach the masked tail of a
        // run that the comment above describes.
        for (int done = 6000; done < 9000; done += 5)
            qtx::test::renderVoice (*voice, left.data() + done, right.data() + done, 5);
        return left;
    };
    const std::vector<float> plain = render (MVoiceKernelLevel::plain);
    const std::vector<float> wide = render (MVoiceKernelLevel::wide);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR (wide[i], plain[i], 1e-6) << "sample " << i;
}
