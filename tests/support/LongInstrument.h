#pragma once
// An instrument of one zone over a three-second 16-bit stereo WAV file beside
// it, streamed from disk or held in memory: long enough that a held note
// crosses hundreds of stream halves.

#include <cstdint>
#include <string>

namespace qtx::test
{

/** Frames of the instrument's sample. */
constexpr uint32_t kLongSampleFrames = 3 * 44100;

/** Writes "long.wav" (once) and the instrument file into folder; the path of
    the instrument, or empty on failure. */
std::string writeLongInstrument (const std::string& folder, const std::string& name, bool streaming, int bufferFrames);

} // namespace qtx::test
