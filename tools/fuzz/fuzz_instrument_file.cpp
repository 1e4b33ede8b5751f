// libFuzzer target: instrument files from bytes, through the header reader
// and a full load into one engine that lives for the whole run, then a short
// burst of notes, controllers, program changes and bends rendered through
// all sixteen output pairs, so that what a file stores is also played.
//
// The bytes are written to a file in a private folder that also holds a few
// WAV files, so sample names like "a.wav" resolve and external zones load.
// `--write-seeds DIR` writes files made by the instrument writer and exits.

#include "tools/fuzz/FuzzSeeds.h"
#include "engine/MInstrument.h"
#include "engine/io/InstrumentFile.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/WaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace qtx::test;

namespace
{
std::string workFolder;
std::string inputPath;
MInstrument* engine = nullptr;

/** The run's engine, made on first use and ended at exit before the folder
    it reads from is removed. */
MInstrument& runEngine()
{
    static MInstrument instance;
    return instance;
}

class Answers : public QTXDelegate
{
public:
    bool reportProgress (float, const std::string&, const std::string&) override { return ++calls % 97 != 0; }
    void activeGroupsChanged() override {}
    void locateMissingSample (const std::string&, char* answer) override
    {
        // Every other request finds a sample, so both answers are exercised.
        if (++locates % 2 == 0)
            std::snprintf (answer, 512, "%s", (workFolder + "/a.wav").c_str());
    }
    void parametersChanged() override {}

private:
    unsigned calls = 0;
    unsigned locates = 0;
};
Answers answers;

void writeSampleFiles (const std::string& folder)
{
    WaveFormat mono;
    mono.channels = 1;
    WaveWriter (mono, 300).addSampler (60, { { 50, 250 } }).writeTo (folder + "/a.wav");
    WaveWriter (WaveFormat {}, 200).writeTo (folder + "/b.wav");
}

InstrumentWriter smallInstrument (bool embedded, bool sixteenBit)
{
    InstrumentWriter w;
    w.setEmbedded (embedded);
    w.setSixteenBitSamples (sixteenBit);
    // Small pools keep each run fast; the loader's bounds are tested elsewhere.
    w.settings.pendingVoiceCount = 4;
    w.settings.pendingStreamBufferFrames = 2048;
    w.settings.pendingDiskStreaming = embedded ? 0 : 1;
    w.layout = "<player width=\"100\" height=\"50\"/>";
    w.list = { "one", "two" };
    w.samples["a.wav"] = EmbeddedSample::ramp (44100, 1, 300);
    w.samples["b.wav"] = EmbeddedSample::ramp (22050, 2, 200);
    auto& g1 = w.addGroup ("First");
    g1.settings.active = 1;
    auto z = zoneRecord (0, 63, 60, 300);
    z.loopMode = 2;
    z.loopStart = 50;
    z.loopEnd = 250;
    w.addZone (g1, "a.wav", z);
    w.addZone (g1, "a.wav", zoneRecord (64, 127, 72, 300));
    auto& g2 = w.addGroup ("Second");
    w.addZone (g2, "b.wav", zoneRecord (0, 127, 60, 200));
    w.addZone (g2, "missing.wav", zoneRecord (0, 127, 60, 200));
    return w;
}

void writeSeeds (const std::string& folder)
{
    std::filesystem::create_directories (folder);
    int n = 0;
    auto save = [&] (const InstrumentBytes& bytes) { bytes.save (folder + "/seed-" + std::to_string (n++) + ".qtx"); };
    for (const bool embedded : { false, true })
        for (const bool sixteen : { true, false })
            save (smallInstrument (embedded, sixteen).build());

    InstrumentWriter withImage = smallInstrument (true, true);
    withImage.image = { 0x89, 'P', 'N', 'G', 1, 2, 3, 4 };
    save (withImage.build());

    InstrumentWriter empty;
    empty.settings.pendingVoiceCount = 2;
    save (empty.build());

    InstrumentWriter oldVersion = smallInstrument (false, true);
    oldVersion.version = 199;
    save (oldVersion.build());

    const auto full = smallInstrument (true, true).build();
    save (full.truncated (full.offsets.groups[1].zones[0].record + 10));

    // Stored values at the ends of their types, which the random mutations
    // rarely reach: an output pair far beyond the last, a root key and a
    // velocity ceiling of INT_MIN.
    InstrumentWriter farPair = smallInstrument (true, true);
    farPair.groups[0].settings.outputPair = 1 << 30;
    farPair.groups[1].settings.outputPair = std::numeric_limits<int32_t>::max();
    save (farPair.build());

    InstrumentWriter lowRoot = smallInstrument (true, true);
    lowRoot.groups[0].zones[0].settings.rootKey = std::numeric_limits<int32_t>::min();
    save (lowRoot.build());

    InstrumentWriter lowCeiling = smallInstrument (true, true);
    lowCeiling.settings.velocityCeilingDb = std::numeric_limits<int32_t>::min();
    save (lowCeiling.build());
}

/** Caps the pool fields of the input's settings block so that no run spends
    its time allocating large voice pools. */
void capVoicePool (std::vector<uint8_t>& bytes)
{
    size_t at = 9; // magic, version, embedded flag
    for (int text = 0; text < 2; ++text)
    {
        size_t steps = 0;
        while (at < bytes.size() && bytes[at] != 0 && steps <= qtx::instrumentfile::kNameLimit)
            ++at, ++steps;
        ++at;
    }
    auto cap = [&] (size_t field, int32_t most) {
        if (at + field + 4 > bytes.size())
            return;
        int32_t v;
        std::memcpy (&v, bytes.data() + at + field, 4);
        if (v > most)
            std::memcpy (bytes.data() + at + field, &most, 4);
    };
    cap (offsetof (MSettings, pendingStreamBufferFrames), 4096);
    cap (offsetof (MSettings, pendingVoiceCount), 8);
}

constexpr int kChannels = 32; // sixteen stereo output pairs

/** One timed message of the burst: block, offset in it, three bytes. */
struct BurstEvent
{
    int block;
    int offset;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// Blocks of uneven lengths, so events and voices cross block edges at
// different points.
constexpr int kBlockFrames[] = { 64, 200, 257, 128, 512, 96 };

// Keys over the whole keyboard at several velocities, note-offs both as such
// and as a note-on of velocity 0, the sustain pedal holding some of them,
// every controller the engine gives a meaning to (with the channel-mode ones
// last), program changes with notes after them, and bends to both ends.
constexpr BurstEvent kBurst[] = {
    { 0, 0, 0xB0, 7, 100 },   { 0, 0, 0xB0, 10, 20 },   { 0, 0, 0xB0, 91, 60 },   { 0, 0, 0xB0, 72, 90 },
    { 0, 0, 0xB0, 73, 5 },    { 0, 0, 0xB0, 74, 30 },   { 0, 0, 0xB0, 75, 100 },  { 0, 0, 0xB0, 76, 127 },
    { 0, 0, 0xB0, 1, 64 },    { 0, 0, 0xB0, 8, 0 },
    { 0, 1, 0x90, 36, 127 },  { 0, 1, 0x90, 60, 64 },   { 0, 3, 0x90, 64, 1 },    { 0, 10, 0x90, 72, 100 },
    { 0, 63, 0x90, 0, 90 },   { 0, 63, 0x91, 127, 40 }, { 1, 0, 0xE0, 0, 0 },     { 1, 17, 0xB0, 64, 127 },
    { 1, 40, 0x80, 60, 0 },   { 1, 41, 0x90, 64, 0 },   { 1, 100, 0x90, 48, 80 }, { 1, 150, 0xB0, 74, 127 },
    { 1, 199, 0xE0, 127, 127 }, { 2, 0, 0xC0, 1, 0 },   { 2, 0, 0x90, 84, 110 },  { 2, 5, 0x9F, 96, 70 },
    { 2, 30, 0xB0, 64, 0 },   { 2, 31, 0x80, 36, 64 },  { 2, 120, 0xB0, 10, 127 }, { 2, 121, 0xB0, 7, 0 },
    { 2, 200, 0xB0, 7, 127 }, { 2, 256, 0xE0, 0, 64 },  { 3, 0, 0xB0, 72, 0 },     { 3, 0, 0xB0, 73, 127 },
    { 3, 0, 0xB0, 75, 0 },    { 3, 0, 0xB0, 76, 0 },    { 3, 2, 0xC0, 0, 0 },      { 3, 2, 0x90, 60, 127 },
    { 3, 2, 0x90, 60, 127 },  { 3, 64, 0xB0, 91, 127 }, { 3, 64, 0xB0, 121, 0 },   { 3, 65, 0x90, 67, 90 },
    { 4, 0, 0xB0, 64, 127 },  { 4, 1, 0xB0, 123, 0 },   { 4, 100, 0x90, 55, 100 }, { 4, 300, 0xB0, 120, 0 },
    { 4, 301, 0x90, 43, 30 }, { 4, 511, 0xC0, 127, 0 }, { 5, 0, 0xB0, 64, 0 },     { 5, 1, 0x80, 43, 0 },
    { 5, 1, 0x80, 55, 0 },    { 5, 2, 0xB0, 123, 0 },
};

/** Plays the burst through every output pair. */
void playBurst (MInstrument& instrument)
{
    static std::vector<float> storage (static_cast<size_t> (kChannels) * 512);
    float* channels[kChannels];
    for (int c = 0; c < kChannels; ++c)
        channels[c] = storage.data() + static_cast<size_t> (c) * 512;

    int block = 0;
    for (const int frames : kBlockFrames)
    {
        for (const auto& e : kBurst)
            if (e.block == block)
                instrument.queueMidiEvent (e.status & 0xF0, e.status & 0x0F, e.data1, e.data2, e.offset);
        instrument.renderBlock (channels, kChannels, frames);
        ++block;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    writeSeedsIfAsked (argc, argv, writeSeeds);
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/qtx-fuzz-XXXXXX";
    if (char* made = mkdtemp (pattern.data()))
        workFolder = made;
    writeSampleFiles (workFolder);
    inputPath = workFolder + "/input.qtx";
    std::atexit ([] {
        std::error_code ignored;
        std::filesystem::remove_all (workFolder, ignored);
    });
    engine = &runEngine();
    engine->setDelegate (&answers);
    engine->setSampleRate (44100.0f);
    engine->setTempo (120.0f, 4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes (data, data + size);
    capVoicePool (bytes);
    // A new file each run: the engine still holds the previous one open.
    std::remove (inputPath.c_str());
    if (std::FILE* f = std::fopen (inputPath.c_str(), "wb"))
    {
        std::fwrite (bytes.data(), 1, bytes.size(), f);
        std::fclose (f);
    }
    std::string text;
    readInstrumentSummary (inputPath, text, size % 2 == 0);
    engine->loadInstrumentFile (inputPath);
    playBurst (*engine);
    return 0;
}
