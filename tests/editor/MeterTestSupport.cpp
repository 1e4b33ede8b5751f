/*
 * Turns components and meters into images the meter tests compare. paintComponent and enlarged
 * draw onto a fresh ARGB image that is filled first with the background, so any transparent part
 * of what is drawn shows that colour.
 */
#include "tests/editor/MeterTestSupport.h"

#include "tests/editor/Snapshot.h"

namespace qtx::metertest
{

juce::Image paintComponent (juce::Component& component, juce::Colour background)
{
    // jmax keeps the image at least 1 x 1 when the component has no size yet.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

juce::Image solidImage (int width, int height, juce::Colour colour)
{
    return qtx::test::filledImage (width, height, colour);
}

juce::Image numberedStrip (int width, int frameHeight, int frames)
{
    juce::Image image (juce::Image::ARGB, width, frameHeight * frames, true);
    for (int k = 0; k < frames; ++k)
        image.clear ({ 0, k * frameHeight, width, frameHeight }, juce::Colour ((juce::uint8) k, 200, 100));
    return image;
}

void showLevel (RLevelMeter& meter, float dB)
{
    // Decays until the level is below the floor, so the new level starts from rest.
    while (meter.getLevelDb() >= meter.getFloorDb())
        meter.decay();
    meter.setLevelDb (dB);
}

juce::Image enlarged (const juce::Image& image, int factor, juce::Colour background)
{
    auto big = qtx::test::enlarged (image, factor);
    juce::Image backed (juce::Image::ARGB, big.getWidth(), big.getHeight(), true);
    juce::Graphics g (backed);
    g.fillAll (background);
    g.drawImageAt (big, 0, 0);
    return backed;
}

} // namespace qtx::metertest
