#pragma once
// The per-sample loop shared by memory and streaming voices. It keeps the
// voice's moving state in locals (output stores could otherwise alias it),
// writes it back before anything that may read it, and hands the rare cases
// (a stop, a pending note starting) to the voice's own operations.
//
// A Source reads one interpolated frame per sample: `read (position,
// increment, l, r)`. A memory source reads at the voice's sample position; a
// stream source reads at a stream position of its own and advances it by the
// increment.

#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"

#include <cmath>
#include <cstdint>

namespace mvoice_detail
{

/** Frame values as float: int16 scaled by 2^-15. */
inline float toFloat (int16_t v) noexcept { return static_cast<float> (v) * (1.0f / 32768.0f); }
inline float toFloat (float v) noexcept { return v; }

/** The interpolation modes as compile-time constants; kRuntimeMode reads the
    voice's mode (any value outside 0..2, which interpolates to silence). */
constexpr int kRuntimeMode = -1;

template <int Mode>
inline float interpolate (float f, float a, float b, float c, float d, int runtimeMode) noexcept
{
    return interpolate4 (f, a, b, c, d, Mode == kRuntimeMode ? runtimeMode : Mode);
}

/** Reads frames of a zone's memory by the rules of a memory voice. */
template <typename T, int Channels, int Mode>
struct MemorySource
{
    const T* data;
    int64_t last;   // last readable frame
    int mode;

    explicit MemorySource (const MZone& zone, int runtimeMode) noexcept
        : data (frames (zone)), last (lastFrame (zone)), mode (runtimeMode)
    {
    }

    static const T* frames (const MZone& zone) noexcept
    {
        if constexpr (sizeof (T) == 2)
            return zone.getMemory16();
        else
            return zone.getMemoryFloat();
    }

    static int64_t lastFrame (const MZone& zone) noexcept
    {
        const int64_t held = static_cast<int64_t> (zone.getMemoryFrames());
        const int64_t limit = zone.isStreaming() ? zone.getPreloadFrames() : held;
        return (limit < held ? limit : held) - 1;
    }

    inline void frameAt (int64_t i, float& l, float& r) const noexcept
    {
        if (i > last)
            i = last;
        if (i < 0)
        {
            l = r = 0.0f;
            return;
        }
        if constexpr (Channels == 1)
            l = r = toFloat (data[i]);
        else
        {
            l = toFloat (data[2 * i]);
            r = toFloat (data[2 * i + 1]);
        }
    }

    inline void read (double position, double, float& l, float& r) const noexcept
    {
        if (data == nullptr)
            return;
        float pf = static_cast<float> (position);
        if (! (pf < 1073741824.0f))
            pf = 1073741824.0f;
        const int64_t i = static_cast<int64_t> (pf);
        const float f = pf - static_cast<float> (i);
        if (f == 0.0f)
        {
            frameAt (i, l, r);
            return;
        }
        float l0, r0, l1, r1, l2, r2, l3, r3;
        if (i >= 1 && i + 2 <= last)
        {
            const T* p = data + (i - 1) * Channels;
            if constexpr (Channels == 1)
            {
                l0 = toFloat (p[0]); l1 = toFloat (p[1]); l2 = toFloat (p[2]); l3 = toFloat (p[3]);
            }
            else
            {
                l0 = toFloat (p[0]); r0 = toFloat (p[1]);
                l1 = toFloat (p[2]); r1 = toFloat (p[3]);
                l2 = toFloat (p[4]); r2 = toFloat (p[5]);
                l3 = toFloat (p[6]); r3 = toFloat (p[7]);
            }
        }
        else
        {
            if (i == 0)
                l0 = r0 = 0.0f;
            else
                frameAt (i - 1, l0, r0);
            frameAt (i, l1, r1);
            frameAt (i + 1, l2, r2);
            frameAt (i + 2, l3, r3);
        }
        l = interpolate<Mode> (f, l0, l1, l2, l3, mode);
        if constexpr (Channels == 1)
            r = l;
        else
            r = interpolate<Mode> (f, r0, r1, r2, r3, mode);
    }
};

} // namespace mvoice_detail

/** The per-sample loop over a Source; see the file comment. */
template <class Source>
struct MVoiceKernel
{
    static int run (MVoice& v, Source& src, float* outL, float* outR, int count, const MVoiceRunState& st) noexcept
    {
        MZone& z = *v.zone;
        const MSettings& settings = v.engine->settings;
        const float lfoDepth = settings.lfoDepth;
        const bool lfoPitch = settings.lfoTarget == 1;
        const bool lfoMoves = lfoDepth > 0.0f;

        const float attackC = z.getAttackCoefficient();
        const float decayC = z.getDecayCoefficient();
        const float releaseC = z.getReleaseCoefficient();
        const float sustain = z.getSustainLevel();
        const double targetL = static_cast<double> (z.getVolumeGain() * z.getLeftPanGain() * v.velocityGain);
        const double targetR = static_cast<double> (z.getVolumeGain() * z.getRightPanGain() * v.velocityGain);
        const double step = static_cast<double> (MVoice::kGainStep);

        const bool looping = z.settings.loopMode == 2 && z.settings.loopStart < z.settings.loopEnd;
        const double loopStart = static_cast<double> (z.settings.loopStart);
        const double loopEnd = static_cast<double> (z.settings.loopEnd);
        const double loopLength = loopEnd - loopStart;
        const double endFrame = static_cast<double> (z.settings.endFrame);

        const bool gliding = v.glideTime > 0.0f;
        const float glideStep = v.glideStep;
        const float glideTarget = v.glideTarget;
        const float baseRatio = static_cast<float> (v.baseRatio);

        double position = v.position;
        double increment = v.increment;
        double leftGain = v.leftGain;
        double rightGain = v.rightGain;
        float level = v.level;
        float glideRatio = v.glideRatio;
        bool attacking = v.attacking;
        const bool fastFade = v.stealPending || v.fastReleasing;
        const bool releasing = v.releasing;

        auto storeBack = [&]
        {
            v.position = position;
            v.increment = increment;
            v.leftGain = leftGain;
            v.rightGain = rightGain;
            v.level = level;
            v.glideRatio = glideRatio;
            v.attacking = attacking;
        };

        for (int s = 0; s < count; ++s)
        {
            float l = 0.0f, r = 0.0f;
            src.read (position, increment, l, r);

            // Envelope.
            if (releasing)
            {
                if (releaseC == 0.0f)
                    level = 0.0f;
                const float k = fastFade ? MVoice::kFastReleaseCoefficient : releaseC;
                level = level - (level + MVoice::kReleaseOffset) * k;
                if (level <= 0.0f)
                {
                    storeBack();
                    v.stop();
                    if (! v.active)
                        return s + 1;
                    // The pending note started on this sample: finish it there.
                    l *= v.level;
                    r *= v.level;
                    v.finishSample (l, r, st.bendRatio[s], st.bendMoving[s] != 0, st.lfoOutput[s]);
                    if (v.active)
                    {
                        outL[s] += l;
                        outR[s] += r;
                    }
                    return s + 1;
                }
            }
            else if (attacking)
            {
                level = level + (MVoice::kAttackTarget - level) * attackC;
                if (level > 1.0f)
                {
                    level = 1.0f;
                    attacking = false;
                }
            }
            else if (decayC != 0.0f)
            {
                level = level + (sustain - level) * decayC;
            }
            l *= level;
            r *= level;

            // Gain smoothing.
            if (leftGain != targetL)
            {
                const double d = targetL - leftGain;
                leftGain = std::fabs (d) < step ? targetL : leftGain + (d > 0.0 ? step : -step);
            }
            if (rightGain != targetR)
            {
                const double d = targetR - rightGain;
                rightGain = std::fabs (d) < step ? targetR : rightGain + (d > 0.0 ? step : -step);
            }
            l = static_cast<float> (l * leftGain);
            r = static_cast<float> (r * rightGain);

            // Pitch.
            if (st.bendMoving[s] != 0 || lfoMoves || gliding)
            {
                if (gliding)
                    glideRatio = std::fabs (glideStep) > std::fabs (glideTarget - glideRatio) ? glideTarget : glideRatio + glideStep;
                float ratio = st.bendRatio[s] * glideRatio;
                if (lfoPitch)
                    ratio *= semitonesToRatio (st.lfoOutput[s] * lfoDepth);
                increment = static_cast<double> (baseRatio * ratio);
            }

            // Advance; the loop end is exclusive and the wrap keeps any
            // increment inside the loop.
            if (looping && position <= loopEnd && position + increment >= loopEnd)
            {
                double over = position + increment - loopEnd;
                if (over >= loopLength)
                    over = std::fmod (over, loopLength);
                position = loopStart + over;
            }
            else
            {
                position += increment;
            }

            if (position >= endFrame)
            {
                storeBack();
                v.stop();
                if (v.active)
                {
                    outL[s] += l;
                    outR[s] += r;
                }
                return s + 1;
            }

            outL[s] += l;
            outR[s] += r;
        }
        storeBack();
        return count;
    }
};
