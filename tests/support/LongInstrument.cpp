/*
 * Makes sure a long WAV file sits in folder, then writes an instrument file whose single active
 * group holds one zone over that WAV, returning the instrument's path.
 */
#include "tests/support/LongInstrument.h"

#include "engine/MRecords.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <cstdio>

namespace qtx::test
{

std::string writeLongInstrument (const std::string& folder, const std::string& name, bool streaming, int bufferFrames)
{
    const std::string wave = folder + TempFolder::kSeparator + "long.wav";
    // The WAV is written only when opening it fails, so every instrument written into the same
    // folder reuses one file; an existing file is kept as it is.
    if (std::FILE* f = std::fopen (wave.c_str(), "rb"))
        std::fclose (f);
    else if (! WaveWriter ({}, kLongSampleFrames).writeTo (wave))
        return {};
    InstrumentWriter w;
    w.setSixteenBitSamples (true);
    w.settings.pendingVoiceCount = 4;
    w.settings.pendingDiskStreaming = streaming ? 1 : 0;
    w.settings.pendingStreamBufferFrames = bufferFrames;
    MGroupSettings group = makeDefaultGroupSettings();
    group.active = 1;
    auto& g = w.addGroup ("Main", group);
    w.addZone (g, "long.wav", zoneRecord (0, 127, 60, kLongSampleFrames));
    const std::string path = folder + TempFolder::kSeparator + name;
    // An empty string is the failure signal, both here and when the WAV cannot be written.
    return w.write (path) ? path : std::string();
}

} // namespace qtx::test
