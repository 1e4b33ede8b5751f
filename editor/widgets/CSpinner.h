#pragma once
// The busy spinner of the loading overlay: twelve dim petals around the
// middle; every 75 ms the next petal clockwise lights up and fades out over
// 500 ms. The highlight is a short-lived child whose snapshot the desktop's
// component animator fades, so the spinner itself draws only once, through
// its cached image.

#include <juce_gui_basics/juce_gui_basics.h>

class CSpinner : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTickMs = 75;
    static constexpr int kFadeMs = 500;
    static constexpr int kPetalCount = 12;

    // Threads: message
    CSpinner();
    // Threads: message
    ~CSpinner() override;

    // Threads: message
    void paint (juce::Graphics& g) override;
    // Threads: message
    void resized() override;
    /** The timer runs exactly while the spinner itself is visible. */
    // Threads: message
    void visibilityChanged() override;
    /** Highlights the next petal clockwise (positions 1 to 12, then 1 again). */
    // Threads: message
    void timerCallback() override;

    /** Position of the latest highlight; 0 before the first tick. */
    // Threads: message
    int getHighlightIndex() const noexcept { return highlightIndex; }
    /** The rotation that carries the upright (bottom) petal to position i. */
    // Threads: message
    juce::AffineTransform getPetalTransform (int i) const;
    // Threads: message
    const juce::Path& getPetalPath() const noexcept { return petalPath; }
    // Threads: message
    const juce::Array<float>& getPetalPositions() const noexcept { return petalPositions; }

private:
    // The highlighted petal, made and deleted on every tick: deleting it
    // hands its snapshot to the animator's fade.
    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal (juce::AffineTransform t, juce::Path p);
        ~ProgressPetal() override;
        void paint (juce::Graphics& g) override;

        juce::AffineTransform transform;
        juce::Path path;
    };

    void updateGeometry();

    float petalWidth = 0.0f;
    float petalHeight = 0.0f;
    float petalX = 0.0f;
    float petalY = 0.0f;
    juce::Path petalPath;
    int highlightIndex = 0;
    juce::Array<float> petalPositions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CSpinner)
};
