#pragma once
// A copy of the built bundle beside one instrument whose layout and picture
// a test chooses, and the test host's editor command on it in a window of a
// virtual display. Each run must end by itself; its peak memory (the child's
// own, as /usr/bin/time reads it from the kernel) and its time are printed
// for the record, as limits of time and memory belong to the benchmarks.

#include "engine/MRecords.h"
#include "tests/support/InstrumentWriter.h"
#include "tests/support/JpegClaiming.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#if defined(__linux__)
 #include <sys/resource.h>
#endif

#if defined(QTX_HOST_TOOL) && defined(QTX_XVFB_RUN)
namespace qtx::test
{
struct HostLayoutFixture : ::testing::Test
{
    juce::File root;
    juce::File bundle;

    void SetUp() override
    {
        root = juce::File::createTempFile ("qtx-host-layout");
        root.createDirectory();
        bundle = root.getChildFile ("QTVWin.vst3");
        ASSERT_TRUE (juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (bundle));
    }
    void TearDown() override { root.deleteRecursively(); }

    /** An instrument beside the bundle (the only one unless others are
        written under other names): one tone, this layout and this picture
        (none when empty). */
    void writeInstrument (const std::string& layout, const juce::MemoryBlock& picture = {},
                          const std::string& fileName = "layout-test.qtx", const std::string& name = "Layout Test")
    {
        qtx::test::InstrumentWriter w;
        w.setEmbedded (true);
        w.name = name;
        w.settings.instrumentColour = 0xff405060u;
        w.layout = layout;
        const auto* bytes = static_cast<const uint8_t*> (picture.getData());
        w.image.assign (bytes, bytes + picture.getSize());
        w.samples["tone.wav"] = qtx::test::EmbeddedSample::sine (44100, 1, 440.0, 4410);
        auto& group = w.addGroup ("Tones", makeDefaultGroupSettings());
        auto zone = makeDefaultZoneSettings();
        zone.keyLow = 0;
        zone.keyHigh = 127;
        zone.velocityLow = 0;
        zone.velocityHigh = 127;
        zone.rootKey = 69;
        zone.endFrame = 4410;
        w.addZone (group, "tone.wav", zone);
        const auto folder = root.getChildFile ("QTVWin.instruments");
        folder.createDirectory();
        ASSERT_TRUE (w.write (folder.getChildFile (fileName).getFullPathName().toStdString()));
    }

    struct Run
    {
        int exitCode = -1;
        juce::String output;
        juce::Image picture;
    };

    /** The most memory any child of this test has held so far, in kB (on
        Linux, where the children's rusage gives it; else 0). */
    static long childrenPeakKilobytes()
    {
       #if defined(__linux__)
        rusage usage {};
        if (getrusage (RUSAGE_CHILDREN, &usage) == 0)
            return usage.ru_maxrss;
       #endif
        return 0;
    }

    /** Opens the editor on the instrument in a window of a virtual display,
        bounded so that a hang fails the test; the peak memory and the time
        go to the output when /usr/bin/time is there to measure them. */
    Run openEditor (const char* what)
    {
        const auto png = root.getChildFile ("editor.png");
        png.deleteFile();
        // A home of its own: a folder remembered in the user's settings
        // would be searched before the one beside the bundle.
        const auto home = root.getChildFile ("home");
        home.createDirectory();
        const auto command = "env HOME=" + home.getFullPathName().quoted() + " " + juce::String (QTX_XVFB_RUN).quoted()
                             + " -a -s \"-screen 0 1280x1024x24\" " + measureCommand()
                             + juce::String (QTX_HOST_TOOL).quoted() + " editor " + bundle.getFullPathName().quoted()
                             + " " + png.getFullPathName().quoted() + " --seconds 0.5";
        return runHost (command, what, png);
    }

    /** The plug-in's description from the test host, which creates it,
        scans its instruments and loads the first. */
    Run info (const char* what)
    {
        const auto home = root.getChildFile ("home");
        home.createDirectory();
        return runHost ("env HOME=" + home.getFullPathName().quoted() + " " + measureCommand()
                            + juce::String (QTX_HOST_TOOL).quoted() + " info " + bundle.getFullPathName().quoted(),
                        what, {});
    }

    static juce::String measureCommand()
    {
        return juce::File ("/usr/bin/time").existsAsFile() ? juce::String ("/usr/bin/time -f 'peak %M kB, %e s' ")
                                                           : juce::String();
    }

    Run runHost (const juce::String& command, const char* what, const juce::File& png)
    {
        const auto log = root.getChildFile ("run.log");

        Run result;
        juce::ChildProcess process;
        if (! process.start (juce::StringArray { "/bin/sh", "-c", command + " >" + log.getFullPathName().quoted() + " 2>&1" }))
            return result;
        if (! process.waitForProcessToFinish (180000))
        {
            process.kill();
            result.output = "timed out: " + command;
            return result;
        }
        result.exitCode = (int) process.getExitCode();
        result.output = log.loadFileAsString();
        if (png != juce::File())
            result.picture = juce::ImageFileFormat::loadFrom (png);
        if (const auto figures = result.output.fromLastOccurrenceOf ("peak ", true, false).trim(); figures.startsWith ("peak"))
            std::cout << "[ figures  ] " << what << ": " << figures << std::endl;
        return result;
    }
};

/** A player root of the given size holding these children. */
inline std::string player (const std::string& children, int width = 400, int height = 300)
{
    return "<player width=\"" + std::to_string (width) + "\" height=\"" + std::to_string (height) + "\">" + children
           + "</player>";
}

/** The image element of a picture's number. */
inline std::string base64Element (int number, const juce::MemoryBlock& bytes)
{
    return base64Element (std::to_string (number), bytes);
}
} // namespace qtx::test
#endif
