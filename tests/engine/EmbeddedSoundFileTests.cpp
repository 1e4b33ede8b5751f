/*
 * Tests for MEmbeddedSoundFile, which reads one audio block found at a byte offset inside a FILE*
 * that was opened elsewhere and may be shared by several readers. The fixture writes the built
 * bytes to a temporary file, keeps a single read-only handle, and closes that handle itself.
 * appendEmbeddedBlock returns each block's offset, and samples are checked against rampSample and
 * rampFloat. The cases cover the reported header, reading only in the block's own sample width,
 * stopping at the block end, separate positions for readers on one handle, rejection of malformed
 * blocks and offsets, and leaving the shared handle open after close or destruction.
 */
#include "engine/io/MEmbeddedSoundFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace qtx::test;

namespace
{
class EmbeddedSoundFileTest : public ::testing::Test
{
protected:
    // Writes the bytes to a file and opens it as an instrument file would be.
    std::FILE* openShared (const Bytes& bytes)
    {
        // Every call writes the same file name, so a second call replaces the first file's
        // contents.
        const auto path = folder.file ("instrument.qtx");
        EXPECT_TRUE (writeBytes (path, bytes));
        // The previous handle is closed before reopening, so any FILE* a test got from an earlier
        // call is invalid after this.
        closeShared();
        // Yields null if the file cannot be opened.
        shared = std::fopen (path.c_str(), "rb");
        return shared;
    }

    void closeShared()
    {
        if (shared != nullptr)
            std::fclose (shared);
        shared = nullptr;
    }

    // Closing here rather than in the tests keeps the handle alive until every reader declared in
    // the test body has been destroyed.
    ~EmbeddedSoundFileTest() override { closeShared(); }

    TempFolder folder;
    // The single handle shared by all readers in a test. Readers must never close it.
    std::FILE* shared = nullptr;
};

// Prefix, an int16 stereo block, a float mono block, trailing bytes.
struct TwoBlocks
{
    Bytes bytes;
    // Byte offsets of the two blocks, as appendEmbeddedBlock returned them.
    std::size_t int16Block = 0;
    std::size_t floatBlock = 0;
};

// 13 filler bytes keep the first block off offset 0, and 7 trailing bytes keep the second block
// from ending at the file end. Widths are given in bytes: 2 for int16 and 4 for float.
TwoBlocks makeTwoBlocks()
{
    TwoBlocks t;
    t.bytes.assign (13, 0x5a);
    t.int16Block = appendEmbeddedBlock (t.bytes, { 2, 48000, 2, 0, 1000, {} });
    t.floatBlock = appendEmbeddedBlock (t.bytes, { 4, 22050, 1, 0, 500, {} });
    t.bytes.insert (t.bytes.end(), 7, 0xee);
    return t;
}
} // namespace

TEST_F (EmbeddedSoundFileTest, Int16BlockReportsItsHeaderAndReadsItsFrames)
{
    const auto t = makeTwoBlocks();
    MEmbeddedSoundFile reader;
    // The path argument is ignored: getPath and getFileName come back empty afterwards.
    ASSERT_TRUE (reader.open ("ignored.wav", openShared (t.bytes), static_cast<int64_t> (t.int16Block)));
    EXPECT_TRUE (reader.isOpen());
    EXPECT_EQ (reader.getSampleRate(), 48000);
    EXPECT_EQ (reader.getNumChannels(), 2);
    EXPECT_EQ (reader.getNumFrames(), 1000u);
    EXPECT_EQ (reader.getBytesPerSample(), 2);
    EXPECT_EQ (reader.getByteSize(), 24 + 1000 * 2);
    // An embedded block carries no sampler chunk, so loop points and the root key all read as
    // zero.
    EXPECT_FALSE (reader.hasSamplerChunk());
    EXPECT_FALSE (reader.hasLoop());
    EXPECT_EQ (reader.getLoopStart(), 0);
    EXPECT_EQ (reader.getLoopEnd(), 0);
    EXPECT_EQ (reader.getRootKey(), 0);
    EXPECT_EQ (reader.getPath(), "");
    EXPECT_EQ (reader.getFileName(), "");

    std::vector<int16_t> out (2000);
    // Samples are interleaved: frame f, channel c lands at out[2f + c].
    ASSERT_EQ (reader.readFrames16 (out.data(), 1000), 1000u);
    for (uint64_t f = 0; f < 1000; ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (out[2 * f + static_cast<uint64_t> (c)], rampSample (f, c, 16)) << f;

    // seekFrame counts frames, not bytes. After seeking to 640, out[5] is frame 642, channel 1.
    reader.seekFrame (640);
    ASSERT_EQ (reader.readFrames16 (out.data(), 3), 3u);
    EXPECT_EQ (out[0], rampSample (640, 0, 16));
    EXPECT_EQ (out[5], rampSample (642, 1, 16));
}

TEST_F (EmbeddedSoundFileTest, EachBlockReadsOnlyInItsOwnWidth)
{
    const auto t = makeTwoBlocks();
    std::FILE* file = openShared (t.bytes);
    MEmbeddedSoundFile int16Reader;
    MEmbeddedSoundFile floatReader;
    // Both readers share one handle and differ only in their block offsets.
    ASSERT_TRUE (int16Reader.open ({}, file, static_cast<int64_t> (t.int16Block)));
    ASSERT_TRUE (floatReader.open ({}, file, static_cast<int64_t> (t.floatBlock)));
    EXPECT_EQ (floatReader.getNumChannels(), 1);
    EXPECT_EQ (floatReader.getByteSize(), 24 + 500 * 4);

    float outFloat[8] = {};
    int16_t out16[8] = {};
    // Reading in the other width returns 0 frames rather than converting the samples.
    EXPECT_EQ (int16Reader.readFramesFloat (outFloat, 4), 0u);
    EXPECT_EQ (floatReader.readFrames16 (out16, 4), 0u);

    floatReader.seekFrame (250);
    ASSERT_EQ (floatReader.readFramesFloat (outFloat, 8), 8u);
    for (uint64_t i = 0; i < 8; ++i)
        EXPECT_EQ (outFloat[i], rampFloat (250 + i, 0));
}

TEST_F (EmbeddedSoundFileTest, ReadsStopAtTheBlockEnd)
{
    const auto t = makeTwoBlocks();
    MEmbeddedSoundFile reader;
    ASSERT_TRUE (reader.open ({}, openShared (t.bytes), static_cast<int64_t> (t.int16Block)));

    // The buffer is prefilled with 7 so that any write past the block's data shows up.
    std::vector<int16_t> out (4000, 7);
    // Asking for 2000 frames of a 1000-frame block returns 1000 and writes only the first 2000
    // values.
    EXPECT_EQ (reader.readFrames16 (out.data(), 2000), 1000u);
    EXPECT_EQ (out[2000], 7); // the next block's header stays out
    EXPECT_EQ (reader.readFrames16 (out.data(), 10), 0u);

    // From frame 995 only 5 frames remain, so out[9] is frame 999, channel 1.
    reader.seekFrame (995);
    ASSERT_EQ (reader.readFrames16 (out.data(), 10), 5u);
    EXPECT_EQ (out[9], rampSample (999, 1, 16));

    // A seek far past the end must read nothing rather than wrap back into the block.
    reader.seekFrame (UINT64_MAX);
    EXPECT_EQ (reader.readFrames16 (out.data(), 10), 0u);
}

// Reads must not depend on where the other reader last left the shared handle.
TEST_F (EmbeddedSoundFileTest, ReadersSharingTheFileKeepTheirOwnPositions)
{
    Bytes bytes;
    const auto a = appendEmbeddedBlock (bytes, { 2, 44100, 1, 0, 300, {} });
    const auto b = appendEmbeddedBlock (bytes, { 2, 44100, 2, 0, 300, {} });
    std::FILE* file = openShared (bytes);
    MEmbeddedSoundFile first;
    MEmbeddedSoundFile second;
    ASSERT_TRUE (first.open ({}, file, static_cast<int64_t> (a)));
    ASSERT_TRUE (second.open ({}, file, static_cast<int64_t> (b)));

    first.seekFrame (100);
    second.seekFrame (50);
    int16_t out[4] = {};
    ASSERT_EQ (first.readFrames16 (out, 2), 2u);
    EXPECT_EQ (out[0], rampSample (100, 0, 16));
    EXPECT_EQ (out[1], rampSample (101, 0, 16));
    ASSERT_EQ (second.readFrames16 (out, 2), 2u);
    EXPECT_EQ (out[0], rampSample (50, 0, 16));
    // The second block is stereo, so out[3] is frame 51, channel 1.
    EXPECT_EQ (out[3], rampSample (51, 1, 16));
}

// The failures show that open accepts widths of 2 and 4 only, 1 or 2 channels, a positive rate, a
// non-negative frame count whose data fits in the file, and an offset inside the file.
TEST_F (EmbeddedSoundFileTest, MalformedBlocksFailToOpen)
{
    struct Case { const char* name; EmbeddedBlock block; int64_t positionShift; std::size_t cut; };
    const Case cases[] = {
        { "width 0", { 0, 44100, 2, 0, 10, {} }, 0, 0 },
        { "width 1", { 1, 44100, 2, 0, 10, {} }, 0, 0 },
        { "width 3", { 3, 44100, 2, 0, 10, {} }, 0, 0 },
        { "width 8", { 8, 44100, 2, 0, 10, {} }, 0, 0 },
        { "width -2", { -2, 44100, 2, 0, 10, {} }, 0, 0 },
        { "0 channels", { 2, 44100, 0, 0, 10, {} }, 0, 0 },
        { "3 channels", { 2, 44100, 3, 0, 10, {} }, 0, 0 },
        { "-1 channels", { 2, 44100, -1, 0, 10, {} }, 0, 0 },
        { "sample rate 0", { 2, 0, 2, 0, 10, {} }, 0, 0 },
        { "negative sample rate", { 4, -44100, 1, 0, 10, {} }, 0, 0 },
        { "negative frame count", { 2, 44100, 2, 0, -1, 0 }, 0, 0 },
        { "most negative frame count", { 4, 44100, 2, 0, INT64_MIN, 0 }, 0, 0 },
        { "block one frame beyond the file", { 2, 44100, 2, 0, 11, 10 }, 0, 0 },
        { "frame count beyond any file", { 4, 44100, 2, 0, INT64_MAX, 10 }, 0, 0 },
        { "header cut by the end of the file", { 2, 44100, 2, 0, 0, {} }, 0, 10 },
        { "position beyond the file", { 2, 44100, 2, 0, 10, {} }, 100000, 0 },
        { "negative position", { 2, 44100, 2, 0, 10, {} }, -1000, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Five zero bytes come first, so each block starts at offset 5. A shift of -1000 therefore
        // gives -995.
        Bytes bytes (5, 0);
        const auto position = appendEmbeddedBlock (bytes, c.block);
        // Keeps only the first 10 bytes of the header.
        if (c.cut != 0)
            bytes.resize (position + c.cut);
        MEmbeddedSoundFile reader;
        EXPECT_FALSE (reader.open ({}, openShared (bytes), static_cast<int64_t> (position) + c.positionShift));
        EXPECT_FALSE (reader.isOpen());
        // After a failed open, seek and both reads must still be harmless and return 0 frames.
        reader.seekFrame (2);
        int16_t out16[32] = {};
        float outFloat[32] = {};
        EXPECT_EQ (reader.readFrames16 (out16, 4), 0u);
        EXPECT_EQ (reader.readFramesFloat (outFloat, 4), 0u);
    }

    MEmbeddedSoundFile reader;
    // A null handle is rejected.
    EXPECT_FALSE (reader.open ({}, nullptr, 0));
}

// A block whose data ends on the file's last byte opens: 3 float stereo frames, with out[5] being
// frame 2, channel 1. A block of zero frames also opens and reads nothing.
TEST_F (EmbeddedSoundFileTest, BlockEndingExactlyAtTheFileEndOpens)
{
    Bytes bytes;
    appendEmbeddedBlock (bytes, { 4, 44100, 2, 0, 3, {} });
    MEmbeddedSoundFile reader;
    ASSERT_TRUE (reader.open ({}, openShared (bytes), 0));
    float out[6] = {};
    ASSERT_EQ (reader.readFramesFloat (out, 3), 3u);
    EXPECT_EQ (out[5], rampFloat (2, 1));

    Bytes empty;
    appendEmbeddedBlock (empty, { 2, 44100, 1, 0, 0, {} });
    MEmbeddedSoundFile emptyReader;
    ASSERT_TRUE (emptyReader.open ({}, openShared (empty), 0));
    EXPECT_EQ (emptyReader.getNumFrames(), 0u);
    int16_t out16[2];
    EXPECT_EQ (emptyReader.readFrames16 (out16, 1), 0u);
}

// close leaves isOpen true, and reopen allows reading again. Once the reader is destroyed, the
// shared handle must still seek and read, returning the block's leading int32, which is the 2
// passed in first.
TEST_F (EmbeddedSoundFileTest, CloseAndDestructionLeaveTheSharedFileOpen)
{
    Bytes bytes;
    appendEmbeddedBlock (bytes, { 2, 44100, 1, 0, 20, {} });
    std::FILE* file = openShared (bytes);
    {
        MEmbeddedSoundFile reader;
        ASSERT_TRUE (reader.open ({}, file, 0));
        reader.close();
        EXPECT_TRUE (reader.isOpen());
        reader.reopen();
        int16_t out[2] = {};
        EXPECT_EQ (reader.readFrames16 (out, 2), 2u);
    }
    ASSERT_EQ (std::fseek (file, 0, SEEK_SET), 0);
    int32_t width = 0;
    EXPECT_EQ (std::fread (&width, 4, 1, file), 1u);
    EXPECT_EQ (width, 2);
}
