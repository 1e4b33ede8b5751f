// Convolution whose block work is spread over the samples of a block: the
// deferred blocks on their own, and the whole convolver against direct
// convolution at every call size, over several periods of its longest blocks.

#include "engine/dsp/MCabinetImpulse.h"
#include "engine/fft/DeferredConvolver.h"
#include "engine/fft/ImprovConv.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using fftconvolver::DeferredConvolver;
using fftconvolver::ImprovConv;
using qtx::test::directConvolution;
using qtx::test::randomSignal;
using qtx::test::relativeError;

TEST (DeferredConvolver, ImpulseComesOutTwoBlocksLateAddedToTheOutput)
{
    for (size_t block : { 2u, 16u, 128u })
    {
        // Three and a half blocks of taps: a last segment only partly filled.
        const auto taps = randomSignal (block * 7 / 2, static_cast<unsigned> (block));
        for (size_t call : { size_t { 1 }, size_t { 5 }, block, 3 * block })
        {
            SCOPED_TRACE (testing::Message() << "block " << block << ", calls of " << call);
            DeferredConvolver conv;
            ASSERT_TRUE (conv.init (block, taps.data(), taps.size()));
            EXPECT_EQ (conv.getSegmentCount(), 4u);
            const size_t length = 2 * block + taps.size() + 3 * block;
            std::vector<float> x (length, 0.0f), y (length, 0.5f);
            x[0] = 1.0f;
            for (size_t i = 0; i < length; i += call)
                conv.processAdding (x.data() + i, y.data() + i, std::min (call, length - i));
            for (size_t n = 0; n < length; ++n)
            {
                const size_t m = n - 2 * block;
                const float expected = 0.5f + (n >= 2 * block && m < taps.size() ? taps[m] : 0.0f);
                ASSERT_NEAR (y[n], expected, 2e-6f) << "sample " << n;
            }
        }
    }
}

TEST (DeferredConvolver, RefusesBlocksThatAreNoPowerOfTwoAndAddsNothingWithoutTaps)
{
    const auto taps = randomSignal (40, 1);
    DeferredConvolver conv;
    EXPECT_FALSE (conv.init (0, taps.data(), taps.size()));
    EXPECT_FALSE (conv.init (1, taps.data(), taps.size()));
    EXPECT_FALSE (conv.init (24, taps.data(), taps.size()));
    EXPECT_TRUE (conv.init (16, taps.data(), 0));
    std::vector<float> x (100, 1.0f), y (100, 0.25f);
    conv.processAdding (x.data(), y.data(), y.size());
    for (float v : y)
        ASSERT_EQ (v, 0.25f);
}

// The cabinet's partition (head 128, tail 4096) with its own response, and
// with a response long enough for blocks of the tail size too, fed in calls
// of 1, 7, 64 and 1024 samples over five tail periods.
TEST (ImprovConv, MatchesDirectConvolutionAtEveryCallSizeOverSeveralTailPeriods)
{
    const std::vector<float> cabinet (kCabinetImpulse, kCabinetImpulse + kCabinetImpulseLength);
    const std::vector<float> longer = randomSignal (9000, 20);
    const auto x = randomSignal (5 * 4096 + 300, 21);
    for (const auto* response : { &cabinet, &longer })
    {
        const auto reference = directConvolution (x, *response);
        for (size_t call : { 1u, 7u, 64u, 1024u })
        {
            SCOPED_TRACE (testing::Message() << response->size() << " taps, calls of " << call);
            ImprovConv conv;
            ASSERT_TRUE (conv.init (128, 4096, response->data(), response->size()));
            std::vector<float> y (x);
            for (size_t i = 0; i < y.size(); i += call)
                conv.process (y.data() + i, y.data() + i, std::min (call, y.size() - i));
            EXPECT_LT (relativeError (y, reference), 1e-5);
        }
    }
}

TEST (ImprovConv, SmallestBlocksMatchDirectConvolution)
{
    // Head 1 and tail 2: a direct part of four samples, blocks of 2 from
    // sample 4 on and no blocks of the head size.
    const auto h = randomSignal (37, 22);
    const auto x = randomSignal (300, 23);
    const auto reference = directConvolution (x, h);
    for (size_t call : { 1u, 3u, 300u })
    {
        ImprovConv conv;
        ASSERT_TRUE (conv.init (1, 2, h.data(), h.size()));
        std::vector<float> y (x.size());
        for (size_t i = 0; i < y.size(); i += call)
            conv.process (x.data() + i, y.data() + i, std::min (call, y.size() - i));
        EXPECT_LT (relativeError (y, reference), 1e-5) << "calls of " << call;
    }
}
