// The editor's cost to the audio thread, in the built bundle through the
// framework's VST3 hosting: processBlock times of one plug-in playing 32 held
// voices while its editor is open in a window, its meters' timer reading and
// zeroing the peaks on the message thread, against the same plug-in with the
// editor closed. Batches alternate between the two, so a change in the
// machine's load touches both alike. Also the time from opening the editor
// to the screen showing the player window.
//
// It needs a display: without one it says so and runs nothing (the test
// script runs it under xvfb-run). "--brief" runs fewer and shorter batches.

#include "bench/host/BundleFixture.h"
#include "tools/host/HostEditor.h"
#include "tools/host/PluginHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

qtx::bench::BundleFixture& fixture()
{
    static qtx::bench::BundleFixture f ("qtx-editor-bench", false);
    return f;
}

std::unique_ptr<juce::AudioPluginInstance> loadDemo (benchmark::State& state)
{
    juce::String error;
    auto plugin = qtx::host::loadPlugin (fixture().bundle.getFullPathName(), kRate, kBlock, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return {};
    }
    plugin->prepareToPlay (kRate, kBlock);
    if (! qtx::host::waitForInstrument (*plugin, 20000))
    {
        state.SkipWithError ("no instrument loaded");
        plugin->releaseResources();
        return {};
    }
    return plugin;
}

using qtx::bench::chord;

double mean (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size();
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const auto middle = v.begin() + (std::ptrdiff_t) (v.size() / 2);
    std::nth_element (v.begin(), middle, v.end());
    return *middle;
}

struct BlockTimes
{
    std::vector<double> clock, cpu;
};

// Mean processBlock time of a batch of real-time blocks, the message loop
// running meanwhile; every block's time is kept too.
double renderBatch (qtx::host::AudioRenderThread& audio, int batchMs, BlockTimes& all)
{
    audio.start();
    qtx::host::runMessageLoopFor (batchMs);
    audio.stop();
    const auto times = audio.getBlockTimesMicroseconds();
    const auto cpu = audio.getBlockTimesMicroseconds (true);
    all.clock.insert (all.clock.end(), times.begin(), times.end());
    all.cpu.insert (all.cpu.end(), cpu.begin(), cpu.end());
    return mean (times);
}

double percentAbove (double value, double reference)
{
    return reference > 0.0 ? 100.0 * (value - reference) / reference : 0.0;
}

// Argument: the length of a batch in milliseconds. Odd iterations run with
// the editor open (its timers started and running for 200 ms first), even
// ones with it closed; the iteration time is the batch's mean block time.
// The counters give the means and the medians of every block's time in
// each state (the median shrugs off blocks the system preempted), and the
// open state's difference from the closed one in percent of the median;
// "cpu_" the same for the audio thread's own processor time, which leaves
// out the time other threads had the processor.
void BM_ProcessBlockEditorClosedVsOpen (benchmark::State& state)
{
    const int batchMs = (int) state.range (0);
    auto plugin = loadDemo (state);
    if (plugin == nullptr)
        return;
    qtx::host::AudioRenderThread audio (*plugin, kRate, kBlock, {}, true);
    audio.firstBlockMidi = chord();
    BlockTimes closedTimes, openTimes;
    renderBatch (audio, 300, closedTimes);   // the voices started and settled
    closedTimes = {};

    double closedSum = 0.0, openSum = 0.0;
    int closedBatches = 0, openBatches = 0, iteration = 0;
    for (auto _ : state)
    {
        const bool open = (iteration++ % 2) == 1;
        std::unique_ptr<qtx::host::EditorWindow> window;
        if (open)
        {
            window = std::make_unique<qtx::host::EditorWindow> (*plugin);
            if (! window->isOpen()
                || ! qtx::host::runMessageLoopUntil ([&window] { return ! window->getEditorScreenBounds().isEmpty(); }, 10000))
            {
                state.SkipWithError ("the editor did not open");
                break;
            }
            qtx::host::runMessageLoopFor (200);
        }
        const double us = renderBatch (audio, batchMs, open ? openTimes : closedTimes);
        (open ? openSum : closedSum) += us;
        (open ? openBatches : closedBatches) += 1;
        state.SetIterationTime (us / 1.0e6);
        window.reset();
    }
    qtx::host::runMessageLoopFor (50);
    plugin->releaseResources();

    const double closed = closedBatches > 0 ? closedSum / closedBatches : 0.0;
    const double open = openBatches > 0 ? openSum / openBatches : 0.0;
    const double closedMedian = median (closedTimes.clock), openMedian = median (openTimes.clock);
    const double closedCpu = median (closedTimes.cpu), openCpu = median (openTimes.cpu);
    state.counters["closed_us"] = closed;
    state.counters["open_us"] = open;
    state.counters["closed_median_us"] = closedMedian;
    state.counters["open_median_us"] = openMedian;
    state.counters["diff_pct"] = openTimes.clock.empty() ? 0.0 : percentAbove (openMedian, closedMedian);
    state.counters["cpu_closed_median_us"] = closedCpu;
    state.counters["cpu_open_median_us"] = openCpu;
    state.counters["cpu_diff_pct"] = openTimes.cpu.empty() ? 0.0 : percentAbove (openCpu, closedCpu);
    state.counters["blocks"] = (double) (closedTimes.clock.size() + openTimes.clock.size());
}

// Share of the picture's pixels that match the reference within a small
// tolerance.
double matchingShare (const juce::Image& picture, const juce::Image& reference)
{
    if (picture.getWidth() < reference.getWidth() || picture.getHeight() < reference.getHeight())
        return 0.0;
    int matching = 0;
    for (int y = 0; y < reference.getHeight(); y += 2)
        for (int x = 0; x < reference.getWidth(); x += 2)
        {
            const auto a = picture.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            if (std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
                && std::abs (a.getBlue() - b.getBlue()) <= 8)
                ++matching;
        }
    return (double) matching / ((reference.getWidth() / 2.0) * (reference.getHeight() / 2.0));
}

// From createEditorIfNeeded to the screen showing the demonstration player
// (most of the editor's pixels those of its background picture), audio
// playing meanwhile. The screen is read every few milliseconds, which bounds
// the resolution.
void BM_EditorOpenToPlayerOnScreen (benchmark::State& state)
{
    auto plugin = loadDemo (state);
    if (plugin == nullptr)
        return;
    const auto bytes = qtx::test::demoPlayerBackground();
    const auto reference = juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
    qtx::host::AudioRenderThread audio (*plugin, kRate, kBlock, {}, true);
    audio.firstBlockMidi = chord();
    audio.start();
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        qtx::host::EditorWindow window (*plugin);
        const bool shown = window.isOpen() && qtx::host::runMessageLoopUntil ([&] {
            return matchingShare (window.capture(), reference) > 0.5;
        }, 10000);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        if (! shown)
        {
            state.SkipWithError ("the player never showed");
            break;
        }
        state.SetIterationTime (elapsed / 1000.0);
        window.close();
        qtx::host::runMessageLoopFor (100);
    }
    audio.stop();
    plugin->releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    // A private settings folder: a folder stored by an earlier run must not
    // replace the instruments folder beside the bundle.
    char home[] = "/tmp/qtx-bench-home-XXXXXX";
    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::String whyNot;
        if (! qtx::host::canOpenWindows (whyNot))
        {
            std::printf ("editor_host_bench: skipped, it needs a window: %s (run it under xvfb-run -a)\n",
                         whyNot.toRawUTF8());
        }
        else
        {
            // Each iteration lasts a fixed time, so the counts are set here,
            // not by the library's minimum time.
            bool brief = false;
            for (int i = 1; i < argc; ++i)
                if (std::string (argv[i]) == "--brief")
                {
                    brief = true;
                    for (int j = i; j + 1 < argc; ++j)
                        argv[j] = argv[j + 1];
                    --argc;
                    break;
                }
            benchmark::RegisterBenchmark ("BM_ProcessBlockEditorClosedVsOpen", BM_ProcessBlockEditorClosedVsOpen)
                ->Arg (brief ? 250 : 500)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (brief ? 4 : 20);
            benchmark::RegisterBenchmark ("BM_EditorOpenToPlayerOnScreen", BM_EditorOpenToPlayerOnScreen)
                ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (brief ? 2 : 10);
            benchmark::Initialize (&argc, argv);
            if (benchmark::ReportUnrecognizedArguments (argc, argv))
                result = 1;
            else
                benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    juce::File (home).deleteRecursively();
    return result;
}
