/*
 * Stacks the spinner, label and bar in a column centred in the panel and colours them all from one
 * fill colour. The bar holds a reference to the public progress field.
 */
#include "editor/widgets/CLoadingComponent.h"

CLoadingComponent::CLoadingComponent()
{
    hintLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (progressBar);
    addAndMakeVisible (hintLabel);
    addAndMakeVisible (spinner);
}

CLoadingComponent::~CLoadingComponent() = default;

void CLoadingComponent::setLoadingColour (juce::Colour colour)
{
    backgroundColour = colour;
    hintLabel.setColour (juce::Label::textColourId, colour.contrasting (0.7f));
    progressBar.setColour (juce::ProgressBar::foregroundColourId, colour.contrasting (0.5f));
    progressBar.setColour (juce::ProgressBar::backgroundColourId, colour);
    repaint();
}

void CLoadingComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void CLoadingComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // For a 400 by 400 panel the spinner sits at (175, 137), the label at y 197 and the bar at
    // (50, 257), 300 wide.
    spinner.setBounds ((w - 50) / 2, (h - 125) / 2, 50, 50);
    hintLabel.setBounds (0, spinner.getBottom() + 10, w, 50);
    // Narrower than 100 pixels the bar has no width left.
    progressBar.setBounds (50, hintLabel.getBottom() + 10, juce::jmax (0, w - 100), 25);
}
