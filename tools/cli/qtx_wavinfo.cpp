// Opens a WAV file through the engine's reader and prints what it found,
// with the peak level of the data read back as float.
//
//     qtx_wavinfo file.wav

#include "engine/io/MWaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <file.wav>\n", argv[0]);
        return 2;
    }

    MWaveFile reader;
    // Failure covers any file the reader refuses, including formats other than mono or stereo
    // integer PCM.
    if (! reader.open (argv[1], nullptr, 0))
    {
        std::fprintf (stderr, "%s: not a readable WAV file (integer PCM, mono or stereo)\n", argv[1]);
        return 1;
    }

    const int channels = reader.getNumChannels();
    const uint64_t frames = reader.getNumFrames();
    std::printf ("file:        %s\n", argv[1]);
    std::printf ("sample rate: %d Hz\n", reader.getSampleRate());
    std::printf ("channels:    %d\n", channels);
    // The reader reports bytes, so 2 bytes prints as 16 bits.
    std::printf ("bits:        %d\n", reader.getBytesPerSample() * 8);
    std::printf ("frames:      %llu (%.3f s)\n", static_cast<unsigned long long> (frames),
                 static_cast<double> (frames) / reader.getSampleRate());
    if (reader.hasSamplerChunk())
        std::printf ("root key:    %d\n", reader.getRootKey());
    else
        std::printf ("root key:    none\n");
    if (reader.hasLoop())
        std::printf ("loop:        %lld-%lld\n", static_cast<long long> (reader.getLoopStart()),
                     static_cast<long long> (reader.getLoopEnd()));
    else
        std::printf ("loop:        none\n");

    constexpr uint64_t block = 4096;
    // Room for 4096 frames of up to two samples each.
    std::vector<float> buffer (block * 2);
    float peak = 0.0f;
    uint64_t read = 0;
    reader.seekFrame (0);
    // Mono frames hold one sample and all others two, matching the buffer size above.
    const uint64_t samplesPerFrame = channels == 1 ? 1 : 2;
    // Reading stops at the first call that returns no frames.
    while (uint64_t got = reader.readFramesFloat (buffer.data(), block))
    {
        for (uint64_t i = 0; i < got * samplesPerFrame; ++i)
            peak = std::max (peak, std::fabs (buffer[i]));
        read += got;
    }
    if (peak > 0.0f)
        std::printf ("peak:        %.6f (%.2f dBFS)\n", peak, 20.0 * std::log10 (peak));
    else
        std::printf ("peak:        0 (silence)\n");
    // Reports a short read when the data yields fewer frames than the header claimed.
    if (read != frames)
        std::printf ("read:        %llu of %llu frames\n", static_cast<unsigned long long> (read),
                     static_cast<unsigned long long> (frames));
    return 0;
}
