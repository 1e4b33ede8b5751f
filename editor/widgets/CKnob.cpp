#include "editor/widgets/CKnob.h"
#include "editor/look/CLookAndFeel.h"

#include <cmath>

CKnob::CKnob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.0);
}

CKnob::~CKnob() = default;

void CKnob::setFilmstrip (const juce::Image& image)
{
    strip = image;

    const int w = strip.isValid() ? strip.getWidth() : 0;
    const int h = strip.isValid() ? strip.getHeight() : 0;

    if (w <= 0 || h <= 0)
    {
        // No frames follow from an empty image; the knob keeps its size and
        // draws its grey box.
        strip = {};
        frameCount = frameWidth = frameHeight = 0;
        verticalStrip = false;
        repaint();
        return;
    }

    verticalStrip = h >= w;
    const int side = verticalStrip ? w : h;
    frameCount = (verticalStrip ? h : w) / side;
    frameWidth = frameHeight = side;
    setSize (side, side);
    repaint();
}

void CKnob::setFrameCount (int n)
{
    if (n < 1 || ! hasFrames())
        return;

    const int w = strip.getWidth();
    const int h = strip.getHeight();

    // More frames than pixels would leave frames of no size.
    frameCount = juce::jmin (n, verticalStrip ? h : w);
    frameWidth = verticalStrip ? w : w / frameCount;
    frameHeight = verticalStrip ? h / frameCount : h;
    setSize (frameWidth, frameHeight);
    repaint();
}

bool CKnob::hasFrames() const noexcept
{
    return strip.isValid() && frameCount > 0 && frameWidth > 0 && frameHeight > 0;
}

int CKnob::getFrameIndex()
{
    if (! hasFrames())
        return 0;

    const double step = getMaximum() / frameCount;
    const double steps = valueToProportionOfLength (getValue()) / step;

    // A range whose maximum is not above 0 has no steps: first frame.
    if (! (steps >= 0.0) || ! std::isfinite (steps))
        return 0;

    int index = (int) juce::jmin (steps, (double) frameCount);
    // The first two steps share frame 0, so the last frame is reached only at the top.
    if (index > 0)
        --index;
    return juce::jmin (index, frameCount - 1);
}

void CKnob::paint (juce::Graphics& g)
{
    if (! hasFrames())
    {
        g.setColour (juce::Colour (CLookAndFeel::neutralColour));
        g.fillRect (0, 0, getWidth(), getHeight());
        return;
    }

    g.reduceClipRegion (getLocalBounds());

    const int index = getFrameIndex();
    const int sourceX = verticalStrip ? 0 : frameWidth * index;
    const int sourceY = verticalStrip ? frameHeight * index : 0;
    g.drawImage (strip, 0, 0, frameWidth, frameHeight, sourceX, sourceY, frameWidth, frameHeight);
}
