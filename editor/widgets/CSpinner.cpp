/*
 * Paints the dim petals into the component's cached image. While visible, each timer tick adds a
 * short-lived child that paints one lit petal. Geometry is recomputed on resize and again on
 * paint. getPetalTransform rotates the single petal path about a point above it.
 */
#include "editor/widgets/CSpinner.h"

namespace
{
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kPositionStep = 0.0833f;
    const juce::Colour kDimPetal = juce::Colours::darkgrey.withAlpha ((juce::uint8) 0x4c);
    const juce::Colour kLitPetal = juce::Colours::darkgrey.withAlpha ((juce::uint8) 0xcc);
}

CSpinner::CSpinner()
{
    // Twelve steps of 0.0833 and the thirteenth just short of a full turn;
    // summed in single precision as the positions always were.
    for (float p = 0.0f; p <= 1.0f; p += kPositionStep)
        petalPositions.add (p);
    setBufferedToImage (true);
}

CSpinner::~CSpinner()
{
    stopTimer();
}

void CSpinner::updateGeometry()
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    petalWidth = w / 11.0f;
    petalHeight = h / 3.8f;
    petalX = w * 0.5f - petalWidth * 0.5f;
    petalY = h - petalHeight;
    petalPath.clear();
    petalPath.addRoundedRectangle (petalX, petalY, petalWidth, petalHeight, h / 40.0f);
}

juce::AffineTransform CSpinner::getPetalTransform (int i) const
{
    // An out-of-range i is clamped to the first or last position rather than read past the array.
    const float position = petalPositions[juce::jlimit (0, petalPositions.size() - 1, i)];
    // For a 50 by 50 spinner each petal is about 4.5 by 13.2 and the pivot lies at about (25,
    // 24.9), near the middle.
    return juce::AffineTransform::rotation (position * kTwoPi,
                                            petalX + petalWidth * 0.5f,
                                            petalY - petalHeight / 1.1f);
}

void CSpinner::resized()
{
    // The timer may tick before the first paint.
    updateGeometry();
}

void CSpinner::paint (juce::Graphics& g)
{
    updateGeometry();
    g.setColour (kDimPetal);
    // The thirteenth position nearly repeats the first, so the loop stops one short and draws
    // twelve petals.
    for (int i = 0; i < petalPositions.size() - 1; ++i)
        g.fillPath (petalPath, getPetalTransform (i));
}

void CSpinner::visibilityChanged()
{
    if (isVisible())
        startTimer (kTickMs);
    else
        stopTimer();
}

void CSpinner::timerCallback()
{
    // Wraps from the last index back to 1, never 0, so with 13 positions the highlight cycles
    // 1..12.
    highlightIndex = highlightIndex < petalPositions.size() - 1 ? highlightIndex + 1 : 1;
    // The unique_ptr deletes the petal when this call returns, and its destructor starts the fade.
    auto petal = std::make_unique<ProgressPetal> (getPetalTransform (highlightIndex), petalPath);
    addAndMakeVisible (*petal);
    petal->setBounds (getLocalBounds());
}

CSpinner::ProgressPetal::ProgressPetal (juce::AffineTransform t, juce::Path p)
    : transform (t), path (std::move (p))
{
    // The lit petal covers the whole spinner, so clicks must pass through it.
    setInterceptsMouseClicks (false, false);
}

CSpinner::ProgressPetal::~ProgressPetal()
{
    // Snapshots and fades the petal only while it is on screen; otherwise
    // it just goes.
    juce::Desktop::getInstance().getAnimator().fadeOut (this, kFadeMs);
}

void CSpinner::ProgressPetal::paint (juce::Graphics& g)
{
    g.setColour (kLitPetal);
    g.fillPath (path, transform);
}
