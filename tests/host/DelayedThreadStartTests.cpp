// The built bundle created and destroyed at once by the test host while every
// thread of the process starts late (a preloaded library holds each new
// thread back before its own code runs): destroying an instance must wait
// for its threads, never kill or free one that has yet to run.

#include "tests/support/DemoInstrument.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#if defined(QTX_HOST_INFO_TOOL) && defined(QTX_THREAD_DELAY_SHIM)
namespace
{
struct DelayedThreadStart : ::testing::Test
{
    juce::File root;
    juce::File bundle;

    void SetUp() override
    {
        root = juce::File::createTempFile ("qtx-delayed-start");
        root.createDirectory();
        bundle = root.getChildFile ("QTVWin.vst3");
        ASSERT_TRUE (juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (bundle));
        // Instruments to load, so creating the instance starts its loader
        // (two, so the host is offered them as programs).
        const auto instruments = root.getChildFile ("QTVWin.instruments").getFullPathName().toStdString();
        ASSERT_FALSE (qtx::test::writeDemoInstrument (instruments, true).empty());
        ASSERT_FALSE (qtx::test::writeDemoInstrument (instruments, false).empty());
    }
    void TearDown() override { root.deleteRecursively(); }
};
} // namespace

TEST_F (DelayedThreadStart, CreatingAndDestroyingAtOnceTwentyTimesNeverCrashes)
{
    constexpr int kRuns = 20;
    constexpr int kAtOnce = 4;   // runs side by side, each its own process
    for (int first = 0; first < kRuns; first += kAtOnce)
    {
        std::vector<std::unique_ptr<juce::ChildProcess>> runs;
        std::vector<juce::File> logs;
        for (int i = first; i < juce::jmin (kRuns, first + kAtOnce); ++i)
        {
            logs.push_back (root.getChildFile ("run" + juce::String (i) + ".log"));
            // The shell reports how the host ended, a signal included (128 + its number).
            const auto command = "LD_PRELOAD=" + juce::String (QTX_THREAD_DELAY_SHIM).quoted()
                                 + " QTX_THREAD_START_DELAY_MS=1500 " + juce::String (QTX_HOST_INFO_TOOL).quoted()
                                 + " info " + bundle.getFullPathName().quoted() + " >"
                                 + logs.back().getFullPathName().quoted() + " 2>&1; echo \"exit $?\"";
            runs.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (runs.back()->start (juce::StringArray { "/bin/sh", "-c", command }));
        }
        for (size_t r = 0; r < runs.size(); ++r)
        {
            SCOPED_TRACE ("run " + std::to_string (first + (int) r));
            ASSERT_TRUE (runs[r]->waitForProcessToFinish (120000)) << "the host hangs";
            const auto status = runs[r]->readAllProcessOutput().trim();
            const auto log = logs[r].loadFileAsString();
            EXPECT_EQ (status, "exit 0") << log;
            EXPECT_TRUE (log.contains ("delaying thread starts by 1500 ms")) << log;   // the shim was in
            EXPECT_TRUE (log.contains ("0: Demo Tones")) << log;   // created with its instruments listed
        }
    }
}
#endif
