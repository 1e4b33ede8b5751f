#pragma once
// A rotary knob drawn as one frame of a filmstrip image: frames of equal size
// side by side or one above the other, the first for the lowest value. The
// slider does the mouse handling and keeps the value (and, being a settable
// tooltip client already, the tooltip).

#include <juce_gui_basics/juce_gui_basics.h>

class CKnob : public juce::Slider
{
public:
    // Threads: message
    CKnob();
    // Threads: message
    ~CKnob() override;

    /** Takes the strip and counts square frames along its longer side; the
        knob becomes one frame in size, keeping its position. An empty strip
        leaves the knob a grey box of its present size. */
    // Threads: message
    void setFilmstrip (const juce::Image& image);
    // Threads: message
    const juce::Image& getFilmstrip() const noexcept { return strip; }

    /** For strips whose frames are not square: splits the strip's longer side
        into n frames (at most one per pixel) and sizes the knob to one frame.
        Counts below 1, and any count without a strip, are ignored. */
    // Threads: message
    void setFrameCount (int n);

    // Threads: message
    int getFrameCount() const noexcept { return frameCount; }
    // Threads: message
    int getFrameWidth() const noexcept { return frameWidth; }
    // Threads: message
    int getFrameHeight() const noexcept { return frameHeight; }
    // Threads: message
    bool isVerticalStrip() const noexcept { return verticalStrip; }

    /** The frame shown for the slider's current value, 0 .. frameCount − 1
        (0 without a strip). */
    // Threads: message
    int getFrameIndex();

    // Threads: message
    void paint (juce::Graphics& g) override;

private:
    bool hasFrames() const noexcept;

    juce::Image strip;
    int frameCount = 0;
    int frameWidth = 0, frameHeight = 0;
    bool verticalStrip = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKnob)
};
