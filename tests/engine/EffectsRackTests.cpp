/*
 * Tests for MEffectsRack, a stereo chain of distortion, cabinet, delay, chorus and reverb stages
 * that is fed one left/right pair at a time through processEffectsFrame. Each test builds a rack,
 * usually calls prepareEffects with a sample rate, applies settings that start from effectsOff(),
 * and then checks either the output samples or the stages' public fields. The delay sees a new
 * tempo only when storeTempo is followed by a later setEffectParameters. Preparation sets the ramp
 * lengths, the delay-line lengths and the delay's wet filters. Extreme rates, tempos and settings
 * are also pushed through every stage to check that the output stays finite.
 */
#include "engine/dsp/MCabinetImpulse.h"
#include "engine/dsp/MEffectsRack.h"
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
    using qtx::test::effectsOff;

    // Fresh filters designed the way preparation designs the delay's.
    struct WetFilters
    {
        // Designs both filters for the given rate with the same frequencies and Q the preparation
        // test reads back from the delay: 1 as the first argument for the 150 Hz high-pass and 0
        // for the 12000 Hz low-pass.
        explicit WetFilters (double rate)
        {
            // 1/sqrt(2) is about 0.70710677, the Q expected on the delay's filters.
            const float q = 1.0f / std::sqrt (2.0f);
            highPass.designLowHighPass (1, 150.0, rate, q, 0.0);
            lowPass.designLowHighPass (0, 12000.0, rate, q, 0.0);
        }
        // Runs the low-pass first and then the high-pass. Both keep state between calls, so the
        // filters must be fed every sample in order, zeros included, to track the delay's wet
        // path.
        float operator() (float x) { return highPass.processBiquadSample (lowPass.processBiquadSample (x)); }
        MBiquad highPass, lowPass;
    };
} // namespace

// A rack that was never prepared reports 48 kHz, 120 bpm in 4, every stage off, and a chorus line
// of 4410 samples.
TEST (EffectsRack, NewRackHasEverythingOff)
{
    auto rack = std::make_unique<MEffectsRack>();
    EXPECT_EQ (rack->sampleRate, 48000.0);
    EXPECT_FALSE (rack->distortionEnabled || rack->delayEnabled || rack->chorusEnabled || rack->reverbEnabled
                  || rack->cabinetEnabled);
    EXPECT_EQ (rack->tempo, 120.0f);
    EXPECT_EQ (rack->timeSignatureDenominator, 4);
    EXPECT_EQ (rack->chorus.leftLine.length, 4410);
}

// Every stage off must return each of 1000 random frames bit for bit (ASSERT_EQ, not a tolerance),
// so an off stage may not scale or filter at all.
TEST (EffectsRack, AllStagesOffPassesTheFrameUnchanged)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    rack->setEffectParameters (effectsOff());
    // A fixed seed keeps the frames the same on every run.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const float inL = dist (rng), inR = dist (rng);
        float l = inL, r = inR;
        rack->processEffectsFrame (l, r);
        ASSERT_EQ (l, inL);
        ASSERT_EQ (r, inR);
    }
}

// Enable flags are taken as nonzero tests: 7 and -1 both switch a stage on, and 0 switches it off
// again on the next update.
TEST (EffectsRack, FlagsComeFromTheSettings)
{
    auto rack = std::make_unique<MEffectsRack>();
    MSettings s = effectsOff();
    s.cabinetEnabled = 7;
    s.reverbEnabled = -1;
    rack->setEffectParameters (s);
    EXPECT_TRUE (rack->cabinetEnabled);
    EXPECT_TRUE (rack->reverbEnabled);
    EXPECT_FALSE (rack->distortionEnabled);
    s.cabinetEnabled = 0;
    rack->setEffectParameters (s);
    EXPECT_FALSE (rack->cabinetEnabled);
}

// With 1 s of delay, no feedback and a fully wet mix, an impulse at frame 0 must give silence
// until frame 44100, then exactly the filtered impulse on both channels, and nothing above 1e-6
// from frame 88200, because feedback 0 allows no second echo.
TEST (EffectsRack, DelayEchoesAnImpulseOnceAfterOneSecond)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    MSettings s = effectsOff();
    s.delayEnabled = 1;
    s.delayTimeSeconds = 1.0f;
    s.delayFeedback = 0.0f;
    s.delayMix = 1.0f;
    rack->setEffectParameters (s);
    EXPECT_EQ (rack->delay.mix.countdown, 0); // resting at 1 since preparation

    WetFilters filters (44100.0);
    const int length = 44100 * 3;
    for (int i = 0; i < length; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        rack->processEffectsFrame (l, r);
        // Before frame 44100 the reference filter is not fed. Its state stays at zero, just as the
        // wet filters stay at zero while the delay line outputs only zeros.
        const float expected = i >= 44100 ? filters (i == 44100 ? 1.0f : 0.0f) : 0.0f;
        ASSERT_FLOAT_EQ (l, expected) << i;
        ASSERT_EQ (r, l) << i;
        if (i >= 88200)
        {
            ASSERT_LT (std::fabs (l), 1e-6f) << "a second echo at " << i;
        }
    }
}

// A sync choice selects a note length from the stored tempo. At 120 bpm in 4 a beat is 0.5 s, so
// choice 3 gives 0.5 s, choice 1 gives four beats (2 s), choice 8 gives 2/3 s and choice 13 gives
// 2/96 s. At 90 bpm in 8, choice 4 gives a whole note of 8 beats of 60/90 s divided by 8. Choices
// 0, 14 and -1, and a tempo of zero, below zero or NaN, all fall back to the free time of 0.3 s.
// 30 bpm "1/1" gives exactly 8 s, which is still accepted.
TEST (EffectsRack, TempoSyncedDelayTimes)
{
    struct Case { float bpm; int32_t denominator; int32_t choice; float freeTime; float expected; };
    const Case cases[] = {
        { 120.0f, 4, 3, 0.25f, 0.5f },                               // "1/4"
        { 120.0f, 4, 1, 0.25f, 2.0f },                               // "1/1"
        { 120.0f, 4, 8, 0.25f, static_cast<float> (2.0 / 3.0) },     // "1/2 Triplet (1/3)"
        { 120.0f, 4, 13, 0.25f, static_cast<float> (2.0 / 96.0) },   // "1/64 Triplet (1/96)"
        { 90.0f, 8, 4, 0.25f, static_cast<float> (8.0 * 60.0 / 90.0 / 8.0) },
        { 30.0f, 4, 1, 0.25f, 8.0f },                                // exactly 8 s: taken
        { 120.0f, 4, 0, 0.3f, 0.3f },                                // "Use time"
        { 120.0f, 4, 14, 0.3f, 0.3f },                               // not a choice
        { 120.0f, 4, -1, 0.3f, 0.3f },
        { 0.0f, 4, 3, 0.3f, 0.3f },                                  // no tempo
        { -10.0f, 4, 3, 0.3f, 0.3f },
        { NAN, 4, 3, 0.3f, 0.3f },
    };
    for (const auto& c : cases)
    {
        auto rack = std::make_unique<MEffectsRack>();
        rack->prepareEffects (44100.0);
        rack->storeTempo (c.bpm, c.denominator);
        MSettings s = effectsOff();
        s.delayEnabled = 1;
        s.delaySyncLeft = c.choice;
        s.delaySyncRight = c.choice;
        s.delayTimeSeconds = c.freeTime;
        rack->setEffectParameters (s);
        EXPECT_EQ (rack->delay.leftTime, c.expected) << c.bpm << " bpm, choice " << c.choice;
        // Lengths are the float rate times the seconds, truncated: 0.5 s becomes 22050 samples.
        EXPECT_EQ (rack->delay.rightLength, static_cast<int32_t> (44100.0f * c.expected)) << c.bpm << " bpm, choice " << c.choice;
    }
}

// 8 s is the longest delay accepted: 8 × 44100 = 352800 samples. A longer request keeps both the
// previous length and the previous time.
TEST (EffectsRack, TooLongDelayKeepsThePreviousTime)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    MSettings s = effectsOff();
    s.delayEnabled = 1;
    s.delayTimeSeconds = 8.0f;
    rack->setEffectParameters (s);
    EXPECT_EQ (rack->delay.leftLength, 352800);
    s.delayTimeSeconds = 8.5f;
    rack->setEffectParameters (s);
    EXPECT_EQ (rack->delay.leftLength, 352800);
    EXPECT_EQ (rack->delay.leftTime, 8.0f);

    // At 29 bpm a whole note is 4 × 60/29, about 8.28 s. The synced left side therefore keeps its
    // 8 s, while the unsynced right side takes the new 0.5 s, which shows each side is judged on
    // its own.
    rack->storeTempo (29.0f, 4); // "1/1" at 29 bpm is longer than 8 s
    s.delaySyncLeft = 1;
    s.delayTimeSeconds = 0.5f;
    rack->setEffectParameters (s);
    EXPECT_EQ (rack->delay.leftTime, 8.0f);
    EXPECT_EQ (rack->delay.rightTime, 0.5f);
}

// storeTempo only records the tempo. At the default 120 bpm, "1/4" stays at 0.5 s after storing 60
// bpm, and becomes 1.0 s only at the next setEffectParameters.
TEST (EffectsRack, TempoIsTakenAtTheNextParameterUpdate)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    MSettings s = effectsOff();
    s.delayEnabled = 1;
    s.delaySyncLeft = 3;
    rack->setEffectParameters (s);
    EXPECT_EQ (rack->delay.leftTime, 0.5f);
    rack->storeTempo (60.0f, 4);
    EXPECT_EQ (rack->delay.leftTime, 0.5f);
    rack->setEffectParameters (s);
    EXPECT_EQ (rack->delay.leftTime, 1.0f);
}

// At 96 kHz the delay's mix ramp takes 960 steps (10 ms of samples) and the chorus line holds 9600
// samples. The chorus and distortion ramps stay at 441 steps whatever the rate. Preparing again at
// 44100 gives the delay 441 steps, so each preparation replaces the previous values.
TEST (EffectsRack, PreparationSetsRampLengthsPerStage)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (96000.0);
    EXPECT_EQ (rack->delay.mix.steps, 960);
    EXPECT_EQ (rack->chorus.depth.steps, 441);
    EXPECT_EQ (rack->chorus.mix.steps, 441);
    EXPECT_EQ (rack->distortion[0].gainRamp.steps, 441);
    EXPECT_EQ (rack->distortion[1].mixRamp.steps, 441);
    EXPECT_EQ (rack->distortion[0].driveRamp.steps, 441);
    EXPECT_EQ (rack->chorus.leftLine.length, 9600);
    EXPECT_EQ (rack->delay.highPass[0].frequency, 150.0f);
    EXPECT_EQ (rack->delay.lowPass[1].frequency, 12000.0f);
    EXPECT_EQ (rack->delay.lowPass[1].Q, 0.70710677f);
    rack->prepareEffects (44100.0);
    EXPECT_EQ (rack->delay.mix.steps, 441);
}

// Runs every stage for 1000 frames with a 10 ms delay at feedback 0.5, then switches all but the
// cabinet off and changes their settings. Over 1000 more frames, the disabled stages' ramp
// targets, filter state, delay length, position, feedback and contents, and the chorus oscillator
// and write position must not move.
TEST (EffectsRack, DisabledStagesAreLeftUntouched)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    MSettings on = makeDefaultSettings();
    on.distortionEnabled = on.delayEnabled = on.chorusEnabled = on.reverbEnabled = 1;
    on.cabinetEnabled = 1;
    on.delayTimeSeconds = 0.01f;
    on.delayFeedback = 0.5f;
    rack->setEffectParameters (on);
    for (int i = 0; i < 1000; ++i)
    {
        float l = std::sin (i * 0.05f), r = std::cos (i * 0.05f);
        rack->processEffectsFrame (l, r);
    }

    MSettings off = on;
    off.distortionEnabled = off.delayEnabled = off.chorusEnabled = off.reverbEnabled = 0;
    off.distortionDrive = 0.1f;
    off.distortionMix = 0.0f;
    off.delayTimeSeconds = 0.2f;
    off.delayFeedback = 0.9f;
    off.delayMix = 0.1f;
    off.chorusFrequency = 0.9f;
    off.chorusMix = 0.0f;

    const float driveTarget = rack->distortion[0].driveRamp.target;
    const float distortionState = rack->distortion[0].y1;
    const int32_t delayLength = rack->delay.leftLength;
    const int32_t delayPosition = rack->delay.leftPosition;
    // Copies the first 441 samples of the left line, the span of the 10 ms delay at 44100 Hz.
    std::vector<float> delayLine (rack->delay.leftLine.get(), rack->delay.leftLine.get() + 441);
    const float chorusFrequency = rack->chorus.leftOscillator.frequency;
    const float chorusPhase = rack->chorus.leftOscillator.phase;
    const int32_t chorusPosition = rack->chorus.leftLine.writePosition;

    rack->setEffectParameters (off);
    for (int i = 0; i < 1000; ++i)
    {
        float l = 0.5f, r = -0.5f;
        rack->processEffectsFrame (l, r);
    }
    EXPECT_EQ (rack->distortion[0].driveRamp.target, driveTarget);
    EXPECT_EQ (rack->distortion[0].y1, distortionState);
    EXPECT_EQ (rack->delay.leftLength, delayLength);
    EXPECT_EQ (rack->delay.leftPosition, delayPosition);
    // Feedback stays at 0.5 even though the disabled settings ask for 0.9.
    EXPECT_EQ (rack->delay.feedback, 0.5f);
    EXPECT_EQ (0, std::memcmp (delayLine.data(), rack->delay.leftLine.get(), delayLine.size() * sizeof (float)));
    EXPECT_EQ (rack->chorus.leftOscillator.frequency, chorusFrequency);
    EXPECT_EQ (rack->chorus.leftOscillator.phase, chorusPhase);
    EXPECT_EQ (rack->chorus.leftLine.writePosition, chorusPosition);
}

// An impulse enters a 441-sample delay, and the delay is switched off after 100 frames, with 341
// frames of its wait still to go. 5000 frames while off do not advance it. Once it is re-enabled
// the echo appears at frame 341 and equals the first sample of a fresh filtered impulse.
TEST (EffectsRack, ReEnabledDelayPlaysOutWhatItHeld)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    MSettings s = effectsOff();
    s.delayEnabled = 1;
    s.delayTimeSeconds = 0.01f; // 441 samples
    s.delayFeedback = 0.0f;
    s.delayMix = 1.0f;
    rack->setEffectParameters (s);
    for (int i = 0; i < 100; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
        rack->processEffectsFrame (l, r);
    }
    s.delayEnabled = 0;
    rack->setEffectParameters (s);
    for (int i = 0; i < 5000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        rack->processEffectsFrame (l, r);
    }
    s.delayEnabled = 1;
    rack->setEffectParameters (s);
    float echo = 0.0f;
    int echoAt = -1;
    for (int i = 0; i < 441; ++i)
    {
        float l = 0.0f, r = 0.0f;
        rack->processEffectsFrame (l, r);
        if (echoAt < 0 && l != 0.0f)
        {
            echoAt = i;
            echo = l;
        }
    }
    EXPECT_EQ (echoAt, 341); // the 341 samples it still owed
    EXPECT_FLOAT_EQ (echo, WetFilters (44100.0) (1.0f));
}

// The cabinet alone turns a unit impulse on the left into 0.054 times the first impulse
// coefficient, and a silent right channel stays exactly zero.
TEST (EffectsRack, CabinetRunsWithoutTheDistortion)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (44100.0);
    MSettings s = effectsOff();
    s.cabinetEnabled = 1;
    rack->setEffectParameters (s);
    float l = 1.0f, r = 0.0f;
    rack->processEffectsFrame (l, r);
    EXPECT_NEAR (l, 0.054f * kCabinetImpulse[0], 1e-7f);
    EXPECT_EQ (r, 0.0f);
}

// Each of the 8 cases pairs a bad parameter value with an extreme rate (zero, negative, NaN,
// infinite, 1e12) and drives 20000 random frames, applying the settings again every 4096 frames.
// Every output sample must be finite.
TEST (EffectsRack, BadSettingsThroughEveryStageGiveFiniteOutput)
{
    const float bad[] = { NAN, INFINITY, -INFINITY, 1.0e30f, -1.0e30f, 1.0e9f, -5.0f, 3.0f };
    const double rates[] = { 44100.0, 0.0, -48000.0, NAN, INFINITY, 1.0e12, 400000.0, 8000.0 };
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (size_t n = 0; n < std::size (bad); ++n)
    {
        auto rack = std::make_unique<MEffectsRack>();
        rack->prepareEffects (rates[n]);
        // Odd cases store the bad value as the tempo and even cases store 1e-30 bpm. The
        // denominator is INT_MIN unless n is a multiple of 3: case 0 gets 1e-30 and 0, case 1 gets
        // infinity and INT_MIN.
        rack->storeTempo (n % 2 ? bad[n] : 1.0e-30f, n % 3 ? INT_MIN : 0);
        MSettings s = makeDefaultSettings();
        s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 1;
        s.distortionDrive = s.distortionGain = s.distortionMix = bad[n];
        s.delayTimeSeconds = bad[n];
        // Feedback and mix take the next case's bad value, so the last case (3.0) pairs with NaN.
        s.delayFeedback = s.delayMix = bad[(n + 1) % std::size (bad)];
        s.delaySyncLeft = n % 2 ? 1 : INT_MAX;
        s.delaySyncRight = n % 2 ? 13 : -7;
        s.chorusFrequency = s.chorusMod = s.chorusMix = bad[n];
        s.reverbSize = s.reverbDamping = s.reverbWidth = s.reverbMix = bad[n];
        rack->setEffectParameters (s);
        for (int i = 0; i < 20000; ++i)
        {
            if (i % 4096 == 0)
                rack->setEffectParameters (s);
            float l = dist (rng), r = dist (rng);
            rack->processEffectsFrame (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "case " << n << " frame " << i;
        }
    }
}

// At 384 kHz, 8 s would be 3,072,000 samples, so the length is capped at the line length. Placing
// the position on the last slot and running one frame must wrap it to 0.
TEST (EffectsRack, DelayLengthStaysInsideTheLineAboveOneNinetyTwoKilohertz)
{
    auto rack = std::make_unique<MEffectsRack>();
    rack->prepareEffects (384000.0);
    MSettings s = effectsOff();
    s.delayEnabled = 1;
    s.delayTimeSeconds = 8.0f;
    rack->setEffectParameters (s);
    EXPECT_EQ (rack->delay.leftLength, MDelay::kLineLength);
    for (int i = 0; i < 4; ++i)
    {
        float l = 0.1f, r = 0.1f;
        rack->processEffectsFrame (l, r);
    }
    rack->delay.leftPosition = MDelay::kLineLength - 1;
    float l = 0.1f, r = 0.1f;
    rack->processEffectsFrame (l, r);
    EXPECT_EQ (rack->delay.leftPosition, 0);
}
