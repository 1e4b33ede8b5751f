#pragma once
// Builds processors whose module file lies in a temporary folder, so each test
// chooses what the instruments folder holds.

#include "processor/CQTV.h"

#include <memory>

namespace qtx::test
{

/** A module path inside the folder; the instruments folder is then
    <folder>/QTVWin.instruments. */
std::unique_ptr<CQTV> makeProcessor (const juce::File& moduleFolder);

/** Deletes the settings file so every test starts from a fresh account. */
void forgetSettings();

/** Writes the demonstration instrument (both variants) into
    <moduleFolder>/QTVWin.instruments. */
void writeDemoInstruments (const juce::File& moduleFolder);

/** Waits until no load is pending and the current path is set (or the time
    runs out); true when an instrument is loaded. */
bool waitForLoad (CQTV& processor, int timeoutMs = 20000);

/** Writes a small playable instrument (embedded sine samples) with the given
    name, vendor and number of groups; true on success. */
bool writeInstrument (const juce::File& file, const std::string& name, const std::string& vendor, int groups = 1);

/** Runs the message loop of this (the message) thread until the condition
    holds or the time runs out; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000);

/** A play head reporting a fixed tempo and time signature. */
struct FixedPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    int denominator = 4;
    juce::Optional<PositionInfo> getPosition() const override;
};

} // namespace qtx::test
