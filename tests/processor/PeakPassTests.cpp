// The peak pass after each block: exactly the largest magnitude of every
// channel, for block lengths that end inside and outside its wide steps,
// with the pairs the engine left silent skipped.

#include "engine/MGroup.h"
#include "processor/CQTV.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct PeakPassTest : qtx::test::DemoProcessorTest
{
    PeakPassTest() { preparedBlock = 512; }
};
} // namespace

TEST_F (PeakPassTest, EachEntryIsTheChannelsLargestMagnitudeForAnyBlockLength)
{
    ASSERT_GE (processor->engine.getGroupCount(), 2);
    processor->engine.getGroup (1)->settings.outputPair = 5;
    juce::MidiBuffer chord;
    for (int key : { 48, 55, 60, 64 })
        chord.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), 0);
    juce::AudioBuffer<float> first (32, 64);
    processor->processBlock (first, chord);

    // While the attack rises the largest sample is the block's last one, so
    // each length's remainder after the wide steps decides the entry.
    for (int length : { 1, 2, 7, 17, 31, 100, 333, 512 })
    {
        processor->clearPeakMeters();
        juce::AudioBuffer<float> buffer (32, length);
        juce::MidiBuffer none;
        processor->processBlock (buffer, none);
        float even = 0.0f, odd = 0.0f;
        for (int c = 0; c < 32; ++c)
        {
            const float peak = buffer.getMagnitude (c, 0, length);
            EXPECT_EQ (processor->getPeakMeter (c), peak) << "length " << length << ", channel " << c;
            (c % 2 == 0 ? even : odd) = std::max (c % 2 == 0 ? even : odd, peak);
        }
        EXPECT_GT (processor->getPeakMeter (10), 0.0f) << length;
        EXPECT_EQ (processor->getPeakMeter (32), even) << length;
        EXPECT_EQ (processor->getPeakMeter (33), odd) << length;
    }
}
