#pragma once
// The last pass of the voices' sample loop at the plain level: the
// interpolation weights of each sample, its four frames weighted and summed,
// and the gains added into the outputs, four samples at a time. The wide
// level (MVoiceKernelWide.h) has a loop of the same signature; the kernel
// reaches both through function pointers (AddFrames): with the wide level
// on, the wide loop takes the leading frames it can and the plain loop the
// rest of the batch's interior frames.

#include "engine/voice/MVoiceState.h"

#include <cstddef>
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

namespace mvoice_frames
{

constexpr int kBatch = MVoiceState::Batch::kLength;
/** Interpolation mode read at run time (values outside 0..2 give silence). */
constexpr int kRuntimeMode = -1;

/** Gains of the samples of a pass: arrays per sample, an envelope per sample
    times constant gains, or constant gains alone. */
struct Gains
{
    const float* left;       // with right: per-sample gains
    const float* right;
    const float* envelope;   // else: envelope times the constants
    const float* powers;     // else: (sustain + envelopeFrom x powers) times the constants
    float sustain;
    float envelopeFrom;
    float constantL;         // else: the constants alone
    float constantR;

    float leftAt (int k) const noexcept
    {
        return left != nullptr ? left[k] : (envelope != nullptr ? envelope[k] * constantL : constantL);
    }
    float rightAt (int k) const noexcept
    {
        return right != nullptr ? right[k] : (envelope != nullptr ? envelope[k] * constantR : constantR);
    }
};

/** Where the samples of a steady stretch read: from + q x step, in the
    source's frames (a stream's relative to its block). */
struct SteadyPositions
{
    double from;
    double step;
    bool stream;          // positions as a stream reads them
    double baseFrame;     // stream: first frame of the block
    int32_t highest;      // highest interior index of the source
};

/** Adds the frames of samples from..count - 1, every index interior (frames
    i - 1 .. i + 2 readable at frames + (i - 1) x Channels), into the
    outputs; from is a multiple of 8. Returns the sample it stopped at: the
    rest are left to the caller, and their weights may be overwritten. mode:
    the interpolation when the loop's Mode is kRuntimeMode. The same
    signature at every level. */
template <typename T>
using AddFrames = int (*) (const T* frames, MVoiceState::Batch& b, int from, int count, const Gains& g, float* outL,
                           float* outR, int mode) noexcept;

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
inline void weightsOf (const float* fraction, float (*weights)[kBatch], int from, int count, int runtimeMode) noexcept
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

/** weightsOf for the mode chosen at run time. */
inline void weightsFor (int mode, const float* fraction, float (*weights)[kBatch], int from, int count) noexcept
{
    switch (mode)
    {
        case 0: weightsOf<0> (fraction, weights, from, count, mode); return;
        case 1: weightsOf<1> (fraction, weights, from, count, mode); return;
        case 2: weightsOf<2> (fraction, weights, from, count, mode); return;
        default: weightsOf<kRuntimeMode> (fraction, weights, from, count, mode); return;
    }
}

/** Weighted sum of four frames given as raw values y[tap][channel], summed
    in the same order as the vector code. */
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

/** The plain level's AddFrames: whole groups of four (and the last few
    samples one by one), in the order of weigh(). */
template <typename T, int Channels, int Mode>
int addFramesPlain (const T* frames, MVoiceState::Batch& b, int from, int count, const Gains& g, float* outL, float* outR,
                    int mode) noexcept
{
    weightsOf<Mode> (b.fraction, b.weights, from, count, mode);
    auto at = [frames] (int32_t i) { return frames + (static_cast<ptrdiff_t> (i) - 1) * Channels; };
    int k = from;
#if QTX_VOICE_SSE2
    for (; k + 4 <= count; k += 4)
    {
        const T* p0 = at (b.index[k]);
        const T* p1 = at (b.index[k + 1]);
        const T* p2 = at (b.index[k + 2]);
        const T* p3 = at (b.index[k + 3]);
        // Frames to taps across the four samples, then the weighted sums
        // in the order of weigh().
        const __m128 w0 = _mm_load_ps (b.weights[0] + k), w1 = _mm_load_ps (b.weights[1] + k);
        const __m128 w2 = _mm_load_ps (b.weights[2] + k), w3 = _mm_load_ps (b.weights[3] + k);
        __m128 l, r;
        if constexpr (Channels == 2 && std::is_same<T, int16_t>::value)
        {
            // Regroup the int16 frames tap by tap across the samples, then
            // split the channels: the left value is the low half of each
            // 32-bit lane (shifted up), the right the high half.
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
            loadFrames<T, Channels> (p0, a0, b0);
            loadFrames<T, Channels> (p1, a1, b1);
            loadFrames<T, Channels> (p2, a2, b2);
            loadFrames<T, Channels> (p3, a3, b3);
            _MM_TRANSPOSE4_PS (a0, a1, a2, a3);
            if constexpr (Channels == 2)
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
        if (g.left != nullptr)
        {
            gl = _mm_loadu_ps (g.left + k);
            gr = _mm_loadu_ps (g.right + k);
        }
        else if (g.envelope != nullptr)
        {
            const __m128 e = _mm_loadu_ps (g.envelope + k);
            gl = _mm_mul_ps (e, _mm_set1_ps (g.constantL));
            gr = _mm_mul_ps (e, _mm_set1_ps (g.constantR));
        }
        else
        {
            gl = _mm_set1_ps (g.constantL);
            gr = _mm_set1_ps (g.constantR);
        }
        _mm_storeu_ps (outL + k, _mm_add_ps (_mm_loadu_ps (outL + k), _mm_mul_ps (l, gl)));
        _mm_storeu_ps (outR + k, _mm_add_ps (_mm_loadu_ps (outR + k), _mm_mul_ps (r, gr)));
    }
#endif
    for (; k < count; ++k)
    {
        float y[4][2];
        framesAt<T, Channels> (at (b.index[k]), y);
        const float w[4] = { b.weights[0][k], b.weights[1][k], b.weights[2][k], b.weights[3][k] };
        float l, r;
        weigh (y, w, l, r);
        outL[k] += l * g.leftAt (k);
        outR[k] += r * g.rightAt (k);
    }
    return count;
}

} // namespace mvoice_frames
