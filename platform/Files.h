#pragma once
// File access the engine needs: opening a UTF-8 path for binary reading with
// 64-bit positions, and the process's limit of open files.

#include <cstdint>
#include <cstdio>
#include <string>

// Threads: any; each call works on what it is given
namespace qtx::platform
{

/** The path as the operating system wants it. Instrument files carry Windows
    paths; on POSIX systems backslashes become '/' here, at the moment of
    opening, and nowhere earlier. */
std::string toNativePath (const std::string& utf8Path);

/** Opens a UTF-8 path for binary reading ("rb"); null when it cannot. */
std::FILE* openForReading (const std::string& utf8Path);

/** 64-bit seek from the start of the file; false on failure. */
bool seekTo (std::FILE* file, int64_t position);
/** 64-bit relative seek; false on failure. */
bool seekBy (std::FILE* file, int64_t offset);
/** 64-bit position, -1 on failure. */
int64_t tellPosition (std::FILE* file);
/** Size of an open file in bytes, -1 on failure; the position is kept. */
int64_t fileSize (std::FILE* file);

/** Raises the limit of simultaneously open files to at least the given count
    (stands in for _setmaxstdio); returns the limit now in force. */
int raiseOpenFileLimit (int wanted);

} // namespace qtx::platform
