#pragma once
// The program's look-and-feel: the framework's version 3 look with four
// colours of its own, a smaller popup-menu font, a flat grey menu bar, its own
// combo-box drawing and no toolbar background. The processor installs it as
// the desktop's default, so every editor component without a look of its own
// draws with it.

#include <juce_gui_basics/juce_gui_basics.h>

class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** The editor's neutral colour: editor and menu-bar background, the box of
        a knob without a strip. */
    static constexpr juce::uint32 neutralColour = 0xFFD3D3D3;

    // Threads: any but audio; built and destroyed with the processor
    CLookAndFeel();
    // Threads: any but audio
    ~CLookAndFeel() override;

    // Threads: message
    juce::Font getPopupMenuFont() override;
    // Threads: message
    void drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent& menuBar) override;
    /** The framework's glass combo box, outlined in the box's own outline
        colour even when focused, without shading when the button colour is
        fully transparent, and without arrows when disabled. */
    // Threads: message
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    // Threads: message
    void paintToolbarBackground (juce::Graphics& g, int width, int height, juce::Toolbar& toolbar) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLookAndFeel)
};
