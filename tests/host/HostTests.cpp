// Loads the built bundle through the framework's VST3 hosting, as a host
// would, from a copy placed beside an instruments folder of its own.

#include "tests/support/DemoInstrument.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// The rate and block size used to load, prepare and render every plug-in in this file, except the
// rate comparison, which loads at its own rates.
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

// Every test in the suite shares the one copied bundle and instruments folder. The members are
// static so that they are set up once per suite and not once per test.
struct HostTest : ::testing::Test
{
    static inline juce::File root;
    static inline juce::File bundle;

    // The instruments folder must sit beside the bundle as QTVWin.instruments. The two demo
    // instruments written here are the two programs that the later tests list, choose and compare.
    static void SetUpTestSuite()
    {
        // createTempFile only picks an unused name, so the directory is made on the next line.
        root = juce::File::createTempFile ("qtx-host");
        root.createDirectory();
        bundle = root.getChildFile ("QTVWin.vst3");
        // An ASSERT here returns only from SetUpTestSuite, and a failed copy then fails the tests
        // that follow.
        ASSERT_TRUE (juce::File (QTX_VST3_BUNDLE).copyDirectoryTo (bundle));
        const auto instruments = root.getChildFile ("QTVWin.instruments");
        instruments.createDirectory();
        // writeDemoInstrument returns the written path, and an empty string means the write
        // failed.
        ASSERT_FALSE (qtx::test::writeDemoInstrument (instruments.getFullPathName().toStdString(), true).empty());
        ASSERT_FALSE (qtx::test::writeDemoInstrument (instruments.getFullPathName().toStdString(), false).empty());
    }

    // Removes the copied bundle, the instruments and any files a test added under root, such as
    // demo.mid.
    static void TearDownTestSuite() { root.deleteRecursively(); }

    // Returns null when loading fails. The EXPECT records the loader's error, and each caller then
    // stops with its own ASSERT_NE. When a description is passed, it is filled in for the caller.
    std::unique_ptr<juce::AudioPluginInstance> load (juce::PluginDescription* description = nullptr)
    {
        juce::String error;
        auto plugin = qtx::host::loadPlugin (bundle.getFullPathName(), kRate, kBlock, error, description);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }
};

// Fundamental of a signal by autocorrelation over a window.
double fundamentalHz (const float* x, int n, double rate)
{
    // The lags searched cover 2000 Hz down to 50 Hz. At 44100 Hz that is lag 22 up to lag 882.
    const int minLag = (int) (rate / 2000.0), maxLag = (int) (rate / 50.0);
    double best = 0.0;
    int bestLag = 0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < n; ++i)
            sum += (double) x[i] * x[i + lag];
        // The largest raw sum wins. For a 440 Hz tone at 44100 Hz the period is about 100.2
        // samples, so lag 100 wins and gives 441 Hz, which is within the 1% the pitch test allows.
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    // bestLag stays 0 when no sum is positive, as with silent input, and the result is then 0 Hz.
    return bestLag > 0 ? rate / bestLag : 0.0;
}
} // namespace

TEST_F (HostTest, DescribesTheRegisteredInstrument)
{
    juce::PluginDescription d;
    auto plugin = load (&d);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (d.name, "GLIMMER Velvora v1");
    EXPECT_EQ (d.manufacturerName, "Veldmark Studio");
    EXPECT_EQ (d.version, "2.9.3");
    EXPECT_EQ (d.category, "Instrument");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    // Sixteen stereo output buses give the 32 channels.
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 32);
    ASSERT_EQ (plugin->getBusCount (false), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (plugin->getBus (false, i)->getName(), "Output " + juce::String (i + 1));
}

TEST_F (HostTest, OffersItsNinetyThreeParametersByName)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto params = qtx::host::ownParameters (*plugin);
    ASSERT_EQ (params.size(), 93);
    const char* firstNames[] = { "Gain", "Pan", "Glide Time", "Filter Cutoff Frequency", "LFO Rate", "LFO Depth",
                                 "Distortion Enable", "Distortion Drive", "Distortion Gain", "Distortion Mix",
                                 "Delay Enable", "Delay Time", "Delay Feedback", "Delay Mix", "Chorus Enable",
                                 "Chorus Mod", "Chorus Frequency", "Chorus Mix", "Reverb Enable", "Reverb Size",
                                 "Reverb Damping", "Reverb Width", "Reverb Mix", "Group 1 Gain" };
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (params[i]->getName (256), firstNames[i]) << i;
    EXPECT_EQ (params[92]->getName (256), "Group 10 Release");
}

TEST_F (HostTest, ListsTheInstrumentsAsPrograms)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), 2);
    EXPECT_EQ (plugin->getProgramName (0), "Demo Tones (embedded)");
    EXPECT_EQ (plugin->getProgramName (1), "Demo Tones (WAV files)");
}

TEST_F (HostTest, PlaysANoteAtItsPitchOnTheFirstPair)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (kRate, kBlock);
    // The instrument loads off the calling thread, so rendering waits up to 20 s for it.
    ASSERT_TRUE (qtx::host::waitForInstrument (*plugin, 20000));

    juce::MidiMessageSequence sequence;
    // The note is held from 0.1 s to 0.9 s, and the window measured later lies inside it.
    sequence.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 110), 0.1);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 69), 0.9);
    const auto out = qtx::host::render (*plugin, sequence, kRate, kBlock, 0.2);
    plugin->releaseResources();

    ASSERT_EQ (out.getNumChannels(), 32);
    // The window starts at 0.25 s and lasts 0.3 s, which is samples 11025 to 24254 at 44100 Hz.
    const int from = (int) (0.25 * kRate), count = (int) (0.3 * kRate);
    EXPECT_GT (out.getRMSLevel (0, from, count), 0.01f);
    EXPECT_GT (out.getRMSLevel (1, from, count), 0.01f);
    // Only the first pair may carry sound, and the other 30 channels must be exactly zero.
    for (int c = 2; c < 32; ++c)
        EXPECT_EQ (out.getMagnitude (c, 0, out.getNumSamples()), 0.0f) << c;
    // The pitch is measured on a quarter of the window, 3307 samples, which holds about 33 periods
    // of A4.
    EXPECT_NEAR (fundamentalHz (out.getReadPointer (0, from), count / 4, kRate), 440.0, 440.0 * 0.01);
    // Silent before the note.
    EXPECT_LT (out.getMagnitude (0, 0, (int) (0.09 * kRate)), 1e-6f);
}

TEST_F (HostTest, RestoresASavedStateIntoAFreshInstance)
{
    juce::MemoryBlock saved;
    {
        auto first = load();
        ASSERT_NE (first, nullptr);
        first->prepareToPlay (kRate, kBlock);
        first->setCurrentProgram (1);
        ASSERT_TRUE (qtx::host::waitForInstrument (*first, 20000));
        juce::Thread::sleep (200);
        // A setting the host changes, kept by the state.
        for (auto* p : qtx::host::ownParameters (*first))
            if (p->getName (256) == "Reverb Mix")
                p->setValueNotifyingHost (0.25f);
        first->getStateInformation (saved);
        first->releaseResources();
    }
    const auto path = qtx::host::statePath (saved);
    // Program 1 was chosen, so the state names the WAV-file instrument.
    EXPECT_TRUE (path.endsWith ("demo-external.qtx")) << path;

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (kRate, kBlock);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    juce::MemoryBlock restored;
    // The restored state may not match at once. The state is polled every 50 ms, for up to 20 s,
    // until its component part equals the saved one.
    do
    {
        juce::Thread::sleep (50);
        restored.reset();
        second->getStateInformation (restored);
    } while (qtx::host::componentState (restored) != qtx::host::componentState (saved) && juce::Time::getMillisecondCounter() < deadline);
    EXPECT_EQ (qtx::host::statePath (restored), path);
    EXPECT_TRUE (qtx::host::componentState (restored) == qtx::host::componentState (saved));
    second->releaseResources();
}

TEST_F (HostTest, TheTwoDemonstrationProgramsSoundTheSameAtEveryRate)
{
    // Program 0 is loaded as the plug-in is created, before the host sets
    // its rate; program 1, the same sound from WAV files, is loaded after.
    const auto midiFile = root.getChildFile ("demo.mid");
    ASSERT_TRUE (qtx::test::writeDemoMidi (midiFile.getFullPathName().toStdString()));
    juce::MidiMessageSequence sequence;
    ASSERT_TRUE (qtx::host::readMidiFile (midiFile, sequence));
    constexpr int kRenderBlock = 512;

    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        juce::AudioBuffer<float> programs[2];
        for (int program = 0; program < 2; ++program)
        {
            juce::String error;
            // A fresh instance is made for each program, so neither render inherits voices or
            // tails from the other.
            auto plugin = qtx::host::loadPlugin (bundle.getFullPathName(), rate, kRenderBlock, error);
            ASSERT_NE (plugin, nullptr) << error;
            plugin->setNonRealtime (true);
            plugin->prepareToPlay (rate, kRenderBlock);
            ASSERT_TRUE (qtx::host::waitForInstrument (*plugin, 20000));
            // Program 1 is chosen after prepareToPlay. The state's path is polled every 20 ms
            // until the switch shows in it, for up to 20 s.
            if (program == 1)
            {
                plugin->setCurrentProgram (1);
                const auto deadline = juce::Time::getMillisecondCounter() + 20000;
                juce::String path;
                do
                {
                    juce::MemoryBlock state;
                    plugin->getStateInformation (state);
                    path = qtx::host::statePath (state);
                    if (path.endsWith ("demo-external.qtx"))
                        break;
                    juce::Thread::sleep (20);
                } while (juce::Time::getMillisecondCounter() < deadline);
                ASSERT_TRUE (path.endsWith ("demo-external.qtx")) << path;
            }
            programs[program] = qtx::host::render (*plugin, sequence, rate, kRenderBlock, 1.0);
            plugin->releaseResources();
        }
        ASSERT_EQ (programs[0].getNumSamples(), programs[1].getNumSamples());
        // The largest sample difference over both channels of the first pair is compared across
        // the whole render.
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < programs[0].getNumSamples(); ++i)
                worst = std::max (worst, std::abs (programs[0].getSample (c, i) - programs[1].getSample (c, i)));
        std::printf ("[ figure   ] %.0f Hz: largest difference between the programs %.6g (peak %.3g)\n", rate, worst,
                     programs[0].getMagnitude (0, programs[0].getNumSamples()));
        // Without a peak above 0.1, two silent renders would pass the equality check trivially.
        EXPECT_GT (programs[0].getMagnitude (0, programs[0].getNumSamples()), 0.1f);
        EXPECT_EQ (worst, 0.0f);
    }
}
