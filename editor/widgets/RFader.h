#pragma once
// A fader that moves a thumb image along its length: the thumb is dragged, or
// jumps to where a click beside it is released. The track belongs to the
// background behind it; the fader draws the thumb only.

#include "editor/widgets/RFaderDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class RFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Threads: message
    RFader();
    // Threads: message
    ~RFader() override;

    /** Sets the value, clamped to 0 (bottom or left) .. 1 (top or right).
        Setting the current value does nothing; a value that is not a number
        is ignored. With notify set the delegate hears of the change. */
    // Threads: message
    void setValue (float newValue, bool notDragging, bool notify);
    // Threads: message
    float getValue() const noexcept { return value; }

    /** The image drawn at the value's position; its size is the thumb's size. */
    // Threads: message
    void setThumbImage (const juce::Image& image);
    // Threads: message
    const juce::Image& getThumbImage() const noexcept { return thumb; }

    // Threads: message
    void setVertical (bool shouldBeVertical);
    // Threads: message
    bool isVertical() const noexcept { return vertical; }

    /** Not owned; told of the changes the user makes. */
    // Threads: message
    void setDelegate (RFaderDelegate* newDelegate) noexcept { delegate = newDelegate; }
    // Threads: message
    RFaderDelegate* getDelegate() const noexcept { return delegate; }

    /** Pixels the thumb can move: the length less the thumb's length (0 or
        less when the thumb fills the fader). */
    // Threads: message
    int getTravel() const noexcept;
    /** The thumb's top edge (vertical) or left edge (horizontal) for the value. */
    // Threads: message
    int getThumbOffset() const noexcept;
    // Threads: message
    bool isDragging() const noexcept { return dragging; }

    // Threads: message
    void mouseDown (const juce::MouseEvent& e) override;
    // Threads: message
    void mouseDrag (const juce::MouseEvent& e) override;
    // Threads: message
    void mouseUp (const juce::MouseEvent& e) override;
    // Threads: message
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    // Threads: message
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // Threads: message
    void paint (juce::Graphics& g) override;

private:
    int thumbLength() const noexcept;
    int positionAlongTravel (juce::Point<float> position) const noexcept;

    juce::Image thumb;
    float value = 1.0f;
    bool vertical = true;
    const float doubleClickValue = 1.0f;
    bool dragging = false;
    int dragStartThumbPos = 0;
    RFaderDelegate* delegate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RFader)
};
