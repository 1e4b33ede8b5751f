/*
 * Buffer owns a 32-byte aligned float array from aligned operator new[], released with the
 * matching delete. swap exchanges ownership without copying, and the spectrum kernels work on
 * separate real and imaginary arrays.
 */
#include "engine/fft/ConvolverBuffers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace fftconvolver
{

namespace
{
    constexpr std::align_val_t kAlignment { 32 };
}

Buffer::~Buffer()
{
    ::operator delete[] (samples, kAlignment);
}

void Buffer::resize (size_t newCount)
{
    // An unchanged count keeps the allocation, so resizing to the same size only zeroes it.
    if (newCount != count)
    {
        ::operator delete[] (samples, kAlignment);
        samples = nullptr;
        count = 0;
        // A count of 0 leaves samples null and count 0.
        if (newCount > 0)
        {
            samples = static_cast<float*> (::operator new[] (newCount * sizeof (float), kAlignment));
            count = newCount;
        }
    }
    setZero();
}

void Buffer::setZero() noexcept
{
    if (count > 0)
        std::memset (samples, 0, count * sizeof (float));
}

void Buffer::copyFrom (const Buffer& other) noexcept
{
    const size_t n = std::min (count, other.count);
    // Copying a buffer onto itself is skipped, since memcpy must not get overlapping ranges.
    if (n > 0 && samples != other.samples)
        std::memcpy (samples, other.samples, n * sizeof (float));
}

void Buffer::swap (Buffer& other) noexcept
{
    std::swap (samples, other.samples);
    std::swap (count, other.count);
}

void complexMultiplyAccumulate (float* __restrict accRe, float* __restrict accIm, const float* __restrict aRe,
                                const float* __restrict aIm, const float* __restrict bRe,
                                const float* __restrict bIm, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
    {
        // (a + ib)(c + id) = (ac - bd) + i(ad + bc), added to the accumulator; the restrict
        // qualifiers require that no array overlaps another.
        accRe[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
        accIm[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
    }
}

void complexMultiplyAccumulate (SplitSpectrum& accumulator, const SplitSpectrum& a, const SplitSpectrum& b) noexcept
{
    // The shortest of the three sizes bounds the loop.
    const size_t n = std::min ({ accumulator.size, a.size, b.size });
    complexMultiplyAccumulate (accumulator.re.data(), accumulator.im.data(), a.re.data(), a.im.data(), b.re.data(),
                               b.im.data(), n);
}

void sumBuffers (float* out, const float* a, const float* b, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        out[i] = a[i] + b[i];
}

float dotProduct (const float* __restrict a, const float* __restrict b, size_t count) noexcept
{
    // Eight running sums let the compiler keep them in vector registers;
    // the order of additions differs from a plain loop by rounding only.
    float s[8] = {};
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (size_t k = 0; k < 8; ++k)
            s[k] += a[i + k] * b[i + k];
    // The eight sums are paired as a tree; samples after the last full group of eight follow one
    // at a time.
    float total = ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
    for (; i < count; ++i)
        total += a[i] * b[i];
    return total;
}

} // namespace fftconvolver
