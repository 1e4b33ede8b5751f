// libFuzzer target: instrument files from bytes, through the header reader
// and a full load into one engine that lives for the whole run.
//
// The bytes are written to a file in a private folder that also holds a few
// WAV files, so sample names like "a.wav" resolve and external zones load.
// `--write-seeds DIR` writes files made by the instrument writer and exits.

#include "engine/MInstrument.h"
#include "engine/io/InstrumentFile.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/WaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace qtx::test;

namespace
{
std::string workFolder;
std::string inputPath;
MInstrument* engine = nullptr;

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
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    if (*argc >= 3 && std::strcmp ((*argv)[1], "--write-seeds") == 0)
    {
        writeSeeds ((*argv)[2]);
        std::exit (0);
    }
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/qtx-fuzz-XXXXXX";
    if (char* made = mkdtemp (pattern.data()))
        workFolder = made;
    writeSampleFiles (workFolder);
    inputPath = workFolder + "/input.qtx";
    engine = new MInstrument();
    engine->setDelegate (&answers);
    std::atexit ([] {
        delete engine;
        std::error_code ignored;
        std::filesystem::remove_all (workFolder, ignored);
    });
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
    return 0;
}
