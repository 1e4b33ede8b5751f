// Opens arbitrary bytes as an instrument file holding an embedded sample
// block. The first byte picks the block position; the rest is the file.
// `fuzz_embedded_sound_file --write-seeds DIR` writes seed files.

#include "engine/io/MEmbeddedSoundFile.h"
#include "tests/support/WaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qtx::test;

namespace
{
// Each seed file starts with the position byte, then that many 0x77 filler bytes, then the block.
// For example, "int16-mono-offset" starts with byte 5, then five 0x77 bytes, and the block begins
// at offset 5 of the data after the first byte.
void writeSeeds (const std::string& folder)
{
    struct Seed { const char* name; uint8_t position; EmbeddedBlock block; };
    const Seed seeds[] = {
        { "int16-stereo", 0, { 2, 44100, 2, 0, 40, {} } },
        { "int16-mono-offset", 5, { 2, 22050, 1, 0, 33, {} } },
        { "float-stereo", 0, { 4, 48000, 2, 0, 25, {} } },
        { "float-mono-offset", 3, { 4, 96000, 1, 0, 17, {} } },
        { "short-data", 0, { 2, 44100, 2, 0, 40, 20 } },
    };
    for (const auto& s : seeds)
    {
        Bytes bytes { s.position };
        bytes.insert (bytes.end(), s.position, 0x77);
        appendEmbeddedBlock (bytes, s.block);
        writeBytes (folder + "/" + s.name + ".bin", bytes);
    }
}

// These buffers hold 4096 frames of two samples each and are shared by every run.
std::vector<float> floatBuffer (4096 * 2);
std::vector<int16_t> int16Buffer (4096 * 2);
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    if (*argc >= 3 && std::strcmp ((*argv)[1], "--write-seeds") == 0)
    {
        writeSeeds ((*argv)[2]);
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte modulo 64 gives a position of 0 to 63, which covers every seed's position.
    const int64_t position = data[0] % 64;
    std::FILE* file = fmemopen (const_cast<uint8_t*> (data + 1), size - 1, "rb");
    if (file == nullptr)
        return 0;

    {
        // The reader lives in an inner scope, so it is destroyed before the file is closed below.
        MEmbeddedSoundFile reader;
        if (reader.open ({}, file, position))
        {
            const uint64_t frames = reader.getNumFrames();
            // The guard caps each pass at 100 reads of 4096 frames, 409600 frames in all, however
            // many frames the data claims.
            for (int guard = 0; guard < 100; ++guard)
                if (reader.readFrames16 (int16Buffer.data(), 4096) == 0)
                    break;
            reader.seekFrame (0);
            for (int guard = 0; guard < 100; ++guard)
                if (reader.readFramesFloat (floatBuffer.data(), 4096) == 0)
                    break;
            reader.seekFrame (frames / 2);
            reader.readFrames16 (int16Buffer.data(), 4096);
            reader.readFramesFloat (floatBuffer.data(), 4096);
            // This seeks 7 frames past the end and then asks for one frame there.
            reader.seekFrame (frames + 7);
            reader.readFramesFloat (floatBuffer.data(), 1);
        }
    }
    std::fclose (file);
    return 0;
}
