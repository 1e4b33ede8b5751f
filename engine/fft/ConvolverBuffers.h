#pragma once
// Sample buffers and split-complex spectra shared by the convolvers, and the
// two vector kernels they run on.

#include <cstddef>

namespace fftconvolver
{

/** An owned, zero-initialised float array (32-byte aligned). */
class Buffer
{
public:
    Buffer() noexcept = default;
    explicit Buffer (size_t count) { resize (count); }
    virtual ~Buffer();
    Buffer (const Buffer&) = delete;
    Buffer& operator= (const Buffer&) = delete;

    /** Reallocates when the count changes; the first count samples are zero
        afterwards in every case. */
    void resize (size_t count);

    /** Zeroes every sample. */
    void setZero() noexcept;

    /** Copies min (size, other size) samples from other. */
    void copyFrom (const Buffer& other) noexcept;

    /** Exchanges data and size with other. */
    void swap (Buffer& other) noexcept;

    float* data() noexcept { return samples; }
    const float* data() const noexcept { return samples; }
    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    float& operator[] (size_t i) noexcept { return samples[i]; }
    float operator[] (size_t i) const noexcept { return samples[i]; }

private:
    float* samples = nullptr;
    size_t count = 0;
};

/** A spectrum of size bins, real and imaginary parts in two buffers. */
struct SplitSpectrum
{
    SplitSpectrum() noexcept = default;
    explicit SplitSpectrum (size_t count) { resize (count); }

    void resize (size_t count)
    {
        re.resize (count);
        im.resize (count);
        size = count;
    }
    void setZero() noexcept
    {
        re.setZero();
        im.setZero();
    }

    size_t size = 0;
    Buffer re;
    Buffer im;
};

/** accumulator += a * b, bin by bin, in single precision. */
void complexMultiplyAccumulate (float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                                const float* bIm, size_t count) noexcept;

/** accumulator += a * b over the first accumulator size bins. */
void complexMultiplyAccumulate (SplitSpectrum& accumulator, const SplitSpectrum& a, const SplitSpectrum& b) noexcept;

/** out[i] = a[i] + b[i]; out may be a or b. */
void sumBuffers (float* out, const float* a, const float* b, size_t count) noexcept;

/** sum of a[i] * b[i]. */
float dotProduct (const float* a, const float* b, size_t count) noexcept;

} // namespace fftconvolver
