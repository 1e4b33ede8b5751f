#pragma once
// Real FFT in double precision for the convolvers. Bins k = 0..N/2 of
// X[k] = sum x[n] e^(-2 pi i k n / N); the inverse undoes it exactly.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audiofft
{

/** A real transform of one power-of-two length. */
class FFTAbstract
{
public:
    virtual ~FFTAbstract() = default;

    /** Prepares the tables for length n (a power of two, at least 4);
        nothing happens when n is the current length. Allocates. */
    virtual void init (size_t n) = 0;

    /** n real samples in; n/2 + 1 bins out, im[0] and im[n/2] are 0. */
    virtual void forward (const float* data, float* re, float* im) noexcept = 0;

    /** n/2 + 1 bins in (the imaginary parts of bins 0 and n/2 are ignored);
        n real samples out, so that inverse (forward (x)) == x. */
    virtual void inverse (const float* re, const float* im, float* data) noexcept = 0;
};

/** Radix-4 complex transform of n/2 points, with the split step that turns
    it into a real transform of n points. */
class R4Fft : public FFTAbstract
{
public:
    void init (size_t n) override;
    void forward (const float* data, float* re, float* im) noexcept override;
    void inverse (const float* re, const float* im, float* data) noexcept override;

    size_t getSize() const noexcept { return size; }

private:
    void complexTransform (bool backward) noexcept;

    size_t size = 0;
    std::vector<int32_t> indexTable; // bit-reversal pairs to swap (i, j), i < j
    std::vector<double> tables;      // per radix-4 stage: w, w^2, w^3 for each k (re, im)
    std::vector<double> splitTable;  // cos, sin of 2 pi k / n for the real split step
    std::vector<double> work;        // n doubles: n/2 complex values, interleaved
    bool oddPowerOfTwo = false;      // a radix-2 stage runs first
};

} // namespace audiofft
