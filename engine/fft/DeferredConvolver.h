#pragma once
// Uniformly partitioned convolution with the part of a response that starts
// two blocks in. Such a part needs no input newer than two blocks back, so the
// work for the next block's output can take the whole current block: it is
// cut into steps (a transform, one product per block of the response, an
// inverse transform) run a few at a time as the samples arrive.

#include "engine/fft/AudioFFT.h"
#include "engine/fft/ConvolverBuffers.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace fftconvolver
{

class DeferredConvolver
{
public:
    DeferredConvolver() = default;
    DeferredConvolver (const DeferredConvolver&) = delete;
    DeferredConvolver& operator= (const DeferredConvolver&) = delete;

    /** Blocks of blockSize (a power of two, at least 2) over taps[0..count):
        the output is sum over m of taps[m] * input[n - 2 * blockSize - m].
        False for another block size; no taps give a convolver that adds
        nothing. Allocates. */
    bool init (size_t blockSize, const float* taps, size_t count);

    /** Adds the output for count new input samples to output. input and
        output must not overlap. Never more than a transform, or a few
        products of blockSize + 1 bins, per sample. */
    void processAdding (const float* input, float* output, size_t count) noexcept;

    /** Frees everything; afterwards the convolver adds nothing. */
    void reset();

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getSegmentCount() const noexcept { return segmentCount; }

private:
    void runStep (size_t step) noexcept;

    size_t blockSize = 0;
    size_t segmentCount = 0;
    size_t bins = 0;
    size_t stepCount = 0; // a transform, the products, an inverse transform
    audiofft::R4Fft fft;
    std::vector<std::unique_ptr<SplitSpectrum>> responseSpectra;
    std::vector<std::unique_ptr<SplitSpectrum>> inputSpectra; // a ring, newest first from `newest`
    size_t newest = 0;
    SplitSpectrum sum;
    Buffer filling;   // the block being filled
    Buffer completed; // the block before it, being transformed
    Buffer transform; // two blocks
    Buffer current;   // this block's output
    Buffer next;      // the next block's output, being made
    Buffer overlap;   // the second half of the latest inverse, for the block after next
    size_t position = 0;
    size_t stepsDone = 0;
};

} // namespace fftconvolver
