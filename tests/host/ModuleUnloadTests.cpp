// The bundle's module as a host that closes a plug-in and opens it again in
// one process sees it: gone from memory once closed, and playing again when
// reopened, with its engine's threads and tables started afresh.

#include "tests/support/DemoInstrument.h"
#include "tools/host/Vst3Module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if JUCE_LINUX
namespace
{
// Whether a file is mapped into this process.
bool isMappedHere (const std::string& path)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

struct ModuleUnloadTest : ::testing::Test
{
    juce::File root;
    juce::File bundle;
    std::string moduleFile;

    void SetUp() override
    {
        root = juce::File::createTempFile ("qtx-unload");
        root.createDirectory();
        bundle = root.getChildFile ("QTVWin.vst3");
        ASSERT_TRUE (juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (bundle));
        const auto instruments = root.getChildFile ("QTVWin.instruments");
        instruments.createDirectory();
        ASSERT_FALSE (qtx::test::writeDemoInstrument (instruments.getFullPathName().toStdString(), true).empty());
        // The kernel names the mapping by the file's real path.
        const auto module = bundle.getChildFile ("Contents/x86_64-linux/QTVWin.so");
        moduleFile = std::filesystem::canonical (module.getFullPathName().toStdString()).string();
    }
    void TearDown() override { root.deleteRecursively(); }
};
} // namespace

TEST_F (ModuleUnloadTest, ClosedModuleLeavesTheProcessAndPlaysAgainWhenReopened)
{
    ASSERT_FALSE (isMappedHere (moduleFile));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            qtx::host::Vst3Module module (bundle);
            ASSERT_TRUE (module.getError().isEmpty()) << module.getError();
            ASSERT_TRUE (isMappedHere (moduleFile));
            qtx::host::Vst3HostApplication hostApplication;
            qtx::host::Vst3Instance instance (module, hostApplication);
            ASSERT_TRUE (instance.getError().isEmpty()) << instance.getError();

            // The instrument beside the bundle loads on the plug-in's own
            // threads; then a note sounds.
            auto& component = *instance.component;
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (qtx::host::vst3InstrumentPath (component).isEmpty() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (10);
            ASSERT_TRUE (qtx::host::vst3InstrumentPath (component).isNotEmpty());
            EXPECT_GT (qtx::host::vst3RenderNotePeak (component, 44100.0, 512, 40, 69), 0.05f);
        }
        // Instance and module gone: nothing may keep the library loaded.
        EXPECT_FALSE (isMappedHere (moduleFile));
    }
}
#endif
