/*
 * Tests reading and resolving instrument files. readCString and readCStringCounted read a
 * NUL-ended string up to a limit and must leave the file at an exact position. resolveSamplePath
 * joins a sample name to the instrument's folder. readInstrumentSummary returns a colour plus the
 * name or vendor, and gives 0 for files it refuses. Most tests write bytes into a TempFolder file,
 * open it with fopen, and check both the result and ftell.
 */
#include "engine/io/InstrumentFile.h"
#include "engine/io/InstrumentFileReader.h"
#include "platform/Files.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using qtx::test::InstrumentBytes;
using qtx::test::InstrumentWriter;
using qtx::test::TempFolder;

TEST (InstrumentFile, ReadCStringStopsAtNulLimitOrEnd)
{
    // positionAfter is the expected ftell: a NUL found is consumed ("abc\0def" leaves 4), while
    // the end of the file adds nothing ("abc" leaves 3).
    struct Case { std::string bytes; size_t limit; std::string expected; long positionAfter; };
    const Case cases[] = {
        { std::string ("abc\0def", 7), 1024, "abc", 4 },
        { "abc", 1024, "abc", 3 },                            // end of file: what was read
        { "", 1024, "", 0 },
        { std::string ("\0x", 2), 1024, "", 1 },
        { std::string ("abcdef\0", 7), 3, "abc", 4 },          // limit + 1 bytes consumed
        { std::string ("abc\0", 4), 3, "abc", 4 },             // NUL exactly at limit + 1
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes.size());
        const auto path = folder.file ("s.bin");
        ASSERT_TRUE (qtx::test::writeBytes (path, qtx::test::Bytes (c.bytes.begin(), c.bytes.end())));
        // Each case writes s.bin again and closes it before the next case reuses the path.
        std::FILE* f = std::fopen (path.c_str(), "rb");
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (readCString (f, c.limit), c.expected);
        EXPECT_EQ (std::ftell (f), c.positionAfter);
        std::fclose (f);
    }
}

// Strings are read in chunks: the NUL, the limit and the end of the file
// fall anywhere in them, and the result and the position after it are those
// of a read byte by byte.
TEST (InstrumentFile, ReadCStringInChunksKeepsItsLimitsAndPosition)
{
    // Cases are placed at multiples of the first chunk's size; nulEnded(n) gives n 'a's, a NUL,
    // then "next", so reading past the NUL would show in the result or the position.
    constexpr size_t first = kFirstStringChunkBytes;
    const auto text = [] (size_t n) { return std::string (n, 'a'); };
    const auto nulEnded = [&text] (size_t n) { return text (n) + std::string (1, '\0') + "next"; };
    struct Case { const char* what; std::string bytes; size_t limit; size_t expectedLength; int64_t positionAfter; };
    // With limit first - 1 and a NUL at first + 10, the read stops after first bytes: the limit's
    // worth plus one more, as in the byte-by-byte test above.
    const Case cases[] = {
        { "NUL last in the first chunk", nulEnded (first - 1), 1024 * 1024, first - 1, int64_t (first) },
        { "NUL first in the second chunk", nulEnded (first), 1024 * 1024, first, int64_t (first + 1) },
        { "NUL first in the third chunk", nulEnded (3 * first), 1024 * 1024, 3 * first, int64_t (3 * first + 1) },
        { "no NUL before the end", text (5 * first + 7), 1024 * 1024, 5 * first + 7, int64_t (5 * first + 7) },
        { "longer than the limit", nulEnded (5 * first), 2 * first, 2 * first, int64_t (2 * first + 1) },
        { "limit at a chunk's end", nulEnded (first + 10), first - 1, first - 1, int64_t (first) },
        { "NUL right after the limit", nulEnded (first), first, first, int64_t (first + 1) },
        { "empty string", nulEnded (0), 1024 * 1024, 0, 1 },
        { "beyond the largest chunk", nulEnded (kReadChunkBytes * 3 + 5), kReadChunkBytes * 4, kReadChunkBytes * 3 + 5,
          int64_t (kReadChunkBytes * 3 + 6) },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = folder.file ("s.bin");
        ASSERT_TRUE (qtx::test::writeBytes (path, qtx::test::Bytes (c.bytes.begin(), c.bytes.end())));
        std::FILE* f = std::fopen (path.c_str(), "rb");
        ASSERT_NE (f, nullptr);
        // consumed must match ftell, so the counted read reports the same position it leaves the
        // file at.
        int64_t consumed = 0;
        const auto got = readCStringCounted (f, c.limit, consumed);
        // The text starts with the 'a's, so the expected string is a prefix of the bytes written.
        EXPECT_EQ (got, c.bytes.substr (0, c.expectedLength));
        EXPECT_EQ (consumed, c.positionAfter);
        EXPECT_EQ (std::ftell (f), static_cast<long> (c.positionAfter));
        std::fclose (f);
    }
}

TEST (InstrumentFile, ResolveSamplePath)
{
    struct Case { const char* name; const char* instrument; const char* expected; };
    // Each "..\" climbs one folder from the instrument's folder. For "..\..\Samples/x.wav" in
    // "D:\Lib\Set", two climbs leave "D:", and "Samples\x.wav" is appended with its '/' turned
    // into '\'. For "a\..\b.wav", only "b.wav" follows the climb.
    const Case cases[] = {
        { "..\\..\\Samples/x.wav", "D:\\Lib\\Set\\i.qtx", "D:\\Samples\\x.wav" },
        { "Samples/x.wav", "D:\\Lib\\i.qtx", "D:\\Lib\\Samples\\x.wav" },
        { "x.wav", "D:\\Lib\\i.qtx", "D:\\Lib\\x.wav" },
        { "\\Shared\\x.wav", "D:\\Lib\\i.qtx", "\\Shared\\x.wav" },   // leading backslash: as it stands
        { "C:\\Shared\\x.wav", "D:\\Lib\\i.qtx", "C:\\Shared\\x.wav" }, // drive: as it stands
        { "C:x.wav", "D:\\Lib\\i.qtx", "C:x.wav" },
        { "", "D:\\Lib\\i.qtx", "" },
        { "Samples\\x.wav", ".\\Lib\\i.qtx", "Samples\\x.wav" },       // instrument path starting with "."
        { "..\\x.wav", "..\\i.qtx", "..\\x.wav" },
        { "x.wav", "i.qtx", "i.qtx\\x.wav" },                          // no folder: the whole path
        { "..\\..\\..\\..\\x.wav", "D:\\a\\i.qtx", "D:\\x.wav" },      // climbing stops at the top
        { "a\\..\\b.wav", "D:\\L\\M\\i.qtx", "D:\\L\\b.wav" },          // text after the last "..\"
        { "../../x.wav", "D:\\A\\B\\C\\i.qtx", "D:\\A\\x.wav" },
        // This machine's instrument paths use '/'.
        { "Samples\\x.wav", "/lib/set/i.qtx", "/lib/set\\Samples\\x.wav" },
        { "..\\x.wav", "/lib/set/i.qtx", "/lib\\x.wav" },
        { "/abs/x.wav", "/lib/i.qtx", "/abs/x.wav" },                  // leading '/': as it stands
    };
    // Both strings go into the failure message, because several cases share a name or an
    // instrument path.
    for (const auto& c : cases)
        EXPECT_EQ (resolveSamplePath (c.name, c.instrument), c.expected) << c.name << " | " << c.instrument;
}

TEST (InstrumentFile, ResolvedRelativePathOpensOnThisMachine)
{
    TempFolder folder;
    ASSERT_TRUE (qtx::test::writeBytes (folder.file ("x.wav"), qtx::test::Bytes { 'd', 'a', 't', 'a' }));
    // i.qtx is never written: only its path is used to resolve "..\x.wav" to the x.wav one folder
    // up.
    const auto instrument = folder.file ("sub/i.qtx");
    std::FILE* f = qtx::platform::openForReading (resolveSamplePath ("..\\x.wav", instrument));
    ASSERT_NE (f, nullptr);
    std::fclose (f);
}

TEST (InstrumentFile, SummaryGivesColourAndNameOrVendor)
{
    TempFolder folder;
    InstrumentWriter w;
    w.name = "Velvet Keys";
    w.vendor = "Acme Sound";
    w.settings.instrumentColour = 0xFF336699u;
    w.version = 199; // listed even though it will not load
    const auto path = folder.file ("i.qtx");
    ASSERT_TRUE (w.write (path));

    std::string text;
    // The flag picks vendor over name, and the colour is returned either way.
    EXPECT_EQ (readInstrumentSummary (path, text, false), 0xFF336699u);
    EXPECT_EQ (text, "Velvet Keys");
    EXPECT_EQ (readInstrumentSummary (path, text, true), 0xFF336699u);
    EXPECT_EQ (text, "Acme Sound");
}

TEST (InstrumentFile, SummaryRefusesMissingFileAndWrongMagic)
{
    TempFolder folder;
    std::string text;
    // A missing file gives 0, the same as a refused one.
    EXPECT_EQ (readInstrumentSummary (folder.file ("none.qtx"), text, false), 0u);

    for (const char* magic : { "QTX\0", "QTXa", "QTY ", "qtx ", "RIFF", "QT" })
    {
        InstrumentWriter w;
        // A literal whose strlen is 3 is kept at four bytes with its NUL, so "QTX\0" is written
        // with its zero byte, while "QT" stays two bytes.
        w.magic = std::string (magic, std::strlen (magic) == 3 ? 4 : std::strlen (magic));
        w.settings.instrumentColour = 0xFF000001u;
        const auto path = folder.file ("m.qtx");
        ASSERT_TRUE (w.write (path));
        EXPECT_EQ (readInstrumentSummary (path, text, false), 0u) << magic;
    }
}

TEST (InstrumentFile, SummaryOfAFileEndingInsideTheSettingsBlock)
{
    TempFolder folder;
    InstrumentWriter w;
    w.settings.instrumentColour = 0xFF112233u;
    const InstrumentBytes bytes = w.build();
    // colourAt is where the colour field starts in the built file, so each case cuts the file
    // relative to it.
    const size_t colourAt = bytes.offsets.settings + offsetof (MSettings, instrumentColour);
    struct Case { size_t size; uint32_t expected; };
    // A cut inside the colour keeps the bytes present: 0xFF112233 is stored as 33 22 11 FF, so two
    // bytes read as 0x2233. No colour bytes give 0, and so does a file cut where the name begins.
    for (const Case c : { Case { colourAt, 0u }, Case { colourAt + 2, 0x2233u }, Case { colourAt + 4, 0xFF112233u },
                          Case { bytes.offsets.name, 0u } })
    {
        const auto path = folder.file ("t.qtx");
        ASSERT_TRUE (bytes.truncated (c.size).save (path));
        // text starts non-empty, so a summary that left it unset would still leave a string to
        // read.
        std::string text = "previous";
        EXPECT_EQ (readInstrumentSummary (path, text, false), c.expected) << c.size;
    }
}

TEST (InstrumentWriter, SharedSampleNamesStoreOneBlockEach)
{
    InstrumentWriter w;
    w.setEmbedded (true);
    w.setSixteenBitSamples (false);
    w.samples["a.wav"] = qtx::test::EmbeddedSample::ramp (44100, 2, 10);
    w.samples["b.wav"] = qtx::test::EmbeddedSample::ramp (44100, 1, 6);
    auto& g = w.addGroup ("G");
    // Two zones share "a.wav", so the writer stores its sample block once, with the first zone.
    for (const char* n : { "a.wav", "a.wav", "b.wav" })
        w.addZone (g, n, qtx::test::zoneRecord (0, 127, 60, 10));
    const auto bytes = w.build();
    const auto& zones = bytes.offsets.groups[0].zones;
    ASSERT_EQ (zones.size(), 3u);
    EXPECT_NE (zones[0].block, std::string::npos);
    // The second "a.wav" zone has no block of its own: npos marks a zone that reuses an earlier
    // block.
    EXPECT_EQ (zones[1].block, std::string::npos);
    EXPECT_NE (zones[2].block, std::string::npos);
    // Float blocks: 24 + 4 x channels x frames bytes.
    EXPECT_EQ (zones[0].record - zones[0].block, 24u + 4u * 2u * 10u);
    // One channel of 6 frames gives 24 + 24 = 48 bytes between the block and the zone record.
    EXPECT_EQ (zones[2].record - zones[2].block, 24u + 4u * 1u * 6u);
    EXPECT_EQ (bytes.getInt32 (zones[0].block), 4);
    // The recorded end must match the data's size, so nothing is written past the offsets the
    // writer reports.
    EXPECT_EQ (bytes.offsets.end, bytes.data.size());
}
