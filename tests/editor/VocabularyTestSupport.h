#pragma once
// A real engine with a counting delegate and a vocabulary on it, and
// controls that carry a control id and a group mask as the player window
// gives them.

#include "editor/player/ControlVocabulary.h"
#include "editor/widgets/RFader.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "tests/support/EngineFixtures.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qtx::test
{

struct VocabularyBench
{
    /** The new engine's "Default Group" plus extra groups; the first group
        becomes current again. */
    explicit VocabularyBench (int extraGroups = 0);
    ~VocabularyBench();

    MGroup& group (int index) const { return *engine.getGroup (index); }
    /** Renders one block, so queued events apply. */
    void render();
    std::array<uint8_t, 128> controllers() const;

    MInstrument engine;
    CountingDelegate delegate;
    ControlVocabulary vocabulary { engine };
    Outputs out;
};

/** The engine's records (master and every group) as bytes, to show that
    nothing else changed. */
std::vector<uint8_t> recordBytes (const MInstrument& engine);

/** Stores a control id (an int, or text for a text id) and a mask text. */
void setIdAndMask (juce::Component& control, const juce::var& id, const juce::String& mask = {});

/** A rotary knob from 0 to 1 without a text box, as the player makes it. */
std::unique_ptr<juce::Slider> makeKnob (const juce::var& id, const juce::String& mask = {});
std::unique_ptr<RFader> makeFader (const juce::var& id, const juce::String& mask = {});
std::unique_ptr<juce::ComboBox> makeCombo (const juce::var& id, const juce::String& mask = {});
std::unique_ptr<juce::TextButton> makeButton (const juce::var& id, const juce::String& mask = {}, bool toggles = false);

} // namespace qtx::test
