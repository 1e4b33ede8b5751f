// What a costly picture costs before it is refused or decoded: reading the
// declared size of a GIF with a clear code before every pixel (the check of
// its codes, in proportion to its pixels), counting the scans of a JPEG of
// many empty scans, and decoding a 1 x 1 PNG whose stream goes on to 4 GB
// (only its row is inflated). Part of the editor benchmarks.

#include "editor/player/LayoutImages.h"
#include "tests/support/HostilePictures.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ReadSizeOfGifWithClearBeforeEveryPixel (benchmark::State& state)
{
    const auto side = (int) state.range (0);
    const auto gif = qtx::test::gifWithClearBeforeEveryPixel (side, side);
    for (auto _ : state)
        benchmark::DoNotOptimize (LayoutImages::readDeclaredSize (gif.getData(), gif.getSize()));
    state.counters["pixels"] = (double) side * side;
    state.counters["time_per_pixel"] = benchmark::Counter ((double) side * side,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}
BENCHMARK (BM_ReadSizeOfGifWithClearBeforeEveryPixel)->Arg (256)->Arg (1024)->Arg (2048)->Unit (benchmark::kMillisecond);

// What a GIF within the budget still costs the framework's reader, which
// clears its whole table at each clear code: the measure of that cost.
void BM_DecodeGifWithClearBeforeEveryPixel (benchmark::State& state)
{
    const auto side = (int) state.range (0);
    const auto gif = qtx::test::gifWithClearBeforeEveryPixel (side, side);
    for (auto _ : state)
        benchmark::DoNotOptimize (LayoutImages::decodeImageFile (gif.getData(), gif.getSize()));
    state.counters["time_per_restart"] = benchmark::Counter ((double) side * side - 1,
                                                             benchmark::Counter::kIsIterationInvariantRate
                                                                 | benchmark::Counter::kInvert);
}
BENCHMARK (BM_DecodeGifWithClearBeforeEveryPixel)->Arg (256)->Unit (benchmark::kMillisecond);

// A progressive JPEG at the budget: 32 empty scans over the largest picture.
void BM_DecodeProgressiveJpegAtTheBudget (benchmark::State& state)
{
    const auto jpeg = qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 32);
    for (auto _ : state)
        benchmark::DoNotOptimize (LayoutImages::decodeImageFile (jpeg.getData(), jpeg.getSize()));
    state.counters["time_per_pixel_pass"] = benchmark::Counter (32.0 * 32768 * 1024,
                                                                benchmark::Counter::kIsIterationInvariantRate
                                                                    | benchmark::Counter::kInvert);
}
BENCHMARK (BM_DecodeProgressiveJpegAtTheBudget)->Unit (benchmark::kMillisecond);

void BM_CountScansOfProgressiveJpeg (benchmark::State& state)
{
    const auto jpeg = qtx::test::progressiveJpegWithEmptyScans (32768, 1024, (int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (LayoutImages::readDeclaredSize (jpeg.getData(), jpeg.getSize()));
    state.counters["file_kb"] = (double) jpeg.getSize() / 1024.0;
}
BENCHMARK (BM_CountScansOfProgressiveJpeg)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

void BM_DecodePngWithA4GBStream (benchmark::State& state)
{
    const auto png = qtx::test::pngWithLongStream (1, 1, int64_t (4) << 30);
    for (auto _ : state)
        benchmark::DoNotOptimize (LayoutImages::decodeImageFile (png.getData(), png.getSize()));
    state.counters["file_kb"] = (double) png.getSize() / 1024.0;
}
BENCHMARK (BM_DecodePngWithA4GBStream)->Unit (benchmark::kMillisecond);
} // namespace
