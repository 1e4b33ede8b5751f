// Loading an instrument of 5,000 zones to its first sound: samples embedded in
// the file (shared by 100 names) played from memory or streamed, samples in
// WAV files, and zones that each cover every key and velocity. Also the cost
// of finding a note's zones in a loaded group, which the audio thread pays,
// and of loading one tone behind a large player layout (what creating the
// plug-in with such an instrument first waits for).

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace qtx::test;

namespace
{
// 5000 zones over 10 groups gives 500 per group. They share 100 sample names in turn, each 2000
// frames long.
constexpr int kZones = 5000;
constexpr int kSamples = 100;
constexpr int kFrames = 2000;

// The values travel as benchmark arguments and come back through state.range. They also form the
// cached file's name, so each value must stay the one used in the registrations below.
enum Variant
{
    embeddedInMemory,
    embeddedStreamed,
    externalInMemory,
    everyKeyAndVelocity
};

const char* label (Variant variant)
{
    switch (variant)
    {
        case embeddedInMemory: return "embedded, in memory";
        case embeddedStreamed: return "embedded, streamed";
        case externalInMemory: return "WAV files, in memory";
        case everyKeyAndVelocity: return "every zone on every key and velocity";
    }
    // Reached only for a value outside the enumerators, such as an out-of-range benchmark argument
    // cast to Variant.
    return "";
}

// Each variant's file is written once and its path cached by variant number. The folder and map
// are function statics, so the files last for the whole run, and every benchmark using a variant
// shares one file. The returned reference stays valid because std::map entries do not move when
// others are inserted.
const std::string& instrumentFile (Variant variant)
{
    static TempFolder folder;
    static std::map<int, std::string> made;
    if (auto found = made.find (variant); found != made.end())
        return found->second;

    InstrumentWriter w;
    const bool embedded = variant != externalInMemory;
    w.setEmbedded (embedded);
    // Streaming is on only for embeddedStreamed; the 4096-frame stream buffer is set for every
    // variant.
    w.settings.pendingDiskStreaming = variant == embeddedStreamed ? 1 : 0;
    w.settings.pendingStreamBufferFrames = 4096;
    for (int s = 0; s < kSamples; ++s)
    {
        const std::string name = "s" + std::to_string (s) + ".wav";
        if (embedded)
        {
            // A sine at 110 + s Hz, so no two of the 100 samples are alike.
            w.samples[name] = EmbeddedSample::sine (44100, 1, 110.0 + s, kFrames);
        }
        else
        {
            WaveFormat format;
            format.channels = 1;
            // External samples are written as mono WAV files into the same folder as the
            // instrument file.
            WaveWriter (format, kFrames).addSampler (60).writeTo (folder.file (name));
        }
    }
    const int groups = 10;
    for (int g = 0; g < groups; ++g)
    {
        auto& group = w.addGroup ("Group " + std::to_string (g));
        group.settings.active = 1;
        group.settings.zoneSelection = 1; // one voice per group and note
        for (int i = 0; i < kZones / groups; ++i)
        {
            const int zone = g * (kZones / groups) + i;
            MZoneSettings z;
            if (variant == everyKeyAndVelocity)
            {
                // All 500 zones of the group overlap on every key and velocity.
                z = zoneRecord (0, 127, 60, kFrames);
            }
            else
            {
                // For zone 300 this gives key 300 % 128 = 44, lowest velocity (300 / 128) % 128 =
                // 2 and highest 127, and sample s0.wav because 300 % 100 = 0.
                z = zoneRecord (zone % 128, zone % 128, 60, kFrames);
                z.velocityLow = (zone / 128) % 128;
                z.velocityHigh = 127;
            }
            w.addZone (group, "s" + std::to_string (zone % kSamples) + ".wav", z);
        }
    }
    // The variant number names the file, for example bench-1.qtx for embeddedStreamed.
    const std::string path = folder.file ("bench-" + std::to_string (variant) + ".qtx");
    w.write (path);
    return made[variant] = path;
}

// One note, rendered until it sounds (a block for zones in memory; a
// streamed zone plays its preload at once too).
bool playFirstNote (MInstrument& engine, std::vector<float>& left, std::vector<float>& right)
{
    float* channels[2] = { left.data(), right.data() };
    // A MIDI note-on (0x90) on channel 0 for key 60 at velocity 100.
    engine.queueMidiEvent (0x90, 0, 60, 100, 0);
    // At most 8 blocks of the buffers' length (64 frames when called by the load benchmark, so 512
    // frames). Any non-zero left sample counts as sound.
    for (int block = 0; block < 8; ++block)
    {
        engine.renderBlock (channels, 2, static_cast<int> (left.size()));
        for (float v : left)
            if (std::fabs (v) > 0.0f)
                return true;
    }
    return false;
}

void loadInstrumentOf5000Zones (benchmark::State& state)
{
    const auto variant = static_cast<Variant> (state.range (0));
    const std::string& path = instrumentFile (variant);
    auto engine = std::make_unique<MInstrument>();
    std::vector<float> left (64), right (64);
    for (auto _ : state)
    {
        // The same engine is reused, so each timed iteration covers one load of the file plus the
        // first note.
        const bool loaded = engine->loadInstrumentFile (path);
        if (! loaded || ! playFirstNote (*engine, left, right))
        {
            state.SkipWithError ("the instrument did not load or did not sound");
            break;
        }
        // The next load starts from silence.
        state.PauseTiming();
        engine->releaseVoices (false, true);
        // 64 blocks of 64 frames, 4096 frames in all, rendered untimed after the release, before
        // the next load.
        for (int block = 0; block < 64; ++block)
        {
            float* channels[2] = { left.data(), right.data() };
            engine->renderBlock (channels, 2, static_cast<int> (left.size()));
        }
        state.ResumeTiming();
    }
    state.SetLabel (label (variant));
    // kIsRate divides by the elapsed time, so the counter is 5000 zones times the iteration count
    // per second.
    state.counters["zones/s"] = benchmark::Counter (static_cast<double> (kZones) * static_cast<double> (state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// One tone behind a layout of the given megabytes: the layout's read is
// most of the load.
void loadInstrumentWithALargeLayout (benchmark::State& state)
{
    const auto megabytes = static_cast<size_t> (state.range (0));
    TempFolder folder;
    InstrumentWriter w;
    w.setEmbedded (true);
    w.samples["tone.wav"] = EmbeddedSample::sine (44100, 1, 440.0, kFrames);
    w.addZone (w.addGroup ("Tones"), "tone.wav", zoneRecord (0, 127, 69, kFrames));
    // megabytes << 20 is bytes, so an argument of 40 pads the layout with 41,943,040 characters
    // inside one attribute.
    w.layout = "<player width=\"600\" height=\"250\"><pad a=\"" + std::string (megabytes << 20, 'x') + "\"/></player>";
    const std::string path = folder.file ("large-layout.qtx");
    if (! w.write (path))
    {
        state.SkipWithError ("the instrument was not written");
        return;
    }
    auto engine = std::make_unique<MInstrument>();
    for (auto _ : state)
    {
        // Comparing sizes confirms that the whole layout was read on every load, not just part of
        // it.
        if (! engine->loadInstrumentFile (path) || engine->layoutXml.size() != w.layout.size())
        {
            state.SkipWithError ("the instrument did not load whole");
            break;
        }
    }
    state.SetLabel (std::to_string (megabytes) + " MB of layout");
    // Each iteration counts the layout's full length, so throughput reflects how fast the layout
    // is read.
    state.SetBytesProcessed (static_cast<int64_t> (w.layout.size()) * static_cast<int64_t> (state.iterations()));
}

// Zone choice in the groups of a loaded instrument, for random keys and
// velocities: round robin (one zone) or the whole stack of the cell.
void chooseZonesOfALoadedInstrument (benchmark::State& state)
{
    const auto variant = static_cast<Variant> (state.range (0));
    const bool stack = state.range (1) != 0;
    auto engine = std::make_unique<MInstrument>();
    if (! engine->loadInstrumentFile (instrumentFile (variant)))
    {
        state.SkipWithError ("the instrument did not load");
        return;
    }
    std::mt19937 random (3);
    std::uniform_int_distribution<int> value (0, 127);
    // The 4096 key and velocity pairs are drawn from seed 3 before timing starts, so the random
    // draws cost nothing in the loop and every run sees the same notes; the modulo below cycles
    // through them.
    std::vector<std::pair<uint8_t, uint8_t>> notes (4096);
    for (auto& note : notes)
        note = { static_cast<uint8_t> (value (random)), static_cast<uint8_t> (value (random)) };
    const int groups = engine->getGroupCount();
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        const auto [key, velocity] = notes[next];
        next = (next + 1) % notes.size();
        for (int g = 0; g < groups; ++g)
        {
            MGroup& group = *engine->getGroup (g);
            if (stack)
            {
                // Asks for stacked zones until none is left, counting every zone it returns.
                while (MZone* zone = group.nextStackedZone (key, velocity))
                {
                    benchmark::DoNotOptimize (zone);
                    ++found;
                }
            }
            else
            {
                MZone* zone = group.chooseZone (key, velocity);
                benchmark::DoNotOptimize (zone);
                found += zone != nullptr ? 1 : 0;
            }
        }
    }
    state.SetLabel (std::string (label (variant)) + (stack ? ", stack" : ", round robin"));
    // Each iteration plays one note across every group, so this is the average number of zones
    // chosen per note.
    state.counters["zones/note"] = static_cast<double> (found) / static_cast<double> (state.iterations());
    state.counters["groups"] = groups;
}
} // namespace

BENCHMARK (loadInstrumentOf5000Zones)
    ->Arg (embeddedInMemory)
    ->Arg (embeddedStreamed)
    ->Arg (externalInMemory)
    ->Arg (everyKeyAndVelocity)
    ->Unit (benchmark::kMillisecond);

// The stack mode is measured only on the embedded in-memory instrument.
BENCHMARK (chooseZonesOfALoadedInstrument)
    ->Args ({ embeddedInMemory, 0 })
    ->Args ({ embeddedInMemory, 1 })
    ->Args ({ everyKeyAndVelocity, 0 });

BENCHMARK (loadInstrumentWithALargeLayout)
    ->Arg (1)
    ->Arg (40)
    ->Unit (benchmark::kMillisecond);
