/*
 * Sets up a shared bench: an engine with extra groups and its first group current, a counting
 * delegate attached once setup is done and detached before teardown, and a render of one 64-sample
 * block per call. It also takes snapshots of the engine's 128 controller values and of its raw
 * settings records for before-and-after comparisons. It builds player-style controls that carry
 * controlId and groupMask properties.
 */
#include "tests/editor/VocabularyTestSupport.h"

#include <cstring>

namespace qtx::test
{

VocabularyBench::VocabularyBench (int extraGroups)
{
    // Names start at "Group 1", so extraGroups 2 leaves the default group plus "Group 1" and
    // "Group 2"; zero or a negative count adds none.
    for (int i = 0; i < extraGroups; ++i)
        engine.createGroup ("Group " + std::to_string (i + 1));
    engine.setCurrentGroupIndex (0);
    // Attached only after the groups exist and the current index is reset, so none of those setup
    // calls can reach it.
    engine.setDelegate (&delegate);
}

VocabularyBench::~VocabularyBench()
{
    // The delegate member is declared after the engine and so is destroyed before it; detaching
    // first leaves the engine no pointer to a destroyed delegate.
    engine.setDelegate (nullptr);
}

std::vector<uint8_t> recordBytes (const MInstrument& engine)
{
    // The master record comes first, then each group's record is appended in index order; two
    // snapshots compare equal only when every byte matches.
    std::vector<uint8_t> bytes (sizeof (MSettings));
    std::memcpy (bytes.data(), &engine.settings, sizeof (MSettings));
    for (int i = 0; i < engine.getGroupCount(); ++i)
    {
        const auto* g = &engine.getGroup (i)->settings;
        bytes.insert (bytes.end(), reinterpret_cast<const uint8_t*> (g), reinterpret_cast<const uint8_t*> (g + 1));
    }
    return bytes;
}

void VocabularyBench::render()
{
    out.render (engine, 64);
}

std::array<uint8_t, 128> VocabularyBench::controllers() const
{
    std::array<uint8_t, 128> values {};
    for (int c = 0; c < 128; ++c)
        values[(size_t) c] = engine.getControllerValue (c);
    return values;
}

void setIdAndMask (juce::Component& control, const juce::var& id, const juce::String& mask)
{
    // A void id or an empty mask sets no property, so a control can lack either one.
    if (! id.isVoid())
        control.getProperties().set (ControlProperty::controlId, id);
    if (mask.isNotEmpty())
        control.getProperties().set (ControlProperty::groupMask, mask);
}

std::unique_ptr<juce::Slider> makeKnob (const juce::var& id, const juce::String& mask)
{
    auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    // An interval of 0 leaves the knob continuous rather than stepped.
    knob->setRange (0.0, 1.0, 0.0);
    setIdAndMask (*knob, id, mask);
    return knob;
}

std::unique_ptr<RFader> makeFader (const juce::var& id, const juce::String& mask)
{
    auto fader = std::make_unique<RFader>();
    setIdAndMask (*fader, id, mask);
    return fader;
}

std::unique_ptr<juce::ComboBox> makeCombo (const juce::var& id, const juce::String& mask)
{
    auto combo = std::make_unique<juce::ComboBox>();
    setIdAndMask (*combo, id, mask);
    ControlVocabulary::fillComboItems (*combo);
    return combo;
}

std::unique_ptr<juce::TextButton> makeButton (const juce::var& id, const juce::String& mask, bool toggles)
{
    auto button = std::make_unique<juce::TextButton>();
    button->setClickingTogglesState (toggles);
    setIdAndMask (*button, id, mask);
    return button;
}

} // namespace qtx::test
