// The passes of the voice kernel that do not depend on the sample type or
// the interpolation: built once, for every source.

#include "engine/voice/MVoiceKernel.h"

namespace mvoice_detail
{

namespace
{
    // Maps a step that reached or passed the exclusive loop end back into the loop, keeping the
    // overshoot. With loop 100..200, next 205 gives 105; next 450 overshoots by 250, which is at
    // least one loop length, so fmod reduces it to 50 and the result is 150.
    inline double wrap (double next, double loopStart, double loopEnd, double loopLength) noexcept
    {
        double over = next - loopEnd;
        if (over >= loopLength)
            over = std::fmod (over, loopLength);
        return loopStart + over;
    }

    /** The first j in 0..last with from + (j + 1) x step >= limit, or last + 1. */
    inline int stepsUntil (double from, double step, double limit, int last) noexcept
    {
        // Sample 0's own step already reaches the limit, so the event is at the first sample.
        if (from + step >= limit)
            return 0;
        // Positions only grow: when the one after the last sample stays
        // below the limit, so do all before it (no division needed).
        if (from + static_cast<double> (last + 1) * step < limit)
            return last + 1;
        // The quotient only estimates j, because the multiplications below round differently; the
        // two loops after it settle j against the exact comparison used elsewhere.
        const double estimate = (limit - from) / step;
        // Written as a negated comparison so that a NaN estimate, as well as a very large one,
        // also takes the no-event result.
        if (! (estimate < static_cast<double> (last) + 2.0))
            return last + 1;
        // For from 0, step 1.5, limit 10 and last 63, the estimate is 6.67 and j starts at 6. 9 <
        // 10 keeps it, and 10.5 < 10 fails, so 6 is returned: sample 6's step lands on 10.5.
        int j = std::max (0, static_cast<int> (std::ceil (estimate)) - 1);
        while (j > 0 && from + static_cast<double> (j) * step >= limit)
            --j;
        while (j <= last && from + static_cast<double> (j + 1) * step < limit)
            ++j;
        return j;
    }

    // Moves gain toward target by at most step per call and snaps to the target once within one
    // step. For example, 0.5 toward 0.52 with step 0.01 gives 0.51, then 0.52.
    inline double smooth (double gain, double target, double step) noexcept
    {
        if (gain == target)
            return gain;
        const double d = target - gain;
        return std::fabs (d) < step ? target : gain + (d > 0.0 ? step : -step);
    }
} // namespace

// Up to three levels fill the run in turn: the wide level takes a prefix and reports how far it
// got, SSE2 continues in groups of four from there, and the scalar loop finishes the tail.
void MemoryLocator::locateRun (double from, double step, int count, int32_t* index, float* fraction, bool wide) noexcept
{
    int q = 0;
#if QTX_VOICE_WIDE
    if (wide)
        q = mvoice_wide::locateMemory (from, step, count, index, fraction);
#else
    (void) wide;
#endif
#if QTX_VOICE_SSE2
    const __m128d steps = _mm_set1_pd (step), base = _mm_set1_pd (from);
    const __m128 limit = _mm_set1_ps (1073741824.0f);
    // The low lane holds q and the high lane q + 1; q + 2 and q + 3 are formed by adding two.
    __m128d q01 = _mm_set_pd (static_cast<double> (q) + 1.0, static_cast<double> (q));
    const __m128d two = _mm_set1_pd (2.0), four = _mm_set1_pd (4.0);
    for (; q + 4 <= count; q += 4)
    {
        // Each position is computed as from + q x step rather than accumulated, so every lane sees
        // exactly the argument the scalar locate() would get.
        const __m128d p01 = _mm_add_pd (base, _mm_mul_pd (q01, steps));
        const __m128d p23 = _mm_add_pd (base, _mm_mul_pd (_mm_add_pd (q01, two), steps));
        // Narrowed to float and clamped before truncation, as in MemoryLocator::locate, so the
        // index and fraction match the scalar values.
        const __m128 pf = _mm_min_ps (_mm_movelh_ps (_mm_cvtpd_ps (p01), _mm_cvtpd_ps (p23)), limit);
        const __m128i whole = _mm_cvttps_epi32 (pf);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (index + q), whole);
        _mm_storeu_ps (fraction + q, _mm_sub_ps (pf, _mm_cvtepi32_ps (whole)));
        q01 = _mm_add_pd (q01, four);
    }
#endif
    for (; q < count; ++q)
        locate (from + static_cast<double> (q) * step, index[q], fraction[q]);
}

void StreamLocator::locateRun (double from, double step, int count, int32_t* index, float* fraction, bool wide) const noexcept
{
    int q = 0;
#if QTX_VOICE_WIDE
    if (wide)
        q = mvoice_wide::locateStream (from, step, baseFrame, static_cast<int32_t> (frames), count, index, fraction);
#else
    (void) wide;
#endif
#if QTX_VOICE_SSE2
    // The block's base frame is subtracted once in double precision, so every lane is relative to
    // the block as in StreamLocator::locate.
    const __m128d steps = _mm_set1_pd (step), start = _mm_set1_pd (from - baseFrame);
    const __m128d zero = _mm_setzero_pd(), two = _mm_set1_pd (2.0), four = _mm_set1_pd (4.0);
    const __m128i lastIndex = _mm_set1_epi32 (static_cast<int32_t> (frames - 1));
    __m128d q01 = _mm_set_pd (static_cast<double> (q) + 1.0, static_cast<double> (q));
    for (; q + 4 <= count; q += 4)
    {
        const __m128d r01 = _mm_max_pd (zero, _mm_add_pd (start, _mm_mul_pd (q01, steps)));
        const __m128d r23 = _mm_max_pd (zero, _mm_add_pd (start, _mm_mul_pd (_mm_add_pd (q01, two), steps)));
        const __m128i w01 = _mm_cvttpd_epi32 (r01), w23 = _mm_cvttpd_epi32 (r23);
        // Fractions come from the truncated whole before it is clamped, as in the scalar locate(),
        // so an index clamped to the last frame keeps its own fraction.
        const __m128 f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (r01, _mm_cvtepi32_pd (w01))),
                                        _mm_cvtpd_ps (_mm_sub_pd (r23, _mm_cvtepi32_pd (w23))));
        __m128i whole = _mm_unpacklo_epi64 (w01, w23);
        // SSE2 has no signed 32-bit min, so the clamp to frames - 1 is done as a
        // compare-and-select mask.
        const __m128i beyond = _mm_cmpgt_epi32 (whole, lastIndex);
        whole = _mm_or_si128 (_mm_and_si128 (beyond, lastIndex), _mm_andnot_si128 (beyond, whole));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (index + q), whole);
        _mm_storeu_ps (fraction + q, f);
        q01 = _mm_add_pd (q01, four);
    }
#endif
    for (; q < count; ++q)
        locate (from + static_cast<double> (q) * step, index[q], fraction[q]);
}

template <typename T, int Channels>
AddFrames<T> plainFramesFor (int mode) noexcept
{
    // Modes 0..2 get loops specialised at compile time. Any other mode gets the kRuntimeMode
    // build, which takes the mode as an argument.
    switch (mode)
    {
        case 0: return &addFramesPlain<T, Channels, 0>;
        case 1: return &addFramesPlain<T, Channels, 1>;
        case 2: return &addFramesPlain<T, Channels, 2>;
        default: return &addFramesPlain<T, Channels, kRuntimeMode>;
    }
}

template <typename T, int Channels>
AddFrames<T> wideFramesFor (int mode) noexcept
{
#if QTX_VOICE_WIDE
    switch (mode)
    {
        case 0: return &mvoice_wide::addFrames<T, Channels, 0>;
        case 1: return &mvoice_wide::addFrames<T, Channels, 1>;
        case 2: return &mvoice_wide::addFrames<T, Channels, 2>;
        default: break;
    }
#else
    (void) mode;
#endif
    // Without a wide build, or for a mode outside 0..2, null tells the batch to use only the plain
    // loop.
    return nullptr;
}

template AddFrames<int16_t> plainFramesFor<int16_t, 1> (int) noexcept;
template AddFrames<int16_t> plainFramesFor<int16_t, 2> (int) noexcept;
template AddFrames<float> plainFramesFor<float, 1> (int) noexcept;
template AddFrames<float> plainFramesFor<float, 2> (int) noexcept;
template AddFrames<int16_t> wideFramesFor<int16_t, 1> (int) noexcept;
template AddFrames<int16_t> wideFramesFor<int16_t, 2> (int) noexcept;
template AddFrames<float> wideFramesFor<float, 1> (int) noexcept;
template AddFrames<float> wideFramesFor<float, 2> (int) noexcept;

template <class Locator>
Positions positionsOf (MVoiceState& v, const Locator& at, double streamPosition, double nextCrossing, int n,
                       const MVoiceRunState& st, bool wide) noexcept
{
    Batch& b = v.scratch;
    const MZone& z = *v.zone;
    const MSettings& settings = *v.settings;
    const float lfoDepth = qtx::loadShared (settings.lfoDepth);
    const bool lfoPitch = qtx::loadShared (settings.lfoTarget) == 1;
    const bool lfoMoves = lfoDepth > 0.0f;
    const bool gliding = v.glideTime > 0.0f;
    const float baseRatio = static_cast<float> (v.baseRatio);
    // Looping requires a non-empty loop, so loopLength is positive whenever wrap() is called with
    // it.
    const bool looping = z.settings.loopMode == 2 && z.settings.loopStart < z.settings.loopEnd;
    const double loopStart = static_cast<double> (z.settings.loopStart);
    const double loopEnd = static_cast<double> (z.settings.loopEnd);
    const double loopLength = loopEnd - loopStart;
    const double endFrame = static_cast<double> (z.settings.endFrame);
    constexpr bool stream = Locator::kStream;

    // The pass works on copies of the voice's position, increment and glide ratio. They come back
    // in Positions, and the batch stores them.
    double position = v.position;
    double increment = v.increment;
    float glideRatio = v.glideRatio;
    int length = n;
    bool endStop = false, crossing = false;
    // Starting at the extremes lets the first sample's index set both bounds.
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    if (lfoMoves || gliding || st.bendMovesInRun)
    {
        // The increment may change at every sample: step one by one.
        for (int k = 0; k < n; ++k)
        {
            // A stream reads at its own stream position, which advances by the same increment,
            // while position (zone frames) still decides the loop and the zone end.
            if constexpr (stream)
            {
                at.locate (streamPosition, b.index[k], b.fraction[k]);
                streamPosition += increment;
            }
            else
            {
                at.locate (position, b.index[k], b.fraction[k]);
            }
            lowest = std::min (lowest, b.index[k]);
            highest = std::max (highest, b.index[k]);

            // The increment is rebuilt only at samples where something moves. The new value takes
            // effect with this sample's step to the next position.
            if (st.bendMoving[k] != 0 || lfoMoves || gliding)
            {
                // The glide ratio steps toward its target and snaps to it once within one step.
                if (gliding)
                    glideRatio = std::fabs (v.glideStep) > std::fabs (v.glideTarget - glideRatio) ? v.glideTarget : glideRatio + v.glideStep;
                float ratio = st.bendRatio[k] * glideRatio;
                if (lfoPitch)
                    ratio *= semitonesToRatio (st.lfoOutput[k] * lfoDepth);
                increment = MVoice::boundedIncrement (static_cast<double> (baseRatio * ratio));
            }

            // The loop end is exclusive; the wrap keeps any increment inside the loop.
            const double next = position + increment;
            // Only a step that starts at or below the loop end wraps. A position already past it
            // plays on toward the end frame.
            if (looping && position <= loopEnd && next >= loopEnd)
                position = wrap (next, loopStart, loopEnd, loopLength);
            else
                position = next;

            // Both checks use the position after this sample's step, so sample k is still read and
            // counted in length.
            endStop = position >= endFrame;
            if constexpr (stream)
                crossing = streamPosition >= nextCrossing;
            if (endStop || crossing)
            {
                length = k + 1;
                break;
            }
        }
    }
    else
    {
        // A steady increment: positions in closed form between the samples
        // where the loop wraps, the zone ends or the stream passes into its
        // next block.
        int k = 0;
        while (k < n)
        {
            // last is the index, relative to k, of the batch's final sample.
            const int last = n - 1 - k;
            int event = last + 1;
            bool wraps = false;
            if (looping && position <= loopEnd)
            {
                // The event is the first sample whose step reaches the loop end. For position 190,
                // increment 4 and loop end 200, the event is sample 2 (at 198), so the segment is
                // 3 samples.
                event = stepsUntil (position, increment, loopEnd, last);
                wraps = event <= last;
            }
            // The zone end and the stream crossing are searched only up to the event already
            // found, since an earlier event is all that matters.
            event = std::min (event, stepsUntil (position, increment, endFrame, std::min (event, last)));
            if constexpr (stream)
                event = std::min (event, stepsUntil (streamPosition, increment, nextCrossing, std::min (event, last)));
            // The segment includes its event sample, because that sample is still read before the
            // stop, wrap or crossing.
            const int count = std::min (event, last) + 1;

            // A stream segment is located from the stream position, and a memory one from the zone
            // position, with the same step.
            at.locateRun (stream ? streamPosition : position, increment, count, b.index + k, b.fraction + k, wide);
            // Indices only grow within a segment.
            lowest = std::min (lowest, b.index[k]);
            highest = std::max (highest, b.index[k + count - 1]);

            // The advance is formed as one product, matching locateRun's from + q x step rather
            // than a running sum.
            const double next = position + static_cast<double> (count) * increment;
            position = wraps && event == count - 1 ? wrap (next, loopStart, loopEnd, loopLength) : next;
            if constexpr (stream)
            {
                streamPosition += static_cast<double> (count) * increment;
                crossing = streamPosition >= nextCrossing;
            }
            endStop = position >= endFrame;
            k += count;
            if (endStop || crossing)
            {
                length = k;
                break;
            }
        }
    }
    return { position, increment, streamPosition, glideRatio, length, lowest, highest, endStop, crossing };
}

template Positions positionsOf<MemoryLocator> (MVoiceState&, const MemoryLocator&, double, double, int, const MVoiceRunState&,
                                               bool) noexcept;
template Positions positionsOf<StreamLocator> (MVoiceState&, const StreamLocator&, double, double, int, const MVoiceRunState&,
                                               bool) noexcept;

int envelopeOf (MVoiceState& v, const MZone& z, int count, float* out, float& level, bool& attacking) noexcept
{
    int k = 0;
    while (k < count)
    {
        if (v.releasing)
        {
            const float releaseC = z.getReleaseCoefficient();
            // A stolen or fast-released voice uses the fixed fast coefficient instead of the
            // zone's release.
            const float c = (v.stealPending || v.fastReleasing) ? MVoiceState::kFastReleaseCoefficient : releaseC;
            if (releaseC == 0.0f)
            {
                // A zone without a release time puts out a single sample and, when that level is
                // at or below zero, reports it as the stop.
                level = 0.0f - (0.0f + MVoiceState::kReleaseOffset) * c;
                out[k] = level;
                return level <= 0.0f ? k : -1;
            }
            const float* powers = v.envelopePowers (1.0f - c);
            // The release heads for minus kReleaseOffset rather than zero, so the curve crosses
            // zero after a finite number of samples and the voice can stop there.
            const float from = level + MVoiceState::kReleaseOffset;
            for (int j = 0; k + j < count; ++j)
            {
                level = -MVoiceState::kReleaseOffset + from * powers[j];
                out[k + j] = level;
                if (level <= 0.0f)
                    return k + j;
            }
            return -1;
        }
        if (attacking)
        {
            const float* powers = v.envelopePowers (1.0f - z.getAttackCoefficient());
            const float from = level - MVoiceState::kAttackTarget;
            int j = 0;
            for (; k + j < count; ++j)
            {
                level = MVoiceState::kAttackTarget + from * powers[j];
                // On passing full level, the attack is clamped to 1 and ends. The clamped sample
                // is counted (++j), and the outer loop continues into decay or hold for the rest.
                if (level > 1.0f)
                {
                    level = 1.0f;
                    attacking = false;
                    out[k + j] = level;
                    ++j;
                    break;
                }
                out[k + j] = level;
            }
            k += j;
            continue;
        }
        const float decayC = z.getDecayCoefficient();
        // Decay toward sustain fills every remaining sample, so the pass returns at once.
        if (decayC != 0.0f)
        {
            const float sustain = z.getSustainLevel();
            const float* powers = v.envelopePowers (1.0f - decayC);
            const float from = level - sustain;
            const int first = k;
            for (; k < count; ++k)
                out[k] = sustain + from * powers[k - first];
            level = out[count - 1];
            return -1;
        }
        // With neither decay nor release, the level holds for the rest of the batch.
        for (; k < count; ++k)
            out[k] = level;
    }
    return -1;
}

Gains gainsOf (MVoiceState& v, const MZone& z, bool held, int length, float level, float scale, double& leftGain,
               double& rightGain) noexcept
{
    Batch& b = v.scratch;
    const double targetL = targetLeftGain (v, z);
    const double targetR = targetRightGain (v, z);
    // Settled gains need no per-sample arrays. A held envelope folds its level into the constants;
    // otherwise the constants apply to the envelope array.
    if (leftGain == targetL && rightGain == targetR)
    {
        if (held)
            return { nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f, level * static_cast<float> (leftGain) * scale,
                     level * static_cast<float> (rightGain) * scale };
        return { nullptr, nullptr, b.envelope, nullptr, 0.0f, 0.0f, static_cast<float> (leftGain) * scale,
                 static_cast<float> (rightGain) * scale };
    }
    // A held envelope has no per-sample values yet, so it is filled with its level to let the
    // smoothing loop below treat both cases alike.
    if (held)
        for (int k = 0; k < length; ++k)
            b.envelope[k] = level;
    const double step = static_cast<double> (MVoiceState::kGainStep);
    // The targets are read once per batch, so a change of volume, pan or velocity ramps in at
    // kGainStep per sample across batches.
    for (int k = 0; k < length; ++k)
    {
        leftGain = smooth (leftGain, targetL, step);
        rightGain = smooth (rightGain, targetR, step);
        b.gainL[k] = b.envelope[k] * static_cast<float> (leftGain) * scale;
        b.gainR[k] = b.envelope[k] * static_cast<float> (rightGain) * scale;
    }
    return { b.gainL, b.gainR, nullptr, nullptr, 0.0f, 0.0f, 0.0f, 0.0f };
}

} // namespace mvoice_detail
