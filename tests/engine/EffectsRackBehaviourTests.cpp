// How the rack's delay, chorus and reverb shape what passes through them:
// delay repeats through the wet filters, the chorus cross-feed between its
// two lines, and the reverb's settings as the reverb receives them.

#include "engine/MInstrument.h"
#include "engine/dsp/MEffectsRack.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RenderUntil.h"
#include "tests/support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    using qtx::test::kPi;
    using qtx::test::effectsOff;

    /** A low-pass or high-pass section after the RBJ cookbook, designed in
        double precision and run in single precision (direct form I). */
    class CookbookSection
    {
    public:
        CookbookSection (bool highPass, double frequency, double rate, double q)
        {
            const double w0 = 2.0 * kPi * frequency / rate;
            const double alpha = std::sin (w0) / (2.0 * q);
            const double cosw = std::cos (w0);
            const double a0 = 1.0 + alpha;
            const double bEdge = highPass ? (1.0 + cosw) / 2.0 : (1.0 - cosw) / 2.0;
            const double bMid = highPass ? -(1.0 + cosw) : 1.0 - cosw;
            b0 = static_cast<float> (bEdge / a0);
            b1 = static_cast<float> (bMid / a0);
            b2 = static_cast<float> (bEdge / a0);
            a1 = static_cast<float> (-2.0 * cosw / a0);
            a2 = static_cast<float> ((1.0 - alpha) / a0);
        }

        float operator() (float x)
        {
            const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

    private:
        float b0, b1, b2, a1, a2;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    /** Sum of a channel over [from, to). */
    double sumOver (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += x[static_cast<size_t> (i)];
        return sum;
    }
} // namespace

// Each repeat passes the 12 kHz low-pass and the 150 Hz high-pass once on its
// way out; the feedback carries the unfiltered read, so the repeats are
// scaled copies of the first filtered echo, not filtered again and again.
TEST (DelayRepeats, EveryRepeatIsTheFirstFilteredEchoScaledByTheFeedback)
{
    constexpr double rate = 44100.0;
    constexpr int length = 2205;   // 50 ms
    constexpr int repeats = 6;
    for (const float feedback : { 0.5f, -0.8f })
    {
        SCOPED_TRACE (::testing::Message() << "feedback " << feedback);
        auto rack = std::make_unique<MEffectsRack>();
        rack->prepareEffects (rate);
        MSettings s = effectsOff();
        s.delayEnabled = 1;
        s.delayTimeSeconds = 0.05f;
        s.delayFeedback = feedback;
        s.delayMix = 1.0f;   // wet only; the mix ramp rests at 1 after preparation
        rack->setEffectParameters (s);

        // The read of each line: an impulse every length samples, each the
        // previous times the feedback; the right input is a scaled impulse.
        const float q = 1.0f / std::sqrt (2.0f);
        CookbookSection lowLeft (false, 12000.0, rate, q), highLeft (true, 150.0, rate, q);
        CookbookSection lowRight (false, 12000.0, rate, q), highRight (true, 150.0, rate, q);
        std::vector<float> left, right;
        float worst = 0.0f;
        float amplitude = 1.0f;
        for (int i = 0; i < length * (repeats + 1); ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = i == 0 ? -0.25f : 0.0f;
            rack->processEffectsFrame (l, r);
            left.push_back (l);
            right.push_back (r);
            float read = 0.0f;
            if (i > 0 && i % length == 0)
            {
                read = amplitude;
                amplitude *= feedback;
            }
            worst = std::max (worst, std::fabs (l - highLeft (lowLeft (read))));
            worst = std::max (worst, std::fabs (r - highRight (lowRight (-0.25f * read))));
        }
        EXPECT_LT (worst, 1e-6f);

        // The same said of the echoes themselves: each is the one before
        // times the feedback, sample for sample (within the rounding that
        // the 150 Hz section's single-precision recursion amplifies).
        for (int k = 2; k <= repeats; ++k)
            for (int j = 0; j < 64; ++j)
            {
                const float now = left[static_cast<size_t> (k * length + j)];
                const float before = left[static_cast<size_t> ((k - 1) * length + j)];
                ASSERT_NEAR (now, before * feedback, 1e-5f) << "repeat " << k << " sample " << j;
            }
        // The first echo is the filters' impulse response, not the impulse:
        // the low-pass spreads it (an unfiltered echo would be 1 then 0).
        EXPECT_LT (left[length], 0.6f);
        EXPECT_GT (left[length + 1], 0.2f);
    }
}

// Each chorus line is fed the other channel's delayed signal times 0.45.
// With the depth at 0 the delays hold still (100.002 and 110.0015 samples)
// and each echo of an impulse sums to its gain however it is interpolated.
TEST (ChorusCrossFeed, AnImpulseOnOneSideReachesTheOtherTimesZeroPointFortyFive)
{
    struct Case { bool fromLeft; };
    for (const Case c : { Case { true }, Case { false } })
    {
        SCOPED_TRACE (c.fromLeft ? "left input" : "right input");
        auto rack = std::make_unique<MEffectsRack>();
        rack->prepareEffects (44100.0);
        MSettings s = effectsOff();
        s.chorusEnabled = 1;
        s.chorusMod = 0.0f;
        s.chorusMix = 1.0f;
        rack->setEffectParameters (s);
        for (int i = 0; i < 441; ++i)   // the depth and mix ramps arrive
        {
            float l = 0.0f, r = 0.0f;
            rack->processEffectsFrame (l, r);
        }

        std::vector<float> same, other;
        for (int i = 0; i < 700; ++i)
        {
            float l = 0.0f, r = 0.0f;
            (c.fromLeft ? l : r) = i == 0 ? 1.0f : 0.0f;
            rack->processEffectsFrame (l, r);
            same.push_back (c.fromLeft ? l : r);
            other.push_back (c.fromLeft ? r : l);
        }
        // The side's own line echoes after its delay; the other side hears
        // that echo 0.45 times after its own delay, and it crosses back.
        const int own = c.fromLeft ? 100 : 110;
        const int cross = 210;
        const double tolerance = 1e-5;
        EXPECT_NEAR (sumOver (same, 0, own - 2), 0.0, tolerance);
        EXPECT_NEAR (sumOver (same, own - 2, own + 3), 1.0, tolerance);
        EXPECT_NEAR (sumOver (other, 0, cross - 2), 0.0, tolerance);
        EXPECT_NEAR (sumOver (other, cross - 2, cross + 3), 0.45, tolerance);
        EXPECT_NEAR (sumOver (same, own + cross - 2, own + cross + 3), 0.45 * 0.45, tolerance);
        EXPECT_NEAR (sumOver (other, 2 * cross - 2, 2 * cross + 3), 0.45 * 0.45 * 0.45, tolerance);
    }
}

// The reverb settings reach the reverb as room size, damping, width, wet
// level = mix and dry level = 1 - mix: the rack sounds like a reverb set up
// by hand that way, and before the first reflection the output is the dry
// part alone (the reverb doubles its dry level).
TEST (ReverbMapping, RackSoundsLikeAReverbSetByHandFromTheMappedSettings)
{
    struct Case { float size, damping, width, mix; };
    const Case cases[] = {
        { 0.3f, 0.2f, 0.9f, 0.4f },
        { 0.8f, 0.7f, 0.1f, 0.75f },
        { 1.0f, 0.0f, 0.5f, 0.2f },
        { 0.1f, 1.0f, 0.0f, 0.9f },
    };
    const std::vector<float> inLeft = qtx::test::randomSignal (6000, 11, 0.5f);
    const std::vector<float> inRight = qtx::test::randomSignal (6000, 12, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "size " << c.size << " damping " << c.damping << " width " << c.width
                                           << " mix " << c.mix);
        auto rack = std::make_unique<MEffectsRack>();
        rack->prepareEffects (44100.0);
        MSettings s = effectsOff();
        s.reverbEnabled = 1;
        s.reverbSize = c.size;
        s.reverbDamping = c.damping;
        s.reverbWidth = c.width;
        s.reverbMix = c.mix;
        rack->setEffectParameters (s);

        juce::Reverb byHand;
        byHand.setSampleRate (44100.0);
        byHand.reset();
        juce::Reverb::Parameters p;
        p.roomSize = c.size;
        p.damping = c.damping;
        p.wetLevel = c.mix;
        p.dryLevel = 1.0f - c.mix;
        p.width = c.width;
        p.freezeMode = 0.0f;
        byHand.setParameters (p);

        float worst = 0.0f, wetEnergy = 0.0f;
        for (size_t i = 0; i < inLeft.size(); ++i)
        {
            float l = inLeft[i], r = inRight[i];
            rack->processEffectsFrame (l, r);
            float hl = inLeft[i], hr = inRight[i];
            byHand.processStereo (&hl, &hr, 1);
            worst = std::max ({ worst, std::fabs (l - hl), std::fabs (r - hr) });
            // Past the dry level's 441-step glide and before the shortest
            // comb (1116 samples) returns anything: dry only, doubled.
            if (i >= 441 && i < 1100)
            {
                ASSERT_NEAR (l, 2.0f * (1.0f - c.mix) * inLeft[i], 1e-6f) << i;
                ASSERT_NEAR (r, 2.0f * (1.0f - c.mix) * inRight[i], 1e-6f) << i;
            }
            if (i >= 2000)
                wetEnergy += std::fabs (l - 2.0f * (1.0f - c.mix) * inLeft[i]);
        }
        EXPECT_LT (worst, 1e-6f);
        EXPECT_GT (wetEnergy, 1.0f);   // the reverb itself sounds, so the comparison means something
    }
}

// Through the engine: the settings reach the rack's reverb once the engine
// has taken the update, whichever thread prepares it.
TEST (ReverbMapping, EngineHandsTheSettingsToTheReverb)
{
    MInstrument engine;
    qtx::test::Outputs out;
    engine.settings.reverbEnabled = 1;
    engine.settings.reverbSize = 0.35f;
    engine.settings.reverbDamping = 0.65f;
    engine.settings.reverbWidth = 0.15f;
    engine.settings.reverbMix = 0.3f;
    engine.updateMasterParameters();
    auto arrived = [&]
    {
        const auto& p = engine.getEffects().reverb->getParameters();
        return engine.getEffects().reverbEnabled && p.roomSize == 0.35f;
    };
    ASSERT_TRUE (qtx::test::renderUntil (engine, out, arrived));
    const auto& p = engine.getEffects().reverb->getParameters();
    EXPECT_EQ (p.roomSize, 0.35f);
    EXPECT_EQ (p.damping, 0.65f);
    EXPECT_EQ (p.width, 0.15f);
    EXPECT_EQ (p.wetLevel, 0.3f);
    EXPECT_EQ (p.dryLevel, 1.0f - 0.3f);
    EXPECT_EQ (p.freezeMode, 0.0f);
}
