#pragma once
// Builds processors whose module file lies in a temporary folder, so each test
// chooses what the instruments folder holds.

#include "processor/CQTV.h"
#include "tests/juce/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qtx::test
{

/** A module path inside the folder; the instruments folder is then
    <folder>/QTVWin.instruments. */
std::unique_ptr<CQTV> makeProcessor (const juce::File& moduleFolder);

/** Deletes the settings file so every test starts from a fresh account; a
    failure of the calling test when the file is not in this process's own
    folder. */
void forgetSettings();

/** A test on a fresh temporary module folder (root) with the settings file
    forgotten; instruments names the folder the processor scans (created
    only when something is written into it). The folder goes at the end. */
struct ProcessorFolderTest : ::testing::Test
{
    juce::TemporaryFile holder;
    juce::File root;
    juce::File instruments;

    void SetUp() override;
    void TearDown() override;
};

/** A processor with the demonstration instrument loaded and prepared for
    blocks of preparedBlock frames at 44.1 kHz. */
struct DemoProcessorTest : ProcessorFolderTest
{
    std::unique_ptr<CQTV> processor;
    int preparedBlock = 256;

    void SetUp() override;
    void TearDown() override;
};

/** Writes the demonstration instrument (both variants) into
    <moduleFolder>/QTVWin.instruments. */
void writeDemoInstruments (const juce::File& moduleFolder);

/** Waits until no load is pending and the current path is set (or the time
    runs out); true when an instrument is loaded. */
bool waitForLoad (CQTV& processor, int timeoutMs = 20000);

/** Writes a small playable instrument (embedded sine samples) with the given
    name, vendor and number of groups; true on success. */
bool writeInstrument (const juce::File& file, const std::string& name, const std::string& vendor, int groups = 1);

/** What writeInstrument writes: one full-range sine zone per group. */
struct FixtureInstrument
{
    std::string name;
    std::string vendor = "Fixture";
    std::vector<std::string> groups { "Group 1" };
    /** Bit g set: group g is active after loading. */
    unsigned activeMask = 1;
    /** The player layout text (none when empty). */
    std::string layout;
    int version = 200;
    std::optional<std::uint32_t> colour;
};

// Threads: any but audio
bool writeInstrument (const juce::File& file, const FixtureInstrument& instrument);

/** A thread that holds the processor's engine-write lock as a long load
    would, until told to let go. The constructor returns once the thread has
    tried the lock; holds() tells whether it got it. */
class HeldEngine
{
public:
    explicit HeldEngine (CQTV& processor);
    ~HeldEngine();
    HeldEngine (const HeldEngine&) = delete;
    HeldEngine& operator= (const HeldEngine&) = delete;

    bool holds() const { return held; }
    /** Releases the lock (as unlockEngineWrites does) and ends the thread. */
    void letGo();

private:
    std::atomic<bool> tried { false }, held { false }, release { false };
    std::thread thread;
};

/** A play head reporting a fixed tempo and time signature. */
struct FixedPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    int denominator = 4;
    juce::Optional<PositionInfo> getPosition() const override;
};

} // namespace qtx::test
