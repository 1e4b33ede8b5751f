#pragma once
// For the benchmarks of the built bundle: a copy of it beside its own
// instruments folder with the demonstration instrument, and a chord that
// keeps 32 voices sounding.

#include "tests/support/DemoInstrument.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <string>

namespace qtx::bench
{

struct BundleFixture
{
    juce::File root;
    juce::File bundle;
    /** The embedded variant's path. */
    std::string demo;

    /** withStreamedVariant adds the variant that reads WAV files. */
    BundleFixture (const char* prefix, bool withStreamedVariant)
    {
        root = juce::File::createTempFile (prefix);
        root.createDirectory();
        bundle = root.getChildFile ("QTVWin.vst3");
        juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (bundle);
        const auto instruments = root.getChildFile ("QTVWin.instruments").getFullPathName().toStdString();
        demo = qtx::test::writeDemoInstrument (instruments, true);
        if (withStreamedVariant)
            qtx::test::writeDemoInstrument (instruments, false);
    }
    ~BundleFixture() { root.deleteRecursively(); }

    BundleFixture (const BundleFixture&) = delete;
    BundleFixture& operator= (const BundleFixture&) = delete;
};

/** 32 held notes of the looped layer, so every voice sounds for the whole run. */
inline juce::MidiBuffer chord()
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    for (int i = 0; i < 32; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 100), 0);
    return midi;
}

} // namespace qtx::bench
