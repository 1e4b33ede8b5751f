// The render tool's WAV writer: every sample is lround (clamp (v, -1, 1) x
// full scale), NaN and infinities 0, little-endian and interleaved, for 16
// and 24 bits.

#include "tests/support/TempFolder.h"
#include "tests/support/WaveFileOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The conversion as plainly as it can be written.
int32_t expectedPcm (float v, int bits)
{
    if (! std::isfinite (v))
        v = 0.0f;
    const double scale = bits == 16 ? 32767.0 : 8388607.0;
    return static_cast<int32_t> (std::lround (std::clamp (static_cast<double> (v), -1.0, 1.0) * scale));
}

std::vector<uint8_t> readAll (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace

TEST (WaveFileOutput, SamplesAreRoundedHalvesAwayFromZeroAndLimited)
{
    // Halves of a step either side of zero and of full scale, the smallest
    // steps, values beyond full scale, denormals, NaN and infinities, then
    // random values.
    std::vector<float> values;
    for (int bits : { 16, 24 })
    {
        const double scale = bits == 16 ? 32767.0 : 8388607.0;
        for (double steps : { 0.5, 1.5, 2.5, 100.5, scale - 0.5, 0.49999, 0.50001 })
            for (double sign : { 1.0, -1.0 })
            {
                const float v = static_cast<float> (sign * steps / scale);
                values.insert (values.end(), { v, std::nextafter (v, 0.0f), std::nextafter (v, 2.0f * v) });
            }
    }
    const float inf = std::numeric_limits<float>::infinity();
    // Only a half times the odd full scale lands exactly on a half step.
    values.insert (values.end(), { 0.5f, -0.5f, 0.0f, -0.0f, 1.0f, -1.0f, 1.0001f, -1.5f, 3.0e38f, -3.0e38f, 1.0e-40f, -1.0e-40f,
                                   std::numeric_limits<float>::max(), std::numeric_limits<float>::quiet_NaN(), inf, -inf });
    std::mt19937 random (5);
    std::uniform_real_distribution<float> any (-1.2f, 1.2f);
    while (values.size() % 3 != 0 || values.size() < 3000)
        values.push_back (any (random));

    qtx::test::TempFolder folder;
    for (int bits : { 16, 24 })
    {
        // Three channels of the values, interleaved, and a fourth of signed
        // zeros, which is written as silence.
        const int frames = static_cast<int> (values.size() / 3);
        std::vector<std::vector<float>> planar (4, std::vector<float> (static_cast<size_t> (frames)));
        std::vector<float> all;
        for (int f = 0; f < frames; ++f)
        {
            for (int c = 0; c < 3; ++c)
                all.push_back (planar[static_cast<size_t> (c)][static_cast<size_t> (f)] = values[static_cast<size_t> (3 * f + c)]);
            all.push_back (planar[3][static_cast<size_t> (f)] = f % 2 == 0 ? 0.0f : -0.0f);
        }
        const float* channels[4] = { planar[0].data(), planar[1].data(), planar[2].data(), planar[3].data() };
        const std::string path = folder.file ("out" + std::to_string (bits) + ".wav");
        qtx::test::WaveFileOutput out;
        ASSERT_TRUE (out.open (path, 4, 44100, bits));
        // Two writes of different lengths: the second must not see the first's bytes.
        ASSERT_TRUE (out.write (channels, frames - 7));
        const float* rest[4] = { channels[0] + frames - 7, channels[1] + frames - 7, channels[2] + frames - 7,
                                 channels[3] + frames - 7 };
        ASSERT_TRUE (out.write (rest, 7));
        ASSERT_TRUE (out.close());

        const auto bytes = readAll (path);
        const size_t width = static_cast<size_t> (bits / 8);
        ASSERT_GE (bytes.size(), all.size() * width);
        const size_t data = bytes.size() - all.size() * width - (all.size() * width) % 2;
        for (size_t i = 0; i < all.size(); ++i)
        {
            uint32_t raw = 0;
            for (size_t b = 0; b < width; ++b)
                raw |= static_cast<uint32_t> (bytes[data + i * width + b]) << (8 * b);
            const auto want = static_cast<uint32_t> (expectedPcm (all[i], bits)) & (bits == 16 ? 0xFFFFu : 0xFFFFFFu);
            ASSERT_EQ (raw, want) << bits << " bits, value " << all[i] << " (" << i << ")";
        }
    }
}
