// Loading an instrument of 5,000 zones: samples embedded in the file (shared
// by 100 names) played from memory or streamed, and samples in WAV files.

#include "engine/MInstrument.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

using namespace qtx::test;

namespace
{
constexpr int kZones = 5000;
constexpr int kSamples = 100;
constexpr int kFrames = 2000;

enum Variant
{
    embeddedInMemory,
    embeddedStreamed,
    externalInMemory
};

const std::string& instrumentFile (Variant variant)
{
    static TempFolder folder;
    static std::map<int, std::string> made;
    if (auto found = made.find (variant); found != made.end())
        return found->second;

    InstrumentWriter w;
    const bool embedded = variant != externalInMemory;
    w.setEmbedded (embedded);
    w.settings.pendingDiskStreaming = variant == embeddedStreamed ? 1 : 0;
    w.settings.pendingStreamBufferFrames = 4096;
    for (int s = 0; s < kSamples; ++s)
    {
        const std::string name = "s" + std::to_string (s) + ".wav";
        if (embedded)
        {
            w.samples[name] = EmbeddedSample::sine (44100, 1, 110.0 + s, kFrames);
        }
        else
        {
            WaveFormat format;
            format.channels = 1;
            WaveWriter (format, kFrames).addSampler (60).writeTo (folder.file (name));
        }
    }
    const int groups = 10;
    for (int g = 0; g < groups; ++g)
    {
        auto& group = w.addGroup ("Group " + std::to_string (g));
        group.settings.active = 1;
        for (int i = 0; i < kZones / groups; ++i)
        {
            const int zone = g * (kZones / groups) + i;
            MZoneSettings z = zoneRecord (zone % 128, zone % 128, 60, kFrames);
            z.velocityLow = (zone / 128) % 128;
            z.velocityHigh = 127;
            w.addZone (group, "s" + std::to_string (zone % kSamples) + ".wav", z);
        }
    }
    const std::string path = folder.file ("bench-" + std::to_string (variant) + ".qtx");
    w.write (path);
    return made[variant] = path;
}

void loadInstrumentOf5000Zones (benchmark::State& state)
{
    const auto variant = static_cast<Variant> (state.range (0));
    const std::string& path = instrumentFile (variant);
    auto engine = std::make_unique<MInstrument>();
    for (auto _ : state)
    {
        const bool loaded = engine->loadInstrumentFile (path);
        benchmark::DoNotOptimize (loaded);
    }
    state.SetLabel (variant == embeddedInMemory   ? "embedded, in memory"
                    : variant == embeddedStreamed ? "embedded, streamed"
                                                  : "WAV files, in memory");
    state.counters["zones/s"] = benchmark::Counter (static_cast<double> (kZones) * static_cast<double> (state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (loadInstrumentOf5000Zones)
    ->Arg (embeddedInMemory)
    ->Arg (embeddedStreamed)
    ->Arg (externalInMemory)
    ->Unit (benchmark::kMillisecond);
