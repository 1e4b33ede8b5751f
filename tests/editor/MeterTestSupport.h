#pragma once
// Helpers of the meter, overlay and built-in image tests: painting a
// component into an image, probing pixels, writing snapshots and running
// the message loop for a bounded time.

#include "editor/widgets/RLevelMeter.h"
#include "tests/editor/GuiSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qtx::metertest
{

using qtx::test::pumpUntil;
using qtx::test::haveDisplay;

/** The component painted with its children into an image of its size,
    over a filled background (transparent by default). */
juce::Image paintComponent (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack);

/** An opaque image of one colour. */
juce::Image solidImage (int width, int height, juce::Colour colour);

/** A strip of frames, each filled with a colour whose red channel is its
    index, so a painted frame names itself. */
juce::Image numberedStrip (int width, int frameHeight, int frames);

/** Lets a new meter fall to rest, then raises it to the level. */
void showLevel (RLevelMeter& meter, float dB);

/** The image scaled up by whole pixels, for snapshots of tiny pictures. */
juce::Image enlarged (const juce::Image& image, int factor, juce::Colour background);

} // namespace qtx::metertest
