#pragma once
// Instrument files (".qtx"): little-endian, magic "QTX ", then identity,
// settings block, player image and layout, and the groups with their zones.
// The engine only reads them. This header holds the format's constants and
// the readers that need no engine; loading into an engine is
// MInstrument::loadInstrumentFile.

#include "engine/MRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qtx::instrumentfile
{
/** The four bytes every instrument file starts with. */
constexpr char kMagic[4] = { 'Q', 'T', 'X', ' ' };
/** Lowest format version the loader accepts (signed comparison). */
constexpr int32_t kMinimumVersion = 200;
/** Most bytes before the NUL of a name, vendor, text, list entry or sample name. */
constexpr size_t kNameLimit = 1024;
/** Most bytes before the NUL of the player layout text. */
constexpr size_t kLayoutLimit = 52428800;
/** Bytes of a sample block's header. */
constexpr int64_t kBlockHeaderBytes = 24;
} // namespace qtx::instrumentfile

/** Reads single bytes until a NUL has been read or limit + 1 bytes have been
    consumed; returns the bytes before the NUL. At the end of the file it
    returns what was read. Without a NUL in limit + 1 bytes the string keeps
    its first limit bytes. */
std::string readCString (std::FILE* file, size_t limit);

/** The path to open for a zone's sample name: names that are empty, start
    with a separator or carry a drive ("X:"), and every name of an instrument
    whose path starts with ".", are used as they stand; other names are
    relative to the instrument file's folder, each leading "..\" climbing one
    folder. Separators in the result are backslashes except those already in
    the instrument path. */
std::string resolveSamplePath (const std::string& sampleName, const std::string& instrumentPath);

/** Colour of the instrument in the file (MSettings.instrumentColour), or 0
    when the file does not open or its magic is wrong. Puts the vendor
    (wantVendor) or the name into text. Touches no engine. */
// Threads: any
uint32_t readInstrumentSummary (const std::string& path, std::string& text, bool wantVendor);
