// The group scale controllers (attack 73, decay 75, sustain 76, release 72)
// each reshape only their own stage of the envelope that a note plays.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RenderUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

using qtx::test::Outputs;
using qtx::test::RampSoundFile;

namespace
{
    constexpr float kAttackMs = 10.0f;
    constexpr float kDecayMs = 20.0f;
    constexpr float kSustainDb = -20.0f;
    constexpr float kReleaseMs = 30.0f;
    constexpr double kRate = 44100.0;
    // The envelope's own aims: the attack heads for 1.5873016 and stops at 1,
    // the release heads for -0.5873016 and stops at 0.
    constexpr double kAttackTarget = 1.5873016;
    using qtx::test::kReleaseOffset;

    /** What can be heard of one envelope. */
    struct Envelope
    {
        double attackSamples;   // note start to full level
        double decaySamples;    // time constant of the fall to the sustain level
        double sustainLevel;    // relative to full level
        double releaseSamples;  // time constant of the release
    };

    std::ostream& operator<< (std::ostream& os, const Envelope& e)
    {
        return os << "attack " << e.attackSamples << ", decay " << e.decaySamples << ", sustain " << e.sustainLevel
                  << ", release " << e.releaseSamples;
    }

    /** The envelope the group scales should give, from the zone's times. */
    Envelope expectedEnvelope (double attackScale, double decayScale, double sustainScale, double releaseScale)
    {
        const double samplesPerMs = kRate / 1000.0;
        Envelope e;
        e.attackSamples = attackScale * kAttackMs * samplesPerMs * -std::log (1.0 - 1.0 / kAttackTarget);
        e.decaySamples = decayScale * kDecayMs * samplesPerMs;
        e.sustainLevel = std::pow (10.0, std::min (0.0, kSustainDb + (sustainScale - 1.0) * 30.0) / 20.0);
        e.releaseSamples = releaseScale * kReleaseMs * samplesPerMs;
        return e;
    }

    struct EnvelopeBench
    {
        EnvelopeBench()
        {
            qtx::test::shapePool (engine, { false, false, 44100, 4 });
            group = engine.getGroup (0);
            RampSoundFile::Options sample;
            sample.frames = 30000;
            // A loop of one frame: the voice holds one value, so the output
            // follows the envelope alone.
            zone = qtx::test::addRampZone (engine, *group, sample, [] (MZoneSettings& z)
            {
                z.startFrame = 20000;
                z.loopMode = 2;
                z.loopStart = 20000;
                z.loopEnd = 20001;
                z.attackMs = kAttackMs;
                z.decayMs = kDecayMs;
                z.sustainDb = kSustainDb;
                z.releaseMs = kReleaseMs;
            });
        }

        std::array<float, 4> coefficients() const
        {
            return { zone->getAttackCoefficient(), zone->getDecayCoefficient(), zone->getSustainLevel(),
                     zone->getReleaseCoefficient() };
        }

        /** Plays one note, held for holdSamples, and returns the left output. */
        std::vector<float> playNote (int holdSamples, int releaseSamples)
        {
            std::vector<float> sound;
            auto renderInto = [&] (int count)
            {
                while (count > 0)
                {
                    const int n = std::min (count, 512);
                    out.render (engine, n);
                    sound.insert (sound.end(), out.channel (0).begin(), out.channel (0).begin() + n);
                    count -= n;
                }
            };
            engine.queueMidiEvent (0x90, 0, 60, 127, 0);
            renderInto (holdSamples);
            engine.queueMidiEvent (0x80, 0, 60, 0, 0);
            renderInto (releaseSamples);
            return sound;
        }

        MInstrument engine;
        MGroup* group = nullptr;
        MZone* zone = nullptr;
        Outputs out;
    };

    /** Reads the four stages off a rendered note released at releaseAt. */
    Envelope measureEnvelope (const std::vector<float>& sound, int releaseAt)
    {
        Envelope e {};
        const float peak = *std::max_element (sound.begin(), sound.begin() + releaseAt);
        if (! (peak > 0.0f))
            return e;
        auto level = [&] (size_t i) { return static_cast<double> (sound[i]) / peak; };

        size_t top = 0;
        while (level (top) < 1.0 - 1e-6)
            ++top;
        e.attackSamples = static_cast<double> (top + 1);

        const auto held = static_cast<size_t> (releaseAt);
        e.sustainLevel = level (held - 1);

        // Samples after the peak until the distance to the sustain level has
        // fallen by a factor e.
        size_t d = top;
        while (d < held && level (d) - e.sustainLevel > (1.0 - e.sustainLevel) / std::exp (1.0))
            ++d;
        e.decaySamples = static_cast<double> (d - top);

        // The release: from the sustain level to the last sample that sounds.
        size_t last = held;
        while (last + 1 < sound.size() && sound[last + 1] > 0.0f)
            ++last;
        const double steps = static_cast<double> (last - (held - 1));
        e.releaseSamples = steps / std::log ((e.sustainLevel + kReleaseOffset) / (level (last) + kReleaseOffset));
        return e;
    }
} // namespace

TEST (GroupScales, EachControllerChangesOnlyItsOwnEnvelopeStage)
{
    struct Case
    {
        int controller;   // -1: none, the zone's own envelope
        int value;
        double attackScale, decayScale, sustainScale, releaseScale;
    };
    const Case cases[] = {
        { -1, 0, 1.0, 1.0, 1.0, 1.0 },
        { 73, 127, 127.0 / 63.5, 1.0, 1.0, 1.0 },
        { 73, 32, 32.0 / 63.5, 1.0, 1.0, 1.0 },
        { 75, 127, 1.0, 127.0 / 63.5, 1.0, 1.0 },
        { 75, 32, 1.0, 32.0 / 63.5, 1.0, 1.0 },
        { 76, 100, 1.0, 1.0, 100.0 / 127.0 * 2.0, 1.0 },
        { 76, 32, 1.0, 1.0, 32.0 / 127.0 * 2.0, 1.0 },
        { 72, 127, 1.0, 1.0, 1.0, 127.0 / 63.5 },
        { 72, 32, 1.0, 1.0, 1.0, 32.0 / 63.5 },
    };
    constexpr int hold = 32768;     // long enough for the slowest decay to settle
    constexpr int release = 8192;   // longer than the slowest release from full level
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "controller " << c.controller << " at " << c.value);
        EnvelopeBench b;
        if (c.controller >= 0)
        {
            const auto before = b.coefficients();
            b.engine.queueMidiEvent (0xB0, 0, c.controller, c.value, 0);
            ASSERT_TRUE (qtx::test::renderUntil (b.engine, b.out, [&] { return b.coefficients() != before; }))
                << "the zone never followed the controller";
        }
        const Envelope heard = measureEnvelope (b.playNote (hold, release), hold);
        const Envelope want = expectedEnvelope (c.attackScale, c.decayScale, c.sustainScale, c.releaseScale);
        SCOPED_TRACE (::testing::Message() << "heard " << heard << "; wanted " << want);
        EXPECT_NEAR (heard.attackSamples, want.attackSamples, 2.0);
        EXPECT_NEAR (heard.decaySamples, want.decaySamples, 2.0);
        EXPECT_NEAR (heard.sustainLevel, want.sustainLevel, want.sustainLevel * 1e-3);
        EXPECT_NEAR (heard.releaseSamples, want.releaseSamples, want.releaseSamples * 0.01);
    }
}
