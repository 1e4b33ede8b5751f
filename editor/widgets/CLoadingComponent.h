#pragma once
// The loading overlay: a plain coloured panel with the busy spinner, the
// words "Please wait..." and a progress bar. It only draws; the editor shows
// and hides it, the processor tints it and posts the load's progress.

#include "editor/widgets/CSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CLoadingComponent : public juce::Component
{
public:
    static constexpr juce::uint32 kNeutralColour = 0xffd3d3d3;

    // Threads: message
    CLoadingComponent();
    // Threads: message
    ~CLoadingComponent() override;

    /** Fill colour; the label and the bar take colours that contrast with it. */
    // Threads: message
    void setLoadingColour (juce::Colour colour);

    // Threads: message
    void paint (juce::Graphics& g) override;
    // Threads: message
    void resized() override;

    // Threads: message
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    // Threads: message
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }
    // Threads: message
    juce::Label& getHintLabel() noexcept { return hintLabel; }
    // Threads: message
    CSpinner& getSpinner() noexcept { return spinner; }

    /** What the bar shows: -1 (indeterminate) until the first fraction of a
        load arrives; the bar reads it by itself. */
    // Threads: message
    double progress = -1.0;

private:
    juce::ProgressBar progressBar { progress };
    juce::Label hintLabel { "Hint", "Please wait..." };
    CSpinner spinner;
    juce::Colour backgroundColour { kNeutralColour };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLoadingComponent)
};
