#pragma once
// The program's look-and-feel. Stand-in: only the four colours its
// constructor sets are in place until the editor's drawing is built.

#include <juce_gui_basics/juce_gui_basics.h>

class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CLookAndFeel();
};
