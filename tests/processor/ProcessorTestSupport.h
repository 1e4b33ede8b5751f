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

} // namespace qtx::test
