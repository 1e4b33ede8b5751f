#pragma once
// The editor window. Stand-in until the player window is built: a plain
// 600 x 250 panel with the operations the processor calls during a load. Its
// timer takes the processor's refresh requests and drains the notes the audio
// thread echoes into the processor's keyboard state.

#include <juce_audio_processors/juce_audio_processors.h>

class CQTV;

class CQTVGUI : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // Threads: message.
    explicit CQTVGUI (CQTV& processor);
    ~CQTVGUI() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

    // Called by the processor during a load.
    // Threads: message.
    void setLoadingColour (juce::Colour colour);
    // Threads: message.
    void scheduleLoadingOverlay (int milliseconds);
    /** Posts the fraction to the message thread. */
    // Threads: any but audio.
    void postProgress (float fraction);
    // Threads: message.
    void hideLoadingOverlay();
    // Threads: message.
    void refreshAfterLoad();

    /** Refreshes taken and messages drained so far (for tests). */
    // Threads: message.
    int getRefreshCount() const noexcept { return refreshes; }
    // Threads: message.
    int getEchoedCount() const noexcept { return echoedMessages; }

private:
    void timerCallback() override;

    CQTV& processor;
    juce::Colour loadingColour;
    juce::String instrumentName;
    double progress = 0.0;
    int echoedMessages = 0;
    int refreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQTVGUI)
};
