// The test host's editor command on the built bundle: it opens the plug-in's
// editor in a window on a virtual display while audio plays and saves what
// the screen shows of it (the picture goes to the snapshots folder); an
// instrument whose layout cannot be read opens it all the same, with the
// layout's box; a view opened while the first instrument loads has the
// size it keeps, and an open view given an instrument of another size has
// the window follow, for hosts that compare sizes; an editor that shares its
// run loop with another instance's goes on drawing when that instance goes.

#include "tests/support/DemoInstrument.h"
#include "tests/support/InstrumentWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
#if defined(QTX_HOST_TOOL) && defined(QTX_XVFB_RUN)
struct HostEditorCommand : ::testing::Test
{
    juce::File root;
    juce::File bundle;

    void SetUp() override
    {
        root = juce::File::createTempFile ("qtx-host-editor");
        root.createDirectory();
        bundle = root.getChildFile ("QTVWin.vst3");
        ASSERT_TRUE (juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (bundle));
        const auto instruments = root.getChildFile ("QTVWin.instruments").getFullPathName().toStdString();
        ASSERT_FALSE (qtx::test::writeDemoInstrument (instruments, true).empty());
    }
    void TearDown() override { root.deleteRecursively(); }

    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    // Runs a shell command line with its output in a file; bounded, so a
    // hanging command fails the test instead of stopping the suite.
    Run run (const juce::String& commandLine)
    {
        const auto log = root.getChildFile ("run.log");
        juce::ChildProcess process;
        Run result;
        if (! process.start (juce::StringArray { "/bin/sh", "-c", commandLine + " >" + log.getFullPathName().quoted() + " 2>&1" }))
            return result;
        if (! process.waitForProcessToFinish (120000))
        {
            process.kill();
            result.output = "timed out: " + commandLine;
            return result;
        }
        result.exitCode = (int) process.getExitCode();
        result.output = log.loadFileAsString();
        return result;
    }

    juce::String onDisplay (const juce::String& command) const
    {
        return juce::String (QTX_XVFB_RUN).quoted() + " -a -s \"-screen 0 1280x1024x24\" " + command;
    }

    /** Makes the instruments folder hold this one instrument only. */
    void onlyInstrument (const qtx::test::InstrumentBytes& bytes)
    {
        const auto folder = root.getChildFile ("QTVWin.instruments");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (bytes.save (folder.getChildFile ("only.qtx").getFullPathName().toStdString()));
    }

    juce::String editorCommand (const juce::File& png, const juce::String& extra = {}) const
    {
        return juce::String (QTX_HOST_TOOL).quoted() + " editor " + bundle.getFullPathName().quoted() + " "
               + png.getFullPathName().quoted() + " --seconds 1" + extra;
    }
};

// Share of pixels that match the reference within a small tolerance.
double matchingShare (const juce::Image& picture, const juce::Image& reference)
{
    int matching = 0, total = 0;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto a = picture.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            ++total;
            if (std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
                && std::abs (a.getBlue() - b.getBlue()) <= 8)
                ++matching;
        }
    return total > 0 ? (double) matching / total : 0.0;
}
#endif
} // namespace

#if defined(QTX_HOST_TOOL) && defined(QTX_XVFB_RUN)

TEST_F (HostEditorCommand, SavesTheDemoEditorAsTheScreenShowsIt)
{
    const auto png = root.getChildFile ("editor.png");
    const auto result = run (juce::String (QTX_XVFB_RUN).quoted() + " -a -s \"-screen 0 1280x1024x24\" " + editorCommand (png));
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("Leaked objects")) << result.output;

    const auto picture = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (picture.isValid()) << result.output;
    juce::File (QTX_SNAPSHOT_DIR).createDirectory();
    png.copyFileTo (juce::File (QTX_SNAPSHOT_DIR).getChildFile ("host-editor-demo.png"));

    EXPECT_EQ (picture.getWidth(), qtx::test::kDemoPlayerWidth);
    EXPECT_EQ (picture.getHeight(), qtx::test::kDemoPlayerHeight);

    // The player window is on screen: most of it is the instrument's
    // background picture (the controls cover the rest), not one colour.
    const auto background = qtx::test::demoPlayerBackground();
    const auto reference = juce::ImageFileFormat::loadFrom (background.data(), background.size());
    ASSERT_TRUE (reference.isValid());
    EXPECT_GT (matchingShare (picture, reference), 0.5);
    EXPECT_NE (picture.getPixelAt (10, 10), picture.getPixelAt (340, 300));
}

// The framework's VST3 wrapper builds the editor holding the message thread;
// the layout's box, which waits for that thread, shows after the editor is
// built: the editor opens, the box shows once, the host goes on and ends.
TEST_F (HostEditorCommand, AnUnreadableLayoutOpensTheEditorAndShowsItsBoxOnce)
{
    struct Case
    {
        const char* what;
        std::string layout;
        bool cutBeforeLayout;
        const char* boxTitle;
    };
    const Case cases[] = {
        { "empty layout", "", false, "Layout XML Format Error" },
        { "root not player", "<layout width=\"300\" height=\"200\"/>", false, "Tarrow Sampler Player" },
        { "file cut before its layout", "<player width=\"300\" height=\"200\"/>", true, "Layout XML Format Error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        qtx::test::InstrumentWriter writer;
        writer.name = "Unreadable";
        writer.layout = c.layout;
        auto bytes = writer.build();
        if (c.cutBeforeLayout)
            bytes = bytes.truncated (bytes.offsets.layout);
        onlyInstrument (bytes);

        const auto png = root.getChildFile ("editor.png");
        const auto result = run (onDisplay (editorCommand (png, " --watch-window " + juce::String (c.boxTitle).quoted())));
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("windows titled \"" + juce::String (c.boxTitle) + "\": 1\n")) << result.output;
        EXPECT_FALSE (result.output.contains ("no instrument loaded")) << result.output;
        EXPECT_FALSE (result.output.contains ("Leaked objects")) << result.output;
    }
}

// A host that opens the view with the plug-in, during its first load, and
// follows a resize request only when the view reports another size, ends
// with its window at the size of the view and of the instrument's layout.
// The instrument carries enough sample data that its load outlasts the
// view's creation.
TEST_F (HostEditorCommand, AViewOpenedDuringTheFirstLoadHasTheSizeItKeeps)
{
    qtx::test::InstrumentWriter writer;
    writer.name = "Large";
    writer.setEmbedded (true);
    writer.setSixteenBitSamples (false);
    writer.layout = "<player width=\"500\" height=\"300\"/>";
    auto& group = writer.addGroup ("Layers");
    for (int z = 0; z < 32; ++z)
    {
        const auto name = "tone-" + std::to_string (z) + ".wav";
        writer.samples[name] = qtx::test::EmbeddedSample::sine (44100, 2, 110.0 * (z + 1), 3 * 44100);
        writer.addZone (group, name, qtx::test::zoneRecord (0, 127, 60, 3 * 44100));
    }
    onlyInstrument (writer.build());

    const auto result = run (juce::String (QTX_HOST_TOOL).quoted() + " view-sizes " + bundle.getFullPathName().quoted()
                             + " --size 500x300");
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("opened: 500 x 300 (during the load)")) << result.output;
    EXPECT_TRUE (result.output.contains ("view: 500 x 300\n")) << result.output;
    EXPECT_TRUE (result.output.contains ("window: 500 x 300\n")) << result.output;
    EXPECT_FALSE (result.output.contains ("ignored")) << result.output;
}

// The same host with the editor open (the first instrument loaded) asked for
// an instrument whose player has another size: its window follows the
// view's request, since the view reports the size the host last saw until
// the host confirms the new one.
TEST_F (HostEditorCommand, AnOpenViewGivenAnInstrumentOfAnotherSizeHasTheWindowFollow)
{
    qtx::test::InstrumentWriter writer;
    writer.name = "Small";
    writer.layout = "<player width=\"500\" height=\"300\"/>";
    const auto small = root.getChildFile ("small.qtx");
    ASSERT_TRUE (writer.build().save (small.getFullPathName().toStdString()));

    const auto result = run (juce::String (QTX_HOST_TOOL).quoted() + " view-sizes " + bundle.getFullPathName().quoted()
                             + " --open-then-load " + small.getFullPathName().quoted() + " --size 500x300");
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("opened: " + juce::String (qtx::test::kDemoPlayerWidth) + " x "
                                         + juce::String (qtx::test::kDemoPlayerHeight) + " (after the load)"))
        << result.output;
    EXPECT_TRUE (result.output.contains ("request: 500 x 300, view reported " + juce::String (qtx::test::kDemoPlayerWidth)
                                         + " x " + juce::String (qtx::test::kDemoPlayerHeight) + ", window resized"))
        << result.output;
    EXPECT_TRUE (result.output.contains ("view: 500 x 300\n")) << result.output;
    EXPECT_TRUE (result.output.contains ("window: 500 x 300\n")) << result.output;
    EXPECT_FALSE (result.output.contains ("ignored")) << result.output;
}

// A host that closes the editor's window but keeps the view, then attaches
// the view again after a load of an instrument whose player has another
// size, is told the new size, not the one the view last reported for the
// editor it had before.
TEST_F (HostEditorCommand, AViewAttachedAgainAfterALoadReportsTheNewSize)
{
    qtx::test::InstrumentWriter writer;
    writer.name = "Small";
    writer.layout = "<player width=\"500\" height=\"300\"/>";
    const auto small = root.getChildFile ("small.qtx");
    ASSERT_TRUE (writer.build().save (small.getFullPathName().toStdString()));

    const auto result = run (onDisplay (juce::String (QTX_HOST_TOOL).quoted() + " view-sizes " + bundle.getFullPathName().quoted()
                                        + " --reattach-then-load " + small.getFullPathName().quoted()));
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("opened: " + juce::String (qtx::test::kDemoPlayerWidth) + " x "
                                         + juce::String (qtx::test::kDemoPlayerHeight) + "\n"))
        << result.output;
    EXPECT_TRUE (result.output.contains ("attached again: view reported 500 x 300\n")) << result.output;
    EXPECT_TRUE (result.output.contains ("view: 500 x 300\n")) << result.output;
    EXPECT_TRUE (result.output.contains ("window: 500 x 300\n")) << result.output;
    EXPECT_FALSE (result.output.contains ("Leaked objects")) << result.output;
}

// Two instances with their editors open in a host that gives every view the
// same run loop (as Ardour does), audio playing into one; the other
// instance is deleted, whichever opened first: the editor that stays keeps
// the run loop's registrations and goes on drawing its meters.
TEST_F (HostEditorCommand, AnEditorSharingTheRunLoopKeepsDrawingWhenAnotherInstanceGoes)
{
    for (const char* which : { "first", "second" })
    {
        SCOPED_TRACE (which);
        const auto result = run (onDisplay (juce::String (QTX_HOST_TOOL).quoted() + " shared-run-loop "
                                            + bundle.getFullPathName().quoted() + " --delete " + which));
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("staying editor drew with both open: yes\n")) << result.output;
        EXPECT_TRUE (result.output.contains ("deleted the " + juce::String (which) + " instance\n")) << result.output;
        EXPECT_FALSE (result.output.contains ("descriptors registered after: 0\n")) << result.output;
        EXPECT_TRUE (result.output.contains ("staying editor drew after: yes\n")) << result.output;
        EXPECT_FALSE (result.output.contains ("Leaked objects")) << result.output;
    }
}

TEST_F (HostEditorCommand, FailsWithAClearMessageWithoutADisplay)
{
    const auto png = root.getChildFile ("editor.png");
    const auto result = run ("env -u DISPLAY -u WAYLAND_DISPLAY " + editorCommand (png));
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("cannot open a window")) << result.output;
    EXPECT_TRUE (result.output.contains ("xvfb-run")) << result.output;
    EXPECT_FALSE (png.exists());
}

#endif
