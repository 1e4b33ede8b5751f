// Feeds arbitrary effect settings, tempo and sample rate to the effects rack
// and checks that a short run stays finite and inside its buffers.
//
//   fuzz_effects_rack --write-seeds DIR   writes the seed inputs and exits
//   fuzz_effects_rack [libFuzzer options] CORPUS

#include "engine/dsp/MEffectsRack.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
    // Input layout: the 592-byte settings block, then the sample rate
    // (float64), the tempo (float32) and the denominator (int32).
    constexpr size_t kInputSize = sizeof (MSettings) + 8 + 4 + 4;

    std::string seed (const MSettings& settings, double rate, float tempo, int32_t denominator)
    {
        std::string bytes (kInputSize, '\0');
        std::memcpy (bytes.data(), &settings, sizeof (MSettings));
        std::memcpy (bytes.data() + sizeof (MSettings), &rate, 8);
        std::memcpy (bytes.data() + sizeof (MSettings) + 8, &tempo, 4);
        std::memcpy (bytes.data() + sizeof (MSettings) + 12, &denominator, 4);
        return bytes;
    }

    void writeSeeds (const char* folder)
    {
        MSettings s = makeDefaultSettings();
        s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 1;
        MSettings wild = s;
        wild.distortionDrive = 7.0f;
        wild.delayTimeSeconds = -1.0f;
        wild.delayFeedback = 3.0f;
        wild.chorusFrequency = 1.0e20f;
        wild.reverbSize = NAN;
        MSettings synced = s;
        synced.delaySyncLeft = 8;
        synced.delaySyncRight = 13;
        const std::string seeds[] = { seed (s, 44100.0, 120.0f, 4), seed (wild, 0.0, -3.0f, 0),
                                      seed (synced, 96000.0, 30.0f, 8), seed (s, 384000.0, 1.0e-30f, 4) };
        int n = 0;
        for (const auto& bytes : seeds)
        {
            const std::string path = std::string (folder) + "/seed" + std::to_string (n++);
            if (FILE* f = std::fopen (path.c_str(), "wb"))
            {
                std::fwrite (bytes.data(), 1, bytes.size(), f);
                std::fclose (f);
            }
        }
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    if (*argc >= 3 && std::strcmp ((*argv)[1], "--write-seeds") == 0)
    {
        writeSeeds ((*argv)[2]);
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < kInputSize)
        return 0;

    // One rack for the whole run: building one zeroes 12 MB of delay lines.
    static auto rack = std::make_unique<MEffectsRack>();

    MSettings settings;
    double rate;
    float tempo;
    int32_t denominator;
    std::memcpy (&settings, data, sizeof (MSettings));
    std::memcpy (&rate, data + sizeof (MSettings), 8);
    std::memcpy (&tempo, data + sizeof (MSettings) + 8, 4);
    std::memcpy (&denominator, data + sizeof (MSettings) + 12, 4);

    rack->prepareEffects (rate);
    rack->storeTempo (tempo, denominator);
    rack->setEffectParameters (settings);
    for (int i = 0; i < 512; ++i)
    {
        float left = (i % 64) / 32.0f - 1.0f, right = -left;
        if (i == 256)
            rack->setEffectParameters (settings);
        rack->processEffectsFrame (left, right);
        if (! std::isfinite (left) || ! std::isfinite (right))
            std::abort();
    }
    return 0;
}
