// The plug-in layer's cost: processBlock of the built bundle through the
// framework's VST3 hosting against the engine rendering the same notes alone,
// and the time from a load request to the first sound.

#include "engine/MInstrument.h"
#include "bench/host/BundleFixture.h"
#include "tests/support/DemoInstrument.h"
#include "tests/support/InstrumentWriter.h"
#include "tools/host/PluginHost.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 44100.0;

// Built on first use and kept for the whole run; passing true also writes the streamed variant, so
// the bundle's instruments folder holds a second instrument that program changes can switch to.
qtx::bench::BundleFixture& fixture()
{
    static qtx::bench::BundleFixture f ("qtx-bench", true);
    return f;
}

using qtx::bench::chord;

// The argument is the block size. One untimed processBlock with the chord starts the 32 held
// voices, and each timed block then renders with empty MIDI so those voices keep sounding.
void BM_PluginProcessBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    juce::String error;
    auto plugin = qtx::host::loadPlugin (fixture().bundle.getFullPathName(), kRate, block, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    plugin->prepareToPlay (kRate, block);
    // Waits up to 20 s for the instrument to load before any timing.
    qtx::host::waitForInstrument (*plugin, 20000);
    // Reused by every block; 32 channels of one block each.
    juce::AudioBuffer<float> buffer (32, block);
    auto midi = chord();
    plugin->processBlock (buffer, midi);
    for (auto _ : state)
    {
        juce::MidiBuffer none;
        plugin->processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Seconds of audio per iteration turned into a rate: 256 frames at 44.1 kHz is about 5.8 ms of
    // audio, so a 58 µs block reports about 100 times real time.
    state.counters["realtime_x"] = benchmark::Counter ((double) block / kRate * (double) state.iterations(),
                                                      benchmark::Counter::kIsRate);
    plugin->releaseResources();
}
BENCHMARK (BM_PluginProcessBlock)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMicrosecond);

void BM_EngineRenderBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    // The same demo instrument rendered straight by the engine, with no plug-in layer between, so
    // the difference from BM_PluginProcessBlock is the layer's cost.
    MInstrument engine;
    engine.loadInstrumentFile (fixture().demo);
    // As the plug-in's prepareToPlay sets them.
    engine.setMaximumBlockSize (block);
    engine.setSampleRate ((float) kRate);
    // One contiguous buffer of 32 channels, with channel c starting at c * block; at block 256,
    // channel 3 starts at element 768.
    std::vector<float> data (32 * (size_t) block);
    std::vector<float*> channels (32);
    for (int c = 0; c < 32; ++c)
        channels[(size_t) c] = data.data() + (size_t) c * (size_t) block;
    // The same events as chord(): controller 64 at 127, then note-ons 40 to 71 at velocity 100.
    engine.queueMidiEvent (0xB0, 0, 64, 127, 0);
    for (int i = 0; i < 32; ++i)
        engine.queueMidiEvent (0x90, 0, 40 + i, 100, 0);
    // Untimed first block that starts the voices.
    engine.renderBlock (channels.data(), 32, block);
    // The streaming thread's work is counted on neither side: here the
    // engine's own worker runs it, as in the plug-in.
    for (auto _ : state)
    {
        engine.renderBlock (channels.data(), 32, block);
        benchmark::DoNotOptimize (data.data());
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) block / kRate * (double) state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK (BM_EngineRenderBlock)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMicrosecond);

// From a program change to the first audible block of the new instrument,
// a note held from the start. Each iteration first switches away (untimed).
bool switchTo (juce::AudioPluginInstance& plugin, int program, double& elapsedMs)
{
    // The state's path before the change identifies the current instrument; the load counts as
    // done once a later state reports a different path.
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto before = qtx::host::statePath (state);
    juce::AudioBuffer<float> buffer (32, 256);
    // The clock starts before setCurrentProgram, so the result covers the whole load plus the
    // first audible block.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    plugin.setCurrentProgram (program);
    bool loaded = false;
    // Gives up after 60 s and returns false.
    while (juce::Time::getMillisecondCounterHiRes() - start < 60000)
    {
        // Until the path changes no audio is processed; the state is re-read after yielding with
        // sleep (0).
        if (! loaded)
        {
            state.reset();
            plugin.getStateInformation (state);
            loaded = qtx::host::statePath (state) != before;
            if (! loaded)
            {
                juce::Thread::sleep (0);
                continue;
            }
        }
        // A note-on for note 60 is sent in every block until the output is audible.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        plugin.processBlock (buffer, midi);
        // Audible means a peak above 1e-4 in the first 256 samples of channel 0.
        if (buffer.getMagnitude (0, 0, 256) > 1e-4f)
        {
            elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
            if (std::getenv ("QTX_BENCH_VERBOSE") != nullptr)
                std::fprintf (stderr, "%s -> %s (program %d): %.1f ms\n", before.toRawUTF8(),
                              qtx::host::statePath (state).toRawUTF8(), program, elapsedMs);
            // Releases the note before returning.
            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            plugin.processBlock (buffer, off);
            return true;
        }
    }
    return false;
}

// Each iteration first switches to the other program, untimed, then back; with program 0 that is a
// switch to 1 and then to 0. Only the second call's time is kept, since it overwrites ms.
void loadToFirstSound (benchmark::State& state, const juce::String& bundle, int program)
{
    // A folder stored by the previous benchmark's scan would replace the one
    // beside this bundle.
    juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tarrow Sampler Player").deleteRecursively();
    juce::String error;
    auto plugin = qtx::host::loadPlugin (bundle, kRate, 256, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    plugin->prepareToPlay (kRate, 256);
    // Waits up to 60 s for the first load before the loop.
    qtx::host::waitForInstrument (*plugin, 60000);
    for (auto _ : state)
    {
        double ms = 0.0;
        if (! switchTo (*plugin, 1 - program, ms) || ! switchTo (*plugin, program, ms))
        {
            state.SkipWithError ("no sound after the load");
            break;
        }
        // Manual time: only the timed switch counts, not the untimed one before it.
        state.SetIterationTime (ms / 1000.0);
    }
}

void BM_LoadToFirstSoundDemo (benchmark::State& state)
{
    loadToFirstSound (state, fixture().bundle.getFullPathName(), 0);
}
BENCHMARK (BM_LoadToFirstSoundDemo)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (4);

void BM_LoadToFirstSoundFiveThousandStreamedZones (benchmark::State& state)
{
    // A second folder: the demo and an instrument of 5,000 streamed zones.
    static struct BigFolder { juce::File root; ~BigFolder() { root.deleteRecursively(); } } big { [] {
        auto r = juce::File::createTempFile ("qtx-bench-big");
        r.createDirectory();
        juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (r.getChildFile ("QTVWin.vst3"));
        const auto folder = r.getChildFile ("QTVWin.instruments");
        folder.createDirectory();
        qtx::test::InstrumentWriter w;
        w.setEmbedded (true);
        w.name = "Big";
        w.vendor = "V";
        w.settings.pendingDiskStreaming = 1;
        w.settings.pendingStreamBufferFrames = 4096;
        // 50 embedded sines, s0 to s49, shared by all the zones.
        for (int i = 0; i < 50; ++i)
            w.samples["s" + std::to_string (i)] = qtx::test::EmbeddedSample::sine (44100, 1, 220.0 + i, 22050);
        // 10 groups of 500 zones make 5,000; zone g * 500 + z uses sample (g * 500 + z) % 50, so g
        // 3, z 7 gives 1507 and s7, and each sample backs 100 zones.
        for (int g = 0; g < 10; ++g)
        {
            auto& group = w.addGroup ("G" + std::to_string (g));
            for (int z = 0; z < 500; ++z)
            {
                auto rec = qtx::test::zoneRecord (0, 127, 60, 22050);
                w.addZone (group, "s" + std::to_string ((g * 500 + z) % 50), rec);
            }
        }
        w.write (folder.getChildFile ("a-big.qtx").getFullPathName().toStdString());
        // The demo is written into this folder too.
        qtx::test::writeDemoInstrument (folder.getFullPathName().toStdString(), true);
        return r;
    }() };
    loadToFirstSound (state, big.root.getChildFile ("QTVWin.vst3").getFullPathName(), 0);
}
BENCHMARK (BM_LoadToFirstSoundFiveThousandStreamedZones)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
} // namespace

int main (int argc, char** argv)
{
    // A private settings folder: a folder stored by an earlier run must not
    // replace the instruments folder beside the bundle.
    char home[] = "/tmp/qtx-bench-home-XXXXXX";
    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);
    // JUCE stays initialised until after every benchmark has run and shut down.
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the private home folder made above.
    juce::File (home).deleteRecursively();
    return 0;
}
