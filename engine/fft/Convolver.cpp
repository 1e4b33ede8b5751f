/*
 * init trims the response and cuts it into blocks of B samples, keeping each block's spectrum
 * zero-padded to 2B and the first block in the time domain. process gathers input into the block
 * being filled. At the block's first sample it sums older input spectra times response blocks 1
 * and up. Each chunk's output is that sum, plus the previous block's overlap, plus the newest
 * block times response block 0, taken by a dot product or a transform. A full block leaves its
 * last transform's second half as overlap and moves the spectrum ring one slot.
 */
#include "engine/fft/Convolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fftconvolver
{

namespace
{
    size_t nextPowerOfTwo (size_t n) noexcept
    {
        size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    size_t trimmedLength (const float* ir, size_t irLen) noexcept
    {
        // Trailing samples below 1e-6 in magnitude, and not-a-number ones, are dropped; [0.5,
        // 2e-7, 0] trims to length 1.
        while (irLen > 0 && ! (std::fabs (ir[irLen - 1]) >= 1.0e-6f))
            --irLen;
        return irLen;
    }
} // namespace

void Convolver::reset()
{
    segments.clear();
    segmentsIR.clear();
    blockSize = segSize = segCount = fftComplexSize = 0;
    fftBuffer.resize (0);
    preMultiplied.resize (0);
    conv.resize (0);
    overlap.resize (0);
    inputBuffer.resize (0);
    headResponse.resize (0);
    reversedInput.resize (0);
    preMultipliedTime.resize (0);
    preMultipliedTimeReady = false;
    current = 0;
    inputBufferFill = 0;
}

bool Convolver::init (size_t newBlockSize, const float* ir, size_t irLen)
{
    reset();
    if (newBlockSize == 0 || newBlockSize > (size_t { 1 } << 24))
        return false;

    irLen = ir != nullptr ? trimmedLength (ir, irLen) : 0;
    if (irLen == 0)
        return true;

    // At least 2, so the transform length 2B meets R4Fft's minimum of 4; a block size of 100 with
    // 1000 response samples gives B = 128 and 8 segments.
    blockSize = std::max<size_t> (nextPowerOfTwo (newBlockSize), 2);
    segSize = 2 * blockSize;
    segCount = (irLen + blockSize - 1) / blockSize;
    fftComplexSize = blockSize + 1;

    fft.init (segSize);
    fftBuffer.resize (segSize);

    for (size_t i = 0; i < segCount; ++i)
        segments.push_back (std::make_unique<SplitSpectrum> (fftComplexSize));

    for (size_t i = 0; i < segCount; ++i)
    {
        const size_t start = i * blockSize;
        const size_t n = std::min (blockSize, irLen - start);
        fftBuffer.setZero();
        std::memcpy (fftBuffer.data(), ir + start, n * sizeof (float));
        auto spectrum = std::make_unique<SplitSpectrum> (fftComplexSize);
        fft.forward (fftBuffer.data(), spectrum->re.data(), spectrum->im.data());
        segmentsIR.push_back (std::move (spectrum));
    }
    fftBuffer.setZero();

    preMultiplied.resize (fftComplexSize);
    conv.resize (fftComplexSize);
    overlap.resize (blockSize);
    inputBuffer.resize (blockSize);
    current = 0;
    inputBufferFill = 0;

    headResponse.resize (blockSize);
    std::memcpy (headResponse.data(), ir, std::min (blockSize, irLen) * sizeof (float));
    reversedInput.resize (blockSize);
    preMultipliedTime.resize (segSize);
    preMultipliedTimeReady = false;
    return true;
}

void Convolver::sumOlderSegments() noexcept
{
    preMultiplied.setZero();
    for (size_t i = 1; i < segCount; ++i)
    {
        // current holds the newest spectrum and moves down one slot per block, so the spectrum
        // from i blocks ago sits at current + i, while slot current still holds the oldest, which
        // is overwritten next.
        const size_t index = (current + i) % segCount;
        complexMultiplyAccumulate (preMultiplied, *segmentsIR[i], *segments[index]);
    }
}

// The whole input block (the unfilled part zero) becomes the newest segment,
// and the full result of older segments plus it lands in the FFT buffer.
void Convolver::transformCompletedInput() noexcept
{
    std::memcpy (fftBuffer.data(), inputBuffer.data(), blockSize * sizeof (float));
    std::memset (fftBuffer.data() + blockSize, 0, blockSize * sizeof (float));
    SplitSpectrum& newest = *segments[current];
    fft.forward (fftBuffer.data(), newest.re.data(), newest.im.data());

    std::memcpy (conv.re.data(), preMultiplied.re.data(), fftComplexSize * sizeof (float));
    std::memcpy (conv.im.data(), preMultiplied.im.data(), fftComplexSize * sizeof (float));
    complexMultiplyAccumulate (conv, newest, *segmentsIR[0]);

    fft.inverse (conv.re.data(), conv.im.data(), fftBuffer.data());
}

void Convolver::process (const float* input, float* output, size_t count) noexcept
{
    if (segCount == 0)
    {
        if (count > 0)
            std::memset (output, 0, count * sizeof (float));
        return;
    }

    size_t processed = 0;
    while (processed < count)
    {
        const bool wasEmpty = inputBufferFill == 0;
        const size_t fill = inputBufferFill;
        const size_t n = std::min (count - processed, blockSize - fill);

        // Both buffers are filled before any output is written, so input and output may be the
        // same array.
        for (size_t j = 0; j < n; ++j)
        {
            inputBuffer[fill + j] = input[processed + j];
            reversedInput[blockSize - 1 - (fill + j)] = input[processed + j];
        }

        // The older segments do not change during a block, so their sum is formed once, at its
        // first sample, and its time-domain copy is marked stale.
        if (wasEmpty)
        {
            sumOlderSegments();
            preMultipliedTimeReady = false;
        }

        const bool blockEnds = fill + n == blockSize;
        // Direct cost of this chunk against one transform pair.
        const bool direct = n * (fill + n / 2 + 1) <= 8 * segSize;

        // With B = 64 the limit is 1024: one sample at fill 63 costs 64 and goes direct, while a
        // whole block from fill 0 costs 64 * 33 = 2112 and takes the transform.
        if (direct)
        {
            if (! preMultipliedTimeReady)
            {
                // One inverse per block gives the older segments' contribution to every position
                // of it; with one segment that contribution is zero.
                if (segCount > 1)
                    fft.inverse (preMultiplied.re.data(), preMultiplied.im.data(), preMultipliedTime.data());
                else
                    preMultipliedTime.setZero();
                preMultipliedTimeReady = true;
            }
            const float* h = headResponse.data();
            // x points at the block's sample 0, so x - pos starts at sample pos and dotProduct
            // sums h[t] times sample pos - t for t = 0..pos.
            const float* x = reversedInput.data() + blockSize - 1;
            for (size_t j = 0; j < n; ++j)
            {
                const size_t pos = fill + j;
                output[processed + j] = preMultipliedTime[pos] + overlap[pos] + dotProduct (h, x - pos, pos + 1);
            }
            if (blockEnds)
                transformCompletedInput();
        }
        else
        {
            // The partial block is transformed again on each such call; its unfilled part is zero,
            // so positions fill..fill+n are already final.
            transformCompletedInput();
            sumBuffers (output + processed, fftBuffer.data() + fill, overlap.data() + fill, n);
        }

        inputBufferFill += n;
        processed += n;
        if (inputBufferFill == blockSize)
        {
            // Zeroing keeps the next block's unfilled tail zero for transformCompletedInput.
            inputBuffer.setZero();
            reversedInput.setZero();
            inputBufferFill = 0;
            std::memcpy (overlap.data(), fftBuffer.data() + blockSize, blockSize * sizeof (float));
            current = current > 0 ? current - 1 : segCount - 1;
        }
    }
}

} // namespace fftconvolver
