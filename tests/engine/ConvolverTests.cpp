/*
 * Checks the block-partitioned convolver Convolver and the head-and-tail convolver ImprovConv
 * against known results. An impulse must reproduce the response, random input must match direct
 * convolution within a relative error of 1e-5, and a silent response or a reset must give zeros.
 * Every test builds a fresh convolver and calls init before process. runInChunks feeds the input
 * in pieces of random length, so that calls fall both inside and across the convolver's block
 * boundaries.
 */
#include "engine/fft/Convolver.h"
#include "engine/fft/ImprovConv.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using fftconvolver::Convolver;
using fftconvolver::ImprovConv;

namespace
{
    using qtx::test::directConvolution;
    using qtx::test::randomSignal;
    using qtx::test::relativeError;

    // Feeds x in chunks of random sizes up to maxChunk.
    template <typename C>
    std::vector<float> runInChunks (C& conv, const std::vector<float>& x, size_t maxChunk, unsigned seed)
    {
        // The seed fixes the sequence of chunk sizes, so a failing case repeats exactly when run
        // again.
        std::mt19937 rng (seed);
        // The lower bound of 1 means no chunk is ever empty, so the loop always advances.
        std::uniform_int_distribution<size_t> sizes (1, maxChunk);
        std::vector<float> y (x.size());
        size_t i = 0;
        while (i < x.size())
        {
            // The last chunk is clipped to what remains. For example, with 5000 samples, i at 4990
            // and a draw of 50, n becomes 10.
            const size_t n = std::min (sizes (rng), x.size() - i);
            // Output goes to the same offset as input, so y lines up sample for sample with x and
            // with any reference built from x.
            conv.process (x.data() + i, y.data() + i, n);
            i += n;
        }
        return y;
    }
} // namespace

TEST (Convolver, UnitImpulseReproducesTheResponseAcrossBlocks)
{
    const auto h = randomSignal (300, 1);
    // Chunks of 1 and 7 are smaller than the 128 block, and 128 is exactly one block. 1000 is
    // larger than the whole 700-sample input, so that case makes a single call.
    for (size_t chunk : { 1u, 7u, 128u, 1000u })
    {
        Convolver conv;
        ASSERT_TRUE (conv.init (128, h.data(), h.size()));
        std::vector<float> x (700, 0.0f), y (700);
        x[0] = 1.0f;
        // The min clips the final call: with chunk 128 the last call gets 700 - 640 = 60 samples.
        for (size_t i = 0; i < x.size(); i += chunk)
            conv.process (x.data() + i, y.data() + i, std::min (chunk, x.size() - i));
        for (size_t i = 0; i < h.size(); ++i)
            ASSERT_NEAR (y[i], h[i], 1e-6f) << "chunk " << chunk << " sample " << i;
        // Past the 300 response samples the output must fall silent, so no block may be counted
        // twice.
        for (size_t i = h.size(); i < y.size(); ++i)
            ASSERT_NEAR (y[i], 0.0f, 1e-6f) << "chunk " << chunk << " sample " << i;
    }
}

TEST (Convolver, BlockSizeIsRoundedUpToAPowerOfTwo)
{
    const auto h = randomSignal (300, 2);
    Convolver conv;
    // A block size of 100 must become 128. The 300-sample response then needs ceil(300 / 128) = 3
    // segments.
    ASSERT_TRUE (conv.init (100, h.data(), h.size()));
    EXPECT_EQ (conv.getBlockSize(), 128u);
    EXPECT_EQ (conv.getSegmentCount(), 3u);
}

TEST (Convolver, ZeroBlockSizeFailsAndSilentResponseGivesSilence)
{
    const auto h = randomSignal (64, 3);
    Convolver conv;
    EXPECT_FALSE (conv.init (0, h.data(), h.size()));

    // Every sample lies below the level that counts as silence, so init succeeds but keeps no
    // segment.
    const std::vector<float> silent (64, 1.0e-7f);
    EXPECT_TRUE (conv.init (16, silent.data(), silent.size()));
    EXPECT_EQ (conv.getSegmentCount(), 0u);
    // y is filled with 5 beforehand, so the zeros it must hold afterwards show that process wrote
    // every sample.
    std::vector<float> x (32, 1.0f), y (32, 5.0f);
    conv.process (x.data(), y.data(), y.size());
    for (float v : y)
        EXPECT_EQ (v, 0.0f);
}

TEST (Convolver, TrailingSilenceIsDropped)
{
    auto h = randomSignal (334, 4);
    for (size_t i = 256; i < 334; ++i)
        h[i] = (i % 2 ? 1.0f : -1.0f) * 9.0e-7f; // below 1e-6
    Convolver conv;
    ASSERT_TRUE (conv.init (128, h.data(), h.size()));
    EXPECT_EQ (conv.getSegmentCount(), 2u);

    std::vector<float> x (400, 0.0f), y (400);
    x[0] = 1.0f;
    conv.process (x.data(), y.data(), x.size());
    for (size_t i = 256; i < 400; ++i)
        EXPECT_NEAR (y[i], 0.0f, 1e-6f) << i;
}

TEST (Convolver, MatchesDirectConvolutionForRandomInputAndBlocks)
{
    const auto h = randomSignal (1000, 5);
    const auto x = randomSignal (5000, 6);
    const auto ref = directConvolution (x, h);
    for (size_t block : { 16u, 64u, 128u })
    {
        for (size_t maxChunk : { 1u, 3u, 50u, 300u })
        {
            Convolver conv;
            ASSERT_TRUE (conv.init (block, h.data(), h.size()));
            // The seed differs for each block and chunk combination, so every run sees its own
            // chunk pattern.
            const auto y = runInChunks (conv, x, maxChunk, static_cast<unsigned> (block + maxChunk));
            EXPECT_LT (relativeError (y, ref), 1e-5) << "block " << block << " chunks up to " << maxChunk;
        }
    }
}

TEST (Convolver, ProcessesInPlace)
{
    const auto h = randomSignal (200, 7);
    const auto x = randomSignal (600, 8);
    const auto ref = directConvolution (x, h);
    Convolver conv;
    ASSERT_TRUE (conv.init (32, h.data(), h.size()));
    auto y = x;
    // Chunks of 5 never line up with the 32-sample block, and input and output share one buffer.
    for (size_t i = 0; i < y.size(); i += 5)
        conv.process (y.data() + i, y.data() + i, std::min<size_t> (5, y.size() - i));
    EXPECT_LT (relativeError (y, ref), 1e-5);
}

TEST (Convolver, ResetOutputsZeros)
{
    const auto h = randomSignal (50, 9);
    Convolver conv;
    ASSERT_TRUE (conv.init (16, h.data(), h.size()));
    // The test requires all-zero output from non-zero input after reset, so reset must leave no
    // response in effect, not only clear buffered history.
    conv.reset();
    std::vector<float> x (40, 1.0f), y (40, 3.0f);
    conv.process (x.data(), y.data(), y.size());
    for (float v : y)
        EXPECT_EQ (v, 0.0f);
}

TEST (ImprovConv, ImpulseThroughTheCabinetPartition)
{
    // 4274 samples with head 128 and tail 4096: a first tail of 178 samples.
    auto h = randomSignal (4352, 10);
    // Zeroing from 4274 makes the response end 178 samples into the tail region that starts at
    // 4096.
    for (size_t i = 4274; i < h.size(); ++i)
        h[i] = 0.0f;
    ImprovConv conv;
    ASSERT_TRUE (conv.init (128, 4096, h.data(), h.size()));
    std::vector<float> y (4600);
    for (size_t i = 0; i < y.size(); ++i)
    {
        float v = i == 0 ? 1.0f : 0.0f;
        // One sample at a time, in place, is the smallest call the convolver must buffer across.
        conv.process (&v, &v, 1);
        y[i] = v;
    }
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR (y[i], h[i], 2e-6f) << i;
    for (size_t j = 0; j < 178; ++j)
        ASSERT_NEAR (y[4096 + j], h[4096 + j], 2e-6f) << "4096 + " << j;
    // The tolerance of 2e-6 is looser than Convolver's 1e-6 here.
    for (size_t i = 4274; i < y.size(); ++i)
        ASSERT_NEAR (y[i], 0.0f, 2e-6f) << i;
}

TEST (ImprovConv, HeadLargerThanTailIsSwapped)
{
    const auto h = randomSignal (100, 11);
    ImprovConv conv;
    // Passing 8192 and 4096 must swap the two sizes. The second init checks that 100 and 3000
    // round up to the powers of two 128 and 4096.
    ASSERT_TRUE (conv.init (8192, 4096, h.data(), h.size()));
    EXPECT_EQ (conv.getHeadBlockSize(), 4096u);
    EXPECT_EQ (conv.getTailBlockSize(), 8192u);
    ASSERT_TRUE (conv.init (100, 3000, h.data(), h.size()));
    EXPECT_EQ (conv.getHeadBlockSize(), 128u);
    EXPECT_EQ (conv.getTailBlockSize(), 4096u);
}

TEST (ImprovConv, MatchesDirectConvolutionWithAllThreeStages)
{
    // Head 16, tail 64: a head of 64 samples, a first tail of 64 and a tail of 472.
    const auto h = randomSignal (600, 12);
    const auto x = randomSignal (4000, 13);
    const auto ref = directConvolution (x, h);
    for (size_t maxChunk : { 1u, 9u, 100u, 1000u })
    {
        ImprovConv conv;
        ASSERT_TRUE (conv.init (16, 64, h.data(), h.size()));
        // Using maxChunk as the seed gives each chunk limit its own pattern of sizes.
        const auto y = runInChunks (conv, x, maxChunk, static_cast<unsigned> (maxChunk));
        EXPECT_LT (relativeError (y, ref), 1e-5) << "chunks up to " << maxChunk;
    }
}

TEST (ImprovConv, SilentResponseAndResetGiveZeros)
{
    std::vector<float> silent (500, 0.0f);
    ImprovConv conv;
    EXPECT_TRUE (conv.init (128, 4096, silent.data(), silent.size()));
    std::vector<float> x (300, 1.0f);
    // An all-zero response must still let init succeed and must give zero output in place.
    conv.process (x.data(), x.data(), x.size());
    for (float v : x)
        EXPECT_EQ (v, 0.0f);

    const auto h = randomSignal (500, 14);
    // The return value of this init is not checked. The point is that reset afterwards must
    // silence output for a non-silent response.
    conv.init (128, 4096, h.data(), h.size());
    conv.reset();
    std::vector<float> y (300, 1.0f);
    conv.process (y.data(), y.data(), y.size());
    for (float v : y)
        EXPECT_EQ (v, 0.0f);
}
