#pragma once
// Two-stage partitioned convolution: a head with short blocks for the start
// of the response, tails with long blocks computed ahead and added later.

#include "engine/fft/Convolver.h"

namespace fftconvolver
{

class ImprovConv
{
public:
    ImprovConv() = default;
    virtual ~ImprovConv() = default;
    ImprovConv (const ImprovConv&) = delete;
    ImprovConv& operator= (const ImprovConv&) = delete;

    /** Head blocks of headBlockSize (at least 1) for response samples
        0..T-1, a first tail with the same blocks for T..2T-1 and a tail with
        blocks of T from 2T on, T being the tail block size (both rounded up
        to powers of two, swapped when the head is the larger). Trailing
        samples below 1e-6 are dropped. Allocates. */
    bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLen);

    /** Same contract as Convolver::process; input and output may be the
        same array. */
    void process (const float* input, float* output, size_t count) noexcept;

    /** Frees everything; afterwards the convolver outputs zeros. */
    void reset();

    size_t getHeadBlockSize() const noexcept { return headBlockSize; }
    size_t getTailBlockSize() const noexcept { return tailBlockSize; }

protected:
    /** Runs the tail convolver over the background input into the tail
        output, here on the calling thread. */
    virtual void startTail() noexcept;
    /** Waits for the work of startTail; nothing to wait for here. */
    virtual void waitTail() noexcept {}
    void runTail() noexcept;

private:
    size_t headBlockSize = 0;
    size_t tailBlockSize = 0;
    Convolver headConvolver;
    Convolver tailConvolver0;
    Buffer tailOutput0;
    Buffer tailPrecalculated0;
    Convolver tailConvolver;
    Buffer tailOutput;
    Buffer tailPrecalculated;
    Buffer tailInput;
    size_t tailInputFill = 0;
    size_t precalculatedPos = 0;
    Buffer backgroundProcessingInput;
    Buffer inputCopy; // lets the head write over an input that is also the output
};

} // namespace fftconvolver
