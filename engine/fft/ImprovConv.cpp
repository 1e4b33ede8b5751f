#include "engine/fft/ImprovConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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
} // namespace

void ImprovConv::reset()
{
    headBlockSize = tailBlockSize = 0;
    headConvolver.reset();
    tailConvolver0.reset();
    tailConvolver.reset();
    tailOutput0.resize (0);
    tailPrecalculated0.resize (0);
    tailOutput.resize (0);
    tailPrecalculated.resize (0);
    tailInput.resize (0);
    backgroundProcessingInput.resize (0);
    inputCopy.resize (0);
    tailInputFill = 0;
    precalculatedPos = 0;
}

bool ImprovConv::init (size_t head, size_t tail, const float* ir, size_t irLen)
{
    reset();

    head = std::max<size_t> (head, 1);
    if (head > tail)
        std::swap (head, tail);

    while (irLen > 0 && ir != nullptr && ! (std::fabs (ir[irLen - 1]) >= 1.0e-6f))
        --irLen;
    if (ir == nullptr || irLen == 0)
        return true;

    // Beyond this a block would not fit a transform; the head alone has no
    // limit on the response length.
    constexpr size_t kLargestBlock = size_t { 1 } << 24;
    headBlockSize = nextPowerOfTwo (std::min (head, kLargestBlock));
    tailBlockSize = nextPowerOfTwo (std::min (tail, kLargestBlock));
    const size_t T = tailBlockSize;

    headConvolver.init (headBlockSize, ir, std::min (irLen, T));

    if (irLen > T)
    {
        tailConvolver0.init (headBlockSize, ir + T, std::min (T, irLen - T));
        tailOutput0.resize (T);
        tailPrecalculated0.resize (T);
    }

    if (irLen > 2 * T)
    {
        tailConvolver.init (T, ir + 2 * T, irLen - 2 * T);
        tailOutput.resize (T);
        tailPrecalculated.resize (T);
        backgroundProcessingInput.resize (T);
    }

    if (! tailPrecalculated0.empty() || ! tailPrecalculated.empty())
        tailInput.resize (T);

    inputCopy.resize (headBlockSize);
    tailInputFill = 0;
    precalculatedPos = 0;
    return true;
}

void ImprovConv::process (const float* input, float* output, size_t count) noexcept
{
    if (headBlockSize == 0)
    {
        if (count > 0)
            std::memset (output, 0, count * sizeof (float));
        return;
    }

    const size_t H = headBlockSize, T = tailBlockSize;
    size_t processed = 0;
    while (processed < count)
    {
        const size_t n = std::min (count - processed, H - (tailInputFill % H));
        float* out = output + processed;
        std::memcpy (inputCopy.data(), input + processed, n * sizeof (float));

        headConvolver.process (inputCopy.data(), out, n);

        if (! tailInput.empty())
        {
            if (! tailPrecalculated0.empty())
                sumBuffers (out, out, tailPrecalculated0.data() + precalculatedPos, n);
            if (! tailPrecalculated.empty())
                sumBuffers (out, out, tailPrecalculated.data() + precalculatedPos, n);
            precalculatedPos += n;

            std::memcpy (tailInput.data() + tailInputFill, inputCopy.data(), n * sizeof (float));
            tailInputFill += n;

            if (! tailPrecalculated0.empty() && tailInputFill % H == 0)
            {
                const size_t start = tailInputFill - H;
                tailConvolver0.process (tailInput.data() + start, tailOutput0.data() + start, H);
                if (tailInputFill == T)
                    tailPrecalculated0.swap (tailOutput0);
            }

            if (! tailPrecalculated.empty() && tailInputFill == T && backgroundProcessingInput.size() == T
                && tailOutput.size() == T)
            {
                waitTail();
                tailPrecalculated.swap (tailOutput);
                backgroundProcessingInput.copyFrom (tailInput);
                startTail();
            }

            if (tailInputFill == T)
            {
                tailInputFill = 0;
                precalculatedPos = 0;
            }
        }
        processed += n;
    }
}

void ImprovConv::startTail() noexcept
{
    runTail();
}

void ImprovConv::runTail() noexcept
{
    tailConvolver.process (backgroundProcessingInput.data(), tailOutput.data(), tailBlockSize);
}

} // namespace fftconvolver
