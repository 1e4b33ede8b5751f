/*
 * A block's frequency-domain work is spread over the samples of the next block, as segmentCount +
 * 2 steps run while processAdding advances. Input gathers in filling, and at block end it becomes
 * completed. At the same moment the output the steps built in next becomes current. current is
 * added to the output during the following block, two blocks after the input it comes from.
 */
#include "engine/fft/DeferredConvolver.h"

#include <algorithm>
#include <cstring>

namespace fftconvolver
{

void DeferredConvolver::reset()
{
    blockSize = segmentCount = bins = stepCount = 0;
    responseSpectra.clear();
    inputSpectra.clear();
    newest = 0;
    sum.resize (0);
    for (Buffer* b : { &filling, &completed, &transform, &current, &next, &overlap })
        b->resize (0);
    position = 0;
    stepsDone = 0;
}

bool DeferredConvolver::init (size_t newBlockSize, const float* taps, size_t count)
{
    reset();
    // The block size is not rounded: it must be a power of two of at least 2. The taps are not
    // trimmed.
    if (newBlockSize < 2 || (newBlockSize & (newBlockSize - 1)) != 0 || newBlockSize > (size_t { 1 } << 24))
        return false;
    if (taps == nullptr || count == 0)
        return true;

    blockSize = newBlockSize;
    segmentCount = (count + blockSize - 1) / blockSize;
    bins = blockSize + 1;
    stepCount = segmentCount + 2;
    fft.init (2 * blockSize);
    transform.resize (2 * blockSize);
    for (size_t i = 0; i < segmentCount; ++i)
    {
        const size_t start = i * blockSize;
        transform.setZero();
        std::memcpy (transform.data(), taps + start, std::min (blockSize, count - start) * sizeof (float));
        auto spectrum = std::make_unique<SplitSpectrum> (bins);
        fft.forward (transform.data(), spectrum->re.data(), spectrum->im.data());
        responseSpectra.push_back (std::move (spectrum));
        inputSpectra.push_back (std::make_unique<SplitSpectrum> (bins));
    }
    sum.resize (bins);
    for (Buffer* b : { &filling, &completed, &current, &next, &overlap })
        b->resize (blockSize);
    transform.setZero();
    return true;
}

// Step 0 transforms the block that completed last, steps 1..segments add its
// and older blocks' products, the last step turns the sum into the next
// block's output and keeps what spills into the block after.
void DeferredConvolver::runStep (size_t step) noexcept
{
    if (step == 0)
    {
        std::memcpy (transform.data(), completed.data(), blockSize * sizeof (float));
        std::memset (transform.data() + blockSize, 0, blockSize * sizeof (float));
        // The ring moves down so the new spectrum replaces the oldest; segment s then reads slot
        // newest + s, wrapped.
        newest = newest > 0 ? newest - 1 : segmentCount - 1;
        SplitSpectrum& spectrum = *inputSpectra[newest];
        fft.forward (transform.data(), spectrum.re.data(), spectrum.im.data());
        sum.setZero();
    }
    else if (step <= segmentCount)
    {
        const size_t segment = step - 1;
        const size_t age = newest + segment;
        complexMultiplyAccumulate (sum, *inputSpectra[age < segmentCount ? age : age - segmentCount], *responseSpectra[segment]);
    }
    else
    {
        fft.inverse (sum.re.data(), sum.im.data(), transform.data());
        // The first half of the inverse plus the previous tail becomes the next output block.
        sumBuffers (next.data(), transform.data(), overlap.data(), blockSize);
        std::memcpy (overlap.data(), transform.data() + blockSize, blockSize * sizeof (float));
    }
}

void DeferredConvolver::processAdding (const float* input, float* output, size_t count) noexcept
{
    if (segmentCount == 0)
        return;

    size_t processed = 0;
    while (processed < count)
    {
        const size_t n = std::min (count - processed, blockSize - position);
        std::memcpy (filling.data() + position, input + processed, n * sizeof (float));
        // The output is added to, not replaced, and the input is stored before it is written, so
        // both may be one array.
        sumBuffers (output + processed, output + processed, current.data() + position, n);
        position += n;
        processed += n;

        // The steps due by the end of this sample, evenly over the block.
        const size_t due = (position * stepCount + blockSize - 1) / blockSize;
        while (stepsDone < due)
            runStep (stepsDone++);

        if (position == blockSize)
        {
            // Swaps exchange pointers; next's old contents are overwritten in full by the last
            // step, and completed is read only by step 0.
            current.swap (next);
            filling.swap (completed);
            position = 0;
            stepsDone = 0;
        }
    }
}

} // namespace fftconvolver
