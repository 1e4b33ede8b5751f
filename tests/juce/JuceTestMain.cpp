// Tests that run the framework (processor, host) start here, with HOME in a
// temporary folder, so the settings file they write never touches the user's.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main (int argc, char** argv)
{
#ifdef _WIN32
    // The application-data folder does not follow the environment here; under
    // Wine it lies in the build's own prefix, which the test script empties.
    const char* home = nullptr;
#else
    char pattern[] = "/tmp/qtx-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home != nullptr)
    {
        setenv ("HOME", home, 1);
        setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
    }
#endif
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (home != nullptr)
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }
    return result;
}
