/*
 * Resolves a zone's sample name against the instrument file's folder, and reads an instrument
 * file's name or vendor and its colour without loading it. resolveSamplePath removes every "..\"
 * from the name, then climbs one folder of the instrument path for each. readInstrumentSummary
 * checks the magic, steps over the version and embedded flag, then reads the two strings and the
 * settings block.
 */
#include "engine/io/InstrumentFile.h"

#include "engine/io/InstrumentFileReader.h"
#include "engine/io/MSoundFile.h"

#include <algorithm>
#include <cstring>

namespace
{
// Instrument files carry Windows paths; an instrument path on this machine
// uses '/', so both count as separators of the folder.
bool isSeparator (char c)
{
    return c == '\\' || c == '/';
}

size_t lastSeparator (const std::string& path)
{
    // Index of the last '\' or '/', or npos when the path has neither.
    for (size_t i = path.size(); i > 0; --i)
        if (isSeparator (path[i - 1]))
            return i - 1;
    return std::string::npos;
}
} // namespace

std::string resolveSamplePath (const std::string& sampleName, const std::string& instrumentPath)
{
    if (sampleName.empty() || (! instrumentPath.empty() && instrumentPath[0] == '.')
        || isSeparator (sampleName[0]) || (sampleName.size() > 1 && sampleName[1] == ':'))
        return sampleName;

    std::string name (sampleName);
    // After this a "../" in the name counts as a climb like "..\".
    std::replace (name.begin(), name.end(), '/', '\\');

    static const std::string up = "..\\";
    int climbs = 0;
    size_t afterLast = 0;
    // Example: "..\..\Samples\a.wav" with instrument "/x/y/z/i.qtx" gives two climbs, name
    // "Samples\a.wav", folder "/x" and result "/x\Samples\a.wav".
    for (size_t at = name.find (up); at != std::string::npos; at = name.find (up, at + up.size()))
    {
        ++climbs;
        afterLast = at + up.size();
    }
    if (climbs > 0)
        name = name.substr (afterLast);

    std::string folder (instrumentPath);
    if (const auto cut = lastSeparator (folder); cut != std::string::npos)
        folder.resize (cut);
    for (int i = 0; i < climbs; ++i)
    {
        const auto cut = lastSeparator (folder);
        // More climbs than folders stop at the topmost folder found.
        if (cut == std::string::npos)
            break;
        folder.resize (cut);
    }
    return folder + "\\" + name;
}

uint32_t readInstrumentSummary (const std::string& path, std::string& text, bool wantVendor)
{
    std::FILE* file = openFileUtf8 (path);
    if (file == nullptr)
        return 0;

    InstrumentFileReader reader (file);
    char magic[4] = { 0, 0, 0, 0 };
    if (reader.read (magic, sizeof (magic)) != sizeof (magic)
        || std::memcmp (magic, qtx::instrumentfile::kMagic, sizeof (magic)) != 0)
    {
        std::fclose (file);
        return 0;
    }

    reader.readInt32(); // any version is listed
    uint8_t embedded = 0;
    // Read only to step over it; the summary is the same for embedded and external samples.
    reader.readByte (embedded);
    std::string name = reader.readString (qtx::instrumentfile::kNameLimit);
    std::string vendor = reader.readString (qtx::instrumentfile::kNameLimit);
    text = wantVendor ? std::move (vendor) : std::move (name);

    MSettings settings;
    // Zeroed because read leaves bytes the file lacks untouched, so settings missing from a short
    // file read as 0.
    std::memset (&settings, 0, sizeof (settings));
    reader.read (&settings, sizeof (settings));
    std::fclose (file);
    return settings.instrumentColour;
}
