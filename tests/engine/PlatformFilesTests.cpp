/*
 * Exercises the platform file helpers. openForReading takes a UTF-8 path, accepts backslash
 * separators and returns a std::FILE* or null; seekTo, seekBy, tellPosition and fileSize work on
 * that handle with 64-bit positions and give false or -1 for a null handle. toNativePath keeps
 * backslash paths on Windows and turns backslashes into slashes elsewhere, and raiseOpenFileLimit
 * reports a limit that later calls never lower. Files are made with std::filesystem::u8path inside
 * a TempFolder, and handles opened here are closed by FilePtr.
 */
#include "platform/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
using qtx::platform::openForReading;
using qtx::test::TempFolder;

// Deleter for FilePtr; unique_ptr calls it only for a non-null pointer, so a failed open reaches
// no fclose.
struct FileCloser
{
    void operator() (std::FILE* file) const { std::fclose (file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void writeFile (const std::string& utf8Path, const std::string& content)
{
    // u8path treats the string as UTF-8, so the file gets the same name openForReading is handed.
    std::ofstream out (std::filesystem::u8path (utf8Path), std::ios::binary);
    out << content;
}

std::string readAll (std::FILE* file)
{
    std::string text;
    char buffer[64];
    size_t got;
    // Reads 64 bytes at a time until fread returns 0, at end of file or on error.
    while ((got = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
        text.append (buffer, got);
    return text;
}

std::string withBackslashes (std::string path)
{
    for (auto& c : path)
        if (c == '/')
            c = '\\';
    return path;
}
} // namespace

TEST (PlatformFiles, OpensUtf8NamesOutsideAscii)
{
    TempFolder folder;
    // Each name is also written as the file's content, so reading it back proves the right file
    // was opened.
    for (const char* name : { "plain.bin", "\xc3\xa9t\xc3\xa9.bin", "\xe6\xa5\xbd\xe5\x99\xa8.bin", "\xf0\x9f\x8e\xb9.bin" })
    {
        const auto path = folder.file (name);
        writeFile (path, name);
        FilePtr file (openForReading (path));
        ASSERT_NE (file, nullptr) << path;
        EXPECT_EQ (readAll (file.get()), name);
    }
}

TEST (PlatformFiles, OpensPathsWrittenWithBackslashes)
{
    TempFolder folder;
    const auto path = folder.file ("sample.wav");
    writeFile (path, "RIFF");
    // Only the separators change; the same file must still be found.
    FilePtr file (openForReading (withBackslashes (path)));
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (readAll (file.get()), "RIFF");
}

TEST (PlatformFiles, NativePathKeepsWindowsPathsOnlyOnWindows)
{
#ifdef _WIN32
    // On Windows a drive path and a path starting with two backslashes pass through unchanged;
    // elsewhere backslashes become slashes, and slash paths are kept on both.
    EXPECT_EQ (qtx::platform::toNativePath ("C:\\Samples\\a b\\x.wav"), "C:\\Samples\\a b\\x.wav");
    EXPECT_EQ (qtx::platform::toNativePath ("\\\\server\\share\\x.wav"), "\\\\server\\share\\x.wav");
#else
    EXPECT_EQ (qtx::platform::toNativePath ("Samples\\a b\\x.wav"), "Samples/a b/x.wav");
#endif
    EXPECT_EQ (qtx::platform::toNativePath ("Samples/x.wav"), "Samples/x.wav");
}

TEST (PlatformFiles, MissingEmptyOrMalformedPathsGiveNull)
{
    TempFolder folder;
    EXPECT_EQ (openForReading (""), nullptr);
    EXPECT_EQ (openForReading (folder.file ("absent.wav")), nullptr);
    // An empty path, a file that does not exist and a name that is not well-formed UTF-8 all give
    // null.
    EXPECT_EQ (openForReading (folder.file ("bad\xff\xfe.wav")), nullptr);
}

TEST (PlatformFiles, SeeksAndSizesPastFourGigabytes)
{
    TempFolder folder;
    const auto path = folder.file ("large.bin");
    // 5 GiB plus 3 bytes, past both the signed and the unsigned 32-bit offset range.
    const int64_t size = (int64_t (5) << 30) + 3; // sparse where the file system allows
    {
        std::ofstream out (std::filesystem::u8path (path), std::ios::binary);
    }
    std::error_code error;
    std::filesystem::resize_file (std::filesystem::u8path (path), static_cast<uintmax_t> (size), error);
    // Where the file system refuses a file this large the test is skipped, not failed.
    if (error)
        GTEST_SKIP() << "cannot make a large file here: " << error.message();
    {
        std::fstream out (std::filesystem::u8path (path), std::ios::binary | std::ios::in | std::ios::out);
        // Puts xyz in the last three bytes, offsets size-3 to size-1.
        out.seekp (size - 3);
        out.write ("xyz", 3);
    }

    FilePtr file (openForReading (path));
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (qtx::platform::fileSize (file.get()), size);
    EXPECT_EQ (qtx::platform::tellPosition (file.get()), 0);

    ASSERT_TRUE (qtx::platform::seekTo (file.get(), size - 3));
    EXPECT_EQ (qtx::platform::tellPosition (file.get()), size - 3);
    EXPECT_EQ (std::fgetc (file.get()), 'x');
    // fgetc left the position at size-2, so skipping one byte lands on z at size-1.
    ASSERT_TRUE (qtx::platform::seekBy (file.get(), 1));
    EXPECT_EQ (std::fgetc (file.get()), 'z');
    const int64_t back = (int64_t (1) << 32) + 3;
    // After reading z the position is size; going back 2^32+3 gives (5·2^30 + 3) − (2^32 + 3) =
    // 2^30, a hop no 32-bit offset can hold.
    ASSERT_TRUE (qtx::platform::seekBy (file.get(), -back));
    EXPECT_EQ (qtx::platform::tellPosition (file.get()), size - back);
    // fileSize must leave the position where it was, which the next check confirms.
    EXPECT_EQ (qtx::platform::fileSize (file.get()), size);
    EXPECT_EQ (qtx::platform::tellPosition (file.get()), size - 3 - (int64_t (1) << 32));
    EXPECT_FALSE (qtx::platform::seekTo (file.get(), -1));
}

TEST (PlatformFiles, NullFileIsRefused)
{
    // Each helper refuses a null handle: false from the seeks, -1 from the queries.
    EXPECT_FALSE (qtx::platform::seekTo (nullptr, 0));
    EXPECT_FALSE (qtx::platform::seekBy (nullptr, 0));
    EXPECT_EQ (qtx::platform::tellPosition (nullptr), -1);
    EXPECT_EQ (qtx::platform::fileSize (nullptr), -1);
}

TEST (PlatformFiles, RaisedLimitLetsManyFilesStayOpen)
{
    // Asking for 2048 must give at least 2048 on Windows and at least 600 everywhere, enough for
    // the loop below.
    const int limit = qtx::platform::raiseOpenFileLimit (2048);
#ifdef _WIN32
    EXPECT_GE (limit, 2048);
#endif
    EXPECT_GE (limit, 600);
    // A smaller request returns at least the earlier limit.
    EXPECT_GE (qtx::platform::raiseOpenFileLimit (16), limit); // never lowered

    // More streams than the C runtime's default of 512.
    TempFolder folder;
    const auto path = folder.file ("shared.bin");
    writeFile (path, "data");
    std::vector<FilePtr> files;
    // 600 handles to one file, all kept open in the vector until the test ends.
    for (int i = 0; i < 600; ++i)
    {
        files.emplace_back (openForReading (path));
        ASSERT_NE (files.back(), nullptr) << "file " << i;
    }
}
