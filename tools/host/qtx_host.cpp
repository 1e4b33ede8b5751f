// Test host: loads the VST3 bundle as a host would, prints what it offers,
// and renders a standard MIDI file through it into a WAV file.
//
//   qtx_host info <bundle>
//   qtx_host render <bundle> <midi file> <out.wav> [--rate R] [--block N] [--tail S]
//                   [--program P] [--pair K] [--save-state F] [--load-state F]

#include "tools/host/PluginHost.h"

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: qtx_host info <bundle>\n"
                 "       qtx_host render <bundle> <midi> <out.wav> [--rate R] [--block N] [--tail S]\n"
                 "                       [--program P] [--pair K] [--save-state F] [--load-state F]\n";
    return 2;
}

juce::String option (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

void printInfo (juce::AudioPluginInstance& plugin, const juce::PluginDescription& d)
{
    std::cout << "name: " << d.name << "\nvendor: " << d.manufacturerName << "\nversion: " << d.version
              << "\ncategory: " << d.category << "\ninstrument: " << (d.isInstrument ? "yes" : "no")
              << "\ninputs: " << plugin.getTotalNumInputChannels() << "\noutputs: " << plugin.getTotalNumOutputChannels()
              << "\n";
    for (int i = 0; i < plugin.getBusCount (false); ++i)
        if (auto* bus = plugin.getBus (false, i))
            std::cout << "output bus " << i << ": " << bus->getName() << " (" << bus->getNumberOfChannels() << " ch)\n";
    const auto params = qtx::host::ownParameters (plugin);
    std::cout << "parameters: " << params.size() << "\n";
    for (auto* p : params)
        std::cout << "  " << p->getName (256) << " [" << p->getLabel() << "] = " << p->getCurrentValueAsText() << "\n";
    std::cout << "programs: " << plugin.getNumPrograms() << "\n";
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        std::cout << "  " << i << ": " << plugin.getProgramName (i) << "\n";
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.size() < 2)
        return usage();

    const double rate = option (args, "--rate", "44100").getDoubleValue();
    const int block = option (args, "--block", "512").getIntValue();
    juce::String error;
    juce::PluginDescription description;
    auto plugin = qtx::host::loadPlugin (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]).getFullPathName(),
                                         rate, block, error, &description);
    if (plugin == nullptr)
    {
        std::cerr << "cannot load: " << error << "\n";
        return 1;
    }

    int result = 0;
    if (args[0] == "info")
    {
        printInfo (*plugin, description);
    }
    else if (args[0] == "render" && args.size() >= 4)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (rate, block);
        if (const auto program = option (args, "--program", {}); program.isNotEmpty())
            plugin->setCurrentProgram (program.getIntValue());
        if (const auto stateFile = option (args, "--load-state", {}); stateFile.isNotEmpty())
        {
            juce::MemoryBlock state;
            cwd.getChildFile (stateFile).loadFileAsData (state);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }
        juce::Thread::sleep (100);
        if (! qtx::host::waitForInstrument (*plugin, 20000))
            std::cerr << "warning: no instrument loaded\n";

        juce::MidiMessageSequence sequence;
        if (! qtx::host::readMidiFile (cwd.getChildFile (args[2]), sequence))
        {
            std::cerr << "cannot read MIDI file " << args[2] << "\n";
            result = 1;
        }
        else
        {
            auto out = qtx::host::render (*plugin, sequence, rate, block, option (args, "--tail", "1.0").getDoubleValue());
            const int pair = option (args, "--pair", "-1").getIntValue();
            if (pair >= 0 && pair * 2 + 1 < out.getNumChannels())
            {
                juce::AudioBuffer<float> stereo (2, out.getNumSamples());
                stereo.copyFrom (0, 0, out, pair * 2, 0, out.getNumSamples());
                stereo.copyFrom (1, 0, out, pair * 2 + 1, 0, out.getNumSamples());
                out = stereo;
            }
            if (! qtx::host::writeWav (cwd.getChildFile (args[3]), out, rate))
            {
                std::cerr << "cannot write " << args[3] << "\n";
                result = 1;
            }
            else
            {
                std::cout << "wrote " << args[3] << ": " << out.getNumChannels() << " channels, "
                          << out.getNumSamples() << " frames, peak " << out.getMagnitude (0, out.getNumSamples()) << "\n";
            }
        }
        if (const auto stateFile = option (args, "--save-state", {}); stateFile.isNotEmpty())
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            cwd.getChildFile (stateFile).replaceWithData (state.getData(), state.getSize());
        }
        plugin->releaseResources();
    }
    else
    {
        result = usage();
    }
    plugin.reset();
    return result;
}
