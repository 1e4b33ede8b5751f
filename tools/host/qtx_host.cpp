// Test host: loads the VST3 bundle as a host would, prints what it offers,
// renders a standard MIDI file through it into a WAV file, or opens its
// editor in a window while audio plays and saves a picture of it.
//
//   qtx_host info <bundle>
//   qtx_host render <bundle> <midi file> <out.wav> [--rate R] [--block N] [--tail S]
//                   [--program P] [--pair K] [--save-state F] [--load-state F]
//   qtx_host editor <bundle> <out.png> [--seconds S] [--program P] [--midi F] [--rate R] [--block N]
//                   [--watch-window TITLE]
//   qtx_host view-sizes <bundle> [--size WxH] [--load INSTRUMENT | --open-then-load INSTRUMENT]
//   qtx_host view-sizes <bundle> --reattach-then-load INSTRUMENT      (Linux)
//   qtx_host shared-run-loop <bundle> --delete first|second      (Linux)

#include "tools/host/HostEditor.h"
#include "tools/host/PluginHost.h"
#include "tools/host/ViewSizes.h"
#if JUCE_LINUX
 #include "tools/host/SharedRunLoopCheck.h"
#endif

#include <iostream>

namespace
{
// Exit code 2 marks a usage error, keeping it apart from the 1 that reports a failed run.
int usage()
{
    std::cerr << "usage: qtx_host info <bundle>\n"
                 "       qtx_host render <bundle> <midi> <out.wav> [--rate R] [--block N] [--tail S]\n"
                 "                       [--program P] [--pair K] [--save-state F] [--load-state F]\n"
                 "       qtx_host editor <bundle> <out.png> [--seconds S] [--program P] [--midi F]\n"
                 "                       [--rate R] [--block N] [--watch-window TITLE]\n"
                 "       qtx_host view-sizes <bundle> [--size WxH] [--load INSTRUMENT | --open-then-load INSTRUMENT]\n"
                 "       qtx_host view-sizes <bundle> --reattach-then-load INSTRUMENT\n"
                 "       qtx_host shared-run-loop <bundle> --delete first|second\n";
    return 2;
}

juce::String option (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    // Only the first occurrence of the name counts. A name given as the last argument, with no
    // value after it, yields the fallback.
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

void printInfo (juce::AudioPluginInstance& plugin, const juce::PluginDescription& d)
{
    std::cout << "name: " << d.name << "\nvendor: " << d.manufacturerName << "\nversion: " << d.version
              << "\ncategory: " << d.category << "\ninstrument: " << (d.isInstrument ? "yes" : "no")
              << "\ninputs: " << plugin.getTotalNumInputChannels() << "\noutputs: " << plugin.getTotalNumOutputChannels()
              << "\n";
    // Passing false lists the output buses.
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
// A phrase that loops while the editor is open, so its meters move: a chord
// built note by note, held, then released, every two seconds.
juce::MidiMessageSequence editorPhrase()
{
    juce::MidiMessageSequence sequence;
    // Notes start 0.1 s apart with velocities from 90 to 120. All of them stop together at 1.6 s.
    const int notes[] = { 48, 55, 60, 64, 67, 72 };
    for (int i = 0; i < 6; ++i)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, notes[i], (juce::uint8) (90 + 6 * i)), 0.1 * i);
        sequence.addEvent (juce::MidiMessage::noteOff (1, notes[i]), 1.6);
    }
    // This last event sets the sequence's end just short of two seconds, which fixes the length of
    // each loop.
    sequence.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 1.99);
    // Links each note-off to its note-on within the sequence.
    sequence.updateMatchedPairs();
    return sequence;
}

// Opens the editor in a window while the audio thread plays, then writes
// the window's picture of the editor.
int runEditor (juce::AudioPluginInstance& plugin, const juce::StringArray& args, double rate, int block)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The open time defaults to 2 seconds and is clamped to between 0 and 600.
    const double seconds = juce::jlimit (0.0, 600.0, option (args, "--seconds", "2").getDoubleValue());
    juce::MidiMessageSequence sequence = editorPhrase();
    // A readable --midi file replaces the built-in phrase; an unreadable one ends the run with 1.
    if (const auto midiFile = option (args, "--midi", {}); midiFile.isNotEmpty()
        && ! qtx::host::readMidiFile (cwd.getChildFile (midiFile), sequence))
    {
        std::cerr << "cannot read MIDI file " << midiFile << "\n";
        return 1;
    }

    // The plug-in is prepared before the wait, so an instrument load has the rate and block size
    // to work with.
    plugin.prepareToPlay (rate, block);
    if (! qtx::host::waitForInstrument (plugin, 20000))
        std::cerr << "warning: no instrument loaded\n";
    // A program equal to the current one is skipped, because polling would wait the full 20 s for
    // a path that never changes.
    if (const auto program = option (args, "--program", {}); program.isNotEmpty()
        && program.getIntValue() != plugin.getCurrentProgram())
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        const auto before = qtx::host::statePath (state);
        plugin.setCurrentProgram (program.getIntValue());
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        // The state's instrument path is polled every 20 ms. A change in the path is what marks
        // the new program as loaded.
        do
        {
            juce::Thread::sleep (20);
            state.reset();
            plugin.getStateInformation (state);
        } while (qtx::host::statePath (state) == before && juce::Time::getMillisecondCounter() < deadline);
        if (qtx::host::statePath (state) == before)
            std::cerr << "warning: program " << program << " did not load\n";
    }

    std::unique_ptr<qtx::host::TitledWindowWatch> watch;
    // The watch is created before the editor window opens, so windows that appear while it opens
    // can be counted.
    if (const auto title = option (args, "--watch-window", {}); title.isNotEmpty())
        watch = std::make_unique<qtx::host::TitledWindowWatch> (title);

    // Audio starts before the editor opens, so the editor shows a plug-in that is already playing.
    qtx::host::AudioRenderThread audio (plugin, rate, block, sequence, true);
    audio.start();
    juce::Image picture;
    juce::Rectangle<int> editorBounds;
    {
        // The window lives in this inner block so it is destroyed before the audio thread stops.
        // Every early return in the block stops the audio and releases resources first.
        qtx::host::EditorWindow window (plugin);
        if (! window.isOpen())
        {
            audio.stop();
            plugin.releaseResources();
            std::cerr << "the plug-in opened no editor\n";
            return 1;
        }
        // The editor counts as shown once its screen bounds are no longer empty, with at most 10 s
        // allowed.
        if (! qtx::host::runMessageLoopUntil ([&window] { return ! window.getEditorScreenBounds().isEmpty(); }, 10000))
        {
            audio.stop();
            plugin.releaseResources();
            std::cerr << "the editor's window did not show\n";
            return 1;
        }
        if (watch != nullptr)
        {
            // The window may come from the plug-in's own message loop: waited
            // for, then watched while the editor stays open.
            if (! qtx::host::runMessageLoopUntil ([&watch] { return watch->poll(); }, 10000))
                std::cerr << "no window titled \"" << option (args, "--watch-window", {}) << "\" showed\n";
            // The condition always returns false, so this polls for the whole open time.
            qtx::host::runMessageLoopUntil ([&watch] { watch->poll(); return false; }, (int) (seconds * 1000.0));
        }
        else
        {
            qtx::host::runMessageLoopFor ((int) (seconds * 1000.0));
        }
        editorBounds = window.getEditorScreenBounds();
        // The picture is taken while the window is still open. An invalid image is only reported
        // after audio and resources are stopped.
        picture = window.capture();
        window.close();
        // What the closing left for the message loop.
        qtx::host::runMessageLoopFor (50);
    }
    audio.stop();
    plugin.releaseResources();

    if (! picture.isValid())
    {
        std::cerr << "cannot read the editor's pixels from the screen\n";
        return 1;
    }
    const auto out = cwd.getChildFile (args[2]);
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first to get
    // a fresh PNG.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
    {
        std::cerr << "cannot write " << args[2] << "\n";
        return 1;
    }
    std::cout << "wrote " << args[2] << ": editor " << editorBounds.getWidth() << " x " << editorBounds.getHeight()
              << ", picture " << picture.getWidth() << " x " << picture.getHeight() << ", " << seconds
              << " s open, " << audio.getBlocksRendered() << " blocks rendered, peak " << audio.getPeak() << "\n";
    if (watch != nullptr)
        std::cout << "windows titled \"" << option (args, "--watch-window", {}) << "\": " << watch->getCount() << "\n";
    return 0;
}
// Formats a size as "W x H" and ignores the rectangle's position.
juce::String sizeText (juce::Rectangle<int> r)
{
    return juce::String (r.getWidth()) + " x " + juce::String (r.getHeight());
}

// Opens the editor's view right after creating the plug-in (or, given an
// instrument, right after asking for it once the first has loaded, or before
// asking for it: openFirst), as a host that compares sizes would, and prints
// what the view reported and asked for. Given a size, it waits (bounded) for
// the window to have it.
int runViewSizes (const juce::File& bundle, const juce::String& size, const juce::String& load, bool openFirst)
{
    // "800x600" gives 800 by 600, with "X" accepted as well. "800" gives 800 by 0, and no --size
    // gives 0 by 0.
    const juce::Rectangle<int> expected (size.upToFirstOccurrenceOf ("x", false, true).getIntValue(),
                                         size.fromFirstOccurrenceOf ("x", false, true).getIntValue());
    // The path is resolved against the working directory. It is empty when no instrument was
    // named.
    const auto loadPath = load.isEmpty() ? juce::String() : juce::File::getCurrentWorkingDirectory().getChildFile (load).getFullPathName();
    const auto report = qtx::host::checkViewSizes (bundle, loadPath, openFirst, expected, 20000);
    // The report is printed whenever the view was created, even if an error follows, so partial
    // results are still seen.
    if (report.created)
    {
        std::cout << "opened: " << sizeText (report.opened)
                  << (report.loadedWhenOpened ? " (after the load)" : " (during the load)") << ", "
                  << juce::roundToInt (report.openedAfterMs) << " ms after the plug-in was created\n";
        for (const auto& r : report.requests)
            std::cout << "request: " << sizeText (r.asked) << ", view reported " << sizeText (r.reported)
                      << (r.followed ? ", window resized" : ", ignored") << "\n";
        std::cout << "loaded: " << report.loadedPath << ", seen " << juce::roundToInt (report.loadedAfterMs)
                  << " ms after the plug-in was created\nview: " << sizeText (report.finalView)
                  << "\nwindow: " << sizeText (report.window) << "\n";
    }
    if (report.error.isNotEmpty())
    {
        std::cerr << "qtx_host view-sizes: " << report.error << "\n";
        return 1;
    }
    return 0;
}

// Shows the first instrument's view in a window, closes the window keeping
// the view, loads another instrument and attaches the same view again,
// printing the size the view reported then.
int runReattachedViewSize (const juce::File& bundle, const juce::String& load)
{
   #if JUCE_LINUX
    // Only the Linux build reaches this, since checkReattachedViewSize exists only there.
    const auto loadPath = juce::File::getCurrentWorkingDirectory().getChildFile (load).getFullPathName();
    const auto report = qtx::host::checkReattachedViewSize (bundle, loadPath, 20000);
    if (report.created)
    {
        std::cout << "opened: " << sizeText (report.opened) << "\n";
        for (const auto& r : report.requests)
            std::cout << "request: " << sizeText (r.asked) << ", view reported " << sizeText (r.reported) << "\n";
        std::cout << "loaded: " << report.loadedPath << "\nattached again: view reported " << sizeText (report.reattached)
                  << "\nview: " << sizeText (report.finalView) << "\nwindow: " << sizeText (report.window) << "\n";
    }
    if (report.error.isNotEmpty())
    {
        std::cerr << "qtx_host view-sizes: " << report.error << "\n";
        return 1;
    }
    return 0;
   #else
    juce::ignoreUnused (bundle, load);
    std::cerr << "qtx_host view-sizes: --reattach-then-load needs a host run loop, which exists on Linux only\n";
    return 1;
   #endif
}

// Two instances with their editors open in windows that share one frame and
// run loop, audio playing into one of them; the other is deleted, and the
// editor that stays must go on drawing (its meters follow the audio).
int runSharedRunLoop (const juce::File& bundle, const juce::String& which)
{
   #if JUCE_LINUX
    // Any other value is treated as a usage error, exit code 2.
    if (which != "first" && which != "second")
        return usage();
    const auto report = qtx::host::checkSharedRunLoop (bundle, which == "first", 10000);
    if (report.error.isNotEmpty())
    {
        std::cerr << "qtx_host shared-run-loop: " << report.error << "\n";
        return 1;
    }
    std::cout << "descriptors registered with both editors open: " << report.descriptorsWithBoth
              << "\nstaying editor at " << report.stayingArea.toString()
              << "\nstaying editor drew with both open: " << (report.drewBefore ? "yes" : "no")
              << "\ndeleted the " << which << " instance"
              << "\ndescriptors registered after: " << report.descriptorsAfter
              << "\nstaying editor drew after: " << (report.drewAfter ? "yes" : "no") << "\n";
    // Passing needs the staying editor to have drawn both before and after the deletion, and
    // descriptors still to be registered afterwards.
    return report.drewBefore && report.drewAfter && report.descriptorsAfter > 0 ? 0 : 1;
   #else
    juce::ignoreUnused (bundle, which);
    std::cerr << "qtx_host shared-run-loop: a host run loop exists on Linux only\n";
    return 1;
   #endif
}
} // namespace

int main (int argc, char** argv)
{
    // The GUI initialiser runs JUCE's message manager, which the windows, the message loops and
    // the plug-in loading all use.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    // Every command needs at least a command and a bundle.
    if (args.size() < 2)
        return usage();

    const auto reattach = option (args, "--reattach-then-load", {});
    // Only the commands that open windows check for a display. Editor also needs its output path
    // before a window is even tried.
    if (args[0] == "editor" || args[0] == "shared-run-loop" || (args[0] == "view-sizes" && reattach.isNotEmpty()))
    {
        if (args.size() < 3 && args[0] == "editor")
            return usage();
        juce::String whyNot;
        if (! qtx::host::canOpenWindows (whyNot))
        {
            std::cerr << "qtx_host " << args[0] << ": cannot open a window: " << whyNot
                      << " (run it on a desktop, or under a virtual display: xvfb-run -a qtx_host " << args[0] << " ...)\n";
            return 1;
        }
    }

    // These two commands create their own plug-in instances from the bundle, so they are
    // dispatched before loadPlugin runs.
    if (args[0] == "shared-run-loop")
        return runSharedRunLoop (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), option (args, "--delete", {}));

    if (args[0] == "view-sizes" && reattach.isNotEmpty())
        return runReattachedViewSize (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), reattach);

    if (args[0] == "view-sizes")
    {
        const auto openFirst = option (args, "--open-then-load", {});
        return runViewSizes (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), option (args, "--size", {}),
                             openFirst.isNotEmpty() ? openFirst : option (args, "--load", {}), openFirst.isNotEmpty());
    }

    // The defaults are 44100 Hz and 512 frames. The values are handed to loadPlugin as well as to
    // the render and editor paths.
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
        // Rendering offline lets the plug-in take as long as it needs per block.
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (rate, block);
        if (const auto program = option (args, "--program", {}); program.isNotEmpty())
            plugin->setCurrentProgram (program.getIntValue());
        // A state file is applied after --program, so its contents win over the chosen program.
        if (const auto stateFile = option (args, "--load-state", {}); stateFile.isNotEmpty())
        {
            juce::MemoryBlock state;
            cwd.getChildFile (stateFile).loadFileAsData (state);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }
        juce::Thread::sleep (100);
        // Rendering goes ahead even when no instrument loaded, after a warning.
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
            // Pair K keeps channels 2K and 2K+1 when they exist. Pair 1 of 4 channels keeps
            // channels 2 and 3; pair 2 of 4 needs channel 5, so all channels are written.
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
        // The state is saved even when the MIDI file could not be read.
        if (const auto stateFile = option (args, "--save-state", {}); stateFile.isNotEmpty())
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            cwd.getChildFile (stateFile).replaceWithData (state.getData(), state.getSize());
        }
        plugin->releaseResources();
    }
    else if (args[0] == "editor")
    {
        result = runEditor (*plugin, args, rate, block);
    }
    else
    {
        // A render command with fewer than four arguments also ends up here.
        result = usage();
    }
    // The plug-in is destroyed while the JUCE initialiser is still alive.
    plugin.reset();
    return result;
}
