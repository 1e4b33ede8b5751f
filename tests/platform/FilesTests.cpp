/*
 * Exercises the platform file helpers against real files in a temporary folder. The cases cover
 * UTF-8 paths, backslash separators, raising the open-stream limit and 64-bit seeking on a sparse
 * file. Files are written with the standard library and read back through openForReading, so each
 * check compares the bytes across both routes. Streams are closed through FilePtr or by an
 * explicit fclose.
 */
#include "platform/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
using qtx::platform::openForReading;
using qtx::test::TempFolder;

// Lets unique_ptr own a FILE, so the stream is closed even when an ASSERT returns early.
struct FileCloser
{
    void operator() (std::FILE* file) const { std::fclose (file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void writeFile (const std::string& utf8Path, const std::string& content)
{
    // u8path makes the standard library read the name as UTF-8, giving the test a second route to
    // the file that does not use openForReading.
    std::ofstream out (std::filesystem::u8path (utf8Path), std::ios::binary);
    out << content;
}

std::string readAll (std::FILE* file)
{
    std::string text;
    char buffer[64];
    size_t got;
    // Reads in 64-byte pieces until fread returns 0, which happens at end of file or on error.
    while ((got = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
        text.append (buffer, got);
    return text;
}
} // namespace

TEST (PlatformFiles, OpensUtf8NamesOutsideAscii)
{
    TempFolder folder;
    // Names run from plain ASCII to multi-byte UTF-8. Each file holds its own name, so reading it
    // back proves that the right file was opened.
    for (const char* name : { "plain.bin", "\xc3\xa9t\xc3\xa9.bin", "\xe6\xa5\xbd\xe5\x99\xa8.bin", "\xf0\x9f\x8e\xb9.bin" })
    {
        const auto path = folder.file (name);
        writeFile (path, name);
        FilePtr file (openForReading (path));
        ASSERT_NE (file, nullptr) << path;
        EXPECT_EQ (readAll (file.get()), name);
    }
}

TEST (PlatformFiles, NativePathKeepsWindowsPathsOnlyOnWindows)
{
#ifdef _WIN32
    EXPECT_EQ (qtx::platform::toNativePath ("C:\\Samples\\a b\\x.wav"), "C:\\Samples\\a b\\x.wav");
    EXPECT_EQ (qtx::platform::toNativePath ("\\\\server\\share\\x.wav"), "\\\\server\\share\\x.wav");
#else
    EXPECT_EQ (qtx::platform::toNativePath ("Samples\\a b\\x.wav"), "Samples/a b/x.wav");
#endif
    EXPECT_EQ (qtx::platform::toNativePath ("Samples/x.wav"), "Samples/x.wav");
}

TEST (PlatformFiles, MalformedUtf8PathGivesNull)
{
    TempFolder folder;
    // Bytes that form no valid UTF-8 sequence must give null rather than open some other name.
    EXPECT_EQ (openForReading (folder.file ("bad\xff\xfe.wav")), nullptr);
}

TEST (PlatformFiles, RaisedLimitLetsManyFilesStayOpen)
{
    const int limit = qtx::platform::raiseOpenFileLimit (2048);
#ifdef _WIN32
    // Only Windows must grant the full request. Elsewhere the limit may be capped lower, but it
    // must reach at least 600 because the loop below opens 600 streams.
    EXPECT_GE (limit, 2048);
#endif
    EXPECT_GE (limit, 600);
    EXPECT_GE (qtx::platform::raiseOpenFileLimit (16), limit); // never lowered

    // More streams than the C runtime's default of 512.
    TempFolder folder;
    const auto path = folder.file ("shared.bin");
    writeFile (path, "data");
    std::vector<FilePtr> files;
    // Every stream stays open in the vector until the test ends, so all 600 are held at once.
    for (int i = 0; i < 600; ++i)
    {
        files.emplace_back (openForReading (path));
        ASSERT_NE (files.back(), nullptr) << "file " << i;
    }
}

using namespace qtx::platform;

TEST (PlatformFiles, OpenForReadingMapsBackslashes)
{
    qtx::test::TempFolder folder;
    std::filesystem::create_directories (folder.file ("sub"));
    {
        std::FILE* f = std::fopen (folder.file ("sub/f.bin").c_str(), "wb");
        ASSERT_NE (f, nullptr);
        std::fputs ("abc", f);
        std::fclose (f);
    }
#ifndef _WIN32
    EXPECT_EQ (toNativePath ("a\\b\\c.wav"), "a/b/c.wav");
#endif

    // The backslashes appended to the folder path must be mapped to separators the platform
    // accepts.
    std::FILE* f = openForReading (folder.path() + "\\sub\\f.bin");
    ASSERT_NE (f, nullptr);
    char text[4] = {};
    EXPECT_EQ (std::fread (text, 1, 3, f), 3u);
    EXPECT_STREQ (text, "abc");
    std::fclose (f);

    // Both an empty path and a missing file give null.
    EXPECT_EQ (openForReading (""), nullptr);
    EXPECT_EQ (openForReading (folder.file ("absent")), nullptr);
}

TEST (PlatformFiles, SeekHelpersUse64BitPositions)
{
    qtx::test::TempFolder folder;
    const auto path = folder.file ("sparse.bin");
    const int64_t size = (int64_t { 5 } << 30);      // 5 GiB, sparse
    const int64_t marker = (int64_t { 9 } << 29) + 3; // 4.5 GiB + 3
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");
        ASSERT_NE (f, nullptr);
        std::fclose (f);
        std::error_code error;
        std::filesystem::resize_file (path, static_cast<uintmax_t> (size), error);
        // A file system without sparse files would need the whole 5 GiB on disk, so the test is
        // skipped instead.
        if (error)
            GTEST_SKIP() << "no sparse file here: " << error.message();
        f = std::fopen (path.c_str(), "r+b");
        ASSERT_NE (f, nullptr);
        // marker lies past 4 GiB, beyond any 32-bit offset, so this seek succeeds only with 64-bit
        // positions.
        ASSERT_TRUE (seekTo (f, marker));
        std::fputc ('Q', f);
        std::fclose (f);
    }

    std::FILE* f = openForReading (path);
    ASSERT_NE (f, nullptr);
    ASSERT_TRUE (seekTo (f, 100));
    EXPECT_EQ (fileSize (f), size);
    EXPECT_EQ (tellPosition (f), 100); // fileSize keeps the position
    ASSERT_TRUE (seekTo (f, marker));
    EXPECT_EQ (tellPosition (f), marker);
    EXPECT_EQ (std::fgetc (f), 'Q');
    ASSERT_TRUE (seekBy (f, -1));
    EXPECT_EQ (std::fgetc (f), 'Q');
    // seekBy is relative. After the second Q the position is marker + 1, so moving back by marker
    // + 1 lands on 0.
    ASSERT_TRUE (seekBy (f, -(marker + 1)));
    EXPECT_EQ (tellPosition (f), 0);
    // A negative absolute target is refused.
    EXPECT_FALSE (seekTo (f, -1));
    std::fclose (f);

    // Each helper reports a null stream as failure: false for the seeks and -1 for the position
    // and the size.
    EXPECT_FALSE (seekTo (nullptr, 0));
    EXPECT_FALSE (seekBy (nullptr, 0));
    EXPECT_EQ (tellPosition (nullptr), -1);
    EXPECT_EQ (fileSize (nullptr), -1);
}

TEST (PlatformFiles, OpenFileLimitCanBeRaised)
{
    EXPECT_GE (raiseOpenFileLimit (256), 256);
}
