// Filling stream blocks from a WAV file on disk (in the page cache) when the
// block holds many copies of a short loop: the time per block against a
// loop longer than the block, so the ratio shows whether the loop's length
// matters.

#include "BenchTiming.h"

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kFrames = 200000;
constexpr int kBlockFrames = 4096;

const std::string& benchFile()
{
    static qtx::test::TempFolder folder;
    static std::string path;
    if (path.empty())
    {
        qtx::test::WaveFormat format;
        format.channels = 2;
        path = folder.file ("loop.wav");
        qtx::test::WaveWriter (format, kFrames).writeTo (path);
    }
    return path;
}

// A streaming engine with one zone over the file, looped from frame 100000
// for the given number of frames.
struct LoopedZone
{
    explicit LoopedZone (uint64_t loopFrames)
    {
        qtx::test::shapePool (engine, { true, true, kBlockFrames, 1 });
        zone = new MZone (&engine, benchFile(), nullptr, 0);
        zone->settings.loopMode = 2;
        zone->settings.loopStart = 100000;
        zone->settings.loopEnd = 100000 + loopFrames;
        zone->clampLoopPoints();
        engine.getGroup (0)->addZone (zone);
        block.resize (static_cast<size_t> (2 * kBlockFrames));
    }

    // One block from the loop end on: all of it loop copies.
    uint64_t fill() { return zone->readStreamBlock (zone->settings.loopEnd, block.data()); }

    MInstrument engine;
    MZone* zone = nullptr;
    std::vector<int16_t> block;
};

void BM_StreamBlockOfLoopCopies (benchmark::State& state)
{
    LoopedZone looped (static_cast<uint64_t> (state.range (0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (looped.fill());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kBlockFrames);
}

// A block of one-frame loop copies against a block of a loop longer than
// the block, measured in turns: "short_vs_long" near 1 means the loop's
// length does not matter.
void BM_StreamBlockShortAgainstLongLoop (benchmark::State& state)
{
    LoopedZone shortLoop (static_cast<uint64_t> (state.range (0)));
    LoopedZone longLoop (2 * kBlockFrames);
    qtx::bench::measurePairedRatio (
        state, "short_vs_long", [] {}, [&] { benchmark::DoNotOptimize (longLoop.fill()); },
        [&] { benchmark::DoNotOptimize (shortLoop.fill()); });
}
} // namespace

BENCHMARK (BM_StreamBlockOfLoopCopies)->ArgName ("loop")->Arg (1)->Arg (3)->Arg (64)->Arg (1000)->Arg (2 * kBlockFrames)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StreamBlockShortAgainstLongLoop)->ArgName ("loop")->Arg (1)->Arg (3)->Unit (benchmark::kMicrosecond);
