#pragma once
// The instrument's own panel: built from the engine's player layout and
// image, it owns every control the layout describes and hooks them to the
// editor. The layout is read by CPlayerLayout, which has already checked
// every value, count and image; this window only makes and places controls.

#include "editor/player/CPlayerLayout.h"
#include "editor/widgets/CPlayerKeyboard.h"
#include "editor/widgets/RFader.h"
#include "editor/widgets/RFaderDelegate.h"
#include "editor/widgets/RLevelMeter.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ControlVocabulary;
class MInstrument;

class CPlayerGUI : public juce::Component
{
public:
    /** What the editor is to the controls: it hears their events and the
        keyboard state. */
    class Editor : public juce::Slider::Listener,
                   public juce::ComboBox::Listener,
                   public juce::Button::Listener,
                   public RFaderDelegate,
                   public juce::MidiKeyboardState::Listener
    {
    public:
        /** Receives the labels' mouse events. */
        // Threads: message
        virtual juce::MouseListener& getLabelMouseListener() = 0;
    };

    /** Shows a message without waiting for it to be read. */
    using MessageBox = std::function<void (const juce::String& title, const juce::String& message)>;

    /** A native box without icon and with the single button "OK". */
    // Threads: message
    static MessageBox nativeMessageBox();

    /** Stores both pointers and registers the editor with the key state.
        The window starts empty and 0 x 0. */
    // Threads: message
    CPlayerGUI (MInstrument* engine, juce::MidiKeyboardState& keyboardState, Editor* editor);
    ~CPlayerGUI() override;

    /** Replaces every control and image by those of the engine's layout and image. */
    // Threads: message
    void buildFromLayout();

    /** Makes the control of one layout record, hooks it to the editor and
        appends it to its kind list. */
    // Threads: message
    juce::Component* createControl (const CPlayerLayout& layout, const LayoutControl& control);

    /** Deletes every control and forgets the layout images. */
    // Threads: message
    void clearControls();

    /** The first layout image with this number, or a null image. */
    // Threads: message
    juce::Image findLayoutImage (int number) const;

    /** Drops the layout images that no control names in its property "1". */
    // Threads: message
    void removeUnusedImages();

    /** Sets every control from the engine, through the vocabulary's guarded access. */
    // Threads: message
    void refreshControls (ControlVocabulary& vocabulary);

    void paint (juce::Graphics& g) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}

    /** The typeface a layout's font name draws with: the name when such a
        typeface is installed, else the default one. */
    // Threads: message
    static juce::String resolveTypefaceName (const juce::String& layoutName);

    /** The image property under which each layout image keeps its element name. */
    static inline const juce::Identifier imagePathProperty { "path" };

    /** Shared by the keyboards, the note buttons and the processor. */
    // Threads: message
    juce::MidiKeyboardState& keyboardState;

    // The controls in document order, one list per kind.
    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::ComboBox> combos;
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;

    juce::Array<juce::Image> layoutImages;
    juce::Image background;
    /** The layout's website, kept as text; this window never opens it. */
    juce::String website;

    /** Where the layout errors go; tests replace it. */
    MessageBox showMessageBox = nativeMessageBox();

private:
    void applyBoundsAttributes (juce::Component& c, const LayoutControl& e);
    void applyJustificationAttribute (juce::Component& c, const LayoutControl& e);
    void applyFontAttributes (juce::Component& c, const LayoutControl& e);
    void applyRangeAttribute (juce::Component& c, const LayoutControl& e);
    void applyNoteAttribute (juce::Component& c, const LayoutControl& e);
    void applyColourAttributes (juce::Component& c, const LayoutControl& e);
    void applyTextAttribute (juce::Component& c, const LayoutControl& e);
    void applyOptionAttribute (juce::Component& c, const LayoutControl& e);
    void applyControlIdAttributes (juce::Component& c, const LayoutControl& e);
    void applyFrameCountAttribute (juce::Component& c, const LayoutControl& e);

    void applyPopupMenuColours();
    juce::Colour instrumentColour() const;

    MInstrument* engine;
    Editor* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerGUI)
};
