// libFuzzer target: host state chunks applied to an engine that holds the
// demonstration instrument, then played: a short burst of notes, controllers
// and bends rendered into all 16 output pairs.
//
// Each run starts from the state the instrument loaded with, so a run
// depends on its own input only. `--write-seeds DIR` writes chunks saved
// from the loaded engine, plain and with stored values at their extremes.

#include "tools/fuzz/FuzzSeeds.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "processor/StateChunk.h"
#include "tests/support/DemoInstrument.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int kChannels = 32;
constexpr int kFrames = 256;

std::string workFolder;
MInstrument* engine = nullptr;
std::vector<uint8_t> loadedChunk;
std::vector<float> channelMemory;
float* channels[kChannels];

class Silent : public QTXDelegate
{
public:
    bool reportProgress (float, const std::string&, const std::string&) override { return true; }
    void activeGroupsChanged() override {}
    void locateMissingSample (const std::string&, char*) override {}
    void parametersChanged() override {}
};
Silent silent;

void loadDemo (MInstrument& target, const std::string& folder)
{
    const auto path = qtx::test::writeDemoInstrument (folder, true);
    if (path.empty() || ! target.loadInstrumentFile (path))
    {
        std::fprintf (stderr, "the demonstration instrument did not load\n");
        std::abort();
    }
}

void applyChunk (const std::vector<uint8_t>& chunk)
{
    std::string path;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    if (StateChunk::split (chunk.data(), chunk.size(), path, block, blockSize))
        StateChunk::apply (*engine, block, blockSize);
}

void writeSeeds (const std::string& folder)
{
    std::filesystem::create_directories (folder);
    MInstrument source;
    std::string scratch = folder + "/instrument-XXXXXX";
    if (mkdtemp (scratch.data()) == nullptr)
        std::abort();
    loadDemo (source, scratch);
    std::vector<uint8_t> chunk;
    StateChunk::write ("/instruments/demo-embedded.qtx", source, chunk);
    const size_t blockStart = std::strlen ("/instruments/demo-embedded.qtx") + 1;
    int n = 0;
    auto save = [&] (const std::vector<uint8_t>& bytes) {
        std::ofstream (folder + "/seed-" + std::to_string (n++), std::ios::binary)
            .write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    };
    save (chunk);

    // Stored values at their extremes, one field of each record at a time.
    auto withGroupField = [&] (size_t offset, int32_t value) {
        auto c = chunk;
        for (size_t g = 0; g < 2; ++g)
            std::memcpy (c.data() + blockStart + StateChunk::kBlockHeader + g * StateChunk::kGroupSize + offset, &value, 4);
        return c;
    };
    save (withGroupField (offsetof (MGroupSettings, outputPair), 15));
    save (withGroupField (offsetof (MGroupSettings, outputPair), 1 << 30));
    save (withGroupField (offsetof (MGroupSettings, keyLow), INT_MIN));
    auto withSetting = [&] (size_t offset, int32_t value) {
        auto c = chunk;
        std::memcpy (c.data() + blockStart + offset, &value, 4);
        return c;
    };
    save (withSetting (offsetof (MSettings, velocityCeilingDb), INT_MIN));
    save (withSetting (offsetof (MSettings, voiceMode), 2));
    save (withSetting (offsetof (MSettings, filterType), 3));

    auto shortened = chunk;
    shortened.resize (blockStart + StateChunk::kBlockHeader + 100);
    save (shortened);

    // Only chunks stay in the seed folder.
    source.clearInstrument();
    std::error_code ignored;
    std::filesystem::remove_all (scratch, ignored);
}

void render (const std::vector<uint8_t>& input)
{
    // The burst takes its keys and values from the input, so it changes
    // with the chunk.
    auto byteAt = [&] (size_t i) { return input.empty() ? 0 : (int) input[i % input.size()]; };
    for (int block = 0; block < 4; ++block)
    {
        for (int pair = 0; pair < 16; ++pair)
        {
            const int key = 24 + (byteAt ((size_t) (block * 16 + pair)) % 96);
            engine->queueMidiEvent (0x90, pair, key, 1 + byteAt ((size_t) pair) % 127, (pair * 13) % kFrames);
        }
        engine->queueMidiEvent (0xB0, 0, 7, byteAt (3) & 0x7F, 5);
        engine->queueMidiEvent (0xB0, 0, 74, byteAt (5) & 0x7F, 9);
        engine->queueMidiEvent (0xB0, 0, 1, byteAt (7) & 0x7F, 17);
        engine->queueMidiEvent (0xE0, 0, byteAt (11) & 0x7F, byteAt (13) & 0x7F, 40);
        if (block == 2)
            engine->queueMidiEvent (0xB0, 0, 123, 0, 200);
        engine->renderBlock (channels, kChannels, kFrames);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    writeSeedsIfAsked (argc, argv, writeSeeds);
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/qtx-fuzz-state-XXXXXX";
    if (char* made = mkdtemp (pattern.data()))
        workFolder = made;
    engine = new MInstrument();
    engine->setDelegate (&silent);
    loadDemo (*engine, workFolder);
    StateChunk::write ("", *engine, loadedChunk);
    channelMemory.assign ((size_t) kChannels * kFrames, 0.0f);
    for (int c = 0; c < kChannels; ++c)
        channels[c] = channelMemory.data() + (size_t) c * kFrames;
    std::atexit ([] {
        delete engine;
        std::error_code ignored;
        std::filesystem::remove_all (workFolder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    engine->silenceAllVoices();
    applyChunk (loadedChunk);
    const std::vector<uint8_t> input (data, data + size);
    applyChunk (input);
    render (input);
    return 0;
}
