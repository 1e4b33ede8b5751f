/*
 * Fixes four colours at construction: the text-button fill, the scroll-bar thumb, and the progress
 * bar's background and foreground.
 */
#include "editor/CLookAndFeel.h"

CLookAndFeel::CLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFFFFAFA));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xFFD3D3D3));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xFF00FFFF));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF87CEEB));
}
