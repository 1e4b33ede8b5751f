#pragma once
// Partitioned convolution with no latency whose work per sample stays small:
// the start of the response is convolved directly, the rest in blocks whose
// transforms are spread over the samples of the block before they are due.

#include "engine/fft/ConvolverBuffers.h"
#include "engine/fft/DeferredConvolver.h"

#include <cstddef>

namespace fftconvolver
{

class ImprovConv
{
public:
    ImprovConv() = default;
    virtual ~ImprovConv() = default;
    ImprovConv (const ImprovConv&) = delete;
    ImprovConv& operator= (const ImprovConv&) = delete;

    /** With H the head block size (at least 1) and T the tail block size,
        both rounded up to powers of two and swapped when the head is the
        larger: response samples 0..2H-1 are convolved directly, 2H..2T-1
        in blocks of H and from 2T on in blocks of T (H counts as 2 when
        smaller). Trailing samples below 1e-6 are dropped. Allocates. */
    bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLen);

    /** Same contract as Convolver::process; input and output may be the
        same array. Per sample: the direct part and at most a transform of
        2T points, or a few spectral products, of the blocks' work. */
    void process (const float* input, float* output, size_t count) noexcept;

    /** Frees everything; afterwards the convolver outputs zeros. */
    void reset();

    size_t getHeadBlockSize() const noexcept { return headBlockSize; }
    size_t getTailBlockSize() const noexcept { return tailBlockSize; }

private:
    size_t headBlockSize = 0;
    size_t tailBlockSize = 0;
    size_t directLength = 0;
    Buffer reversedHead; // the directly convolved samples, last first
    Buffer history;      // the latest directLength inputs, written twice
    size_t historyPosition = 0;
    DeferredConvolver headBlocks;
    DeferredConvolver tailBlocks;
    Buffer inputCopy; // lets the parts read an input that is also the output
};

} // namespace fftconvolver
