/*
 * Checks MWaveFile, a WAV reader, against files that the WaveWriter helper builds from a ramp of
 * known samples (rampSample), sometimes with their bytes edited afterwards. The tests cover header
 * fields, conversion to int16 and float, seeking, tolerance of odd chunk layouts, rejection of
 * malformed files, close and reopen, file names, open handles and two readers used at once.
 * expected16 and expectedFloat state what each stored bit depth must convert to, and
 * countWrongFrames compares an interleaved read buffer against them. Every test gets a fresh
 * TempFolder through the WaveFileTest fixture and opens files with a null second argument and zero
 * third.
 */
#include "engine/io/MWaveFile.h"
#include "tests/support/OpenFileCount.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace qtx::test;

namespace
{
// What each read width must deliver for a stored sample.
int16_t expected16 (int64_t stored, int bits)
{
    // Dispatches on bytes per sample. 8-bit samples are unsigned around 128 and the wider ones are
    // signed; any depth that is not 1 to 4 bytes expects 0.
    switch (bits / 8)
    {
        // Recentres on 128 and scales by 256: stored 0 gives -32768, 128 gives 0 and 255 gives
        // 32512.
        case 1: return static_cast<int16_t> ((stored - 128) * 256);
        case 2: return static_cast<int16_t> (stored);
        // C++ integer division truncates, so -255 / 256 is 0 and -256 / 256 is -1, where an
        // arithmetic shift would give -1 for both.
        case 3: return static_cast<int16_t> (stored / 256);   // toward zero
        case 4: return static_cast<int16_t> (stored / 65536); // toward zero
        default: return 0;
    }
}

// Divides by 2 to the power bits - 1, so the most negative sample maps to exactly -1.
float expectedFloat (int64_t stored, int bits)
{
    switch (bits / 8)
    {
        case 1: return static_cast<float> (stored - 128) / 128.0f;
        case 2: return static_cast<float> (stored) / 32768.0f;
        case 3: return static_cast<float> (stored) / 8388608.0f;
        // 1 / 2147483648 is a power of two and exact in float, so this equals a division.
        // Converting stored to float rounds above 2^24, which is why INT32_MAX reads as 1.0f.
        case 4: return static_cast<float> (stored) * (1.0f / 2147483648.0f);
        default: return 0.0f;
    }
}

WaveFormat makeFormat (int bits, int channels, uint32_t rate = 48000)
{
    WaveFormat f;
    f.bitsPerSample = static_cast<uint16_t> (bits);
    f.channels = static_cast<uint16_t> (channels);
    f.sampleRate = rate;
    return f;
}

// The same path with '/' only: on Windows the temporary folder itself has
// backslashes.
std::string withForwardSlashes (std::string path)
{
    // Replaces every backslash in place; the copy taken by value is returned.
    for (auto& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Counts frames of an interleaved buffer that differ from the ramp, from `first`.
template <typename T, typename Expect>
uint64_t countWrongFrames (const std::vector<T>& buffer, uint64_t frames, int channels, uint64_t first, Expect expect)
{
    uint64_t wrong = 0;
    // Mono frames are one sample wide; every other count uses a stride of two and compares two
    // channels. All callers here pass 1 or 2 channels.
    const int perFrame = channels == 1 ? 1 : 2;
    for (uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < perFrame; ++c)
            if (buffer[f * static_cast<uint64_t> (perFrame) + static_cast<uint64_t> (c)] != expect (first + f, c))
            {
                // A frame counts once however many of its channels differ; the break skips its
                // remaining channels.
                ++wrong;
                break;
            }
    return wrong;
}

class WaveFileTest : public ::testing::Test
{
protected:
    // A failed write is only an expectation, so the test goes on, and the open that follows will
    // fail with a clearer message.
    std::string write (const WaveWriter& wave, const std::string& name = "t.wav")
    {
        const auto path = folder.file (name);
        EXPECT_TRUE (wave.writeTo (path));
        return path;
    }

    // Used when a test edits the generated bytes before they reach disk.
    std::string writeBytesTo (const Bytes& bytes, const std::string& name = "t.wav")
    {
        const auto path = folder.file (name);
        EXPECT_TRUE (writeBytes (path, bytes));
        return path;
    }

    // Repeated calls with the default name overwrite the same t.wav within one test.
    TempFolder folder;
};
} // namespace

// Eight combinations of depth and channel count, each read once as float and once as int16.
TEST_F (WaveFileTest, ReadsEveryBitDepthAndChannelCountInBothWidths)
{
    constexpr uint32_t frames = 1000;
    for (int bits : { 8, 16, 24, 32 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << bits << "-bit, " << channels << " channel(s)");
            const WaveWriter wave (makeFormat (bits, channels), frames);
            const auto bytes = wave.bytes();
            MWaveFile reader;
            ASSERT_TRUE (reader.open (writeBytesTo (bytes), nullptr, 0));
            EXPECT_TRUE (reader.isOpen());
            EXPECT_EQ (reader.getSampleRate(), 48000);
            EXPECT_EQ (reader.getNumChannels(), channels);
            EXPECT_EQ (reader.getBytesPerSample(), bits / 8);
            EXPECT_EQ (reader.getNumFrames(), frames);
            // The expected byte size is the file length less the 8 bytes of the RIFF id and size
            // field, which is what a consistent RIFF size holds.
            EXPECT_EQ (reader.getByteSize(), static_cast<int64_t> (bytes.size() - 8));
            // With no smpl chunk the root key reads as 0.
            EXPECT_FALSE (reader.hasSamplerChunk());
            EXPECT_EQ (reader.getRootKey(), 0);

            std::vector<float> asFloat (frames * static_cast<uint64_t> (channels));
            ASSERT_EQ (reader.readFramesFloat (asFloat.data(), frames), frames);
            EXPECT_EQ (countWrongFrames (asFloat, frames, channels, 0,
                                         [&] (uint64_t f, int c) { return expectedFloat (rampSample (f, c, bits), bits); }),
                       0u);

            // The float read used up all frames, so the position goes back before the int16 read.
            reader.seekFrame (0);
            std::vector<int16_t> as16 (frames * static_cast<uint64_t> (channels));
            ASSERT_EQ (reader.readFrames16 (as16.data(), frames), frames);
            EXPECT_EQ (countWrongFrames (as16, frames, channels, 0,
                                         [&] (uint64_t f, int c) { return expected16 (rampSample (f, c, bits), bits); }),
                       0u);
        }
}

// Checks that reads longer than the reader's scratch buffer are stitched together without lost or
// repeated frames at the piece borders.
TEST_F (WaveFileTest, LongReadsCrossTheScratchPiecesIntact)
{
    // Pieces hold floor(264600 / bytes per frame) frames: 66,150 for 16-bit
    // stereo, 44,100 for 24-bit stereo.
    struct Case { int bits, channels; bool asFloat; uint64_t piece; };
    const Case cases[] = {
        { 16, 2, true, 66150 }, { 16, 2, false, 66150 }, { 24, 2, true, 44100 },
        { 24, 2, false, 44100 }, { 8, 1, true, 264600 }, { 32, 2, true, 33075 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bits << "-bit x" << c.channels << (c.asFloat ? " float" : " int16"));
        // Each case's piece is the scratch size over the bytes per frame: 264600 / (2 x 2) =
        // 66150, 264600 / (3 x 2) = 44100, 264600 / 1 for 8-bit mono, 264600 / (4 x 2) = 33075.
        EXPECT_EQ (kWaveScratchBufferBytes / static_cast<std::size_t> (c.bits / 8 * c.channels), c.piece);
        // Two full pieces plus 123 frames, so one read crosses two piece borders and ends inside a
        // third, partial piece.
        const uint64_t frames = 2 * c.piece + 123;
        MWaveFile reader;
        ASSERT_TRUE (reader.open (write (WaveWriter (makeFormat (c.bits, c.channels), static_cast<uint32_t> (frames))), nullptr, 0));

        // Ask for more than the file holds; only the file's frames arrive and
        // nothing past them is written.
        const uint64_t slack = 50;
        // The buffer is 50 frames longer than the file and prefilled with a sentinel, so any write
        // past the file's frames shows.
        const auto samples = static_cast<std::size_t> ((frames + slack) * static_cast<uint64_t> (c.channels));
        if (c.asFloat)
        {
            std::vector<float> out (samples, 99.0f);
            ASSERT_EQ (reader.readFramesFloat (out.data(), frames + slack), frames);
            EXPECT_EQ (countWrongFrames (out, frames, c.channels, 0,
                                         [&] (uint64_t f, int ch) { return expectedFloat (rampSample (f, ch, c.bits), c.bits); }),
                       0u);
            // The first sample after the last delivered frame and the very last slack sample must
            // still hold the sentinel.
            EXPECT_EQ (out[frames * static_cast<uint64_t> (c.channels)], 99.0f);
            EXPECT_EQ (out.back(), 99.0f);
        }
        else
        {
            std::vector<int16_t> out (samples, 12345);
            ASSERT_EQ (reader.readFrames16 (out.data(), frames + slack), frames);
            EXPECT_EQ (countWrongFrames (out, frames, c.channels, 0,
                                         [&] (uint64_t f, int ch) { return expected16 (rampSample (f, ch, c.bits), c.bits); }),
                       0u);
            EXPECT_EQ (out[frames * static_cast<uint64_t> (c.channels)], 12345);
        }
    }
}

TEST_F (WaveFileTest, ReadsStartAtFrameZeroAndFollowSeeks)
{
    const int bits = 24;
    MWaveFile reader;
    ASSERT_TRUE (reader.open (write (WaveWriter (makeFormat (bits, 2), 2000)), nullptr, 0));
    // Compares both channels of one stereo frame at out against the ramp for that frame.
    auto frameIs = [&] (const int16_t* out, uint64_t frame) {
        return out[0] == expected16 (rampSample (frame, 0, bits), bits) && out[1] == expected16 (rampSample (frame, 1, bits), bits);
    };

    int16_t out[20];
    ASSERT_EQ (reader.readFrames16 (out, 3), 3u);
    EXPECT_TRUE (frameIs (out, 0));
    // Without a seek, the second read starts at frame 3.
    ASSERT_EQ (reader.readFrames16 (out, 3), 3u); // continues where the last read stopped
    EXPECT_TRUE (frameIs (out, 3));

    reader.seekFrame (777);
    ASSERT_EQ (reader.readFrames16 (out, 10), 10u);
    for (uint64_t i = 0; i < 10; ++i)
        EXPECT_TRUE (frameIs (out + 2 * i, 777 + i)) << i;

    // Frames 1995 to 1999 remain, so only 5 of the 10 requested arrive and the last of them starts
    // at out + 8.
    reader.seekFrame (1995);
    EXPECT_EQ (reader.readFrames16 (out, 10), 5u);
    EXPECT_TRUE (frameIs (out + 8, 1999));
    // At the end of the data further reads return 0.
    EXPECT_EQ (reader.readFrames16 (out, 10), 0u);

    // A seek past the end yields nothing in either width.
    reader.seekFrame (5000);
    EXPECT_EQ (reader.readFrames16 (out, 1), 0u);
    float f[2];
    EXPECT_EQ (reader.readFramesFloat (f, 1), 0u);
}

TEST_F (WaveFileTest, ConvertsBoundaryValuesExactly)
{
    // Each case writes one stored value six times and gives the int16 and float results it must
    // read back as.
    struct Case { int bits; int64_t stored; int16_t as16; float asFloat; };
    const Case cases[] = {
        { 8, 128, 0, 0.0f },
        { 8, 0, -32768, -1.0f },
        { 8, 255, 32512, 127.0f / 128.0f },
        { 16, -32768, -32768, -1.0f },
        { 16, 32767, 32767, 32767.0f / 32768.0f },
        { 24, -1, 0, -1.0f / 8388608.0f },
        { 24, -255, 0, -255.0f / 8388608.0f },
        { 24, -256, -1, -256.0f / 8388608.0f },
        { 24, 255, 0, 255.0f / 8388608.0f },
        { 24, 8388607, 32767, 8388607.0f / 8388608.0f },
        { 24, -8388608, -32768, -1.0f },
        { 32, INT32_MIN, -32768, -1.0f },
        { 32, -1, 0, -1.0f / 2147483648.0f },
        { 32, -65535, 0, -65535.0f / 2147483648.0f },
        { 32, -65536, -1, -65536.0f / 2147483648.0f },
        { 32, INT32_MAX, 32767, 1.0f },
        { 32, 0x12345600, 0x1234, static_cast<float> (0x12345600) / 2147483648.0f },
    };
    for (const auto& c : cases)
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << c.bits << "-bit " << c.stored << " x" << channels);
            const auto format = makeFormat (c.bits, channels);
            WaveWriter wave (format, 0);
            // Replaces the empty data body with exactly six copies of the value, giving 6 frames
            // in mono and 3 in stereo.
            wave.find ("data")->body = makeDataChunkFromSamples (format, std::vector<int64_t> (6, c.stored)).body;
            MWaveFile reader;
            ASSERT_TRUE (reader.open (write (wave), nullptr, 0));
            const uint64_t frames = 6 / static_cast<uint64_t> (channels);
            ASSERT_EQ (reader.getNumFrames(), frames);

            // Zero-filled so a sample that is never written would fail the comparison.
            int16_t out16[6] = {};
            ASSERT_EQ (reader.readFrames16 (out16, frames), frames);
            for (int16_t v : out16)
                EXPECT_EQ (v, c.as16);
            float outFloat[6] = {};
            reader.seekFrame (0);
            ASSERT_EQ (reader.readFramesFloat (outFloat, frames), frames);
            for (float v : outFloat)
                EXPECT_EQ (v, c.asFloat);
        }
    // The largest 24-bit sample stays below 1.0 in float, unlike INT32_MAX at 32 bits.
    EXPECT_LT (8388607.0f / 8388608.0f, 1.0f);
}

// For a 24-bit s, expected16 gives s / 256; for s x 256 in 32 bits it gives (s x 256) / 65536,
// which truncates to the same value, so both files must read alike.
TEST_F (WaveFileTest, ThirtyTwoBitReadsAsInt16LikeTwentyFourBitInTheSameContainer)
{
    // A 24-bit sample s stored as s << 8 in 32 bits reads as the same int16.
    const std::vector<int64_t> values24 = { -8388608, -65536, -257, -256, -255, -1, 0, 1, 255, 256, 70000, 8388607 };
    std::vector<int64_t> values32;
    for (auto v : values24)
        values32.push_back (v * 256);
    auto read16 = [&] (int bits, const std::vector<int64_t>& values) {
        const auto format = makeFormat (bits, 1);
        WaveWriter wave (format, 0);
        wave.find ("data")->body = makeDataChunkFromSamples (format, values).body;
        MWaveFile reader;
        // Distinct names keep the 24-bit and 32-bit files apart.
        EXPECT_TRUE (reader.open (write (wave, std::to_string (bits) + ".wav"), nullptr, 0));
        std::vector<int16_t> out (values.size());
        EXPECT_EQ (reader.readFrames16 (out.data(), out.size()), out.size());
        return out;
    };
    EXPECT_EQ (read16 (24, values24), read16 (32, values32));
}

TEST_F (WaveFileTest, SamplerChunkGivesRootKeyAndFirstLoop)
{
    struct Case { std::vector<WaveLoop> loops; bool loop; int64_t start, end; };
    // Without loops, loop start and end read as 0. With several loops only the first counts, and a
    // negative start passes through unchanged.
    const Case cases[] = {
        { {}, false, 0, 0 },
        { { { 100, 900 } }, true, 100, 900 },
        { { { 10, 20 }, { 30, 40 }, { 50, 60 } }, true, 10, 20 },
        { { { -16, 70000 } }, true, -16, 70000 }, // frame indices are signed 32-bit
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loops.size());
        WaveWriter wave (makeFormat (16, 2), 1000);
        // Root key 60 is written for every case, so only the loop fields vary.
        wave.addSampler (60, c.loops);
        MWaveFile reader;
        ASSERT_TRUE (reader.open (write (wave), nullptr, 0));
        EXPECT_TRUE (reader.hasSamplerChunk());
        EXPECT_EQ (reader.getRootKey(), 60);
        EXPECT_EQ (reader.hasLoop(), c.loop);
        EXPECT_EQ (reader.getLoopStart(), c.start);
        EXPECT_EQ (reader.getLoopEnd(), c.end);
        EXPECT_EQ (reader.getNumFrames(), 1000u);
    }
}

TEST_F (WaveFileTest, RootKeyIsTheLowByteOfTheUnityNote)
{
    WaveWriter wave (makeFormat (16, 1), 10);
    wave.addSampler (0);
    auto bytes = wave.bytes();
    // findChunk gives the offset of the smpl id; 8 skips the id and size, and 12 more reaches the
    // unity note field after three 4-byte fields. 0x1245 must read as root key 0x45.
    putU32 (bytes, findChunk (bytes, "smpl") + 8 + 12, 0x1245);
    MWaveFile reader;
    ASSERT_TRUE (reader.open (writeBytesTo (bytes), nullptr, 0));
    EXPECT_EQ (reader.getRootKey(), 0x45);
}

// Every layout here must open; frames, sampler and loop say what the reader reports, and the
// frames read must match the 16-bit stereo ramp.
TEST_F (WaveFileTest, ChunkLayoutsThatOpen)
{
    struct Case
    {
        const char* name;
        std::function<Bytes()> build;
        uint64_t frames;
        bool sampler = false;
        bool loop = false;
    };
    const auto format = makeFormat (16, 2);
    // Builds a 100-frame file with the given chunk placed just before data, so the reader has to
    // skip that chunk to find the samples.
    auto withChunkBeforeData = [format] (WaveChunk chunk) {
        return [format, chunk] { return WaveWriter (format, 100).insertBefore ("data", chunk).bytes(); };
    };
    // Overrides only the declared fmt size; sizes 18 and 40 must still open.
    auto withFmtSize = [format] (uint32_t size) {
        return [format, size] {
            auto f = format;
            f.chunkSize = size;
            return WaveWriter (f, 100).bytes();
        };
    };
    const Case cases[] = {
        { "plain", [format] { return WaveWriter (format, 100).bytes(); }, 100 },
        { "inst of size 7 then data", withChunkBeforeData (makeInstChunk()), 100 },
        { "fmt of size 18", withFmtSize (18), 100 },
        { "fmt of size 40", withFmtSize (40), 100 },
        { "odd unknown chunk without pad", withChunkBeforeData (makeRawChunk ("junk", Bytes (5, 0xab))), 100 },
        { "empty unknown chunk", withChunkBeforeData (makeRawChunk ("LIST", {})), 100 },
        { "cue with three points", withChunkBeforeData (makeCueChunk (3)), 100 },
        { "cue count larger than the chunk", withChunkBeforeData (makeCueChunk (1, 0x7fffffff)), 100 },
        { "smpl after data",
          [format] { return WaveWriter (format, 100).append (makeSamplerChunk (60, { { 1, 2 } })).bytes(); }, 100, true, true },
        { "smpl loop count larger than the chunk", withChunkBeforeData (makeSamplerChunk (60, {}, 0x7fffffff)), 100, true, false },
        { "smpl negative loop count with one record", withChunkBeforeData (makeSamplerChunk (60, { { 1, 2 } }, 0xffffffff)), 100,
          true, true },
        { "smpl shorter than its header", withChunkBeforeData (makeRawChunk ("smpl", Bytes (20, 0x3c))), 100, true, false },
        { "no data chunk", [format] { return WaveWriter (format, 100).remove ("data").bytes(); }, 0 },
        { "RIFF size of 4", [format] { return WaveWriter (format, 100).riffSize (4).bytes(); }, 0 },
        { "RIFF size ending before data", [format] { return WaveWriter (format, 100).riffSize (4 + 24).bytes(); }, 0 },
        { "RIFF size beyond the file", [format] { return WaveWriter (format, 100).riffSize (0xfffffff0).bytes(); }, 100 },
        { "data size beyond the file",
          [format] {
              // A data size of 0xffffffff, far past the file, must still give the 100 frames
              // actually present.
              WaveWriter w (format, 100);
              w.find ("data")->declaredSize = 0xffffffff;
              return w.bytes();
          },
          100 },
        { "data size not a whole number of frames",
          [format] {
              WaveWriter w (format, 100);
              // 100 x 4 - 1 = 399 bytes holds 99 whole 4-byte frames and 3 spare bytes, so 99
              // frames are expected.
              w.find ("data")->body.resize (100 * 4 - 1);
              return w.bytes();
          },
          99 },
        { "chunk size of -8 before data",
          [format] {
              // A declared size of 0xfffffff8 is -8 as a signed 32-bit value; the expected 0
              // frames mean data is never reached behind it.
              auto chunk = makeRawChunk ("junk", {});
              chunk.declaredSize = 0xfffffff8;
              return WaveWriter (format, 100).insertBefore ("data", chunk).bytes();
          },
          0 },
        { "chunk size above 2 GiB before data",
          [format] {
              // A size of 0x80000000 is just above 2 GiB; as with -8, the reader must open with 0
              // frames rather than find data.
              auto chunk = makeRawChunk ("junk", {});
              chunk.declaredSize = 0x80000000;
              return WaveWriter (format, 100).insertBefore ("data", chunk).bytes();
          },
          0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MWaveFile reader;
        ASSERT_TRUE (reader.open (writeBytesTo (c.build()), nullptr, 0));
        EXPECT_EQ (reader.getNumFrames(), c.frames);
        EXPECT_EQ (reader.hasSamplerChunk(), c.sampler);
        EXPECT_EQ (reader.hasLoop(), c.loop);

        // Asks for 10 frames more than expected; the sample just past the delivered frames must
        // keep the 99 sentinel.
        std::vector<float> out (2 * (c.frames + 10), 99.0f);
        ASSERT_EQ (reader.readFramesFloat (out.data(), c.frames + 10), c.frames);
        EXPECT_EQ (countWrongFrames (out, c.frames, 2, 0, [] (uint64_t f, int ch) { return expectedFloat (rampSample (f, ch, 16), 16); }),
                   0u);
        EXPECT_EQ (out[2 * c.frames], 99.0f);
    }
}

TEST_F (WaveFileTest, EmptyFileDefaultsWithoutChunks)
{
    MWaveFile reader;
    // RIFF size 4 covers only the WAVE id, so no fmt is parsed and the reader reports 44100 Hz and
    // 2 channels, not the file's 96000 Hz mono, while its byte size follows the declared 4.
    ASSERT_TRUE (reader.open (write (WaveWriter (makeFormat (24, 1, 96000), 10).riffSize (4)), nullptr, 0));
    EXPECT_EQ (reader.getSampleRate(), 44100);
    EXPECT_EQ (reader.getNumChannels(), 2);
    EXPECT_EQ (reader.getNumFrames(), 0u);
    EXPECT_EQ (reader.getByteSize(), 4);
    int16_t out[4];
    EXPECT_EQ (reader.readFrames16 (out, 2), 0u);
}

// Each malformed file must fail to open, and a failed reader must return 0 from reads, ignore
// seeks, stay closed after reopen and leave no file handle open.
TEST_F (WaveFileTest, MalformedFilesFailToOpen)
{
    struct Case { const char* name; std::function<Bytes()> build; };
    auto withFormat = [] (std::function<void (WaveFormat&)> edit) {
        return [edit] {
            auto f = makeFormat (16, 2);
            edit (f);
            return WaveWriter (f, 64).bytes();
        };
    };
    // The rules shown: only format tag 1 opens, here 16-bit stereo with block alignment 4;
    // channels must be 1 or 2; bits 8, 16, 24 or 32; rate from 1 to INT32_MAX; alignment exactly
    // channels x bytes per sample.
    const Case cases[] = {
        { "empty file", [] { return Bytes {}; } },
        { "only RIFF", [] { return Bytes { 'R', 'I', 'F', 'F' }; } },
        { "RIFX", [] { return WaveWriter (makeFormat (16, 2), 8).ids ("RIFX", "WAVE").bytes(); } },
        { "not WAVE", [] { return WaveWriter (makeFormat (16, 2), 8).ids ("RIFF", "AVI ").bytes(); } },
        { "float format tag 3", withFormat ([] (WaveFormat& f) { f.formatTag = 3; f.bitsPerSample = 32; }) },
        { "extensible format tag", withFormat ([] (WaveFormat& f) { f.formatTag = 65534; f.chunkSize = 40; }) },
        { "three channels", withFormat ([] (WaveFormat& f) { f.channels = 3; }) },
        { "zero channels", withFormat ([] (WaveFormat& f) { f.channels = 0; }) },
        { "zero channels with block alignment", withFormat ([] (WaveFormat& f) { f.channels = 0; f.blockAlign = 4; }) },
        { "0 bits", withFormat ([] (WaveFormat& f) { f.bitsPerSample = 0; }) },
        { "4 bits", withFormat ([] (WaveFormat& f) { f.bitsPerSample = 4; }) },
        { "12 bits", withFormat ([] (WaveFormat& f) { f.bitsPerSample = 12; }) },
        { "20 bits", withFormat ([] (WaveFormat& f) { f.bitsPerSample = 20; }) },
        { "64 bits", withFormat ([] (WaveFormat& f) { f.bitsPerSample = 64; }) },
        { "sample rate 0", withFormat ([] (WaveFormat& f) { f.sampleRate = 0; }) },
        { "sample rate above int32", withFormat ([] (WaveFormat& f) { f.sampleRate = 0x80000000u; }) },
        { "block alignment smaller than a frame", withFormat ([] (WaveFormat& f) { f.blockAlign = 3; }) },
        { "block alignment larger than a frame", withFormat ([] (WaveFormat& f) { f.blockAlign = 8; }) },
        { "block alignment 1 at 16-bit mono", withFormat ([] (WaveFormat& f) { f.channels = 1; f.blockAlign = 1; }) },
        { "huge block alignment", withFormat ([] (WaveFormat& f) { f.blockAlign = 65535; }) },
        { "block alignment 4 at 24-bit mono", withFormat ([] (WaveFormat& f) { f.channels = 1; f.bitsPerSample = 24; f.blockAlign = 4; }) },
        { "data before fmt",
          [] {
              WaveWriter w (makeFormat (16, 2), 64);
              // Swaps the first two chunks, which the case name takes to be fmt and data, so data
              // comes first.
              std::swap (w.chunks[0], w.chunks[1]);
              return w.bytes();
          } },
        { "data without fmt", [] { return WaveWriter (makeFormat (16, 2), 64).remove ("fmt ").bytes(); } },
        { "fmt shorter than 16 bytes", withFormat ([] (WaveFormat& f) { f.chunkSize = 14; }) },
        { "fmt cut by the end of the file",
          [] {
              auto bytes = WaveWriter (makeFormat (16, 2), 64).bytes();
              // Keeps the 12-byte RIFF header, the 8-byte fmt header and only 10 bytes of the fmt
              // body.
              bytes.resize (12 + 8 + 10);
              return bytes;
          } },
    };
    // Taken once before every case, so a handle leaked by any failed open changes the final count.
    const int filesBefore = qtx::test::countOpenFiles();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.build();
        // Every case reuses bad.wav, overwriting the previous case's file.
        const auto path = folder.file ("bad.wav");
        ASSERT_TRUE (writeBytes (path, bytes));
        MWaveFile reader;
        EXPECT_FALSE (reader.open (path, nullptr, 0));
        EXPECT_FALSE (reader.isOpen());
        // Seek and both reads on a reader that failed to open must do nothing harmful and deliver
        // 0 frames.
        reader.seekFrame (3);
        int16_t out16[8] = {};
        float outFloat[8] = {};
        EXPECT_EQ (reader.readFrames16 (out16, 4), 0u);
        EXPECT_EQ (reader.readFramesFloat (outFloat, 4), 0u);
        reader.reopen();
        EXPECT_FALSE (reader.isOpen());
        EXPECT_EQ (reader.getNumFrames(), 0u);
    }
    EXPECT_EQ (qtx::test::countOpenFiles(), filesBefore);
}

TEST_F (WaveFileTest, MissingFileFailsToOpen)
{
    MWaveFile reader;
    EXPECT_FALSE (reader.open (folder.file ("absent.wav"), nullptr, 0));
    // An empty path must fail as well as a path to an absent file.
    EXPECT_FALSE (reader.open ("", nullptr, 0));
    EXPECT_FALSE (reader.isOpen());
}

TEST_F (WaveFileTest, FileTruncatedInsideDataReadsOnlyWhatIsThere)
{
    const auto format = makeFormat (16, 2);
    auto bytes = WaveWriter (format, 1000).bytes();
    const auto dataStart = findChunk (bytes, "data") + 8;
    // 400 x 4 + 2 bytes of data: 400 whole frames and half of the next, though the data chunk
    // still declares 1000 frames.
    bytes.resize (dataStart + 400 * 4 + 2); // 400 frames and half of the next

    MWaveFile reader;
    ASSERT_TRUE (reader.open (writeBytesTo (bytes), nullptr, 0));
    EXPECT_EQ (reader.getNumFrames(), 400u);
    std::vector<int16_t> out (2000, 7);
    ASSERT_EQ (reader.readFrames16 (out.data(), 1000), 400u);
    // At 16 bits the ramp value itself is the expected int16.
    EXPECT_EQ (countWrongFrames (out, 400, 2, 0, [] (uint64_t f, int c) { return static_cast<int16_t> (rampSample (f, c, 16)); }), 0u);
    // Index 800 is the first sample after 400 stereo frames and must keep the 7 sentinel.
    EXPECT_EQ (out[800], 7);
}

// The frame count comes from open time, but reads must stop at what is on disk when they happen.
TEST_F (WaveFileTest, FileShrunkAfterOpenDeliversOnlyWholeFramesPresent)
{
    const auto format = makeFormat (24, 2);
    const auto bytes = WaveWriter (format, 50000).bytes();
    const auto path = writeBytesTo (bytes);
    MWaveFile reader;
    ASSERT_TRUE (reader.open (path, nullptr, 0));
    ASSERT_EQ (reader.getNumFrames(), 50000u);

    const auto dataStart = findChunk (bytes, "data") + 8;
    // 45000 frames of 6 bytes (24-bit stereo) plus 4 bytes of a partial frame; the partial frame
    // is not delivered.
    std::filesystem::resize_file (path, dataStart + 45000 * 6 + 4);
    std::vector<float> out (100000, 99.0f);
    ASSERT_EQ (reader.readFramesFloat (out.data(), 50000), 45000u);
    EXPECT_EQ (countWrongFrames (out, 45000, 2, 0, [] (uint64_t f, int c) { return expectedFloat (rampSample (f, c, 24), 24); }), 0u);
    // Index 90000 is the first sample after 45000 stereo frames.
    EXPECT_EQ (out[90000], 99.0f);
    EXPECT_EQ (reader.readFramesFloat (out.data(), 10), 0u);

    reader.seekFrame (44999);
    // From frame 44999 only that one whole frame is left on disk.
    ASSERT_EQ (reader.readFramesFloat (out.data(), 10), 1u);
    EXPECT_EQ (out[0], expectedFloat (rampSample (44999, 0, 24), 24));
}

TEST_F (WaveFileTest, CloseAndReopenParseTheFileAgain)
{
    const auto path = write (WaveWriter (makeFormat (16, 2), 100).addSampler (61, { { 5, 50 } }));
    MWaveFile reader;
    ASSERT_TRUE (reader.open (path, nullptr, 0));

    int16_t out[4];
    ASSERT_EQ (reader.readFrames16 (out, 2), 2u);
    // reopen on an open reader keeps the position, so the next read starts at frame 2.
    reader.reopen(); // open already: nothing happens, the position stays
    ASSERT_EQ (reader.readFrames16 (out, 1), 1u);
    EXPECT_EQ (out[0], rampSample (2, 0, 16));

    reader.close();
    EXPECT_FALSE (reader.isOpen());
    EXPECT_EQ (reader.readFrames16 (out, 1), 0u);
    // Seeking a closed reader is allowed, and the checks after reopen ignore it.
    reader.seekFrame (10);

    // The file changed while closed; reopen reads what is there now.
    ASSERT_TRUE (WaveWriter (makeFormat (8, 1, 22050), 30).writeTo (path));
    // reopen re-parses the rewritten file: the new rate, channels and frame count appear, the old
    // smpl data is gone and the root key resets to 0, while the path is kept.
    reader.reopen();
    ASSERT_TRUE (reader.isOpen());
    EXPECT_EQ (reader.getSampleRate(), 22050);
    EXPECT_EQ (reader.getNumChannels(), 1);
    EXPECT_EQ (reader.getNumFrames(), 30u);
    EXPECT_FALSE (reader.hasSamplerChunk());
    EXPECT_FALSE (reader.hasLoop());
    EXPECT_EQ (reader.getRootKey(), 0);
    EXPECT_EQ (reader.getPath(), path);
}

// Opening over an open reader, a failed open and close with reopen must leave at most one file
// held, and none once the reader is destroyed.
TEST_F (WaveFileTest, RepeatedOpensHoldOneFile)
{
    const auto good = write (WaveWriter (makeFormat (16, 2), 10), "good.wav");
    auto bad = makeFormat (16, 2);
    bad.formatTag = 3;
    const auto badPath = write (WaveWriter (bad, 10), "bad.wav");

    const int before = qtx::test::countOpenFiles();
    {
        MWaveFile reader;
        for (int i = 0; i < 20; ++i)
        {
            // Each round runs open success, open failure, open success, close and reopen; the loop
            // ends with the reader open.
            EXPECT_TRUE (reader.open (good, nullptr, 0));
            EXPECT_FALSE (reader.open (badPath, nullptr, 0));
            EXPECT_TRUE (reader.open (good, nullptr, 0));
            reader.close();
            reader.reopen();
        }
        EXPECT_TRUE (reader.isOpen());
        // The live reader holds exactly one file after 20 rounds.
        EXPECT_EQ (qtx::test::countOpenFiles(), before + 1);
    }
    EXPECT_EQ (qtx::test::countOpenFiles(), before);
}

TEST_F (WaveFileTest, FileNameIsWhatFollowsTheLastBackslash)
{
    std::filesystem::create_directories (folder.file ("x"));
    ASSERT_TRUE (WaveWriter (makeFormat (16, 1), 4).writeTo (folder.file ("x/y.wav")));

    MWaveFile reader;
    // Built from backslashes; per the open comment below, open maps them to '/' while getPath
    // keeps the string as given.
    const std::string windowsPath = folder.path() + "\\x\\y.wav";
    ASSERT_TRUE (reader.open (windowsPath, nullptr, 0)); // backslashes map to '/' when opening
    EXPECT_EQ (reader.getPath(), windowsPath);
    EXPECT_EQ (reader.getFileName(), "y.wav");

    // Without a backslash the name string stays as it was.
    const auto forwardPath = withForwardSlashes (folder.file ("x/y.wav"));
    ASSERT_TRUE (reader.open (forwardPath, nullptr, 0));
    EXPECT_EQ (reader.getFileName(), "y.wav");
    MWaveFile fresh;
    ASSERT_TRUE (fresh.open (forwardPath, nullptr, 0));
    // A fresh reader opened with a forward-slash path has an empty file name, while the reused
    // reader above kept "y.wav" from its earlier backslash path.
    EXPECT_EQ (fresh.getFileName(), "");

    MWaveFile missing;
    EXPECT_FALSE (missing.open ("D:\\x\\y.wav", nullptr, 0));
    // The file name is taken from the path even though the open fails.
    EXPECT_EQ (missing.getFileName(), "y.wav");
}

// Each thread owns a reader and makes four passes of reopen, full read, comparison and close.
TEST_F (WaveFileTest, ConcurrentReadersOnTwoThreadsKeepTheirOwnFrames)
{
    // Readers of different instruments convert on different threads at once;
    // each must see only its own file's frames.
    struct Job { int bits, channels; uint32_t frames; std::string path; };
    Job jobs[] = { { 24, 2, 100000, folder.file ("a.wav") }, { 8, 1, 300000, folder.file ("b.wav") } };
    for (auto& j : jobs)
        ASSERT_TRUE (WaveWriter (makeFormat (j.bits, j.channels), j.frames).writeTo (j.path));

    std::atomic<uint64_t> wrong { 0 };
    auto run = [&wrong] (const Job& j) {
        MWaveFile reader;
        std::vector<float> out (static_cast<std::size_t> (j.frames) * static_cast<std::size_t> (j.channels));
        for (int pass = 0; pass < 4; ++pass)
        {
            reader.reopen();
            // On the first pass the reader has never been opened, so reopen leaves it closed and
            // open runs; on later passes reopen after close reopens it.
            if (! reader.isOpen() && ! reader.open (j.path, nullptr, 0))
            {
                ++wrong;
                return;
            }
            reader.seekFrame (0);
            if (reader.readFramesFloat (out.data(), j.frames) != j.frames)
                ++wrong;
            // Mismatched frames from both threads add into one atomic total, which must stay 0.
            wrong += countWrongFrames (out, j.frames, j.channels, 0,
                                       [&] (uint64_t f, int c) { return expectedFloat (rampSample (f, c, j.bits), j.bits); });
            reader.close();
        }
    };
    // std::cref hands each thread a reference to its job instead of a copy.
    std::thread first (run, std::cref (jobs[0]));
    std::thread second (run, std::cref (jobs[1]));
    first.join();
    second.join();
    EXPECT_EQ (wrong.load(), 0u);
}
