// Program changes through the built bundle: the host's choice reaches the
// plug-in through the framework's program parameter, which forwards only a
// change away from the program the plug-in reports as current.

#include "tests/support/DemoInstrument.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
struct ProgramChangeTest : ::testing::Test
{
    static constexpr double kRate = 44100.0;
    static constexpr int kBlock = 256;

    juce::File root;
    juce::File bundle;
    juce::File broken;

    void SetUp() override
    {
        root = juce::File::createTempFile ("qtx-programs");
        root.createDirectory();
        bundle = root.getChildFile ("QTVWin.vst3");
        ASSERT_TRUE (juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (bundle));
        const auto instruments = root.getChildFile ("QTVWin.instruments");
        const auto demo = qtx::test::writeDemoInstrument (instruments.getFullPathName().toStdString(), true);
        ASSERT_FALSE (demo.empty());
        // Program 1: a sound instrument when listed, unreadable once chosen.
        broken = instruments.getChildFile ("zz-broken.qtx");
        ASSERT_TRUE (juce::File (juce::String (demo)).copyFileTo (broken));
    }
    void TearDown() override { root.deleteRecursively(); }

    // RMS of the first output while a middle A is held.
    static float noteLevel (juce::AudioPluginInstance& plugin)
    {
        juce::MidiMessageSequence sequence;
        sequence.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 110), 0.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 69), 0.2);
        const auto out = qtx::host::render (plugin, sequence, kRate, kBlock, 0.1);
        return out.getRMSLevel (0, (int) (0.05 * kRate), (int) (0.15 * kRate));
    }

    // The note measures about 0.19 and the reverb tail of an earlier note
    // stays below 0.05, so a tail never passes for a note.
    static bool levelBecomes (juce::AudioPluginInstance& plugin, bool sounding)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const float level = noteLevel (plugin);
            if (sounding ? level > 0.1f : level < 0.001f)
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }
};
} // namespace

TEST_F (ProgramChangeTest, ChoosingTheFirstProgramAfterAFailedLoadLoadsItAgain)
{
    juce::String error;
    auto plugin = qtx::host::loadPlugin (bundle.getFullPathName(), kRate, kBlock, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_EQ (plugin->getNumPrograms(), 2);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (kRate, kBlock);
    ASSERT_TRUE (qtx::host::waitForInstrument (*plugin, 20000));
    ASSERT_TRUE (levelBecomes (*plugin, true));

    broken.replaceWithText ("NOPE, not an instrument");
    plugin->setCurrentProgram (1);
    // Silent once the failing load has started (processing suspended, then
    // the engine left empty); only another load can make the note sound.
    ASSERT_TRUE (levelBecomes (*plugin, false));

    plugin->setCurrentProgram (0);
    EXPECT_TRUE (levelBecomes (*plugin, true));
    plugin->releaseResources();
}
