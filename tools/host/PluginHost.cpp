/*
 * Loads a VST3 bundle through the framework's VST3 format, picks out its parameters, renders MIDI
 * through it offline, and moves MIDI, WAV and saved state in and out. loadPlugin gives the
 * instance the other functions work on. readMidiFile feeds render, and writeWav saves render's
 * buffer. componentState and statePath read a state from getStateInformation, and
 * waitForInstrument polls that state until it names a path.
 */
#include "tools/host/PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace qtx::host
{

namespace
{
// The framework's Windows host opens the DLL inside a bundle, not the bundle
// folder itself.
juce::String moduleFileOf (const juce::String& bundlePath)
{
   #if JUCE_WINDOWS
    // On Windows a bundle folder X.vst3 maps to X.vst3/Contents/x86_64-win/X.vst3. When the folder
    // or that file is missing, and on every other platform, the path passes through unchanged.
    const juce::File bundle (bundlePath);
    const auto dll = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
    if (bundle.isDirectory() && dll.existsAsFile())
        return dll.getFullPathName();
   #endif
    return bundlePath;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundlePath, double sampleRate,
                                                       int blockSize, juce::String& error,
                                                       juce::PluginDescription* descriptionOut)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, moduleFileOf (bundlePath));
    if (found.isEmpty())
    {
        // An empty result, whether the path is missing or holds no VST3 class, returns null with
        // this text. When findAllTypesForFile finds several classes, only the first is described
        // and created.
        error = "no plug-in found in " + bundlePath;
        return {};
    }
    if (descriptionOut != nullptr)
        *descriptionOut = *found[0];
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    return instance;
}

juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : plugin.getParameters())
    {
        const auto name = p->getName (256);
        // Matched by name only, so a parameter of the plug-in's own whose name starts with "MIDI
        // CC " or is exactly "Bypass" or "Program" is left out as well.
        if (name.startsWith ("MIDI CC ") || name == "Bypass" || name == "Program")
            continue;
        result.add (p);
    }
    return result;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                                 double sampleRate, int blockSize, double tailSeconds)
{
    const double endTime = sequence.getEndTime() + tailSeconds;
    // The length is the last event's time plus the tail, rounded up. A 2.0 s sequence with a 1.0 s
    // tail at 44100 Hz gives 132300 samples: 258 full 512-sample blocks and a last block of 204.
    const int totalSamples = (int) std::ceil (endTime * sampleRate);
    // The working block has as many channels as the larger of inputs and outputs, because
    // processBlock uses one buffer for both; only output channels are copied into out.
    const int channels = juce::jmax (plugin.getTotalNumOutputChannels(), plugin.getTotalNumInputChannels());
    juce::AudioBuffer<float> out (plugin.getTotalNumOutputChannels(), totalSamples);
    out.clear();
    juce::AudioBuffer<float> block (channels, blockSize);
    int eventIndex = 0;
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, totalSamples - start);
        // Keeps the allocation (avoidReallocating true), so the shorter last block does not
        // reallocate; clearing gives the plug-in silent inputs.
        block.setSize (channels, n, false, false, true);
        block.clear();
        juce::MidiBuffer midi;
        // The sequence is kept sorted by time, so eventIndex only moves forward and each event
        // goes into the first block whose end lies past its sample. For example, 0.5 s at 44100 Hz
        // is sample 22050, which falls in the block starting at 22016, at offset 34.
        while (eventIndex < sequence.getNumEvents())
        {
            const auto& m = sequence.getEventPointer (eventIndex)->message;
            const int at = (int) std::floor (m.getTimeStamp() * sampleRate);
            if (at >= start + n)
                break;
            // Meta events are consumed but never sent to the plug-in.
            if (! m.isMetaEvent())
                midi.addEvent (m, juce::jmax (0, at - start));
            ++eventIndex;
        }
        plugin.processBlock (block, midi);
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& out)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    // On a failed open or parse, out is left untouched.
    if (! stream.openedOk() || ! midi.readFrom (stream))
        return false;
    // Converted before merging, so every track's time stamps are already in seconds when the
    // tracks are added at offset 0.
    midi.convertTimestampTicksToSeconds();
    out.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        out.addSequence (*midi.getTrack (t), 0.0);
    // Links each note-on to its note-off in the merged sequence.
    out.updateMatchedPairs();
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // Deleted first because a FileOutputStream on an existing file appends rather than truncating.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream, so the unique_ptr must let go. If the writer
    // could not be made, the stream stays with the unique_ptr and is deleted on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    // Expects the framework's binary XML with an IComponent element holding base64 text. A state
    // that does not parse, or that lacks that element, yields an empty block.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

juce::String statePath (const juce::MemoryBlock& hostOrComponentState)
{
    auto unwrapped = componentState (hostOrComponentState);
    // An empty unwrap means the input is taken to be a component state already.
    const auto& state = unwrapped.isEmpty() ? hostOrComponentState : unwrapped;
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto size = state.getSize();
    size_t n = 0;
    // Reads up to the first zero byte or the end: bytes "abc", a zero, then more give "abc", and a
    // block without a zero gives all of its bytes.
    while (n < size && bytes[n] != 0)
        ++n;
    return juce::String::fromUTF8 (bytes, (int) n);
}

bool waitForInstrument (juce::AudioPluginInstance& plugin, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The do-while checks the state at least once, so a timeout of 0 still reports an instrument
    // that is already loaded; otherwise it polls every 20 ms until the deadline.
    do
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        if (statePath (state).isNotEmpty())
            return true;
        juce::Thread::sleep (20);
    } while (juce::Time::getMillisecondCounter() < deadline);
    return false;
}

} // namespace qtx::host
