#include "editor/CQTVGUI.h"

#include "processor/CQTV.h"

namespace
{
// The engine's names are bytes, each shown as one ISO 8859-1 character.
juce::String latin1 (const std::string& bytes)
{
    juce::String text;
    for (const char c : bytes)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    return text;
}
} // namespace

CQTVGUI::CQTVGUI (CQTV& p) : juce::AudioProcessorEditor (p), processor (p)
{
    instrumentName = latin1 (processor.engine.getIdentity()->name);
    setSize (600, 250);
    startTimer (50);
}

CQTVGUI::~CQTVGUI()
{
    processor.setEditorVisible (false);
}

void CQTVGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFD3D3D3));
    g.setColour (juce::Colours::black);
    g.drawText (instrumentName, getLocalBounds(), juce::Justification::centred);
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
void CQTVGUI::refreshAfterLoad() { processor.requestEditorRefresh(); }

void CQTVGUI::timerCallback()
{
    if (processor.takeRefreshRequest())
    {
        ++refreshes;
        instrumentName = latin1 (processor.engine.getIdentity()->name);
        repaint();
    }
    echoedMessages += processor.drainEchoQueue();
    processor.clearPeakMeters();
}
