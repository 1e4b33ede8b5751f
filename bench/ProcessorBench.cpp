// The processor's own layer, in process: processBlock against its engine's
// renderBlock on the same instrument, notes and buffer, so the difference is
// what the processor adds (MIDI, tempo, flush-to-zero, peaks). The host
// benchmark measures the same through the framework's VST3 hosting, which
// adds its own work on both sides of the plug-in boundary. Part of the
// editor benchmarks.

#include "processor/CQTV.h"
#include "tests/support/DemoInstrument.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr double kRate = 44100.0;

struct ProcessorRig
{
    juce::File root;
    std::unique_ptr<CQTV> processor;

    explicit ProcessorRig (int block)
    {
        root = juce::File::createTempFile ("qtx-processor-bench");
        root.createDirectory();
        // A settings folder of its own: a stored instruments folder must not
        // replace the one beside the module.
        const auto home = root.getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        const auto instruments = root.getChildFile ("QTVWin.instruments").getFullPathName().toStdString();
        qtx::test::writeDemoInstrument (instruments, true);
        const auto module = root.getChildFile ("QTVWin.vst3").getFullPathName();
        CQTV::moduleFileLookup() = [module] { return module; };
        processor = std::make_unique<CQTV>();
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while ((processor->loading.load() || processor->currentInstrumentPath.isEmpty())
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        processor->prepareToPlay (kRate, block);

        // 32 held notes of the looped layer, as in the host benchmark.
        juce::MidiBuffer chord;
        chord.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        for (int i = 0; i < 32; ++i)
            chord.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 100), 0);
        juce::AudioBuffer<float> buffer (32, block);
        processor->processBlock (buffer, chord);
    }

    ~ProcessorRig()
    {
        processor.reset();
        root.deleteRecursively();
    }
};

void setRealtime (benchmark::State& state, int block)
{
    state.counters["realtime_x"] = benchmark::Counter ((double) block / kRate * (double) state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
} // namespace

static void BM_ProcessorProcessBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    ProcessorRig rig (block);
    juce::AudioBuffer<float> buffer (32, block);
    for (auto _ : state)
    {
        juce::MidiBuffer none;
        rig.processor->processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealtime (state, block);
}
BENCHMARK (BM_ProcessorProcessBlock)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMicrosecond);

static void BM_ProcessorEngineRenderBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    ProcessorRig rig (block);
    juce::AudioBuffer<float> buffer (32, block);
    for (auto _ : state)
    {
        rig.processor->engine.renderBlock (const_cast<float**> (buffer.getArrayOfWritePointers()), 32, block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealtime (state, block);
}
BENCHMARK (BM_ProcessorEngineRenderBlock)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMicrosecond);
