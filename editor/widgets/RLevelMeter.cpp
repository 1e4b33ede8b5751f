/*
 * Keeps one dB level for each meter and paints its image from that level, measured between floor
 * and top. setLevel and setLevelDb only ever raise the level, and decay lowers it by 1 dB per
 * call. Construction registers the meter with the shared driver, whose timer calls decay.
 * Destruction unregisters the meter, but only while a driver still exists.
 */
#include "editor/widgets/RLevelMeter.h"

#include "editor/widgets/RLevelMeterDriver.h"

#include <cmath>

RLevelMeter::RLevelMeter (juce::Image newImage)
{
    setImage (std::move (newImage));
    // levelDb starts at kSilenceDb, so this raise always takes: the meter starts full and the
    // driver lets it fall.
    setLevelDb (0.0f);
    setOpaque (false);
    RLevelMeterDriver::getInstance()->addMeter (this);
}

RLevelMeter::~RLevelMeter()
{
    // After the framework's shutdown there is no driver, and none is made
    // just to forget this meter.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter (this);
}

void RLevelMeter::setImage (juce::Image newImage)
{
    image = std::move (newImage);
    setSize (image.getWidth(), image.getHeight());
    // A square image counts as vertical, so it fills from the bottom up.
    horizontal = image.getHeight() < image.getWidth();
    repaint();
}

void RLevelMeter::setFadeMode (bool shouldFade)
{
    fadeMode = shouldFade;
    repaint();
}

void RLevelMeter::setFloorDb (float newFloorDb)
{
    if (! std::isfinite (newFloorDb))
        return;
    floorDb = newFloorDb;
    repaint();
}

void RLevelMeter::setTopDb (float newTopDb)
{
    if (! std::isfinite (newTopDb) || ! (topDb > floorDb))
        return;
    topDb = newTopDb;
    repaint();
}

void RLevelMeter::setLevel (float peak)
{
    float dB = kSilenceDb;
    if (peak > 0.0f)   // false for NaN too
        dB = juce::jmax (kSilenceDb, 20.0f * std::log10 (peak));
    setLevelDb (dB);
}

void RLevelMeter::setLevelDb (float dB)
{
    if (std::isnan (dB))
        return;
    dB = juce::jmin (dB, kMaxLevelDb);
    // A lower value is dropped, because only decay lowers the level; a peak that arrives between
    // two ticks is therefore held until it decays.
    if (dB > levelDb)
    {
        levelDb = dB;
        repaint();
    }
}

void RLevelMeter::decay()
{
    // The level falls one step past the floor and then stops. From -29.5 with a floor of -30, one
    // step gives -30.5, and after that no more repaints happen.
    if (levelDb >= floorDb)
    {
        levelDb -= 1.0f;
        repaint();
    }
}

float RLevelMeter::clampedRatio (float numerator, float denominator) noexcept
{
    if (denominator == 0.0f)
        return numerator == 0.0f ? 0.0f : 1.0f;
    return juce::jmin (1.0f, std::abs (numerator / denominator));
}

void RLevelMeter::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    const int w = image.getWidth();
    const int h = image.getHeight();
    g.setOpacity (1.0f);

    if (fadeMode)
    {
        // Opacity follows the level over the floor. With a floor of -30, a level of -15 draws at
        // 0.5, 0 dB draws fully opaque, and the floor itself draws transparent.
        g.setOpacity (1.0f - clampedRatio (levelDb, floorDb));
        g.drawImageAt (image, 0, 0);
        return;
    }

    // An empty range (floor equal to top) shows the meter at full scale.
    const bool emptyRange = floorDb == topDb;
    if (horizontal)
    {
        // Example: floor -30, top 0, level -15 gives -15 / -30 = 0.5, so the left half of the
        // columns is drawn.
        const float filled = emptyRange ? 1.0f : clampedRatio (floorDb - levelDb, floorDb - topDb);
        const int columns = juce::jlimit (0, w, (int) ((float) w * filled));
        if (columns > 0)
        {
            // Clipping and an integer offset keep the renderer on its fast path.
            g.reduceClipRegion (0, 0, columns, h);
            g.drawImageAt (image, 0, 0);
        }
    }
    else
    {
        // This is the fraction of rows left blank from the top. With floor -30 and top 0, a level
        // of -15 leaves the upper half blank and 0 dB leaves none.
        const float empty = emptyRange ? 0.0f : clampedRatio (levelDb, floorDb - topDb);
        const int firstRow = juce::jlimit (0, h, (int) ((float) h * empty));
        if (firstRow < h)
        {
            g.reduceClipRegion (0, firstRow, w, h - firstRow);
            g.drawImageAt (image, 0, 0);
        }
    }
}
