// Opens arbitrary bytes as a WAV file and reads them in both widths.
// `fuzz_wave_file --write-seeds DIR` writes well-formed and damaged seed files.

#include "engine/io/MWaveFile.h"
#include "tests/support/WaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qtx::test;

namespace
{
std::string inputPath;

void removeInput()
{
    if (! inputPath.empty())
        unlink (inputPath.c_str());
}

WaveFormat format (int bits, int channels)
{
    WaveFormat f;
    f.bitsPerSample = static_cast<uint16_t> (bits);
    f.channels = static_cast<uint16_t> (channels);
    return f;
}

void writeSeeds (const std::string& folder)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    for (int bits : { 8, 16, 24, 32 })
        for (int channels : { 1, 2 })
            seeds.emplace_back ("pcm" + std::to_string (bits) + "x" + std::to_string (channels),
                                WaveWriter (format (bits, channels), 37).bytes());

    seeds.emplace_back ("smpl-one-loop", WaveWriter (format (24, 2), 64).addSampler (60, { { 8, 40 } }).bytes());
    seeds.emplace_back ("smpl-three-loops",
                        WaveWriter (format (16, 1), 64).addSampler (72, { { 1, 9 }, { 2, 8 }, { 3, 7 } }).bytes());
    seeds.emplace_back ("smpl-after-data", WaveWriter (format (8, 2), 20).append (makeSamplerChunk (48, { { 0, 10 } })).bytes());
    seeds.emplace_back ("cue-inst-junk", WaveWriter (format (16, 2), 30)
                                             .insertBefore ("data", makeCueChunk (2))
                                             .insertBefore ("data", makeInstChunk())
                                             .insertBefore ("data", makeRawChunk ("junk", Bytes (5, 1)))
                                             .bytes());
    WaveFormat wide = format (16, 2);
    wide.chunkSize = 40;
    seeds.emplace_back ("fmt-40", WaveWriter (wide, 16).bytes());
    seeds.emplace_back ("riff-size-large", WaveWriter (format (16, 2), 16).riffSize (0xffffff00).bytes());
    seeds.emplace_back ("riff-size-4", WaveWriter (format (16, 2), 16).riffSize (4).bytes());
    WaveWriter dataFirst (format (16, 2), 16);
    std::swap (dataFirst.chunks[0], dataFirst.chunks[1]);
    seeds.emplace_back ("data-first", dataFirst.bytes());
    WaveWriter oversized (format (24, 1), 16);
    oversized.find ("data")->declaredSize = 0xffffffff;
    seeds.emplace_back ("data-size-large", oversized.bytes());
    WaveFormat badAlign = format (16, 2);
    badAlign.blockAlign = 3;
    seeds.emplace_back ("block-align-3", WaveWriter (badAlign, 16).bytes());

    for (const auto& [name, bytes] : seeds)
        writeBytes (folder + "/" + name + ".wav", bytes);
}

constexpr uint64_t kChunkFrames = 70000; // longer than some scratch pieces
std::vector<float> floatBuffer (kChunkFrames * 2);
std::vector<int16_t> int16Buffer (kChunkFrames * 2);

void readAll (MWaveFile& reader)
{
    for (int guard = 0; guard < 1000; ++guard)
        if (reader.readFramesFloat (floatBuffer.data(), kChunkFrames) == 0)
            break;
    reader.seekFrame (0);
    for (int guard = 0; guard < 1000; ++guard)
        if (reader.readFrames16 (int16Buffer.data(), kChunkFrames) == 0)
            break;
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
    inputPath = std::string (base != nullptr ? base : "/tmp") + "/qtx-fuzz-wave-" + std::to_string (getpid()) + ".wav";
    std::atexit (removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! writeBytes (inputPath, Bytes (data, data + size)))
        return 0;

    MWaveFile reader;
    if (! reader.open (inputPath, nullptr, 0))
        return 0;

    const uint64_t frames = reader.getNumFrames();
    readAll (reader);
    reader.seekFrame (frames / 2);
    reader.readFramesFloat (floatBuffer.data(), 3);
    reader.seekFrame (frames + 1);
    reader.readFrames16 (int16Buffer.data(), 3);
    reader.getFileName();

    reader.close();
    reader.reopen();
    if (reader.isOpen())
        readAll (reader);
    return 0;
}
