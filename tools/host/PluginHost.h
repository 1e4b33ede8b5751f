#pragma once
// A minimal VST3 host on the framework's own hosting classes: loads a bundle
// as a host would and drives it offline. Used by the qtx_host tool and the
// host tests.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qtx::host
{

/** Loads the first plug-in class of a VST3 bundle; null with an error text. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundlePath, double sampleRate,
                                                       int blockSize, juce::String& error,
                                                       juce::PluginDescription* descriptionOut = nullptr);

/** The plug-in's own parameters: the wrapper's MIDI-controller stand-ins,
    bypass and program parameters left out. */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin);

/** Renders a MIDI sequence (time stamps in seconds) through the plug-in into
    a buffer of all its output channels, in blocks, plus a tail. */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                                 double sampleRate, int blockSize, double tailSeconds);

/** The sequence of a standard MIDI file with all tracks merged, times in seconds. */
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& out);

/** Writes a buffer to a 24-bit WAV file. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Waits until the plug-in's state names a loaded instrument (its saved
    state then starts with a path), or the time runs out; true when loaded. */
bool waitForInstrument (juce::AudioPluginInstance& plugin, int timeoutMs);

/** The component's own bytes inside a state the framework's VST3 host saved
    (the plug-in's chunk, followed by the wrapper's private data). */
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);

/** The instrument path at the start of a component state (or of a host
    state, which is unwrapped first). */
juce::String statePath (const juce::MemoryBlock& state);

} // namespace qtx::host
