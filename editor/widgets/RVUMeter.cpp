/*
 * Picks one frame of a vertical filmstrip from the inherited level, floor and top, and paints only
 * that frame at the component's origin.
 */
#include "editor/widgets/RVUMeter.h"

RVUMeter::RVUMeter (juce::Image strip) : RLevelMeter (std::move (strip))
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    // A strip wider than high (or without pixels) is one frame.
    frameCount = w > 0 ? juce::jmax (1, h / w) : 1;
    setFloorDb (-20.0f);
    setSize (w, juce::jmin (w, h));
}

RVUMeter::~RVUMeter() = default;

void RVUMeter::setFrameCount (int n)
{
    if (n < 2)
        return;
    // With this limit, a 5-pixel-high strip given n = 8 uses 5 frames of one row each.
    frameCount = juce::jlimit (1, juce::jmax (1, image.getHeight()), n);
    setSize (image.getWidth(), image.getHeight() / frameCount);
    repaint();
}

int RVUMeter::frameHeight() const noexcept
{
    return juce::jmax (1, image.getHeight() / frameCount);
}

int RVUMeter::getCurrentFrame() const noexcept
{
    const int h = image.getHeight();
    const int fh = frameHeight();
    if (h <= fh)
        return 0;
    const float empty = floorDb == topDb ? 0.0f : clampedRatio (levelDb, floorDb - topDb);
    // Example: 64-row frames in a 640-row strip, floor -20, top 0. A level of -10 gives empty 0.5,
    // so k = 576 * 0.5 / 64 = 4.5, which truncates to 4. 0 dB gives frame 9, and the floor gives
    // frame 0.
    const int k = (int) ((float) (h - fh) * (1.0f - empty) / (float) fh);
    return juce::jlimit (0, (h - fh) / fh, k);
}

void RVUMeter::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;
    const int fh = juce::jmin (frameHeight(), image.getHeight());
    const int top = getCurrentFrame() * fh;
    g.setOpacity (1.0f);
    // Only the frame's rows reach the renderer, not the whole strip.
    g.drawImageAt (image.getClippedImage ({ 0, top, image.getWidth(), fh }), 0, 0);
}
