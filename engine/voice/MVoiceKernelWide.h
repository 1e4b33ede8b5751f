#pragma once
// The voices' inner loops for processors with AVX2 and FMA, eight samples at
// a time (see MVoiceKernelLevel.h for how they are chosen).
//
// addFrames fuses what the plain loops do in passes: the weights of each
// sample from its fraction, its four frames loaded and regrouped tap by tap
// across the eight samples, the weighted sums in the plain code's order and
// the gains added into the outputs. It does whole groups of eight whose
// frames lie inside the source (and, asked to, the last few samples with
// masks); the plain loops finish the rest. Fused multiply-adds round once
// where the plain code rounds twice, so outputs may differ from the plain
// ones in the last bit. addSteadyStretch adds the positions of a steady
// stretch in front of it, in the same call.
//
// Positions round exactly as the plain code's, so the same frames and
// fractions are read: locate* are built without FMA, and where positions
// are computed next to FMA code a compiler barrier keeps each product
// rounded before its sum (GCC fuses a multiply and an add into one whenever
// the target has FMA, unless told -ffp-contract=off).

#include "engine/voice/MVoiceFrames.h"
#include "engine/voice/MVoiceKernelLevel.h"

#if QTX_VOICE_WIDE

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mvoice_wide
{

using Gains = mvoice_frames::Gains;

/** index[q] and fraction[q] for the positions from + q x step, read in single
    precision, for whole groups of eight from q = 0; returns the samples done. */
QTX_VOICE_WIDE_TARGET_NO_FMA inline int locateMemory (double from, double step, int count, int32_t* index,
                                                      float* fraction) noexcept
{
    const __m256d steps = _mm256_set1_pd (step), base = _mm256_set1_pd (from);
    const __m256d four = _mm256_set1_pd (4.0), eight = _mm256_set1_pd (8.0);
    const __m256 limit = _mm256_set1_ps (1073741824.0f);
    __m256d q0 = _mm256_set_pd (3.0, 2.0, 1.0, 0.0);
    int q = 0;
    for (; q + 8 <= count; q += 8)
    {
        const __m256d p0 = _mm256_add_pd (base, _mm256_mul_pd (q0, steps));
        const __m256d p1 = _mm256_add_pd (base, _mm256_mul_pd (_mm256_add_pd (q0, four), steps));
        const __m256 pf = _mm256_min_ps (_mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (p0)), _mm256_cvtpd_ps (p1), 1),
                                         limit);
        const __m256i whole = _mm256_cvttps_epi32 (pf);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (index + q), whole);
        _mm256_storeu_ps (fraction + q, _mm256_sub_ps (pf, _mm256_cvtepi32_ps (whole)));
        q0 = _mm256_add_pd (q0, eight);
    }
    return q;
}

/** The same for a stream block that begins at baseFrame and holds frames
    frames: positions relative to it, at least 0, indices at most frames - 1,
    fractions taken in double precision. */
QTX_VOICE_WIDE_TARGET_NO_FMA inline int locateStream (double from, double step, double baseFrame, int32_t frames, int count,
                                                      int32_t* index, float* fraction) noexcept
{
    const __m256d steps = _mm256_set1_pd (step), start = _mm256_set1_pd (from - baseFrame);
    const __m256d zero = _mm256_setzero_pd(), four = _mm256_set1_pd (4.0), eight = _mm256_set1_pd (8.0);
    const __m256i lastIndex = _mm256_set1_epi32 (frames - 1);
    __m256d q0 = _mm256_set_pd (3.0, 2.0, 1.0, 0.0);
    int q = 0;
    for (; q + 8 <= count; q += 8)
    {
        const __m256d r0 = _mm256_max_pd (zero, _mm256_add_pd (start, _mm256_mul_pd (q0, steps)));
        const __m256d r1 = _mm256_max_pd (zero, _mm256_add_pd (start, _mm256_mul_pd (_mm256_add_pd (q0, four), steps)));
        const __m128i w0 = _mm256_cvttpd_epi32 (r0), w1 = _mm256_cvttpd_epi32 (r1);
        const __m128 f0 = _mm256_cvtpd_ps (_mm256_sub_pd (r0, _mm256_cvtepi32_pd (w0)));
        const __m128 f1 = _mm256_cvtpd_ps (_mm256_sub_pd (r1, _mm256_cvtepi32_pd (w1)));
        const __m256i whole = _mm256_min_epi32 (_mm256_inserti128_si256 (_mm256_castsi128_si256 (w0), w1, 1), lastIndex);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (index + q), whole);
        _mm256_storeu_ps (fraction + q, _mm256_insertf128_ps (_mm256_castps128_ps256 (f0), f1, 1));
        q0 = _mm256_add_pd (q0, eight);
    }
    return q;
}

/** Two 128-bit rows in one register: a in the low lane, b in the high. */
QTX_VOICE_WIDE_TARGET inline __m256i rows (const void* a, const void* b) noexcept
{
    return _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (static_cast<const __m128i*> (a))),
                                    _mm_loadu_si128 (static_cast<const __m128i*> (b)), 1);
}

/** Two 64-bit rows per lane: a and b low, c and d high. */
QTX_VOICE_WIDE_TARGET inline __m256i halfRows (const void* a, const void* b, const void* c, const void* d) noexcept
{
    const __m128d low = _mm_loadh_pd (_mm_castsi128_pd (_mm_loadl_epi64 (static_cast<const __m128i*> (a))), static_cast<const double*> (b));
    const __m128d high = _mm_loadh_pd (_mm_castsi128_pd (_mm_loadl_epi64 (static_cast<const __m128i*> (c))), static_cast<const double*> (d));
    return _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_castpd_si128 (low)), _mm_castpd_si128 (high), 1);
}

/** Rows of four 32-bit values (one sample each) to columns (one tap each),
    within each lane. */
QTX_VOICE_WIDE_TARGET inline void transpose (__m256i& a, __m256i& b, __m256i& c, __m256i& d) noexcept
{
    const __m256i t0 = _mm256_unpacklo_epi32 (a, b), t1 = _mm256_unpacklo_epi32 (c, d);
    const __m256i t2 = _mm256_unpackhi_epi32 (a, b), t3 = _mm256_unpackhi_epi32 (c, d);
    a = _mm256_unpacklo_epi64 (t0, t1);
    b = _mm256_unpackhi_epi64 (t0, t1);
    c = _mm256_unpacklo_epi64 (t2, t3);
    d = _mm256_unpackhi_epi64 (t2, t3);
}

/** The interpolated raw values of eight samples, left and right (the same
    for mono), from their frame indices and fractions; every index interior:
    frames i - 1 .. i + 2 readable at frames + (i - 1) x Channels. */
template <typename T, int Channels, int Mode>
QTX_VOICE_WIDE_TARGET inline __attribute__ ((always_inline)) void interpolate8 (const T* frames, const int32_t* index, __m256 f,
                                                                             __m256& l, __m256& r) noexcept
{
    static_assert (Mode >= 0 && Mode <= 2, "modes 0..2 only");
    constexpr bool int16 = std::is_same<T, int16_t>::value;
    const __m256 one = _mm256_set1_ps (1.0f);

    // ---- Weights, as the plain code computes them.
    __m256 w0, w1, w2, w3;
    if constexpr (Mode == 0)
    {
        w0 = w3 = _mm256_setzero_ps();
        w1 = _mm256_sub_ps (one, f);
        w2 = f;
    }
    else if constexpr (Mode == 1)
    {
        // At a fraction of 0 these give 0, 1, 0, 0 exactly.
        const __m256 half = _mm256_set1_ps (0.5f);
        const __m256 f2 = _mm256_mul_ps (f, f), f3 = _mm256_mul_ps (f2, f);
        const __m256 hf3 = _mm256_mul_ps (half, f3), hf2 = _mm256_mul_ps (half, f2), hf = _mm256_mul_ps (half, f);
        w0 = _mm256_sub_ps (_mm256_sub_ps (f2, hf3), hf);
        w1 = _mm256_add_ps (_mm256_fmsub_ps (_mm256_set1_ps (1.5f), f3, _mm256_mul_ps (_mm256_set1_ps (2.5f), f2)), one);
        w2 = _mm256_add_ps (_mm256_fmadd_ps (_mm256_set1_ps (-1.5f), f3, _mm256_mul_ps (_mm256_set1_ps (2.0f), f2)), hf);
        w3 = _mm256_sub_ps (hf3, hf2);
    }
    else
    {
        const __m256 z = _mm256_sub_ps (f, _mm256_set1_ps (0.5f));
        const __m256 z2 = _mm256_mul_ps (z, z), z3 = _mm256_mul_ps (z2, z);
        const __m256 even1 = _mm256_fnmadd_ps (_mm256_set1_ps (0.246185f), z2, _mm256_set1_ps (0.45868972f));
        const __m256 odd1 = _mm256_fmsub_ps (_mm256_set1_ps (0.48068026f), z, _mm256_mul_ps (_mm256_set1_ps (0.36030924f), z3));
        const __m256 even2 = _mm256_fmadd_ps (_mm256_set1_ps (0.24614027f), z2, _mm256_set1_ps (0.04131402f));
        const __m256 odd2 = _mm256_fmadd_ps (_mm256_set1_ps (0.17577925f), z, _mm256_mul_ps (_mm256_set1_ps (0.10174986f), z3));
        // A fraction of 0 reads frame i alone.
        const __m256 exact = _mm256_cmp_ps (f, _mm256_setzero_ps(), _CMP_EQ_OQ);
        w0 = _mm256_andnot_ps (exact, _mm256_sub_ps (even2, odd2));
        w1 = _mm256_blendv_ps (_mm256_sub_ps (even1, odd1), one, exact);
        w2 = _mm256_andnot_ps (exact, _mm256_add_ps (even1, odd1));
        w3 = _mm256_andnot_ps (exact, _mm256_add_ps (even2, odd2));
    }

    // ---- Frames i - 1 .. i + 2 of each sample, tap by tap.
    // Written out: a loop here is not always unrolled, and then costs more
    // than the frames it finds.
    auto at = [frames, index] (int s) { return frames + (static_cast<ptrdiff_t> (index[s]) - 1) * Channels; };
    const T* const p[8] = { at (0), at (1), at (2), at (3), at (4), at (5), at (6), at (7) };
    __m256 l0, l1, l2, l3, r0, r1, r2, r3;
    if constexpr (int16 && Channels == 2)
    {
        // Each 32-bit value holds a frame: left in its low half, right in its high half.
        __m256i a = rows (p[0], p[4]), b = rows (p[1], p[5]), c = rows (p[2], p[6]), d = rows (p[3], p[7]);
        transpose (a, b, c, d);
        const __m256i high = _mm256_set1_epi32 (static_cast<int32_t> (0xFFFF0000u));
        l1 = _mm256_cvtepi32_ps (_mm256_slli_epi32 (b, 16));
        r1 = _mm256_cvtepi32_ps (_mm256_and_si256 (b, high));
        l2 = _mm256_cvtepi32_ps (_mm256_slli_epi32 (c, 16));
        r2 = _mm256_cvtepi32_ps (_mm256_and_si256 (c, high));
        if constexpr (Mode != 0)
        {
            l0 = _mm256_cvtepi32_ps (_mm256_slli_epi32 (a, 16));
            r0 = _mm256_cvtepi32_ps (_mm256_and_si256 (a, high));
            l3 = _mm256_cvtepi32_ps (_mm256_slli_epi32 (d, 16));
            r3 = _mm256_cvtepi32_ps (_mm256_and_si256 (d, high));
        }
    }
    else if constexpr (int16)
    {
        // Four int16 frames per sample, widened into the top of 32-bit values.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i x01 = halfRows (p[0], p[1], p[4], p[5]), x23 = halfRows (p[2], p[3], p[6], p[7]);
        __m256i a = _mm256_unpacklo_epi16 (zero, x01), b = _mm256_unpackhi_epi16 (zero, x01);
        __m256i c = _mm256_unpacklo_epi16 (zero, x23), d = _mm256_unpackhi_epi16 (zero, x23);
        transpose (a, b, c, d);
        l0 = _mm256_cvtepi32_ps (a);
        l1 = _mm256_cvtepi32_ps (b);
        l2 = _mm256_cvtepi32_ps (c);
        l3 = _mm256_cvtepi32_ps (d);
    }
    else if constexpr (Channels == 2)
    {
        // Frames i - 1, i as [l r l r] and frames i + 1, i + 2 likewise.
        __m256i a = rows (p[0], p[4]), b = rows (p[1], p[5]), c = rows (p[2], p[6]), d = rows (p[3], p[7]);
        __m256i e = rows (p[0] + 4, p[4] + 4), g = rows (p[1] + 4, p[5] + 4), h = rows (p[2] + 4, p[6] + 4), j = rows (p[3] + 4, p[7] + 4);
        transpose (a, b, c, d);
        transpose (e, g, h, j);
        l0 = _mm256_castsi256_ps (a);
        r0 = _mm256_castsi256_ps (b);
        l1 = _mm256_castsi256_ps (c);
        r1 = _mm256_castsi256_ps (d);
        l2 = _mm256_castsi256_ps (e);
        r2 = _mm256_castsi256_ps (g);
        l3 = _mm256_castsi256_ps (h);
        r3 = _mm256_castsi256_ps (j);
    }
    else
    {
        __m256i a = rows (p[0], p[4]), b = rows (p[1], p[5]), c = rows (p[2], p[6]), d = rows (p[3], p[7]);
        transpose (a, b, c, d);
        l0 = _mm256_castsi256_ps (a);
        l1 = _mm256_castsi256_ps (b);
        l2 = _mm256_castsi256_ps (c);
        l3 = _mm256_castsi256_ps (d);
    }

    // ---- Weighted sums: (w0 y0 + w2 y2) + (w1 y1 + w3 y3).
    if constexpr (Mode == 0)
    {
        l = _mm256_fmadd_ps (w2, l2, _mm256_mul_ps (w1, l1));
        if constexpr (Channels == 2)
            r = _mm256_fmadd_ps (w2, r2, _mm256_mul_ps (w1, r1));
        else
            r = l;
    }
    else
    {
        l = _mm256_add_ps (_mm256_fmadd_ps (w0, l0, _mm256_mul_ps (w2, l2)), _mm256_fmadd_ps (w1, l1, _mm256_mul_ps (w3, l3)));
        if constexpr (Channels == 2)
            r = _mm256_add_ps (_mm256_fmadd_ps (w0, r0, _mm256_mul_ps (w2, r2)), _mm256_fmadd_ps (w1, r1, _mm256_mul_ps (w3, r3)));
        else
            r = l;
    }
}

/** Gains of eight samples from k on; live marks the samples to read when
    Full is false. */
template <bool Full>
QTX_VOICE_WIDE_TARGET inline __attribute__ ((always_inline)) void gains8 (const Gains& g, int k, __m256i live, __m256 constantL,
                                                                       __m256 constantR, __m256& gl, __m256& gr) noexcept
{
    auto load = [live] (const float* p) QTX_VOICE_WIDE_TARGET { return Full ? _mm256_loadu_ps (p) : _mm256_maskload_ps (p, live); };
    if (g.left != nullptr)
    {
        gl = load (g.left + k);
        gr = load (g.right + k);
        return;
    }
    if (g.envelope == nullptr && g.powers == nullptr)
    {
        gl = constantL;
        gr = constantR;
        return;
    }
    __m256 e;
    if (g.envelope != nullptr)
    {
        e = load (g.envelope + k);
    }
    else
    {
        // The level as the plain code computes it, rounded twice.
        __m256 rise = _mm256_mul_ps (_mm256_set1_ps (g.envelopeFrom), load (g.powers + k));
        __asm__ ("" : "+x" (rise));
        e = _mm256_add_ps (_mm256_set1_ps (g.sustain), rise);
    }
    gl = _mm256_mul_ps (e, constantL);
    gr = _mm256_mul_ps (e, constantR);
}

/** Where a stretch rendered ahead also goes: sums of the voices of a pair,
    which the first voice stores and the others add to. */
struct Sums
{
    float* left;
    float* right;
    bool first;
};

/** Adds the interpolated, gained frames of count samples into the outputs,
    in whole groups of eight, and with masked stores the last few samples too
    when partial is set; returns the samples done. Every index below count
    must be interior. Raw values as in the plain code (int16 samples times 2^16). */

template <typename T, int Channels, int Mode, bool ToSums = false>
QTX_VOICE_WIDE_TARGET inline __attribute__ ((always_inline)) int addFramesInline (const T* frames, const int32_t* index,
                                                                               const float* fraction, int count, const Gains& gains,
                                                                               float* outL, float* outR, bool partial,
                                                                               const Sums& sums = Sums {}) noexcept
{
    // A copy: the stores to the outputs could otherwise alias it.
    const Gains g = gains;
    const __m256 constantL = _mm256_set1_ps (g.constantL), constantR = _mm256_set1_ps (g.constantR);
    const __m256i all = _mm256_set1_epi32 (-1);
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        __m256 l, r, gl, gr;
        interpolate8<T, Channels, Mode> (frames, index + k, _mm256_loadu_ps (fraction + k), l, r);
        gains8<true> (g, k, all, constantL, constantR, gl, gr);
        if constexpr (ToSums)
        {
            // The outputs take the samples themselves (as added to zeros).
            const __m256 vl = _mm256_mul_ps (l, gl), vr = _mm256_mul_ps (r, gr);
            _mm256_storeu_ps (outL + k, vl);
            _mm256_storeu_ps (outR + k, vr);
            _mm256_storeu_ps (sums.left + k, sums.first ? vl : _mm256_add_ps (_mm256_loadu_ps (sums.left + k), vl));
            _mm256_storeu_ps (sums.right + k, sums.first ? vr : _mm256_add_ps (_mm256_loadu_ps (sums.right + k), vr));
        }
        else
        {
            _mm256_storeu_ps (outL + k, _mm256_fmadd_ps (l, gl, _mm256_loadu_ps (outL + k)));
            _mm256_storeu_ps (outR + k, _mm256_fmadd_ps (r, gr, _mm256_loadu_ps (outR + k)));
        }
    }
    // Stretches rendered ahead are whole groups of eight.
    if (ToSums || ! partial || k == count)
        return k;

    // The samples past count read the frames of sample k and are not stored.
    const __m256i live = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count - k), _mm256_set_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
    alignas (32) int32_t safeIndex[8];
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (safeIndex),
                         _mm256_blendv_epi8 (_mm256_set1_epi32 (index[k]), _mm256_maskload_epi32 (index + k, live), live));
    __m256 l, r, gl, gr;
    interpolate8<T, Channels, Mode> (frames, safeIndex, _mm256_maskload_ps (fraction + k, live), l, r);
    gains8<false> (g, k, live, constantL, constantR, gl, gr);
    _mm256_maskstore_ps (outL + k, live, _mm256_fmadd_ps (l, gl, _mm256_maskload_ps (outL + k, live)));
    _mm256_maskstore_ps (outR + k, live, _mm256_fmadd_ps (r, gr, _mm256_maskload_ps (outR + k, live)));
    return count;
}

/** The wide level's mvoice_frames::AddFrames: whole groups of eight. */
template <typename T, int Channels, int Mode>
QTX_VOICE_WIDE_TARGET int addFrames (const T* frames, MVoiceState::Batch& b, int from, int count, const Gains& gains,
                                     float* outL, float* outR, int) noexcept
{
    auto shifted = [from] (const float* p) { return p != nullptr ? p + from : nullptr; };
    const Gains g { shifted (gains.left), shifted (gains.right), shifted (gains.envelope), shifted (gains.powers),
                    gains.sustain, gains.envelopeFrom, gains.constantL, gains.constantR };
    return from + addFramesInline<T, Channels, Mode> (frames, b.index + from, b.fraction + from, count - from, g, outL + from,
                                                      outR + from, false);
}

using SteadyPositions = mvoice_frames::SteadyPositions;

/** A whole steady stretch of count samples (at most the length of the
    scratch arrays, which hold whole groups of eight) in one call: its indices
    and fractions into the scratch arrays, then, when the first and last of
    them are interior (the indices only grow), the frames added into the
    outputs. Returns false, with nothing added, otherwise. The positions
    round as the plain code's: a multiply-add is never fused there. */
template <typename T, int Channels, int Mode, bool ToSums = false>
QTX_VOICE_WIDE_TARGET inline __attribute__ ((always_inline)) bool addSteadyStretch (const T* frames, const SteadyPositions& at,
                                                                                       int count, int32_t* index, float* fraction,
                                                                                       const Gains& gains, float* outL,
                                                                                       float* outR, const Sums& sums = Sums {}) noexcept
{
    const __m256d steps = _mm256_set1_pd (at.step);
    const __m256d base = _mm256_set1_pd (at.stream ? at.from - at.baseFrame : at.from);
    const __m256d four = _mm256_set1_pd (4.0), eight = _mm256_set1_pd (8.0);
    __m256d q0 = _mm256_set_pd (3.0, 2.0, 1.0, 0.0);
    if (at.stream)
    {
        // locateStream without its limits: callers end a stretch before the
        // next block begins, and a position below the block's first frame
        // gives an index that fails the interior test below.
        for (int q = 0; q < count; q += 8)
        {
            __m256d a = _mm256_mul_pd (q0, steps), b = _mm256_mul_pd (_mm256_add_pd (q0, four), steps);
            __asm__ ("" : "+x" (a), "+x" (b));
            const __m256d r0 = _mm256_add_pd (base, a), r1 = _mm256_add_pd (base, b);
            const __m128i w0 = _mm256_cvttpd_epi32 (r0), w1 = _mm256_cvttpd_epi32 (r1);
            const __m128 f0 = _mm256_cvtpd_ps (_mm256_sub_pd (r0, _mm256_cvtepi32_pd (w0)));
            const __m128 f1 = _mm256_cvtpd_ps (_mm256_sub_pd (r1, _mm256_cvtepi32_pd (w1)));
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (index + q), _mm256_inserti128_si256 (_mm256_castsi128_si256 (w0), w1, 1));
            _mm256_storeu_ps (fraction + q, _mm256_insertf128_ps (_mm256_castps128_ps256 (f0), f1, 1));
            q0 = _mm256_add_pd (q0, eight);
        }
    }
    else
    {
        const __m256 limit = _mm256_set1_ps (1073741824.0f);
        for (int q = 0; q < count; q += 8)
        {
            __m256d a = _mm256_mul_pd (q0, steps), b = _mm256_mul_pd (_mm256_add_pd (q0, four), steps);
            __asm__ ("" : "+x" (a), "+x" (b));
            const __m256 pf = _mm256_min_ps (_mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (_mm256_add_pd (base, a))),
                                                                   _mm256_cvtpd_ps (_mm256_add_pd (base, b)), 1),
                                             limit);
            const __m256i whole = _mm256_cvttps_epi32 (pf);
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (index + q), whole);
            _mm256_storeu_ps (fraction + q, _mm256_sub_ps (pf, _mm256_cvtepi32_ps (whole)));
            q0 = _mm256_add_pd (q0, eight);
        }
    }
    if (index[0] < 1 || index[count - 1] > at.highest)
        return false;
    addFramesInline<T, Channels, Mode, ToSums> (frames, index, fraction, count, gains, outL, outR, true, sums);
    return true;
}

} // namespace mvoice_wide

#endif
