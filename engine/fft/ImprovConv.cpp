/*
 * Convolves with no added latency by splitting the trimmed response three ways: its first samples
 * by a dot product over a doubled history ring, the rest by two DeferredConvolvers, for head and
 * tail blocks, that add onto the same output. Before init, process writes only zeros. Afterwards
 * it works in chunks, copying each chunk of input first so the output may be the input array.
 */
#include "engine/fft/ImprovConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace fftconvolver
{

namespace
{
    // Size of inputCopy, and so the most samples process handles per pass.
    constexpr size_t kChunk = 256;
}

void ImprovConv::reset()
{
    headBlockSize = tailBlockSize = directLength = 0;
    reversedHead.resize (0);
    history.resize (0);
    historyPosition = 0;
    headBlocks.reset();
    tailBlocks.reset();
    inputCopy.resize (0);
}

bool ImprovConv::init (size_t head, size_t tail, const float* ir, size_t irLen)
{
    reset();

    head = std::max<size_t> (head, 1);
    if (head > tail)
        std::swap (head, tail);

    // The test is written as not-at-least, so trailing NaN samples are dropped too.
    while (irLen > 0 && ir != nullptr && ! (std::fabs (ir[irLen - 1]) >= 1.0e-6f))
        --irLen;
    if (ir == nullptr || irLen == 0)
        return true;

    // Beyond this a block would not fit a transform.
    constexpr size_t kLargestBlock = size_t { 1 } << 24;
    headBlockSize = nextPowerOfTwo (std::min (head, kLargestBlock));
    tailBlockSize = nextPowerOfTwo (std::min (tail, kLargestBlock));
    // Example: head 1 and tail 64 give H 2 and T 64, so samples 0..3 go direct, 4..127 in blocks
    // of 2, and 128 on in blocks of 64.
    const size_t H = std::max<size_t> (headBlockSize, 2), T = std::max (tailBlockSize, H);

    directLength = std::min (irLen, 2 * H);
    reversedHead.resize (directLength);
    for (size_t i = 0; i < directLength; ++i)
        reversedHead[i] = ir[directLength - 1 - i];
    // Doubled so the D newest inputs always lie contiguously from historyPosition, and the dot
    // product never wraps.
    history.resize (2 * directLength);
    historyPosition = 0;

    // With T equal to H the head range 2H..2T-1 is empty, so only the tail part is set up.
    if (irLen > 2 * H && T > H)
        headBlocks.init (H, ir + 2 * H, std::min (irLen, 2 * T) - 2 * H);
    if (irLen > 2 * T)
        tailBlocks.init (T, ir + 2 * T, irLen - 2 * T);

    inputCopy.resize (kChunk);
    return true;
}

void ImprovConv::process (const float* input, float* output, size_t count) noexcept
{
    if (directLength == 0)
    {
        if (count > 0)
            std::memset (output, 0, count * sizeof (float));
        return;
    }

    const size_t D = directLength;
    size_t processed = 0;
    while (processed < count)
    {
        const size_t n = std::min (count - processed, kChunk);
        float* out = output + processed;
        std::memcpy (inputCopy.data(), input + processed, n * sizeof (float));

        for (size_t j = 0; j < n; ++j)
        {
            // history[position .. position + D - 1] runs from the oldest
            // input to the newest.
            history[historyPosition] = inputCopy[j];
            history[historyPosition + D] = inputCopy[j];
            historyPosition = historyPosition + 1 == D ? 0 : historyPosition + 1;
            // reversedHead[D-1] is ir[0], which meets the newest input at history[historyPosition
            // + D - 1].
            out[j] = dotProduct (reversedHead.data(), history.data() + historyPosition, D);
        }

        headBlocks.processAdding (inputCopy.data(), out, n);
        tailBlocks.processAdding (inputCopy.data(), out, n);
        processed += n;
    }
}

} // namespace fftconvolver
