#pragma once
// A VU meter drawn from a filmstrip: equally high frames stacked from top to
// bottom, frame 0 showing the lowest level. It shows the frame its level
// reaches between floor (-20 dB) and top.

#include "editor/widgets/RLevelMeter.h"

class RVUMeter : public RLevelMeter
{
public:
    /** Square frames (strip height / strip width), at least one; the size is
        one frame's. */
    // Threads: message
    explicit RVUMeter (juce::Image strip);
    // Threads: message
    ~RVUMeter() override;

    /** Ignored below 2; limited to the strip's height, so that a frame is at
        least one pixel high. Resizes to one frame. */
    // Threads: message
    void setFrameCount (int n);

    // Threads: message
    int getFrameCount() const noexcept { return frameCount; }
    /** The frame paint draws for the current level and range. */
    // Threads: message
    int getCurrentFrame() const noexcept;

    // Threads: message
    void paint (juce::Graphics& g) override;

private:
    int frameHeight() const noexcept;

    int frameCount = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RVUMeter)
};
