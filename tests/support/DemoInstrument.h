#pragma once
// A small demonstration instrument made here from synthesized tones: a
// "Body" group of decaying tones at five root keys over the keyboard and an
// "Air" group of two looped soft tones layered above it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qtx::test
{

/** One synthesized sample of the demonstration instrument. */
struct DemoSample
{
    std::string name;           // file name, e.g. "body-60.wav"
    int rootKey = 60;
    int keyLow = 0;
    int keyHigh = 127;
    int sampleRate = 44100;
    std::vector<float> values;  // mono, -1..1
    bool looped = false;
    int loopStart = 0;          // frames; the loop end is exclusive
    int loopEnd = 0;
    float fineTuneCents = 0.0f; // corrects the loop's whole-period frequency
};

struct DemoGroup
{
    std::string name;
    float gainDb = 0.0f;
    std::vector<DemoSample> samples;
};

/** The two groups with their synthesized samples. */
std::vector<DemoGroup> makeDemoGroups();

/** The player layout both demonstration files carry: a window of
    kDemoPlayerWidth x kDemoPlayerHeight with every element kind, its control
    images embedded in the layout's "images" element. */
std::string makeDemoPlayerLayout();

constexpr int kDemoPlayerWidth = 680;
constexpr int kDemoPlayerHeight = 350;

/** The player's background picture (PNG, the window's size) that both
    demonstration files carry as the instrument image. */
std::vector<uint8_t> demoPlayerBackground();

/** Bytes in the framework's memory-block base64 form: the decimal byte
    count, ".", then six bits per character, least significant first. */
std::string toMemoryBlockBase64 (const uint8_t* data, size_t size);

/** Writes the demonstration instrument into folder, creating it when
    needed. Embedded: "demo-embedded.qtx" carrying the samples; otherwise
    "demo-external.qtx" naming WAV files in "demo-samples" beside it.
    Returns the instrument's path, empty on failure. */
std::string writeDemoInstrument (const std::string& folder, bool embedded);

/** Writes a short demonstration phrase as a standard MIDI file (format 1,
    a tempo track and a note track); false on failure. */
bool writeDemoMidi (const std::string& path);

} // namespace qtx::test
