#pragma once
// Uniformly partitioned overlap-add convolution with no latency.

#include "engine/fft/AudioFFT.h"
#include "engine/fft/ConvolverBuffers.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace fftconvolver
{

/** Convolves a stream with a fixed response cut into blocks of one power-of-
    two size B. Older blocks are combined in the frequency domain once per
    block. The block being filled is convolved directly when only a few
    samples arrive per call, so a caller feeding single samples pays a short
    dot product per sample instead of a transform pair; larger calls take the
    transform path. Both give the same output within float rounding. */
class Convolver
{
public:
    Convolver() = default;
    virtual ~Convolver() = default;
    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    /** Cuts the response into blocks of the next power of two at or above
        blockSize, after dropping trailing samples below 1e-6 in magnitude.
        False for a block size of 0 (or one beyond 2^24); an all-silent
        response gives a convolver that outputs zeros. Allocates. */
    bool init (size_t blockSize, const float* ir, size_t irLen);

    /** output[i] = the convolution of all input so far, for count new
        samples, without latency. input and output may be the same array. */
    void process (const float* input, float* output, size_t count) noexcept;

    /** Frees everything; afterwards the convolver outputs zeros. */
    void reset();

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getSegmentCount() const noexcept { return segCount; }

private:
    void sumOlderSegments() noexcept;
    void transformCompletedInput() noexcept;

    size_t blockSize = 0;
    size_t segSize = 0;
    size_t segCount = 0;
    size_t fftComplexSize = 0;
    std::vector<std::unique_ptr<SplitSpectrum>> segments;   // ring of input spectra
    std::vector<std::unique_ptr<SplitSpectrum>> segmentsIR; // response spectra
    Buffer fftBuffer;
    audiofft::R4Fft fft;
    SplitSpectrum preMultiplied;
    SplitSpectrum conv;
    Buffer overlap;
    size_t current = 0;
    Buffer inputBuffer;
    size_t inputBufferFill = 0;

    Buffer headResponse;      // the response's first block, for the direct path
    Buffer reversedInput;     // the block being filled, newest sample lowest
    Buffer preMultipliedTime; // older blocks' sum back in the time domain
    bool preMultipliedTimeReady = false;
};

} // namespace fftconvolver
