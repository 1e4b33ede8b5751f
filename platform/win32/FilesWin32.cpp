/*
 * Gives file access on Windows. UTF-8 paths are turned into UTF-16 and opened with _wfopen in
 * binary read mode. Seek, tell and size use the 64-bit CRT calls, and each refuses a null file.
 * The open-file limit is raised through the C runtime's stdio count.
 */
#include "platform/Files.h"

#include <climits>
#include <cstdio>
#include <windows.h>

namespace qtx::platform
{

// Windows takes the paths instrument files carry as they are: backslashes,
// forward slashes and drive letters alike.
std::string toNativePath (const std::string& utf8Path)
{
    return utf8Path;
}

std::FILE* openForReading (const std::string& utf8Path)
{
    // An empty path, or one too long for the int count the conversion takes, fails at once;
    // MB_ERR_INVALID_CHARS makes bad UTF-8 fail instead of being replaced.
    if (utf8Path.empty() || utf8Path.size() > static_cast<size_t> (INT_MAX))
        return nullptr;
    const int length = static_cast<int> (utf8Path.size());
    const int wideLength = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return nullptr;
    std::wstring wide (static_cast<size_t> (wideLength), L'\0');
    if (MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), length, wide.data(), wideLength) != wideLength)
        return nullptr;
    return _wfopen (wide.c_str(), L"rb");
}

bool seekTo (std::FILE* file, int64_t position)
{
    // Negative positions are refused before seeking.
    return file != nullptr && position >= 0 && _fseeki64 (file, position, SEEK_SET) == 0;
}

bool seekBy (std::FILE* file, int64_t offset)
{
    return file != nullptr && _fseeki64 (file, offset, SEEK_CUR) == 0;
}

int64_t tellPosition (std::FILE* file)
{
    return file != nullptr ? static_cast<int64_t> (_ftelli64 (file)) : -1;
}

int64_t fileSize (std::FILE* file)
{
    if (file == nullptr)
        return -1;
    const auto here = _ftelli64 (file);
    // The size is the position at the end, measured by seeking there and then back to the original
    // position.
    if (here < 0 || _fseeki64 (file, 0, SEEK_END) != 0)
        return -1;
    const auto size = _ftelli64 (file);
    _fseeki64 (file, here, SEEK_SET);
    return static_cast<int64_t> (size);
}

int raiseOpenFileLimit (int wanted)
{
    const int current = _getmaxstdio();
    // The limit only rises; a limit already at or above wanted is returned as it is.
    if (current >= wanted)
        return current;
    // The C runtime refuses counts above its own ceiling and keeps the old limit.
    const int raised = _setmaxstdio (wanted);
    // Example: with wanted 2048 and current 512, the result is 2048 on success or still 512 when
    // refused.
    return raised > 0 ? raised : _getmaxstdio();
}

} // namespace qtx::platform
