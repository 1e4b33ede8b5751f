// Writes a short demonstration sample: 24-bit stereo at 44.1 kHz, a middle-C
// tone with a soft attack, and a "smpl" chunk with root key 60 and one loop.
//
//     qtx_make_demo_wav out.wav

#include "tests/support/WaveWriter.h"

#include <cmath>
#include <cstdio>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }

    constexpr uint32_t rate = 44100;
    constexpr uint32_t frames = rate; // one second
    // 168 samples is nearly one period of middle C (261.63 Hz); the tone below
    // is tuned to exactly that period so the loop closes without a click.
    constexpr int period = 168;
    constexpr uint32_t loopStart = 22050 - 22050 % period;
    constexpr uint32_t loopEnd = loopStart + 100 * period;
    const double pi = std::acos (-1.0);

    qtx::test::WaveFormat format;
    format.channels = 2;
    format.bitsPerSample = 24;
    format.sampleRate = rate;

    std::vector<int64_t> samples;
    samples.reserve (frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double attack = std::fmin (1.0, i / 2205.0); // 50 ms
        const double phase = 2.0 * pi * i / period;
        const double left = 0.5 * attack * (std::sin (phase) + 0.25 * std::sin (2.0 * phase));
        const double right = 0.5 * attack * (std::sin (phase + 0.3) + 0.25 * std::sin (3.0 * phase));
        samples.push_back (std::lround (left * 8388607.0));
        samples.push_back (std::lround (right * 8388607.0));
    }

    qtx::test::WaveWriter wave (format, 0);
    wave.find ("data")->body = qtx::test::makeDataChunkFromSamples (format, samples).body;
    wave.addSampler (60, { { static_cast<int32_t> (loopStart), static_cast<int32_t> (loopEnd) } });
    if (! wave.writeTo (argv[1]))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf ("wrote %s: %u frames, 24-bit stereo, %u Hz, root key 60, loop %u-%u\n", argv[1], frames, rate, loopStart,
                 loopEnd);
    return 0;
}
