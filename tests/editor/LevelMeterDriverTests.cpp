// The process-wide driver: 1 dB per tick while at or above the floor, the
// rest level, running exactly while meters exist, and a new driver after
// the framework deleted the old one at shutdown.

#include "editor/widgets/RLevelMeterDriver.h"
#include "editor/widgets/RVUMeter.h"
#include "tests/editor/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qtx::metertest;

namespace
{
RLevelMeterDriver& driver()
{
    return *RLevelMeterDriver::getInstance();
}
} // namespace

TEST (LevelMeterDriver, EachTickLowersEveryMeterByOneDecibelUntilRest)
{
    RLevelMeter bar (solidImage (2, 14, juce::Colours::white));
    RVUMeter vu (numberedStrip (10, 10, 60));
    driver().tick();
    EXPECT_EQ (bar.getLevelDb(), -1.0f);
    EXPECT_EQ (vu.getLevelDb(), -1.0f);
    for (int i = 0; i < 4; ++i)
        driver().tick();
    EXPECT_EQ (bar.getLevelDb(), -5.0f);

    // A default meter rests at -31 dB after 31 ticks; a VU (floor -20) at -21.
    for (int i = 0; i < 100; ++i)
        driver().tick();
    EXPECT_EQ (bar.getLevelDb(), -31.0f);
    EXPECT_EQ (vu.getLevelDb(), -21.0f);

    // A fractional level comes to rest within 1 dB below the floor.
    bar.setLevelDb (-20.5f);
    for (int i = 0; i < 100; ++i)
        driver().tick();
    EXPECT_EQ (bar.getLevelDb(), -30.5f);
}

TEST (LevelMeterDriver, SteadySignalHoversWithinOneDecibelBelowIt)
{
    RLevelMeter meter (solidImage (2, 14, juce::Colours::white));
    while (meter.getLevelDb() > -10.0f)
        driver().tick();
    for (int i = 0; i < 50; ++i)
    {
        meter.setLevel (0.5f);   // the editor's meter timer
        EXPECT_NEAR (meter.getLevelDb(), -6.02f, 0.01f);
        driver().tick();
        EXPECT_NEAR (meter.getLevelDb(), -7.02f, 0.01f) << "tick " << i;
    }
}

TEST (LevelMeterDriver, RunsExactlyWhileMetersExist)
{
    ASSERT_EQ (driver().getNumMeters(), 0);
    EXPECT_FALSE (driver().isRunning());
    {
        auto first = std::make_unique<RLevelMeter> (solidImage (2, 14, juce::Colours::white));
        EXPECT_TRUE (driver().isRunning());
        auto second = std::make_unique<RVUMeter> (numberedStrip (10, 10, 60));
        EXPECT_EQ (driver().getNumMeters(), 2);
        first.reset();
        EXPECT_TRUE (driver().isRunning());
        second.reset();
        EXPECT_EQ (driver().getNumMeters(), 0);
        EXPECT_FALSE (driver().isRunning());
    }
    RLevelMeter again (solidImage (2, 14, juce::Colours::white));
    EXPECT_TRUE (driver().isRunning());

    // A meter listed twice leaves with every entry.
    driver().addMeter (&again);
    EXPECT_EQ (driver().getNumMeters(), 2);
    driver().removeMeter (&again);
    EXPECT_EQ (driver().getNumMeters(), 0);
    EXPECT_FALSE (driver().isRunning());
    driver().addMeter (&again);
}

TEST (LevelMeterDriver, TimerLowersMetersWhileMessagesRun)
{
    RLevelMeter meter (solidImage (2, 14, juce::Colours::white));
    EXPECT_TRUE (pumpUntil ([&] { return meter.getLevelDb() <= -3.0f; }));
    EXPECT_TRUE (pumpUntil ([&] { return meter.getLevelDb() == -31.0f; }));
}

TEST (LevelMeterDriver, DeletedAtShutdownThenCreatedAgain)
{
    auto survivor = std::make_unique<RLevelMeter> (solidImage (2, 14, juce::Colours::white));
    auto* first = RLevelMeterDriver::getInstanceWithoutCreating();
    ASSERT_NE (first, nullptr);

    // What the framework's shutdown does to every DeletedAtShutdown object.
    delete first;
    EXPECT_EQ (RLevelMeterDriver::getInstanceWithoutCreating(), nullptr);

    // A meter that outlived the driver goes without making a new one.
    survivor.reset();
    EXPECT_EQ (RLevelMeterDriver::getInstanceWithoutCreating(), nullptr);

    RLevelMeter later (solidImage (2, 14, juce::Colours::white));
    auto* second = RLevelMeterDriver::getInstanceWithoutCreating();
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (second->isRunning());
    EXPECT_EQ (second->getNumMeters(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return later.getLevelDb() < 0.0f; }));
}
