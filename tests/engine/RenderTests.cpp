/*
 * Tests rendering through `MInstrument`: bend and master gain smoothing, note pitch and level,
 * output pair routing and its fallback to pair 0, clipping and NaN handling, LFO targets, filter
 * stability, tempo, effects, and sample-rate independence of a loaded instrument. Most tests build
 * a `RenderBench`, queue MIDI with `queueMidiEvent`, render blocks through `Outputs`, then read
 * channels by index. Because the ramp source has a known value at every frame, a test can compare
 * an output sample with `RampSoundFile::leftValue` or `rightValue` of the frame the zone plays.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/OfflineRender.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using qtx::test::Outputs;
using qtx::test::RampSoundFile;

namespace
{
    // An engine whose group 0 holds one ramp zone starting at frame 10000, so a note queued at
    // offset 0 plays source frame 10000 + n at output sample n; the checks at sample 5 against
    // frame 10005 rely on this.
    struct RenderBench
    {
        explicit RenderBench (RampSoundFile::Options sample = {})
        {
            qtx::test::shapePool (engine, { false, false, 44100, 8 });
            group = engine.getGroup (0);
            // A length of 1000 is treated as untouched and raised to 200000 so the start frame
            // 10000 lies well inside the sample; any other length a caller sets is kept.
            if (sample.frames == 1000)
                sample.frames = 200000;
            zone = qtx::test::addRampZone (engine, *group, sample, [] (MZoneSettings& z) { z.startFrame = 10000; });
        }

        MInstrument engine;
        MGroup* group = nullptr;
        MZone* zone = nullptr;
    };
} // namespace

TEST (Render, BendReachesItsTargetAfterThirteenSamples)
{
    RenderBench b;
    Outputs out;
    b.engine.setPitchWheel (1.0f);
    const float target = semitonesToRatio (2.0f);
    // A full wheel of 1.0 is two semitones: 2^(2/12) ≈ 1.1225.
    EXPECT_NEAR (target, 1.1225f, 1e-4);
    for (int i = 1; i <= 14; ++i)
    {
        out.render (b.engine, 1);
        if (i <= 12)
        {
            // The ratio moves 0.01 per sample: after sample 12 it is 1.12, and another step would
            // give 1.13, past 1.1225.
            EXPECT_FLOAT_EQ (b.engine.getBendRatio(), 1.0f + 0.01f * static_cast<float> (i)) << i;
        }
        else if (i == 13)
        {
            // So sample 13 lands exactly on the target but is still marked as moving; only at
            // sample 14 does the bend stop.
            EXPECT_EQ (b.engine.getBendRatio(), target);
            EXPECT_TRUE (b.engine.isBendMoving());
        }
        else
        {
            EXPECT_FALSE (b.engine.isBendMoving());
        }
    }
}

TEST (Render, MasterGainGlidesOneHundredthPerSample)
{
    RenderBench b;
    Outputs out;
    b.engine.settings.gainDb = -60.0f;
    b.engine.updateMasterParameters();
    out.render (b.engine, 50);
    // From 1.0 (0 dB) toward −60 dB (0.001) at 0.01 per sample, 50 samples leave 1.0 − 0.5 = 0.5.
    EXPECT_NEAR (b.engine.getMasterGain(), 0.5f, 1e-4);
    out.render (b.engine, 50);
    // Another 50 steps would reach 0.0, below the target of 0.001, so the gain stops exactly on
    // the target.
    EXPECT_EQ (b.engine.getMasterGain(), b.engine.getMasterGainTarget());
}

TEST (Render, RenderedNoteHasThePitchAndLevelItShould)
{
    // A 441-frame sine (100 Hz at 44.1 kHz) played a fifth up at velocity 127.
    RampSoundFile::Options sine;
    sine.frames = 200000;
    sine.sinePeriod = 441.0;
    sine.sineAmplitude = 0.5f;
    RenderBench b (sine);
    b.zone->settings.startFrame = 0;
    b.engine.settings.gainDb = -6.0f;
    b.engine.updateMasterParameters();
    Outputs out (2, 44100);
    // At 0.01 per sample the fall from 1.0 to about 0.501 takes about 50 samples, so 200 samples
    // leave the gain steady before the note starts.
    out.render (b.engine, 200);   // let the master gain settle
    b.engine.queueMidiEvent (0x90, 0, 67, 127, 0);
    out.render (b.engine, 44100);

    const auto& left = out.channel (0);
    int crossings = 0;
    double peak = 0.0, sumSquares = 0.0;
    // The first 4410 samples (0.1 s) are skipped; rising zero crossings in the remaining 0.9 s
    // give the frequency, about 135 crossings for 149.8 Hz.
    for (size_t i = 4410; i < 44100; ++i)
    {
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            ++crossings;
        peak = std::max (peak, std::fabs (static_cast<double> (left[i])));
        sumSquares += static_cast<double> (left[i]) * left[i];
    }
    const double seconds = (44100.0 - 4410.0) / 44100.0;
    const double frequency = crossings / seconds;
    EXPECT_NEAR (frequency, 100.0 * semitonesToRatio (7.0f), 1.5);   // 149.8 Hz
    // Amplitude 0.5 at −6 dB gives a peak of about 0.2506; the RMS of a sine is that peak over √2,
    // about 0.177.
    const double level = 0.5 * std::pow (10.0, -6.0 / 20.0);
    EXPECT_NEAR (peak, level, 0.002);
    EXPECT_NEAR (std::sqrt (sumSquares / (44100.0 - 4410.0)), level / std::sqrt (2.0), 0.002);
    // The pan is centred, so both channels must be identical.
    EXPECT_EQ (left, out.channel (1));   // centred: both sides alike
}

TEST (Render, GroupGoesToItsPairOrToPairZeroWhenTheBlockLacksIt)
{
    for (int channels : { 8, 12 })
    {
        RenderBench b;
        b.group->settings.outputPair = 5;
        b.engine.settings.filterType = 2;   // a high-pass on pair 0 that would change the ramp
        b.engine.settings.filterCutoff = 0.5f;
        b.engine.updateMasterParameters();
        Outputs out (channels);
        b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
        out.render (b.engine, 64);
        // Pair 5 needs channels 10 and 11: a 12-channel block has them, but an 8-channel block
        // does not, so the group falls back to channels 0 and 1.
        const int target = channels == 12 ? 10 : 0;
        for (int c = 0; c < channels; ++c)
        {
            const bool playing = c == target || c == target + 1;
            // `firstSound` returning 0 means sound from the first sample; exactly the two target
            // channels may sound.
            EXPECT_EQ (out.firstSound (c, 64) == 0, playing) << channels << " channel " << c;
        }
        if (channels == 12)
        {
            // Neither filtered nor otherwise changed on pair 5.
            EXPECT_EQ (out.at (10, 5), RampSoundFile::leftValue (10005));
            EXPECT_EQ (out.at (11, 5), RampSoundFile::rightValue (10005));
        }
        else
        {
            // On the fallback the output does pass through pair 0's high-pass, so it no longer
            // equals the ramp value.
            EXPECT_NE (out.at (0, 5), RampSoundFile::leftValue (10005));
        }
    }
}

// `INT_MAX` and 1 << 30 overflow when doubled into a channel index, −1 is negative, and 16 and 99
// lie past a 32-channel block; each must land unchanged on channels 0 and 1 with the rest silent.
TEST (Render, PairsFromOutsideThatTheBlockLacksGoToPairZeroWithoutOverflow)
{
    // Pairs from files and host states; doubling the large ones overflows.
    for (int pair : { INT_MAX, 1 << 30, -1, 16, 99 })
    {
        RenderBench b;
        b.group->settings.outputPair = pair;
        Outputs out (32);
        b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
        out.render (b.engine, 64);
        EXPECT_EQ (out.at (0, 5), RampSoundFile::leftValue (10005)) << pair;
        EXPECT_EQ (out.at (1, 5), RampSoundFile::rightValue (10005)) << pair;
        for (int c = 2; c < 32; ++c)
            EXPECT_EQ (out.firstSound (c, 64), -1) << pair << " channel " << c;
    }
}

// A full-scale sine raised by 12 dB (about ×3.98) is sent to pair 3, channels 6 and 7, to show the
// clip reaches pairs other than 0.
TEST (Render, ClipLimitsEveryPairAndTurnsNaNIntoSilence)
{
    for (bool clip : { true, false })
    {
        RampSoundFile::Options loud;
        loud.frames = 200000;
        loud.sinePeriod = 100.0;
        loud.sineAmplitude = 1.0f;
        RenderBench b (loud);
        b.engine.settings.clipOutput = clip ? 1 : 0;
        b.group->settings.outputPair = 3;
        b.engine.settings.pan = 0.0f;
        b.zone->settings.volumeDb = 12.0f;
        b.zone->updateCoefficients();
        Outputs out (8);
        b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
        out.render (b.engine, 400);
        float peak = 0.0f;
        for (int i = 0; i < 400; ++i)
            peak = std::max (peak, std::fabs (out.at (6, i)));
        if (clip)
        {
            // With clipping the peak must be exactly 1.0; without it the peak must stay above 3.
            EXPECT_EQ (peak, 1.0f);
        }
        else
        {
            EXPECT_GT (peak, 3.0f);
        }
    }

    RenderBench b;
    b.zone->settings.volumeDb = 0.0f;
    b.zone->updateCoefficients();
    b.engine.settings.lfoTarget = 2;
    b.engine.settings.lfoDepth = NAN;   // master gain becomes NaN
    Outputs out;
    b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
    out.render (b.engine, 32);
    // A NaN depth on the gain target must come out as exact zeros on channel 0.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ (out.at (0, i), 0.0f) << i;
}

TEST (Render, LfoOnMasterGainWithoutDepthMixesAtHalfGain)
{
    RenderBench b;
    b.engine.settings.lfoTarget = 2;
    b.engine.settings.lfoDepth = 0.0f;
    b.engine.settings.gainDb = -20.0f;
    b.engine.updateMasterParameters();
    Outputs out;
    b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
    out.render (b.engine, 16);
    // The expected value is exactly half the ramp at sample 3, with neither the −20 dB setting nor
    // a gain glide in it.
    EXPECT_FLOAT_EQ (out.at (0, 3), RampSoundFile::leftValue (10003) * 0.5f);
}

TEST (Render, LfoOnPanWritesThePanSetting)
{
    RenderBench b;
    b.engine.settings.lfoTarget = 3;
    b.engine.settings.lfoDepth = 1.0f;
    b.engine.settings.lfoShape = 1;
    b.engine.settings.lfoRateHz = 5.0f;
    b.engine.updateMasterParameters();
    Outputs out;
    out.render (b.engine, 300);
    // The pan LFO writes into `settings.pan` itself.
    EXPECT_NE (b.engine.settings.pan, 0.0f);
    const float pan = b.engine.settings.pan;
    // A positive pan lowers the left gain to |1 − pan|, for example 0.3 gives 0.7; a negative pan
    // lowers the right gain to |pan + 1|.
    if (pan > 0.0f)
    {
        EXPECT_FLOAT_EQ (b.engine.getPanGainLeft(), std::fabs (1.0f - pan));
    }
    else
    {
        EXPECT_FLOAT_EQ (b.engine.getPanGainRight(), std::fabs (pan + 1.0f));
    }
}

TEST (Render, LfoOnPitchSwingsTheIncrement)
{
    RenderBench b;
    b.engine.settings.lfoTarget = 1;
    b.engine.settings.lfoDepth = 1.0f;
    b.engine.settings.lfoRateHz = 10.0f;
    b.engine.updateMasterParameters();
    Outputs out;
    b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
    double lowest = 10.0, highest = 0.0;
    // A hundred blocks of 64 samples let the 10 Hz LFO reach both extremes; depth 1 must swing the
    // increment between about 0.9439 and 1.0595, one semitone each way.
    for (int i = 0; i < 100; ++i)
    {
        out.render (b.engine, 64);
        lowest = std::min (lowest, b.engine.getVoice (0)->getIncrement());
        highest = std::max (highest, b.engine.getVoice (0)->getIncrement());
    }
    EXPECT_NEAR (highest, semitonesToRatio (1.0f), 0.003);
    EXPECT_NEAR (lowest, semitonesToRatio (-1.0f), 0.003);
}

TEST (Render, MasterFilterStaysStableWithItsCutoffAboveNyquist)
{
    RampSoundFile::Options noise;
    noise.frames = 200000;
    // A sine period of 2.3 samples puts nearly all the energy near Nyquist.
    noise.sinePeriod = 2.3;
    noise.sineAmplitude = 0.5f;
    RenderBench b (noise);
    // At 32 kHz Nyquist is 16 kHz, below the 20 kHz cutoff; 20 blocks of 8192 samples must stay
    // finite and below 4, with clipping off so nothing hides a blow-up.
    b.engine.setSampleRate (32000.0f);
    b.engine.settings.filterType = 1;
    b.engine.settings.filterCutoff = 1.0f;   // 20 kHz
    b.engine.settings.clipOutput = 0;
    b.engine.updateMasterParameters();
    Outputs out (2, 8192);
    b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
    for (int block = 0; block < 20; ++block)
    {
        out.render (b.engine, 8192);
        for (float v : out.channel (0))
            ASSERT_TRUE (std::isfinite (v) && std::fabs (v) < 4.0f);
    }
}

TEST (Render, TempoChangesBelowATenthOfABeatAreIgnored)
{
    MInstrument engine;
    // 120.05 is 0.05 from the current tempo, under a tenth of a beat, so it is ignored; 120.2 is
    // accepted.
    engine.setTempo (120.05f, 4);
    EXPECT_EQ (engine.getTempoBpm(), 120.0f);
    engine.setTempo (120.2f, 4);
    EXPECT_EQ (engine.getTempoBpm(), 120.2f);
    // The denominator changes even though the tempo does not.
    engine.setTempo (120.2f, 8);
    EXPECT_EQ (engine.getTimeSigDenominator(), 8);
}

TEST (Render, ChannelsAreClearedEvenWithoutVoices)
{
    MInstrument engine;
    Outputs out (32);
    // No zones are loaded; every one of the 32 channels must still read silent.
    out.render (engine, 100);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ (out.firstSound (c, 100), -1) << c;
}

TEST (Render, EffectsRunOnPairZeroOnlyFromTheSettingsOfTheLatestUpdate)
{
    // A delay leaves echoes on pair 0 after a short note; the same note on
    // pair 1 stays dry.
    for (int pair : { 0, 1 })
    {
        RenderBench b;
        b.zone->settings.loopMode = 0;
        // Loop off and an end 100 frames after the start frame make the note stop early.
        b.zone->settings.endFrame = 10100;   // 100 frames of sound
        b.group->settings.outputPair = pair;
        b.engine.settings.delayEnabled = 1;
        b.engine.settings.delayTimeSeconds = 0.01f;
        b.engine.settings.delayFeedback = 0.5f;
        b.engine.settings.delayMix = 0.5f;
        b.engine.updateMasterParameters();
        // `updateMasterParameters` does not switch the effects at once; the delay turns on only
        // when the next render takes the settings.
        EXPECT_FALSE (b.engine.getEffects().delayEnabled);   // taken at the next block
        Outputs out (4, 4096);
        b.engine.queueMidiEvent (0x90, 0, 60, 127, 0);
        out.render (b.engine, 4096);
        EXPECT_TRUE (b.engine.getEffects().delayEnabled);
        // Samples 2000 to 4095 lie far past the 100-frame note, so only delay echoes can sound
        // there; on pair 1 the sum must be exactly zero.
        double late = 0.0;
        for (int c = 0; c < 4; ++c)
            for (int i = 2000; i < 4096; ++i)
                late += std::fabs (out.at (c, i));
        if (pair == 0)
        {
            EXPECT_GT (late, 0.01);
        }
        else
        {
            EXPECT_EQ (late, 0.0);
        }
    }
}

TEST (Render, TempoChangeRetimesASynchronisedDelay)
{
    MInstrument engine;
    engine.settings.delayEnabled = 1;
    engine.settings.delaySyncLeft = 4;
    engine.updateMasterParameters();
    Outputs out;
    out.render (engine, 16);
    const float before = engine.getEffects().delay.leftLength;
    engine.setTempo (60.0f, 4);
    EXPECT_EQ (engine.getEffects().tempo, 60.0f);
    // The tempo reaches the effects without a render, and a left delay synced to the beat takes a
    // new length from it.
    EXPECT_NE (engine.getEffects().delay.leftLength, before);
}

namespace
{
    // An instrument in which every stage that depends on the sample rate
    // plays: envelopes, glide (mono), LFO on the pitch, master filter,
    // distortion, cabinet, delay, chorus and reverb.
    std::string writeRateDependentInstrument (const std::string& folder)
    {
        // Every setting below makes a stage that depends on the sample rate do audible work; the
        // zone's root key is 57.
        qtx::test::InstrumentWriter w;
        w.setEmbedded (true);
        w.name = "Every stage";
        MSettings& s = w.settings;
        s.gainDb = -12.0f;
        s.voiceMode = 1;
        s.glideTimeMs = 80.0f;
        s.lfoShape = 1;
        s.lfoTarget = 1;
        s.lfoAmountSource = 0;
        s.lfoRateHz = 5.0f;
        s.lfoDepth = 0.2f;
        s.filterType = 1;
        s.filterCutoff = 0.15f;
        s.distortionEnabled = 1;
        s.distortionDrive = 0.6f;
        s.distortionGain = 2.0f;
        s.distortionMix = 0.5f;
        s.cabinetEnabled = 1;
        s.delayEnabled = 1;
        s.delayTimeSeconds = 0.07f;
        s.delayFeedback = 0.4f;
        s.delayMix = 0.3f;
        s.chorusEnabled = 1;
        s.chorusFrequency = 1.5f;
        s.chorusMod = 0.6f;
        s.chorusMix = 0.4f;
        s.reverbEnabled = 1;
        s.reverbMix = 0.25f;
        w.samples["tone.wav"] = qtx::test::EmbeddedSample::sine (44100, 1, 220.0, 44100);
        auto& group = w.addGroup ("Tones");
        MZoneSettings z = makeDefaultZoneSettings();
        z.keyLow = 0;
        z.keyHigh = 127;
        z.velocityLow = 0;
        z.velocityHigh = 127;
        z.rootKey = 57;
        z.endFrame = 44100;
        z.attackMs = 30.0f;
        z.decayMs = 200.0f;
        z.sustainDb = -6.0f;
        z.releaseMs = 150.0f;
        w.addZone (group, "tone.wav", z);
        const std::string path = folder + "/every-stage.qtx";
        // An empty path signals a failed write, which the test checks before loading.
        return w.write (path) ? path : std::string();
    }

    qtx::test::MidiSequence glidingNotes()
    {
        qtx::test::MidiSequence s;
        auto add = [&s] (double seconds, uint8_t status, uint8_t key, uint8_t velocity)
        {
            qtx::test::TimedMidiMessage m;
            m.seconds = seconds;
            m.bytes[0] = status;
            m.bytes[1] = key;
            m.bytes[2] = velocity;
            m.size = 3;
            s.messages.push_back (m);
        };
        add (0.0, 0x90, 57, 110);
        add (0.3, 0x90, 64, 90);
        add (0.6, 0x80, 57, 0);
        add (0.7, 0x80, 64, 0);
        s.lengthSeconds = 0.7;
        return s;
    }

    /** Both channels of pair 0, interleaved. */
    std::vector<float> renderPairZero (MInstrument& engine, float rate)
    {
        std::vector<float> out;
        qtx::test::RenderOptions options;
        options.sampleRate = rate;
        options.blockSize = 256;
        options.tailSeconds = 0.8;
        // Only channels 0 and 1 of each 256-frame block are kept, interleaved frame by frame.
        qtx::test::renderSequence (engine, glidingNotes(), options, [&] (const float* const* channels, int, int frames) {
            for (int i = 0; i < frames; ++i)
            {
                out.push_back (channels[0][i]);
                out.push_back (channels[1][i]);
            }
            return true;
        });
        return out;
    }
} // namespace

TEST (Render, AnInstrumentLoadedBeforeOrAfterTheSampleRateIsSetRendersTheSame)
{
    // The rate may come before or after the instrument, in either order:
    // what was designed for the old rate is designed again for the new one.
    qtx::test::TempFolder folder;
    const std::string path = writeRateDependentInstrument (folder.path());
    ASSERT_FALSE (path.empty());
    for (const float rate : { 22050.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        MInstrument before;   // loaded at the rate it was built with, then told the host's
        ASSERT_TRUE (before.loadInstrumentFile (path));
        const auto loadedFirst = renderPairZero (before, rate);

        MInstrument after;
        after.setSampleRate (rate);
        ASSERT_TRUE (after.loadInstrumentFile (path));
        const auto rateFirst = renderPairZero (after, rate);

        ASSERT_EQ (loadedFirst.size(), rateFirst.size());
        float largest = 0.0f, worst = 0.0f;
        for (size_t i = 0; i < rateFirst.size(); ++i)
        {
            largest = std::max (largest, std::fabs (rateFirst[i]));
            worst = std::max (worst, std::fabs (loadedFirst[i] - rateFirst[i]));
        }
        // Prints the figures so the size of any difference is visible even when the test passes.
        std::printf ("[ figure   ] %.0f Hz: largest difference %.6g (peak %.3g)\n", rate, worst, largest);
        EXPECT_GT (largest, 0.01f);
        // Exact equality is required: an instrument designed again for the new rate must match one
        // loaded after the rate was set, bit for bit.
        EXPECT_EQ (worst, 0.0f);
    }
}
