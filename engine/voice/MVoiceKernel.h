#pragma once
// The sample loop shared by memory and streaming voices, in batches of up to
// kBatch samples. Each batch runs in passes so that no pass waits on a long
// chain of dependent arithmetic:
//   1. positions: the read index and fraction of each sample, the pitch, the
//      advance with the loop and the end of the zone (and, for a stream,
//      where it passes into its next buffer);
//   2. envelope: each stage in closed form, level = target + (start - target)
//      x (1 - coefficient)^n, the same curve as stepping it sample by sample;
//   3. gains: the smoothing steps, only while the gains still move;
//   4. frames: the interpolation weights, four frames per sample, weighted
//      and added to the outputs; on the wide level (MVoiceKernelWide.h) in
//      one pass of eight samples at a time.
// Rare events (a stop, a pending note starting, a new stream buffer) end the
// batch at their sample and go through the voice's own operations. The
// common case, a steady voice with nothing to wrap or cross, takes a short
// way round all that (steadyStretch).
//
// A Source knows where frames live:
//   kStream                      true when it keeps a stream position of its own
//   begin()                      called before each batch
//   locate (position, i, f)      read index and fraction for a position
//   locateRun (...)              the same for a steady run of positions
//   interior (i)                 pointer to frame i - 1 when frames i-1..i+2 can be
//                                read straight, else null
//   allInterior (lo, hi), at (i) the same for a whole range of indices
//   first()                      frame 0, from which at() counts
//   raw (i, y)                   the four frames by the boundary rules, raw values
//   scale                        factor from raw values to samples (2^-15 for int16)

#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MVoiceKernelWide.h"
#include "engine/voice/MZone.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <emmintrin.h>
    #include <xmmintrin.h>
    #define QTX_VOICE_SSE2 1
#endif

#if defined(__GNUC__)
    #define QTX_ALWAYS_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define QTX_ALWAYS_INLINE __forceinline
#else
    #define QTX_ALWAYS_INLINE inline
#endif

namespace mvoice_detail
{

constexpr int kBatch = MVoice::Batch::kLength;
/** Interpolation mode read at run time (values outside 0..2 give silence). */
constexpr int kRuntimeMode = -1;

/** Raw values are int16 samples times 2^16 (what unpacking into the top of
    32-bit lanes gives, exact in single precision) or float samples as
    they are; this factor makes samples of them. */
template <typename T>
constexpr float rawScale() noexcept
{
    return std::is_same<T, int16_t>::value ? 1.0f / 2147483648.0f : 1.0f;
}

/** One stored value as a raw value. */
QTX_ALWAYS_INLINE float rawOf (int16_t v) noexcept { return static_cast<float> (v) * 65536.0f; }
QTX_ALWAYS_INLINE float rawOf (float v) noexcept { return v; }

/** Weights of frames i-1, i, i+1, i+2 for the fraction f: the kernels of the
    interpolation modes written as weighted sums. A fraction of 0 reads
    frame i alone. */
template <int Mode>
inline void interpolationWeights (float f, int runtimeMode, float* w) noexcept
{
    if (f == 0.0f)
    {
        w[0] = 0.0f; w[1] = 1.0f; w[2] = 0.0f; w[3] = 0.0f;
        return;
    }
    switch (Mode == kRuntimeMode ? runtimeMode : Mode)
    {
        case 0:
            w[0] = 0.0f; w[1] = 1.0f - f; w[2] = f; w[3] = 0.0f;
            return;
        case 1:
        {
            // The same operations, in the same order, as the vector code.
            const float f2 = f * f, f3 = f2 * f;
            const float hf3 = 0.5f * f3, hf2 = 0.5f * f2, hf = 0.5f * f;
            w[0] = (f2 - hf3) - hf;
            w[1] = (1.5f * f3 - 2.5f * f2) + 1.0f;
            w[2] = (-1.5f * f3 + 2.0f * f2) + hf;
            w[3] = hf3 - hf2;
            return;
        }
        case 2:
        {
            const float z = f - 0.5f, z2 = z * z, z3 = z2 * z;
            const float even1 = 0.45868972f - 0.246185f * z2;
            const float odd1 = 0.48068026f * z - 0.36030924f * z3;
            const float even2 = 0.04131402f + 0.24614027f * z2;
            const float odd2 = 0.17577925f * z + 0.10174986f * z3;
            w[0] = even2 - odd2;
            w[1] = even1 - odd1;
            w[2] = even1 + odd1;
            w[3] = even2 + odd2;
            return;
        }
        default:
            w[0] = w[1] = w[2] = w[3] = 0.0f;
            return;
    }
}

/** Weights of samples from..count - 1 from their fractions, tap by tap:
    weights[t][k] for frame i - 1 + t of sample k (from is a multiple of 4;
    count rounded up to a multiple of 4 may be computed; the arrays hold whole
    groups of 4). */
template <int Mode>
inline void weightsOf (const float* fraction, float (*weights)[MVoice::Batch::kLength], int from, int count, int runtimeMode) noexcept
{
#if QTX_VOICE_SSE2
    if constexpr (Mode >= 0 && Mode <= 2)
    {
        const __m128 one = _mm_set1_ps (1.0f);
        for (int k = from; k < count; k += 4)
        {
            const __m128 f = _mm_load_ps (fraction + k);
            __m128 w0, w1, w2, w3;
            if constexpr (Mode == 0)
            {
                w0 = _mm_setzero_ps();
                w1 = _mm_sub_ps (one, f);
                w2 = f;
                w3 = _mm_setzero_ps();
            }
            else if constexpr (Mode == 1)
            {
                const __m128 half = _mm_set1_ps (0.5f);
                const __m128 f2 = _mm_mul_ps (f, f), f3 = _mm_mul_ps (f2, f);
                const __m128 hf3 = _mm_mul_ps (half, f3), hf2 = _mm_mul_ps (half, f2), hf = _mm_mul_ps (half, f);
                w0 = _mm_sub_ps (_mm_sub_ps (f2, hf3), hf);
                w1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (1.5f), f3), _mm_mul_ps (_mm_set1_ps (2.5f), f2)), one);
                w2 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (-1.5f), f3), _mm_mul_ps (_mm_set1_ps (2.0f), f2)), hf);
                w3 = _mm_sub_ps (hf3, hf2);
            }
            else
            {
                const __m128 z = _mm_sub_ps (f, _mm_set1_ps (0.5f));
                const __m128 z2 = _mm_mul_ps (z, z), z3 = _mm_mul_ps (z2, z);
                const __m128 even1 = _mm_sub_ps (_mm_set1_ps (0.45868972f), _mm_mul_ps (_mm_set1_ps (0.246185f), z2));
                const __m128 odd1 = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (0.48068026f), z), _mm_mul_ps (_mm_set1_ps (0.36030924f), z3));
                const __m128 even2 = _mm_add_ps (_mm_set1_ps (0.04131402f), _mm_mul_ps (_mm_set1_ps (0.24614027f), z2));
                const __m128 odd2 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.17577925f), z), _mm_mul_ps (_mm_set1_ps (0.10174986f), z3));
                w0 = _mm_sub_ps (even2, odd2);
                w1 = _mm_sub_ps (even1, odd1);
                w2 = _mm_add_ps (even1, odd1);
                w3 = _mm_add_ps (even2, odd2);
            }
            // A fraction of 0 reads frame i alone.
            const __m128 exact = _mm_cmpeq_ps (f, _mm_setzero_ps());
            if (_mm_movemask_ps (exact) != 0)
            {
                w0 = _mm_andnot_ps (exact, w0);
                w1 = _mm_or_ps (_mm_and_ps (exact, one), _mm_andnot_ps (exact, w1));
                w2 = _mm_andnot_ps (exact, w2);
                w3 = _mm_andnot_ps (exact, w3);
            }
            _mm_store_ps (weights[0] + k, w0);
            _mm_store_ps (weights[1] + k, w1);
            _mm_store_ps (weights[2] + k, w2);
            _mm_store_ps (weights[3] + k, w3);
        }
        return;
    }
#endif
    for (int k = from; k < count; ++k)
    {
        float w[4];
        interpolationWeights<Mode> (fraction[k], runtimeMode, w);
        for (int t = 0; t < 4; ++t)
            weights[t][k] = w[t];
    }
}

/** Weighted sum of four frames given as raw values y[tap][channel], summed
    in the same order as the vector code below. */
inline void weigh (const float (&y)[4][2], const float* w, float& l, float& r) noexcept
{
    l = (w[0] * y[0][0] + w[2] * y[2][0]) + (w[1] * y[1][0] + w[3] * y[3][0]);
    r = (w[0] * y[0][1] + w[2] * y[2][1]) + (w[1] * y[1][1] + w[3] * y[3][1]);
}

/** Raw values of four consecutive frames starting at p (frame i - 1). */
template <typename T, int Channels>
QTX_ALWAYS_INLINE void framesAt (const T* p, float (&y)[4][2]) noexcept
{
    for (int t = 0; t < 4; ++t)
    {
        y[t][0] = rawOf (p[t * Channels]);
        y[t][1] = rawOf (p[t * Channels + (Channels - 1)]);
    }
}

#if QTX_VOICE_SSE2
/** Frames i-1 .. i+2 of one sample as float vectors: stereo gives
    [l0 r0 l1 r1] and [l2 r2 l3 r3], mono [y0 y1 y2 y3] in `a`. */
template <typename T, int Channels>
QTX_ALWAYS_INLINE void loadFrames (const T* p, __m128& a, __m128& b) noexcept
{
    if constexpr (Channels == 2)
    {
        if constexpr (std::is_same<T, int16_t>::value)
        {
            const __m128i raw = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            a = _mm_cvtepi32_ps (_mm_unpacklo_epi16 (_mm_setzero_si128(), raw));
            b = _mm_cvtepi32_ps (_mm_unpackhi_epi16 (_mm_setzero_si128(), raw));
        }
        else
        {
            a = _mm_loadu_ps (p);
            b = _mm_loadu_ps (p + 4);
        }
    }
    else
    {
        if constexpr (std::is_same<T, int16_t>::value)
        {
            const __m128i raw = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p));
            a = _mm_cvtepi32_ps (_mm_unpacklo_epi16 (_mm_setzero_si128(), raw));
        }
        else
        {
            a = _mm_loadu_ps (p);
        }
        b = a;
    }
}
#endif

/** Frames of a zone's memory, as a memory voice reads them: indices past the
    end read the last frame, the frame before frame 0 is silence. */
template <typename T, int Channels>
struct MemorySource
{
    static constexpr bool kStream = false;
    static constexpr float scale = rawScale<T>();
    static constexpr int kChannels = Channels;
    using Sample = T;

    const T* data;
    int64_t last;   // last readable frame

    explicit MemorySource (const MZone& zone) noexcept : data (frames (zone)), last (lastFrame (zone)) {}

    static const T* frames (const MZone& zone) noexcept
    {
        if constexpr (std::is_same<T, int16_t>::value)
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

    void begin() noexcept {}

    static inline void locate (double position, int32_t& i, float& f) noexcept
    {
        // The position is read in single precision.
        const float pf = std::min (static_cast<float> (position), 1073741824.0f);
        i = static_cast<int32_t> (pf);
        f = pf - static_cast<float> (i);
    }

    /** locate() for from + q x step, q = 0 .. count - 1; the same values at
        either level. */
    static inline void locateRun (double from, double step, int count, int32_t* index, float* fraction, bool wide) noexcept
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
        __m128d q01 = _mm_set_pd (static_cast<double> (q) + 1.0, static_cast<double> (q));
        const __m128d two = _mm_set1_pd (2.0), four = _mm_set1_pd (4.0);
        for (; q + 4 <= count; q += 4)
        {
            const __m128d p01 = _mm_add_pd (base, _mm_mul_pd (q01, steps));
            const __m128d p23 = _mm_add_pd (base, _mm_mul_pd (_mm_add_pd (q01, two), steps));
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

    inline const T* interior (int32_t i) const noexcept
    {
        return i >= 1 && i + 2 <= last ? data + (i - 1) * Channels : nullptr;
    }

    /** True when every index from lowest to highest is interior. */
    inline bool allInterior (int32_t lowest, int32_t highest) const noexcept
    {
        return lowest >= 1 && highest + 2 <= last;
    }

    /** Frame i - 1 of an interior index. */
    inline const T* at (int32_t i) const noexcept { return data + (static_cast<ptrdiff_t> (i) - 1) * Channels; }

    /** Frame 0, from which at() counts. */
    inline const T* first() const noexcept { return data; }

    inline void frameAt (int64_t i, float* y) const noexcept
    {
        if (i > last)
            i = last;
        if (i < 0 || data == nullptr)
        {
            y[0] = y[1] = 0.0f;
            return;
        }
        y[0] = rawOf (data[i * Channels]);
        y[1] = rawOf (data[i * Channels + (Channels - 1)]);
    }

    inline void raw (int32_t i, float (&y)[4][2]) const noexcept
    {
        if (i == 0)
            y[0][0] = y[0][1] = 0.0f;
        else
            frameAt (i - 1, y[0]);
        frameAt (i, y[1]);
        frameAt (i + 1, y[2]);
        frameAt (i + 2, y[3]);
    }
};

} // namespace mvoice_detail

/** The batched sample loop over a Source; see the file comment. */
template <class Source>
struct MVoiceKernel
{
    using Batch = MVoice::Batch;
    static constexpr int kBatch = mvoice_detail::kBatch;

    /** Renders up to count samples; fewer when the voice stopped or started
        a pending note at the last of them. wide: the loops of the wide level
        where they apply. */
    template <int Mode>
    static int run (MVoice& v, Source& src, float* outL, float* outR, int count, const MVoiceRunState& st, bool wide) noexcept
    {
        int done = 0;
        while (done < count)
        {
            const int n = std::min (kBatch, count - done);
#if QTX_VOICE_WIDE
            if constexpr (Mode >= 0 && Mode <= 2)
            {
                if (wide && steadyStretch<Mode> (v, src, outL + done, outR + done, n, st))
                {
                    done += n;
                    continue;
                }
            }
#endif
            const MVoiceRunState part { st.bendRatio + done, st.bendMoving + done, st.lfoOutput + done, st.bendMovesInRun };
            bool ended = false;
            done += batch<Mode> (v, src, outL + done, outR + done, n, part, ended, wide);
            if (ended)
                return done;
        }
        return count;
    }

    /** run<> for the interpolation mode chosen at run time; modes 0..2 get
        their own compiled loop. */
    static int runMode (int mode, MVoice& v, Source& src, float* outL, float* outR, int count,
                        const MVoiceRunState& st) noexcept
    {
        const bool wide = getVoiceKernelLevel() == MVoiceKernelLevel::wide;
        switch (mode)
        {
            case 0: return run<0> (v, src, outL, outR, count, st, wide);
            case 1: return run<1> (v, src, outL, outR, count, st, wide);
            case 2: return run<2> (v, src, outL, outR, count, st, wide);
            default: return run<mvoice_detail::kRuntimeMode> (v, src, outL, outR, count, st, wide);
        }
    }

#if QTX_VOICE_WIDE
    /** Renders batches while steadyStretch applies, on the wide level;
        returns the samples done (count when all were steady). Short runs
        take this way in from the voice, before the set-up of run(). */
    static int steadyRuns (int mode, MVoice& v, Source& src, float* outL, float* outR, int count,
                           const MVoiceRunState& st) noexcept
    {
        switch (mode)
        {
            case 0: return steadyLoop<0> (v, src, outL, outR, count, st);
            case 1: return steadyLoop<1> (v, src, outL, outR, count, st);
            case 2: return steadyLoop<2> (v, src, outL, outR, count, st);
            default: return 0;
        }
    }

    /** A voice's whole run on the wide level, with the samples its plain
        way gives (MVoice::renderRunFromMemory, or a stream voice's own):
        one steady stretch straight away, else that way. For a memory voice,
        a zone whose frames are not Source's, or another interpolation,
        takes the voice's own way. */
    template <int Mode>
    QTX_VOICE_WIDE_TARGET static int directRun (MVoice& v, float* outL, float* outR, int count, const MVoiceRunState& st) noexcept
    {
        if (! v.active || v.zone == nullptr || count <= 0)
            return count;
        SteadyEnd end;
        if (steadyInto<Mode> (v, count, outL, outR, st, end))
        {
            v.position = end.position;
            v.level = end.level;
            if constexpr (Source::kStream)
                Source::voiceOf (v).streamPosition = end.streamPosition;
            return count;
        }
        if constexpr (Source::kStream)
            return Source::renderPlainly (v, outL, outR, count, st);
        else
            return directBatches<Mode> (v, outL, outR, count, st);
    }

    /** Where a steady stretch leaves the voice, and the envelope constants
        it was rendered with. */
    struct SteadyEnd
    {
        double position = 0.0;
        double streamPosition = 0.0;
        float level = 0.0f;
        float decay = 0.0f;
        float sustain = 0.0f;
    };

    /** One steady stretch of count samples from the voice's state, as
        steadyStretch() renders it, added into the outputs; the state it
        leaves comes back in end, not yet stored. False,
        with nothing added, when the stretch is not steady. In this one
        function, so that a short run of a held voice costs its checks and its
        samples. Built for FMA, so each product below is kept rounded before
        its sum, as in the plain code. */
    template <int Mode, bool ToSums = false>
    QTX_VOICE_WIDE_TARGET static inline __attribute__ ((always_inline)) bool steadyInto (MVoice& v, int count, float* outL, float* outR,
                                                                                       const MVoiceRunState& st, SteadyEnd& end,
                                                                                       const mvoice_wide::Sums& sums = {}) noexcept
    {
        using T = typename Source::Sample;
        constexpr int C = Source::kChannels;
        constexpr bool int16 = std::is_same<T, int16_t>::value;
        const MZone& z = *v.zone;
        bool fits = count <= kBatch && ! st.bendMovesInRun && ! v.releasing && ! v.attacking && ! (v.glideTime > 0.0f)
                    && ! (qtx::loadShared (v.engine->settings.lfoDepth) > 0.0f);
        // A stream voice's halves, channels and interpolation stay as its note chose them.
        if constexpr (! Source::kStream)
            fits = fits && (z.getMemory16() != nullptr) == int16 && z.isMono() == (C == 1) && v.interpolation == Mode;
        if (! fits)
            return false;
        const double targetL = static_cast<double> (z.getVolumeGain() * z.getLeftPanGain() * v.velocityGain);
        const double targetR = static_cast<double> (z.getVolumeGain() * z.getRightPanGain() * v.velocityGain);
        const MZoneSettings& zs = z.settings;
        const double position = v.position, increment = v.increment;
        double advance = static_cast<double> (count) * increment;
        __asm__ ("" : "+x" (advance));
        const double next = position + advance;
        end.position = next;
        const double loopEnd = static_cast<double> (zs.loopEnd);
        const bool looping = zs.loopMode == 2 && zs.loopStart < zs.loopEnd;
        const T* data;
        mvoice_wide::SteadyPositions at;
        bool readable;
        if constexpr (Source::kStream)
        {
            auto& s = Source::voiceOf (v);
            data = static_cast<const T*> (s.currentData);
            end.streamPosition = s.streamPosition + advance;
            const int64_t frames = s.halfFrames;
            readable = s.currentReady && data != nullptr && ! (end.streamPosition >= s.nextCrossing);
            at = { s.streamPosition, increment, true, static_cast<double> (s.blockIndex * frames), static_cast<int32_t> (frames - 3) };
        }
        else
        {
            data = Source::frames (z);
            readable = data != nullptr;
            at = { position, increment, false, 0.0, static_cast<int32_t> (std::min<int64_t> (Source::lastFrame (z) - 2, INT32_MAX)) };
        }
        if (! readable || v.leftGain != targetL || v.rightGain != targetR
            || (looping && position <= loopEnd && next >= loopEnd) || next >= static_cast<double> (zs.endFrame))
            return false;
        const float scale = Source::scale;
        const float decayC = z.getDecayCoefficient();
        const float level = v.level;
        Batch& b = v.scratch;
        end.decay = decayC;
        if (decayC == 0.0f)
        {
            const mvoice_wide::Gains g { nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f, level * static_cast<float> (v.leftGain) * scale,
                                         level * static_cast<float> (v.rightGain) * scale };
            end.level = level;
            return mvoice_wide::addSteadyStretchInline<T, C, Mode, ToSums> (data, at, count, b.index, b.fraction, g, outL, outR, sums);
        }
        const float sustain = z.getSustainLevel();
        end.sustain = sustain;
        const float* powers = v.envelopePowers (1.0f - decayC);
        const mvoice_wide::Gains g { nullptr, nullptr, nullptr, powers, sustain, level - sustain,
                                     static_cast<float> (v.leftGain) * scale, static_cast<float> (v.rightGain) * scale };
        float rise = g.envelopeFrom * powers[count - 1];
        __asm__ ("" : "+x" (rise));
        end.level = sustain + rise;
        return mvoice_wide::addSteadyStretchInline<T, C, Mode, ToSums> (data, at, count, b.index, b.fraction, g, outL, outR, sums);
    }

    /** MVoice::fillAhead: the next MVoice::kAheadFrames
        samples as one steady stretch into the voice's own buffers and into
        the sums, its state left where it is (MVoice::advanceAhead moves it). */
    template <int Mode>
    QTX_VOICE_WIDE_TARGET static bool fillAhead (MVoice& v, const MVoiceRunState& st, float* sumL, float* sumR, bool first) noexcept
    {
        static_assert (MVoice::kAheadFrames % 8 == 0, "stretches rendered ahead are whole groups of eight");
        if (! v.active || v.zone == nullptr)
            return false;
        SteadyEnd end;
        if (! steadyInto<Mode, true> (v, MVoice::kAheadFrames, v.aheadLeft, v.aheadRight, st, end, { sumL, sumR, first }))
            return false;
        v.aheadFrom = v.position;
        if constexpr (Source::kStream)
            v.aheadStreamFrom = Source::voiceOf (v).streamPosition;
        v.aheadLevelFrom = v.level;
        v.aheadDecays = end.decay != 0.0f;
        v.aheadSustain = end.sustain;
        return true;
    }

    /** directRun's way for all that is not one steady stretch: the plain
        build, out of line, so that its arithmetic rounds as the plain code's. */
    template <int Mode>
    __attribute__ ((noinline)) static int directBatches (MVoice& v, float* outL, float* outR, int count, const MVoiceRunState& st) noexcept
    {
        if (! v.active || v.zone == nullptr || count <= 0)
            return count;
        const MZone& z = *v.zone;
        constexpr bool int16 = std::is_same<typename Source::Sample, int16_t>::value;
        if ((z.getMemory16() != nullptr) != int16 || z.isMono() != (Source::kChannels == 1) || v.interpolation != Mode)
            return v.renderRunFromMemory (outL, outR, count, st);
        Source src (z);
        int done = 0;
        if (src.data != nullptr)
        {
            while (done < count)
            {
                const int n = std::min (kBatch, count - done);
                if (! steadyStretch<Mode> (v, src, outL + done, outR + done, n, st))
                    break;
                done += n;
            }
            if (done == count)
                return count;
        }
        const MVoiceRunState rest { st.bendRatio + done, st.bendMoving + done, st.lfoOutput + done, st.bendMovesInRun };
        return done + run<Mode> (v, src, outL + done, outR + done, count - done, rest, true);
    }
#endif

private:
#if QTX_VOICE_WIDE
    template <int Mode>
    static int steadyLoop (MVoice& v, Source& src, float* outL, float* outR, int count, const MVoiceRunState& st) noexcept
    {
        int done = 0;
        while (done < count)
        {
            const int n = std::min (kBatch, count - done);
            if (! steadyStretch<Mode> (v, src, outL + done, outR + done, n, st))
                break;
            done += n;
        }
        return done;
    }

    /** The common case in one wide pass, with little to set up: a voice held
        or decaying, its gains settled and its pitch steady, whose n samples
        neither wrap, end nor leave the stream block, and read only frames
        inside the source. Gives the same samples as batch(); false, with
        nothing done, when the case does not apply. */
    template <int Mode>
    static bool steadyStretch (MVoice& v, Source& src, float* outL, float* outR, int n, const MVoiceRunState& st) noexcept
    {
        if (st.bendMovesInRun || v.releasing || v.attacking || v.glideTime > 0.0f
            || qtx::loadShared (v.engine->settings.lfoDepth) > 0.0f)
            return false;
        MZone& z = *v.zone;
        const double targetL = static_cast<double> (z.getVolumeGain() * z.getLeftPanGain() * v.velocityGain);
        const double targetR = static_cast<double> (z.getVolumeGain() * z.getRightPanGain() * v.velocityGain);
        if (v.leftGain != targetL || v.rightGain != targetR)
            return false;

        const MZoneSettings& zs = z.settings;
        const double position = v.position, increment = v.increment;
        const double next = position + static_cast<double> (n) * increment;
        const double loopEnd = static_cast<double> (zs.loopEnd);
        const bool looping = zs.loopMode == 2 && zs.loopStart < zs.loopEnd;
        // Positions only grow, so the one after the last sample tells.
        if ((looping && position <= loopEnd && next >= loopEnd) || next >= static_cast<double> (zs.endFrame))
            return false;

        src.begin();
        mvoice_wide::SteadyPositions at { position, increment, false, 0.0, 0 };
        double streamPosition = 0.0;
        if constexpr (Source::kStream)
        {
            streamPosition = src.v.streamPosition;
            if (! src.ready || streamPosition + static_cast<double> (n) * increment >= src.v.nextCrossing)
                return false;
            at = { streamPosition, increment, true, src.baseFrame, static_cast<int32_t> (src.frames - 3) };
        }
        else
        {
            if (src.data == nullptr)
                return false;
            at.highest = static_cast<int32_t> (std::min<int64_t> (src.last - 2, INT32_MAX));
        }

        const float scale = Source::scale;
        const float decayC = z.getDecayCoefficient();
        float level = v.level;
        mvoice_wide::Gains g;
        if (decayC == 0.0f)
        {
            g = { nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f, level * static_cast<float> (v.leftGain) * scale,
                  level * static_cast<float> (v.rightGain) * scale };
        }
        else
        {
            const float sustain = z.getSustainLevel();
            const float* powers = v.envelopePowers (1.0f - decayC);
            g = { nullptr, nullptr, nullptr, powers, sustain, level - sustain, static_cast<float> (v.leftGain) * scale,
                  static_cast<float> (v.rightGain) * scale };
            level = sustain + g.envelopeFrom * powers[n - 1];
        }
        Batch& b = v.scratch;
        if (! mvoice_wide::addSteadyStretch<typename Source::Sample, Source::kChannels, Mode> (src.first(), at, n, b.index, b.fraction,
                                                                                           g, outL, outR))
            return false;

        v.position = next;
        v.level = level;
        if constexpr (Source::kStream)
            src.v.streamPosition = streamPosition + static_cast<double> (n) * increment;
        return true;
    }
#endif

    template <int Mode>
    static int batch (MVoice& v, Source& src, float* outL, float* outR, int n, const MVoiceRunState& st, bool& ended,
                      bool wide) noexcept
    {
        Batch& b = v.scratch;
        MZone& z = *v.zone;
        const MSettings& settings = v.engine->settings;
        src.begin();

        // ---- 1. Positions, weights, pitch, advance.
        const float lfoDepth = qtx::loadShared (settings.lfoDepth);
        const bool lfoPitch = qtx::loadShared (settings.lfoTarget) == 1;
        const bool lfoMoves = lfoDepth > 0.0f;
        const bool gliding = v.glideTime > 0.0f;
        const float baseRatio = static_cast<float> (v.baseRatio);
        const bool looping = z.settings.loopMode == 2 && z.settings.loopStart < z.settings.loopEnd;
        const double loopStart = static_cast<double> (z.settings.loopStart);
        const double loopEnd = static_cast<double> (z.settings.loopEnd);
        const double loopLength = loopEnd - loopStart;
        const double endFrame = static_cast<double> (z.settings.endFrame);
        const int mode = v.interpolation;

        double position = v.position;
        double increment = v.increment;
        float glideRatio = v.glideRatio;
        double streamPosition = 0.0, nextCrossing = 0.0;
        if constexpr (Source::kStream)
        {
            streamPosition = src.v.streamPosition;
            nextCrossing = src.v.nextCrossing;
        }

        const bool modulated = lfoMoves || gliding || st.bendMovesInRun;

        int length = n;
        bool endStop = false, crossing = false;
        int32_t lowest = INT32_MAX, highest = INT32_MIN;
        if (modulated)
        {
            // The increment may change at every sample: step one by one.
            for (int k = 0; k < n; ++k)
            {
                if constexpr (Source::kStream)
                {
                    src.locate (streamPosition, b.index[k], b.fraction[k]);
                    streamPosition += increment;
                }
                else
                {
                    src.locate (position, b.index[k], b.fraction[k]);
                }
                lowest = std::min (lowest, b.index[k]);
                highest = std::max (highest, b.index[k]);

                if (st.bendMoving[k] != 0 || lfoMoves || gliding)
                {
                    if (gliding)
                        glideRatio = std::fabs (v.glideStep) > std::fabs (v.glideTarget - glideRatio) ? v.glideTarget : glideRatio + v.glideStep;
                    float ratio = st.bendRatio[k] * glideRatio;
                    if (lfoPitch)
                        ratio *= semitonesToRatio (st.lfoOutput[k] * lfoDepth);
                    increment = MVoice::boundedIncrement (static_cast<double> (baseRatio * ratio));
                }

                // The loop end is exclusive; the wrap keeps any increment inside the loop.
                const double next = position + increment;
                if (looping && position <= loopEnd && next >= loopEnd)
                    position = wrap (next, loopStart, loopEnd, loopLength);
                else
                    position = next;

                endStop = position >= endFrame;
                if constexpr (Source::kStream)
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
            // A steady increment: positions in closed form between the
            // samples where the loop wraps, the zone ends or the stream
            // passes into its next buffer.
            int k = 0;
            while (k < n)
            {
                const int last = n - 1 - k;
                int event = last + 1;
                bool wraps = false;
                if (looping && position <= loopEnd)
                {
                    event = stepsUntil (position, increment, loopEnd, last);
                    wraps = event <= last;
                }
                event = std::min (event, stepsUntil (position, increment, endFrame, std::min (event, last)));
                if constexpr (Source::kStream)
                    event = std::min (event, stepsUntil (streamPosition, increment, nextCrossing, std::min (event, last)));
                const int count = std::min (event, last) + 1;

                if constexpr (Source::kStream)
                    src.locateRun (streamPosition, increment, count, b.index + k, b.fraction + k, wide);
                else
                    src.locateRun (position, increment, count, b.index + k, b.fraction + k, wide);
                // Indices only grow within a segment.
                lowest = std::min (lowest, b.index[k]);
                highest = std::max (highest, b.index[k + count - 1]);

                const double next = position + static_cast<double> (count) * increment;
                position = wraps && event == count - 1 ? wrap (next, loopStart, loopEnd, loopLength) : next;
                if constexpr (Source::kStream)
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

        // ---- 2. Envelope. Held at its level (sustain without decay), it
        // needs no values per sample.
        float level = v.level;
        bool attacking = v.attacking;
        const bool held = ! v.releasing && ! attacking && z.getDecayCoefficient() == 0.0f;
        const int envelopeStop = held ? -1 : envelope (v, z, length, b.envelope, level, attacking);
        if (envelopeStop >= 0)
            length = envelopeStop + 1;

        // ---- 3. Gains: constant, the envelope times constant gains, or
        // smoothed per sample.
        const float scale = Source::scale;
        const double targetL = static_cast<double> (z.getVolumeGain() * z.getLeftPanGain() * v.velocityGain);
        const double targetR = static_cast<double> (z.getVolumeGain() * z.getRightPanGain() * v.velocityGain);
        double leftGain = v.leftGain, rightGain = v.rightGain;
        const bool settled = leftGain == targetL && rightGain == targetR;
        const bool steady = held && settled;
        const bool enveloped = ! held && settled;
        float constantL = 0.0f, constantR = 0.0f;
        if (steady)
        {
            constantL = level * static_cast<float> (leftGain) * scale;
            constantR = level * static_cast<float> (rightGain) * scale;
        }
        else if (enveloped)
        {
            constantL = static_cast<float> (leftGain) * scale;
            constantR = static_cast<float> (rightGain) * scale;
        }
        else
        {
            if (held)
                for (int k = 0; k < length; ++k)
                    b.envelope[k] = level;
            const double step = static_cast<double> (MVoice::kGainStep);
            for (int k = 0; k < length; ++k)
            {
                leftGain = smooth (leftGain, targetL, step);
                rightGain = smooth (rightGain, targetR, step);
                b.gainL[k] = b.envelope[k] * static_cast<float> (leftGain) * scale;
                b.gainR[k] = b.envelope[k] * static_cast<float> (rightGain) * scale;
            }
        }
        auto gainL = [&] (int k) { return steady ? constantL : (enveloped ? b.envelope[k] * constantL : b.gainL[k]); };
        auto gainR = [&] (int k) { return steady ? constantR : (enveloped ? b.envelope[k] * constantR : b.gainR[k]); };

        // ---- 4. Frames. The sample at which the voice stops is added only
        // when a pending note keeps it active.
        const int added = (envelopeStop >= 0 || endStop) ? length - 1 : length;
        using T = typename Source::Sample;
        constexpr int C = Source::kChannels;
        const bool inside = src.allInterior (lowest, highest);
        (void) inside;
        int k = 0;
#if QTX_VOICE_WIDE
        if constexpr (Mode >= 0 && Mode <= 2)
        {
            if (wide && inside)
            {
                const bool smoothed = ! steady && ! enveloped;
                const mvoice_wide::Gains g { smoothed ? b.gainL : nullptr, smoothed ? b.gainR : nullptr,
                                             enveloped ? b.envelope : nullptr, nullptr, 0.0f, 0.0f, constantL, constantR };
                k = mvoice_wide::addFrames<T, C, Mode> (src.first(), b.index, b.fraction, added, g, outL, outR);
            }
        }
#endif
        // The plain loops need the weights of what is left.
        mvoice_detail::weightsOf<Mode> (b.fraction, b.weights, k, length, mode);
#if QTX_VOICE_SSE2
        // Four samples at a time while all their frames lie inside.
        for (; k + 4 <= added; k += 4)
        {
            const T *p0, *p1, *p2, *p3;
            if (inside)
            {
                p0 = src.at (b.index[k]);
                p1 = src.at (b.index[k + 1]);
                p2 = src.at (b.index[k + 2]);
                p3 = src.at (b.index[k + 3]);
            }
            else
            {
                p0 = src.interior (b.index[k]);
                p1 = src.interior (b.index[k + 1]);
                p2 = src.interior (b.index[k + 2]);
                p3 = src.interior (b.index[k + 3]);
                if (p0 == nullptr || p1 == nullptr || p2 == nullptr || p3 == nullptr)
                    break;
            }
            // Frames to taps across the four samples, then the weighted sums
            // in the order of weigh().
            const __m128 w0 = _mm_load_ps (b.weights[0] + k), w1 = _mm_load_ps (b.weights[1] + k);
            const __m128 w2 = _mm_load_ps (b.weights[2] + k), w3 = _mm_load_ps (b.weights[3] + k);
            __m128 l, r;
            if constexpr (C == 2 && std::is_same<T, int16_t>::value)
            {
                // Regroup the int16 frames tap by tap across the samples,
                // then split the channels: the left value is the low half of
                // each 32-bit lane (shifted up), the right the high half.
                const __m128i r0 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p0));
                const __m128i r1 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p1));
                const __m128i r2 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p2));
                const __m128i r3 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p3));
                const __m128i t0 = _mm_unpacklo_epi32 (r0, r1), t1 = _mm_unpacklo_epi32 (r2, r3);
                const __m128i t2 = _mm_unpackhi_epi32 (r0, r1), t3 = _mm_unpackhi_epi32 (r2, r3);
                const __m128i tap0 = _mm_unpacklo_epi64 (t0, t1), tap1 = _mm_unpackhi_epi64 (t0, t1);
                const __m128i tap2 = _mm_unpacklo_epi64 (t2, t3), tap3 = _mm_unpackhi_epi64 (t2, t3);
                const __m128i high = _mm_set1_epi32 (static_cast<int32_t> (0xFFFF0000u));
                const __m128 l0 = _mm_cvtepi32_ps (_mm_slli_epi32 (tap0, 16)), r0f = _mm_cvtepi32_ps (_mm_and_si128 (tap0, high));
                const __m128 l1 = _mm_cvtepi32_ps (_mm_slli_epi32 (tap1, 16)), r1f = _mm_cvtepi32_ps (_mm_and_si128 (tap1, high));
                const __m128 l2 = _mm_cvtepi32_ps (_mm_slli_epi32 (tap2, 16)), r2f = _mm_cvtepi32_ps (_mm_and_si128 (tap2, high));
                const __m128 l3 = _mm_cvtepi32_ps (_mm_slli_epi32 (tap3, 16)), r3f = _mm_cvtepi32_ps (_mm_and_si128 (tap3, high));
                l = _mm_add_ps (_mm_add_ps (_mm_mul_ps (w0, l0), _mm_mul_ps (w2, l2)), _mm_add_ps (_mm_mul_ps (w1, l1), _mm_mul_ps (w3, l3)));
                r = _mm_add_ps (_mm_add_ps (_mm_mul_ps (w0, r0f), _mm_mul_ps (w2, r2f)), _mm_add_ps (_mm_mul_ps (w1, r1f), _mm_mul_ps (w3, r3f)));
            }
            else
            {
            __m128 a0, a1, a2, a3, b0, b1, b2, b3;
            mvoice_detail::loadFrames<T, C> (p0, a0, b0);
            mvoice_detail::loadFrames<T, C> (p1, a1, b1);
            mvoice_detail::loadFrames<T, C> (p2, a2, b2);
            mvoice_detail::loadFrames<T, C> (p3, a3, b3);
            _MM_TRANSPOSE4_PS (a0, a1, a2, a3);
            if constexpr (C == 2)
            {
                _MM_TRANSPOSE4_PS (b0, b1, b2, b3);
                l = _mm_add_ps (_mm_add_ps (_mm_mul_ps (w0, a0), _mm_mul_ps (w2, b0)), _mm_add_ps (_mm_mul_ps (w1, a2), _mm_mul_ps (w3, b2)));
                r = _mm_add_ps (_mm_add_ps (_mm_mul_ps (w0, a1), _mm_mul_ps (w2, b1)), _mm_add_ps (_mm_mul_ps (w1, a3), _mm_mul_ps (w3, b3)));
            }
            else
            {
                l = r = _mm_add_ps (_mm_add_ps (_mm_mul_ps (w0, a0), _mm_mul_ps (w2, a2)), _mm_add_ps (_mm_mul_ps (w1, a1), _mm_mul_ps (w3, a3)));
            }
            }
            __m128 gl, gr;
            if (steady)
            {
                gl = _mm_set1_ps (constantL);
                gr = _mm_set1_ps (constantR);
            }
            else if (enveloped)
            {
                const __m128 e = _mm_load_ps (b.envelope + k);
                gl = _mm_mul_ps (e, _mm_set1_ps (constantL));
                gr = _mm_mul_ps (e, _mm_set1_ps (constantR));
            }
            else
            {
                gl = _mm_load_ps (b.gainL + k);
                gr = _mm_load_ps (b.gainR + k);
            }
            _mm_storeu_ps (outL + k, _mm_add_ps (_mm_loadu_ps (outL + k), _mm_mul_ps (l, gl)));
            _mm_storeu_ps (outR + k, _mm_add_ps (_mm_loadu_ps (outR + k), _mm_mul_ps (r, gr)));
        }
#endif
        for (; k < added; ++k)
        {
            float l, r;
            frame (src, b, k, l, r);
            outL[k] += l * gainL (k);
            outR[k] += r * gainR (k);
        }
        float lastL = 0.0f, lastR = 0.0f;
        if (endStop && envelopeStop < 0)
        {
            frame (src, b, length - 1, lastL, lastR);
            lastL *= gainL (length - 1);
            lastR *= gainR (length - 1);
        }

        // ---- Commit.
        v.position = position;
        v.increment = increment;
        v.glideRatio = glideRatio;
        v.level = level;
        v.attacking = attacking;
        v.leftGain = leftGain;
        v.rightGain = rightGain;
        if constexpr (Source::kStream)
            src.v.streamPosition = streamPosition;

        if (envelopeStop >= 0)
        {
            v.stop();
            if (v.active)
            {
                float l = 0.0f, r = 0.0f;
                v.finishSample (l, r, st.bendRatio[length - 1], st.bendMoving[length - 1] != 0, st.lfoOutput[length - 1]);
            }
            ended = true;
            return length;
        }
        if constexpr (Source::kStream)
            if (crossing)
                src.v.crossBlock();
        if (endStop)
        {
            v.stop();
            if (v.active)
            {
                outL[length - 1] += lastL;
                outR[length - 1] += lastR;
            }
            ended = true;
        }
        return length;
    }

    static inline double wrap (double next, double loopStart, double loopEnd, double loopLength) noexcept
    {
        double over = next - loopEnd;
        if (over >= loopLength)
            over = std::fmod (over, loopLength);
        return loopStart + over;
    }

    /** The first j in 0..last with from + (j + 1) x step >= limit, or last + 1. */
    static inline int stepsUntil (double from, double step, double limit, int last) noexcept
    {
        if (from + step >= limit)
            return 0;
        // Positions only grow: when the one after the last sample stays
        // below the limit, so do all before it (no division needed).
        if (from + static_cast<double> (last + 1) * step < limit)
            return last + 1;
        const double estimate = (limit - from) / step;
        if (! (estimate < static_cast<double> (last) + 2.0))
            return last + 1;
        int j = std::max (0, static_cast<int> (std::ceil (estimate)) - 1);
        while (j > 0 && from + static_cast<double> (j) * step >= limit)
            --j;
        while (j <= last && from + static_cast<double> (j + 1) * step < limit)
            ++j;
        return j;
    }

    static inline double smooth (double gain, double target, double step) noexcept
    {
        if (gain == target)
            return gain;
        const double d = target - gain;
        return std::fabs (d) < step ? target : gain + (d > 0.0 ? step : -step);
    }

    static QTX_ALWAYS_INLINE void frame (const Source& src, const Batch& b, int k, float& l, float& r) noexcept
    {
        const int32_t i = b.index[k];
        float y[4][2];
        if (const auto* p = src.interior (i))
            mvoice_detail::framesAt<typename Source::Sample, Source::kChannels> (p, y);
        else
            src.raw (i, y);
        const float w[4] = { b.weights[0][k], b.weights[1][k], b.weights[2][k], b.weights[3][k] };
        mvoice_detail::weigh (y, w, l, r);
    }

    /** Fills the levels of count samples stage by stage; returns the sample
        at which a release ends (the voice then stops), or -1. */
    static int envelope (MVoice& v, const MZone& z, int count, float* out, float& level, bool& attacking) noexcept
    {
        int k = 0;
        while (k < count)
        {
            if (v.releasing)
            {
                const float releaseC = z.getReleaseCoefficient();
                const float c = (v.stealPending || v.fastReleasing) ? MVoice::kFastReleaseCoefficient : releaseC;
                if (releaseC == 0.0f)
                {
                    level = 0.0f - (0.0f + MVoice::kReleaseOffset) * c;
                    out[k] = level;
                    return level <= 0.0f ? k : -1;
                }
                const float* powers = v.envelopePowers (1.0f - c);
                const float from = level + MVoice::kReleaseOffset;
                for (int j = 0; k + j < count; ++j)
                {
                    level = -MVoice::kReleaseOffset + from * powers[j];
                    out[k + j] = level;
                    if (level <= 0.0f)
                        return k + j;
                }
                return -1;
            }
            if (attacking)
            {
                const float* powers = v.envelopePowers (1.0f - z.getAttackCoefficient());
                const float from = level - MVoice::kAttackTarget;
                int j = 0;
                for (; k + j < count; ++j)
                {
                    level = MVoice::kAttackTarget + from * powers[j];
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
            for (; k < count; ++k)
                out[k] = level;
        }
        return -1;
    }
};

#if QTX_VOICE_WIDE
/** A note's wide entries, the direct run and the stretch rendered ahead, for
    a zone of int16 or float samples, mono or stereo, read with interpolation
    mode 0..2 through Source (a memory or a stream source); null for any
    other mode. */
using WideDirectRun = int (*) (MVoice&, float*, float*, int, const MVoiceRunState&) noexcept;
using WideAheadFill = bool (*) (MVoice&, const MVoiceRunState&, float*, float*, bool) noexcept;

/** What pick gives for the kernel of a note's sample type, channel count and
    interpolation (an std::integral_constant mode and the kernel type, as
    arguments); null for an interpolation outside 0..2. */
template <template <typename, int> class Source, class Entry, class Pick>
Entry chooseWideOf (bool int16, bool mono, int interpolation, Pick pick) noexcept
{
    auto forMode = [int16, mono, &pick] (auto mode) -> Entry
    {
        if (int16)
            return mono ? pick (mode, MVoiceKernel<Source<int16_t, 1>> {}) : pick (mode, MVoiceKernel<Source<int16_t, 2>> {});
        return mono ? pick (mode, MVoiceKernel<Source<float, 1>> {}) : pick (mode, MVoiceKernel<Source<float, 2>> {});
    };
    switch (interpolation)
    {
        case 0: return forMode (std::integral_constant<int, 0> {});
        case 1: return forMode (std::integral_constant<int, 1> {});
        case 2: return forMode (std::integral_constant<int, 2> {});
        default: return nullptr;
    }
}

/** A note's direct run and stretch rendered ahead, both through Source. */
template <template <typename, int> class Source>
void chooseWideEntriesOf (bool int16, bool mono, int interpolation, WideDirectRun& run, WideAheadFill& fill) noexcept
{
    run = chooseWideOf<Source, WideDirectRun> (int16, mono, interpolation, [] (auto mode, auto kernel) -> WideDirectRun
                                               { return &decltype (kernel)::template directRun<decltype (mode)::value>; });
    fill = chooseWideOf<Source, WideAheadFill> (int16, mono, interpolation, [] (auto mode, auto kernel) -> WideAheadFill
                                                { return &decltype (kernel)::template fillAhead<decltype (mode)::value>; });
}
#endif
