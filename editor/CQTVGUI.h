#pragma once
// The editor window. Stand-in until the player window is built: a plain
// 600 x 250 panel with the operations the processor calls during a load, and
// the drain of the notes the audio thread echoes.

#include <juce_audio_processors/juce_audio_processors.h>

class CQTV;

class CQTVGUI : public juce::AudioProcessorEditor, public juce::AsyncUpdater, private juce::Timer
{
public:
    explicit CQTVGUI (CQTV& processor);
    ~CQTVGUI() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

    // Called by the processor during a load (message thread, or posted).
    void setLoadingColour (juce::Colour colour);
    void scheduleLoadingOverlay (int milliseconds);
    void postProgress (float fraction);
    void hideLoadingOverlay();
    void refreshAfterLoad();

    void handleAsyncUpdate() override;

private:
    void timerCallback() override;

    CQTV& processor;
    juce::Colour loadingColour;
    double progress = 0.0;
    int echoedMessages = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQTVGUI)
};
