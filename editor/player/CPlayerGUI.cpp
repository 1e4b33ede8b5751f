/*
 * Builds the player panel from the engine's published identity and paints it over the instrument
 * colour. A build clears every child and held control, decodes the background and reads the layout
 * under one image budget, creates one component per layout element into a list per kind, runs the
 * attribute steps over each in a fixed order, then tints popup menus and drops layout images that
 * no control refers to. Image-backed controls carry their image number as a property, which is how
 * kept images are matched back to them. The editor, when given, listens to the keyboard state and
 * to each interactive control as it is made.
 */
#include "editor/player/CPlayerGUI.h"

#include "editor/player/ControlIds.h"
#include "editor/player/ControlVocabulary.h"
#include "editor/player/GroupMask.h"
#include "editor/player/LayoutImages.h"
#include "editor/player/LayoutValues.h"
#include "editor/widgets/CKnob.h"
#include "editor/widgets/RVUMeter.h"
#include "engine/MInstrument.h"
#include "engine/SharedField.h"

namespace
{
const juce::Colour kNoEngineColour (0xffd3d3d3);

// Reads the number back from the layout name tagged on the image during a build; an invalid image
// gives -1.
int imageNumber (const juce::Image& image)
{
    if (! image.isValid())
        return -1;
    return LayoutValues::readInteger (image.getProperties()->getWithDefault (CPlayerGUI::imagePathProperty, {}).toString());
}

// Null when the component is not of that kind, which is how each attribute step skips the kinds it
// does not handle.
template <typename Kind>
Kind* as (juce::Component& c)
{
    return dynamic_cast<Kind*> (&c);
}
} // namespace

// The returned callable shows the message without an icon and returns at once, without waiting for
// the box to close.
CPlayerGUI::MessageBox CPlayerGUI::nativeMessageBox()
{
    return [] (const juce::String& title, const juce::String& message)
    {
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message);
    };
}

// The editor added here as keyboard listener is removed again in the destructor; the panel is
// opaque because paint fills every pixel.
CPlayerGUI::CPlayerGUI (MInstrument* engineToShow, juce::MidiKeyboardState& state, Editor* editorToHook)
    : keyboardState (state), engine (engineToShow), editor (editorToHook)
{
    if (editor != nullptr)
        keyboardState.addListener (editor);
    setOpaque (true);
}

CPlayerGUI::~CPlayerGUI()
{
    if (editor != nullptr)
        keyboardState.removeListener (editor);
    // Children are detached before clearControls empties the lists that hold them.
    removeAllChildren();
    clearControls();
}

// A name is matched against the installed families ignoring case and the installed spelling is
// returned: a layout asking for "my font" gets "My Font" when that is installed, and an unknown
// name gets the default sans-serif name.
juce::String CPlayerGUI::resolveTypefaceName (const juce::String& layoutName)
{
    const auto fallback = juce::Font::getDefaultSansSerifFontName();
    if (layoutName.isEmpty())
        return fallback;

    // The framework's own placeholder names always resolve.
    for (const auto& placeholder : { juce::Font::getDefaultSansSerifFontName(), juce::Font::getDefaultSerifFontName(),
                                     juce::Font::getDefaultMonospacedFontName() })
        if (layoutName == placeholder)
            return layoutName;

    // Asking the system for every family is slow; fonts installed while the
    // process runs are seen by the next process.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    const int index = installed.indexOf (layoutName, true);
    return index >= 0 ? installed[index] : fallback;
}

juce::Colour CPlayerGUI::instrumentColour() const
{
    if (engine == nullptr)
        return kNoEngineColour;
    return juce::Colour (qtx::loadShared (engine->settings.instrumentColour));
}

void CPlayerGUI::buildFromLayout()
{
    // Counting down keeps the indices still to be removed valid.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);
    clearControls();

    // A load replaces the engine's identity fields; the published copy stays.
    const auto identity = engine != nullptr ? engine->getIdentity() : nullptr;
    // Without an engine or identity the panel shows only the built-in background, with no
    // controls.
    if (identity == nullptr)
    {
        background = LayoutImages::builtInBackground();
        repaint();
        return;
    }

    // The instrument's picture and the layout's images share one budget.
    LayoutImages::ImageBudget budget;
    background = LayoutImages::decodeBackground (identity->image.data(), identity->image.size(), budget);

    // The background was decoded first, so it is charged to the budget before any layout image.
    const auto layout = CPlayerLayout::read (identity->layoutXml, budget);
    if (! layout.isValid())
    {
        if (showMessageBox != nullptr)
        {
            // A layout without a player node gets a fixed message, any other failure the reader's
            // error text; either way the panel keeps its old size and shows the new background
            // with no controls.
            if (layout.getStatus() == CPlayerLayout::Status::noPlayerNode)
                showMessageBox ("Tarrow Sampler Player", "No Player Node found");
            else
                showMessageBox ("Layout XML Format Error", layout.getError());
        }
        repaint();
        return;
    }

    setSize (layout.getWidth(), layout.getHeight());
    website = layout.getWebsite();

    for (const auto& image : layout.getImages())
    {
        // Each image is tagged with its layout name so imageNumber, findLayoutImage and
        // removeUnusedImages can match it to controls.
        auto kept = image.image;
        kept.getProperties()->set (imagePathProperty, image.name);
        layoutImages.add (kept);
    }

    for (const auto& element : layout.getControls())
    {
        auto* control = createControl (layout, element);
        // An element whose kind createControl does not build is skipped.
        if (control == nullptr)
            continue;

        // These steps run in this order for every control, and each acts only on the kinds it
        // handles.
        applyBoundsAttributes (*control, element);
        applyJustificationAttribute (*control, element);
        applyFontAttributes (*control, element);
        applyRangeAttribute (*control, element);
        applyNoteAttribute (*control, element);
        applyColourAttributes (*control, element);
        applyTextAttribute (*control, element);
        applyOptionAttribute (*control, element);
        applyControlIdAttributes (*control, element);
        applyFrameCountAttribute (*control, element);
        addAndMakeVisible (control);
    }

    applyPopupMenuColours();
    removeUnusedImages();
    repaint();
}

juce::Component* CPlayerGUI::createControl (const CPlayerLayout& layout, const LayoutControl& element)
{
    // An image index of -1 makes a knob or button a plain slider or text button; faders and meters
    // take their image and number regardless.
    const int n = element.imageIndex;

    switch (element.kind)
    {
        case LayoutControlKind::label:
        {
            auto* label = labels.add (new juce::Label());
            if (editor != nullptr)
                label->addMouseListener (&editor->getLabelMouseListener(), false);
            return label;
        }
        case LayoutControlKind::keyboard:
        {
            auto* keyboard = keyboards.add (new CPlayerKeyboard (keyboardState));
            keyboard->setShowNoteLabels (true);
            return keyboard;
        }
        case LayoutControlKind::knob:
        {
            juce::Slider* knob = nullptr;
            if (n == -1)
            {
                knob = knobs.add (new juce::Slider());
            }
            else
            {
                auto* stripKnob = new CKnob();
                knobs.add (stripKnob);
                stripKnob->setFilmstrip (layout.imageFor (element));
                stripKnob->getProperties().set (ControlProperty::imageNumber, n);
                knob = stripKnob;
            }
            knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
            // Interval 0 leaves the 0 to 1 range unstepped.
            knob->setRange (0.0, 1.0, 0.0);
            knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            if (editor != nullptr)
                knob->addListener (editor);
            return knob;
        }
        case LayoutControlKind::combo:
        {
            auto* combo = combos.add (new juce::ComboBox());
            // The control id is set before the items are filled, and set again by the attribute
            // steps.
            applyControlIdAttributes (*combo, element);
            ControlVocabulary::fillComboItems (*combo);
            if (editor != nullptr)
                combo->addListener (editor);
            return combo;
        }
        case LayoutControlKind::button:
        {
            juce::Button* button = nullptr;
            if (n == -1)
            {
                button = buttons.add (new juce::TextButton());
            }
            else
            {
                auto* imageButton = new juce::ImageButton ("button");
                buttons.add (imageButton);
                const auto image = layout.imageFor (element);
                // The image holds two frames side by side, normal on the left and pressed on the
                // right: an 80-pixel image gives two 40-pixel halves, and an 81-pixel one also
                // gives two of 40, leaving the last column unused.
                const int half = image.getWidth() / 2;
                const auto normal = image.getClippedImage ({ 0, 0, half, image.getHeight() });
                const auto down = image.getClippedImage ({ half, 0, half, image.getHeight() });
                const auto clear = juce::Colours::transparentBlack;
                // The button is sized to the image here and the bounds step later sets its final
                // size; the over state gets no image.
                imageButton->setImages (true, false, true,
                                        normal, 1.0f, clear,
                                        {}, 1.0f, clear,
                                        down, 1.0f, clear,
                                        0.0f);
                imageButton->getProperties().set (ControlProperty::imageNumber, n);
                button = imageButton;
            }
            if (editor != nullptr)
                button->addListener (editor);
            return button;
        }
        case LayoutControlKind::fader:
        {
            auto* fader = faders.add (new RFader());
            fader->setThumbImage (layout.imageFor (element));
            fader->getProperties().set (ControlProperty::imageNumber, n);
            if (editor != nullptr)
                fader->setDelegate (editor);
            return fader;
        }
        case LayoutControlKind::meter:
        {
            auto* meter = meters.add (new RLevelMeter (layout.imageFor (element)));
            meter->getProperties().set (ControlProperty::imageNumber, n);
            return meter;
        }
        case LayoutControlKind::vu:
        {
            auto* vu = new RVUMeter (layout.imageFor (element));
            meters.add (vu);
            vu->getProperties().set (ControlProperty::imageNumber, n);
            return vu;
        }
    }
    // Reached only when the kind matches none of the cases above.
    return nullptr;
}

void CPlayerGUI::clearControls()
{
    keyboards.clear();
    labels.clear();
    knobs.clear();
    combos.clear();
    buttons.clear();
    faders.clear();
    meters.clear();
    layoutImages.clear();
}

// Linear search: the first image with that number wins, and an empty image comes back when none
// has it.
juce::Image CPlayerGUI::findLayoutImage (int number) const
{
    for (const auto& image : layoutImages)
        if (imageNumber (image) == number)
            return image;
    return {};
}

void CPlayerGUI::removeUnusedImages()
{
    // Only knobs, buttons, faders and meters can carry an image number; with images 1, 2 and 3 and
    // controls numbered 2 and 3, image 1 is dropped.
    juce::SortedSet<int> used;
    const auto collect = [&used] (const auto& list)
    {
        for (auto* control : list)
            if (const auto* n = control->getProperties().getVarPointer (ControlProperty::imageNumber))
                used.add ((int) *n);
    };
    collect (knobs);
    collect (buttons);
    collect (faders);
    collect (meters);

    layoutImages.removeIf ([&used] (const juce::Image& image) { return ! used.contains (imageNumber (image)); });
}

void CPlayerGUI::refreshControls (ControlVocabulary& vocabulary)
{
    // Knobs and faders are refreshed together in one call.
    vocabulary.refreshKnobsAndFaders (knobs, faders);
    vocabulary.refreshCombos (combos);
    vocabulary.refreshButtons (buttons);
}

void CPlayerGUI::applyPopupMenuColours()
{
    // No tint without an engine or when the instrument colour is fully transparent.
    if (engine == nullptr)
        return;
    const auto colour = instrumentColour();
    if (colour.getAlpha() == 0)
        return;

    // Every popup menu of the process shares the default look-and-feel.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    // This changes the process-wide default look, so every popup menu of every instance shows this
    // highlight; contrasting (1.0f) gives the text the colour that contrasts most with it.
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, colour);
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, colour.contrasting (1.0f));
}

void CPlayerGUI::paint (juce::Graphics& g)
{
    // A half-transparent colour therefore shows as that colour at half strength over black.
    const auto colour = instrumentColour();
    // The window is opaque: a see-through instrument colour lies over black.
    if (! colour.isOpaque())
        g.fillAll (juce::Colours::black);
    g.fillAll (colour);

    // The background is stretched over the whole panel, ignoring its proportions.
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

// ---- Attribute steps, in the order a build applies them.

void CPlayerGUI::applyBoundsAttributes (juce::Component& c, const LayoutControl& e)
{
    // A negative width or height from the layout becomes 0; the position is used as given.
    c.setBounds (e.bounds.getX(), e.bounds.getY(), juce::jmax (0, e.bounds.getWidth()), juce::jmax (0, e.bounds.getHeight()));
}

void CPlayerGUI::applyJustificationAttribute (juce::Component& c, const LayoutControl& e)
{
    if (auto* label = as<juce::Label> (c))
        label->setJustificationType (juce::Justification (e.justification));
}

void CPlayerGUI::applyFontAttributes (juce::Component& c, const LayoutControl& e)
{
    // The height is clamped to 0.1 to 10000, and the family goes through resolveTypefaceName so an
    // unknown one falls back.
    if (auto* label = as<juce::Label> (c))
        label->setFont (juce::Font (resolveTypefaceName (e.fontName), "Regular", juce::jlimit (0.1f, 10000.0f, e.fontHeight)));
}

void CPlayerGUI::applyRangeAttribute (juce::Component& c, const LayoutControl& e)
{
    // Only keyboards and VU meters use the range: a keyboard only when keyRange yields one, a VU
    // meter taking low and high as its floor and top in decibels.
    if (! e.range.has_value())
        return;

    if (auto* keyboard = as<CPlayerKeyboard> (c))
    {
        if (const auto keys = e.keyRange())
            keyboard->setAvailableRange (keys->low, keys->high);
    }
    else if (auto* vu = as<RVUMeter> (c))
    {
        vu->setFloorDb ((float) e.range->low);
        vu->setTopDb ((float) e.range->high);
    }
}

void CPlayerGUI::applyNoteAttribute (juce::Component& c, const LayoutControl& e)
{
    // The note is kept as a property only on buttons that have one.
    if (as<juce::Button> (c) != nullptr && e.noteNumber.has_value())
        c.getProperties().set (ControlProperty::note, *e.noteNumber);
}

void CPlayerGUI::applyColourAttributes (juce::Component& c, const LayoutControl& e)
{
    for (const auto& [id, colour] : e.colours)
        c.setColour (id, colour);
}

void CPlayerGUI::applyTextAttribute (juce::Component& c, const LayoutControl& e)
{
    if (auto* button = as<juce::Button> (c))
        button->setButtonText (e.text);
    else if (auto* label = as<juce::Label> (c))
        label->setText (e.text, juce::dontSendNotification);
}

void CPlayerGUI::applyOptionAttribute (juce::Component& c, const LayoutControl& e)
{
    // One flag means something different per kind: a toggling button, note labels on a keyboard
    // (overriding the true set in createControl), fade mode on a level meter, and a horizontal
    // fader when set.
    const bool b = e.optionFlag;
    if (auto* button = as<juce::Button> (c))
        button->setClickingTogglesState (b);
    else if (auto* keyboard = as<CPlayerKeyboard> (c))
        keyboard->setShowNoteLabels (b);
    else if (auto* meter = as<RLevelMeter> (c))
        meter->setFadeMode (b);
    else if (auto* fader = as<RFader> (c))
        fader->setVertical (! b);
}

void CPlayerGUI::applyControlIdAttributes (juce::Component& c, const LayoutControl& e)
{
    auto& properties = c.getProperties();
    if (! e.controlId.isVoid())
        properties.set (ControlProperty::controlId, e.controlId);

    if (e.hasGroupMask())
        GroupMask::keep (c, e.groupMaskText, e.groupMask);   // read once, by the layout reader

    // A keyboard takes the element's MIDI channel only when the control id is an integer.
    if (auto* keyboard = as<CPlayerKeyboard> (c))
        if (e.controlId.isInt())
            keyboard->setMidiChannel (e.midiChannel);
}

void CPlayerGUI::applyFrameCountAttribute (juce::Component& c, const LayoutControl& e)
{
    // Zero keeps the control's own frame count; a VU meter needs more than one frame, a filmstrip
    // knob takes any positive count, and other kinds ignore it.
    if (e.frameCount == 0)
        return;

    if (auto* vu = as<RVUMeter> (c))
    {
        if (e.frameCount > 1)
            vu->setFrameCount (e.frameCount);
    }
    else if (auto* knob = as<CKnob> (c))
    {
        if (e.frameCount > 0)
            knob->setFrameCount (e.frameCount);
    }
}
