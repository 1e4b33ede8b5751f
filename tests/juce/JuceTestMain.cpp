// Tests that run the framework (processor, host) start here, with the user's
// application-data folder moved into a temporary folder of this process, so
// the settings file they write never touches the user's or another test
// process's.

#include "tests/juce/ProcessFolder.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#ifdef QTX_TEST_PROCESSOR_SETTINGS
#include "processor/CQTVSettings.h"
#endif

namespace
{
std::filesystem::path dataFolder;

// A fresh folder under the system's temporary folder; empty on failure.
std::filesystem::path makeProcessFolder()
{
#ifdef _WIN32
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path (error);
    if (error)
        return {};
    std::random_device seed;
    std::mt19937_64 random (((std::uint64_t) seed() << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto folder = temp / ("qtx-home-" + std::to_string (random()));
        if (std::filesystem::create_directory (folder, error))
            return folder;
    }
    return {};
#else
    char pattern[] = "/tmp/qtx-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    return made != nullptr ? std::filesystem::path (made) : std::filesystem::path();
#endif
}
} // namespace

juce::File qtx::test::processDataFolder()
{
    if (dataFolder.empty())
        return {};
#ifdef _WIN32
    return juce::File (juce::String (dataFolder.u8string().c_str())).getChildFile ("AppData");
#else
    return juce::File (juce::String (dataFolder.c_str())).getChildFile (".config");
#endif
}

int main (int argc, char** argv)
{
    const auto home = makeProcessFolder();
    if (home.empty())
    {
        std::fprintf (stderr, "no temporary folder for this test process\n");
        return 1;
    }
    dataFolder = home;
#ifdef _WIN32
    // Windows' application-data folder follows no environment variable (it
    // comes from the user's profile): the settings lookup is replaced where
    // the processor is linked in. A bundle loaded by a host test keeps the
    // real folder, so those tests take turns (tests/CMakeLists.txt).
#ifdef QTX_TEST_PROCESSOR_SETTINGS
    applicationDataFolderLookup() = [] { return qtx::test::processDataFolder(); };
#endif
#else
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
#endif
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
