/*
 * Draws the editor's look on top of the framework's version 3 look: the constructor sets four
 * colours, popup menus get a fixed font height, the menu bar is a flat fill of the neutral colour,
 * combo boxes get their own outline, shading and arrows, and toolbars get no background.
 */
#include "editor/look/CLookAndFeel.h"

CLookAndFeel::CLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFFFFAFA));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (neutralColour));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xFF00FFFF));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF87CEEB));
}

CLookAndFeel::~CLookAndFeel() = default;

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font (15.0f);
}

void CLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour (juce::Colour (neutralColour));
    g.fillRect (0, 0, width, height);
}

void CLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                 int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();

    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));

    // The focus outline keeps the box's own outline colour; only its width shows focus.
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // hasKeyboardFocus (false) counts focus on the box itself only, while the shading below passes
    // true and so also reacts when a child of the box holds focus.
    if (enabled && box.hasKeyboardFocus (false))
        g.drawRect (0, 0, width, height, 2);
    else
        g.drawRect (0, 0, width, height, 1);

    // The lozenge is inset by this on every side: a 20-pixel-wide button at 0.5 draws 19 pixels
    // wide, starting half a pixel in.
    const float outlineThickness = ! enabled ? 0.3f : (isButtonDown ? 1.2f : 0.5f);

    const juce::Colour buttonColour = box.findColour (juce::ComboBox::buttonColourId);
    juce::Colour baseColour = buttonColour.withMultipliedSaturation (box.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    if (isButtonDown)
        baseColour = baseColour.contrasting (0.2f);
    baseColour = baseColour.withMultipliedAlpha (enabled ? 1.0f : 0.5f);

    // A fully transparent button colour asks for a box without button shading.
    if (buttonColour.getAlpha() != 0)
        drawGlassLozenge (g,
                          (float) buttonX + outlineThickness, (float) buttonY + outlineThickness,
                          (float) buttonW - outlineThickness * 2.0f, (float) buttonH - outlineThickness * 2.0f,
                          baseColour, outlineThickness, -1.0f,
                          true, true, true, true);

    if (! enabled)
        return;

    // Both arrows span 0.3 to 0.7 of the button's width; for a 20-pixel-high button the upper one
    // runs from its tip at 5 to its base at 9, the lower one from its base at 11 to its tip at 15.
    const float arrowX = 0.3f;
    const float arrowH = 0.2f;
    const auto x = (float) buttonX;
    const auto y = (float) buttonY;
    const auto w = (float) buttonW;
    const auto h = (float) buttonH;

    juce::Path p;
    p.addTriangle (x + w * 0.5f, y + h * (0.45f - arrowH),
                   x + w * (1.0f - arrowX), y + h * 0.45f,
                   x + w * arrowX, y + h * 0.45f);
    p.addTriangle (x + w * 0.5f, y + h * (0.55f + arrowH),
                   x + w * (1.0f - arrowX), y + h * 0.55f,
                   x + w * arrowX, y + h * 0.55f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (p);
}

// Draws nothing, so no toolbar background is painted.
void CLookAndFeel::paintToolbarBackground (juce::Graphics&, int, int, juce::Toolbar&)
{
}
