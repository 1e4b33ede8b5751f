#pragma once
// A level meter drawn from one image: it shows the part of the image that
// the level reaches (from the left when the image is wider than high, else
// from the bottom up), or the whole image with a level-dependent opacity.
// The level only rises through setLevel and setLevelDb; the process-wide
// RLevelMeterDriver lowers it by 1 dB every 50 ms until it lies below the
// floor.

#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter : public juce::Component
{
public:
    // Lowest level setLevel stores, and the highest any meter stores: a
    // broken signal (an infinite peak) must not leave a meter stuck.
    static constexpr float kSilenceDb = -100.0f;
    static constexpr float kMaxLevelDb = 100.0f;

    /** Starts full (0 dB) and registers with the driver, which lets it fall. */
    // Threads: message
    explicit RLevelMeter (juce::Image image);
    // Threads: message
    ~RLevelMeter() override;

    /** Takes the image's size, keeping the position. */
    // Threads: message
    void setImage (juce::Image newImage);
    // Threads: message
    void setFadeMode (bool shouldFade);
    /** Non-finite values are ignored. */
    // Threads: message
    void setFloorDb (float newFloorDb);
    /** Taken only while the current top lies above the floor. */
    // Threads: message
    void setTopDb (float newTopDb);
    /** A linear peak (1.0 = 0 dB); 0, negative or NaN counts as silence. */
    // Threads: message
    void setLevel (float peak);
    /** Only raises the level; NaN is ignored, the level kept finite. */
    // Threads: message
    void setLevelDb (float dB);
    /** One fall step of 1 dB while the level is at or above the floor. */
    // Threads: message
    void decay();

    // Threads: message
    float getLevelDb() const noexcept { return levelDb; }
    // Threads: message
    float getFloorDb() const noexcept { return floorDb; }
    // Threads: message
    float getTopDb() const noexcept { return topDb; }
    // Threads: message
    bool isFadeMode() const noexcept { return fadeMode; }
    // Threads: message
    bool isHorizontal() const noexcept { return horizontal; }
    // Threads: message
    const juce::Image& getImage() const noexcept { return image; }

    // Threads: message
    void paint (juce::Graphics& g) override;

protected:
    /** |numerator / denominator| limited to 0..1; a zero denominator gives
        0 for a zero numerator and 1 otherwise. */
    static float clampedRatio (float numerator, float denominator) noexcept;

    juce::Image image;
    bool fadeMode = false;
    float floorDb = -30.0f;
    float topDb = 0.0f;
    float levelDb = kSilenceDb;
    bool horizontal = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLevelMeter)
};
