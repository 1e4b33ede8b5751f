#include "editor/CQTVGUI.h"

#include "processor/CQTV.h"

CQTVGUI::CQTVGUI (CQTV& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (600, 250);
    startTimer (50);
}

CQTVGUI::~CQTVGUI()
{
    processor.setEditorVisible (false);
    cancelPendingUpdate();
}

void CQTVGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFD3D3D3));
    g.setColour (juce::Colours::black);
    g.drawText (processor.engine.name.c_str(), getLocalBounds(), juce::Justification::centred);
}

void CQTVGUI::visibilityChanged()
{
    processor.setEditorVisible (isVisible());
}

void CQTVGUI::setLoadingColour (juce::Colour colour) { loadingColour = colour; }
void CQTVGUI::scheduleLoadingOverlay (int) {}

void CQTVGUI::postProgress (float fraction)
{
    juce::Component::SafePointer<CQTVGUI> safe (this);
    juce::MessageManager::callAsync ([safe, fraction] {
        if (safe != nullptr)
            safe->progress = fraction;
    });
}

void CQTVGUI::hideLoadingOverlay() {}
void CQTVGUI::refreshAfterLoad() { repaint(); }
void CQTVGUI::handleAsyncUpdate() { repaint(); }

void CQTVGUI::timerCallback()
{
    juce::MidiMessage message;
    while (processor.echoQueue.pop (message))
        ++echoedMessages;
    processor.clearPeakMeters();
}
