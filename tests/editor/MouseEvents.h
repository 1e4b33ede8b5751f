#pragma once
// Mouse events made by hand, for handlers called directly without a window.

#include <juce_gui_basics/juce_gui_basics.h>

namespace qtx::test
{

/** A left-button press (clicks 1) or double click (clicks 2) at (2, 2) of c. */
inline juce::MouseEvent pressOn (juce::Component& c, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (2.0f, 2.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, clicks, false);
}

} // namespace qtx::test
