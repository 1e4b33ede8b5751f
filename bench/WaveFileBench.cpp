// WAV decoding throughput: bytes of stored sample data per second, from a
// file in the page cache, for 16- and 24-bit stereo into int16 and float.

#include "engine/io/MWaveFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kFrames = 441000; // 10 s at 44.1 kHz

// One file per bit depth, written once for the whole run.
const std::string& benchFile (int bits)
{
    static qtx::test::TempFolder folder;
    static std::string paths[5];
    auto& path = paths[bits / 8];
    if (path.empty())
    {
        qtx::test::WaveFormat format;
        format.bitsPerSample = static_cast<uint16_t> (bits);
        format.channels = 2;
        path = folder.file ("bench" + std::to_string (bits) + ".wav");
        qtx::test::WaveWriter (format, kFrames).writeTo (path);
    }
    return path;
}

template <typename Sample>
void decode (benchmark::State& state)
{
    const int bits = static_cast<int> (state.range (0));
    MWaveFile reader;
    if (! reader.open (benchFile (bits), nullptr, 0))
    {
        state.SkipWithError ("the benchmark file did not open");
        return;
    }
    std::vector<Sample> out (static_cast<std::size_t> (kFrames) * 2);
    for (auto _ : state)
    {
        reader.seekFrame (0);
        uint64_t frames;
        if constexpr (std::is_same_v<Sample, float>)
            frames = reader.readFramesFloat (out.data(), kFrames);
        else
            frames = reader.readFrames16 (out.data(), kFrames);
        benchmark::DoNotOptimize (frames);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (kFrames) * 2 * (bits / 8));
}

void BM_WaveDecodeStereoToInt16 (benchmark::State& state) { decode<int16_t> (state); }
void BM_WaveDecodeStereoToFloat (benchmark::State& state) { decode<float> (state); }
} // namespace

BENCHMARK (BM_WaveDecodeStereoToInt16)->ArgName ("bits")->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WaveDecodeStereoToFloat)->ArgName ("bits")->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond);
