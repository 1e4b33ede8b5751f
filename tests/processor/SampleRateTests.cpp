// The host's sample rate may arrive before or after an instrument is
// loaded: either way the instrument sounds the same.

#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
struct SampleRateTest : qtx::test::ProcessorFolderTest
{
    void SetUp() override
    {
        ProcessorFolderTest::SetUp();
        qtx::test::writeDemoInstruments (root);
    }

    // A path set and no load pending: the instrument of that path is in.
    static bool waitForPath (CQTV& processor, const juce::String& path)
    {
        for (int waited = 0; waited < 20000; waited += 10)
        {
            if (! processor.loading.load() && processor.currentInstrumentPath == path)
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    // A phrase through the low-pass and the reverb, offline, in blocks of
    // kBlock; both channels of the first pair, interleaved.
    static std::vector<float> renderPhrase (CQTV& processor, double rate)
    {
        constexpr int kBlock = 256;
        const int total = (int) std::ceil (1.5 * rate);
        struct Note
        {
            double seconds;
            int key, velocity;
        };
        const Note notes[] = { { 0.0, 48, 110 }, { 0.1, 60, 100 }, { 0.3, 67, 90 }, { 0.8, 48, 0 }, { 0.9, 60, 0 }, { 1.0, 67, 0 } };
        std::vector<float> out;
        out.reserve ((size_t) total * 2);
        for (int done = 0; done < total; done += kBlock)
        {
            const int frames = std::min (kBlock, total - done);
            juce::MidiBuffer midi;
            for (const auto& n : notes)
            {
                const int at = (int) std::llround (n.seconds * rate);
                if (at >= done && at < done + frames)
                    midi.addEvent (n.velocity > 0 ? juce::MidiMessage::noteOn (1, n.key, (juce::uint8) n.velocity)
                                                  : juce::MidiMessage::noteOff (1, n.key),
                                   at - done);
            }
            juce::AudioBuffer<float> buffer (32, frames);
            processor.processBlock (buffer, midi);
            for (int i = 0; i < frames; ++i)
            {
                out.push_back (buffer.getSample (0, i));
                out.push_back (buffer.getSample (1, i));
            }
        }
        return out;
    }
};
} // namespace

TEST_F (SampleRateTest, AnInstrumentLoadedBeforeOrAfterPrepareToPlayRendersTheSameBits)
{
    for (const double rate : { 22050.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        // Loaded as the plug-in is created, at the rate it starts with.
        auto first = qtx::test::makeProcessor (root);
        ASSERT_TRUE (qtx::test::waitForLoad (*first));
        const auto path = first->currentInstrumentPath;
        first->setNonRealtime (true);
        first->prepareToPlay (rate, 256);
        const auto loadedFirst = renderPhrase (*first, rate);
        first.reset();

        // The same instrument loaded again once the rate is set.
        auto later = qtx::test::makeProcessor (root);
        ASSERT_TRUE (qtx::test::waitForLoad (*later));
        later->setNonRealtime (true);
        later->prepareToPlay (rate, 256);
        later->setCurrentProgram (1);
        ASSERT_TRUE (qtx::test::waitForLoad (*later));
        ASSERT_NE (later->currentInstrumentPath, path);
        later->setCurrentProgram (0);
        ASSERT_TRUE (waitForPath (*later, path));
        const auto rateFirst = renderPhrase (*later, rate);
        later.reset();

        ASSERT_EQ (loadedFirst.size(), rateFirst.size());
        float worst = 0.0f, peak = 0.0f;
        for (size_t i = 0; i < rateFirst.size(); ++i)
        {
            worst = std::max (worst, std::fabs (loadedFirst[i] - rateFirst[i]));
            peak = std::max (peak, std::fabs (rateFirst[i]));
        }
        std::printf ("[ figure   ] %.0f Hz: largest difference %.6g (peak %.3g)\n", rate, worst, peak);
        EXPECT_GT (peak, 0.01f);
        EXPECT_EQ (worst, 0.0f);
    }
}
