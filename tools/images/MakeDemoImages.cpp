// Draws the demonstration instrument's player images and writes them as PNG
// files:
//
//   qtx_make_demo_images [output folder] [--fonts folder]
//
// The output folder defaults to resources/demo. The background's panels,
// captions and seats fit the positions of the demonstration layout in
// tests/support/DemoInstrument.cpp (680 x 350); change both together. Fonts
// are DejaVu Sans named by file and every texture comes from a fixed seed, so
// every machine draws the same pixels. The PNGs are committed; run this after
// changing a picture.

#include "tools/images/ImageTool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
// Seeds the generator in paintBrushed, so the grain is identical on every run.
constexpr juce::int64 kGrainSeed = 0x7d3e11aLL;
// kTitleHeight sets both the title bar's gradient and the height of the boxes its texts are
// centred in.
constexpr int kWidth = 680, kHeight = 350, kTitleHeight = 34;

// Knob strip: frames of kKnobSize x kKnobSize stacked vertically.
constexpr int kKnobSize = 48, kKnobFrames = 64;
// VU strip: frames of kVUWidth x kVUHeight stacked vertically, its needle
// spanning kVUFloorDb..kVUTopDb (the layout's range for the vu).
constexpr int kVUWidth = 104, kVUHeight = 64, kVUFrames = 48;
// vuAngle maps this span onto the needle's swing; drawVUStrip's frames step evenly across it, and
// its scale is dark below 0 dB and red above it.
constexpr float kVUFloorDb = -24.0f, kVUTopDb = 3.0f;
// Each segment is kMeterHeight / kMeterSegments = 60 / 15 = 4 px: 3 px lit and a 1 px gap.
// drawMeterSlot and drawMeter use the same step, so the unlit slots line up under the lit meter.
constexpr int kMeterWidth = 8, kMeterHeight = 60, kMeterSegments = 15;

const juce::Colour kPanel (0xff22262c), kPanelEdge (0xff33383f), kCaption (0xff9fb4c6),
    kHeader (0xffd7dde3), kAccent (0xff4fb0f0), kAmber (0xffffb547);

using qtx::images::Fonts;

// Converts integer layout positions to the float rectangles the Graphics calls take.
juce::Rectangle<float> box (int x, int y, int w, int h)
{
    return { (float) x, (float) y, (float) w, (float) h };
}

// Draws the text twice, first in 60% black one pixel lower and then in the colour on top, which
// gives a drop shadow; reversing the order would cover the text with its shadow.
void drawText (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification j, juce::Colour colour)
{
    g.setFont (font);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawText (text, area.translated (0.0f, 1.0f), j, false);
    g.setColour (colour);
    g.drawText (text, area, j, false);
}

//==============================================================================
// Dark brushed metal: fine horizontal streaks from a seeded generator.
void paintBrushed (juce::Image& image)
{
    // A fresh generator with the fixed seed on each call. The row tones are drawn first and then
    // one value per pixel in row-major order, so changing the image size or the loop order changes
    // every pixel.
    juce::Random random (kGrainSeed);
    // One tone per row; it makes the rows read as horizontal streaks.
    std::vector<float> rowTone ((size_t) image.getHeight());
    for (auto& t : rowTone)
        t = random.nextFloat();
    // Pixels are written directly, so every pixel becomes opaque and the image's initial clear
    // state does not matter.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        // Runs from 0 at the top row towards 1 at the bottom and darkens the metal downwards.
        const float fall = (float) y / (float) image.getHeight();
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Each pixel mixes its row's tone (60%) with its own noise (40%), so rows stay
            // distinct but are not flat.
            const float streak = 0.6f * rowTone[(size_t) y] + 0.4f * random.nextFloat();
            // The base 0.135 drops by up to 0.045 towards the bottom and the streak adds at most
            // ±0.009; for example, the top row with streak 0.5 gives 0.135, and the bottom row
            // with streak 1 gives about 0.135 − 0.045 + 0.009 = 0.099.
            const float v = 0.135f - 0.045f * fall + 0.018f * (streak - 0.5f);
            // Red is scaled by 0.92 and blue by 1.12, which gives the grey a cool blue tint.
            pixels.setPixelColour (x, y, juce::Colour::fromFloatRGBA (v * 0.92f, v * 1.0f, v * 1.12f, 1.0f));
        }
    }
}

// Builds a raised panel: a soft shadow 2 px lower and 1 px wider, a gradient body, an edge stroked
// 0.5 px inside so the 1 px line falls on whole pixels, and a 1 px highlight along the top, inset
// 5 px so it clears the rounded corners.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (area.translated (0.0f, 2.0f).expanded (1.0f), 6.0f);
    g.setGradientFill (juce::ColourGradient (kPanel.brighter (0.12f), 0.0f, area.getY(), kPanel.darker (0.25f), 0.0f,
                                             area.getBottom(), false));
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (kPanelEdge);
    g.drawRoundedRectangle (area.reduced (0.5f), 5.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.fillRect (area.getX() + 5.0f, area.getY() + 1.0f, area.getWidth() - 10.0f, 1.0f);
}

// A dark glass box set into the panel.
void drawWell (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    // Builds a sunken well: a faint highlight 1 px below, a black rim 1 px around, the dark
    // gradient, and last an inner shadow fading over the top 5 px, which must come after the fill
    // to show.
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRoundedRectangle (area.translated (0.0f, 1.0f).expanded (1.0f), corner + 1.0f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (area.expanded (1.0f), corner + 1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0b0f14), 0.0f, area.getY(), juce::Colour (0xff151c24), 0.0f,
                                             area.getBottom(), false));
    g.fillRoundedRectangle (area, corner);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.7f), 0.0f, area.getY(),
                                             juce::Colours::transparentBlack, 0.0f, area.getY() + 5.0f, false));
    g.fillRoundedRectangle (area, corner);
}

// Headers use a fixed 12 px tall box with its top at y.
void drawHeader (juce::Graphics& g, const Fonts& fonts, const juce::String& text, int x, int y, int w)
{
    drawText (g, fonts.sansBold (9.5f), text, box (x, y, w, 12), juce::Justification::centredLeft, kHeader);
}

void drawCaptionUnder (juce::Graphics& g, const Fonts& fonts, const juce::String& text, int x, int y, int w)
{
    drawText (g, fonts.sans (9.0f), text, box (x, y, w, 11), juce::Justification::centred, kCaption);
}

// A knob at (x, y): the soft seat it stands in and its caption below.
void drawKnobSeat (juce::Graphics& g, const Fonts& fonts, int x, int y, const juce::String& caption)
{
    // (x, y) is the knob's top-left, so the seat is centred on where the 48 px knob frame will
    // sit.
    const float cx = (float) x + kKnobSize * 0.5f, cy = (float) y + kKnobSize * 0.5f;
    // A radial shadow centred 2 px below the knob's centre, fading out at radius 28, inside a 60
    // px circle that is also centred 2 px lower (cy − 28 to cy + 32).
    juce::ColourGradient seat (juce::Colours::black.withAlpha (0.5f), cx, cy + 2.0f, juce::Colours::transparentBlack, cx,
                               cy + 30.0f, true);
    g.setGradientFill (seat);
    g.fillEllipse (cx - 30.0f, cy - 28.0f, 60.0f, 60.0f);
    // Scale dots at the ends and the middle of the knob's travel.
    g.setColour (kCaption.withAlpha (0.55f));
    // ±2.356 rad are the start and end angles of drawKnobStrip's arc, so the dots mark the
    // minimum, the centre and the maximum. Angles run clockwise from 12 o'clock, hence x uses sin
    // and y uses −cos; the radius of 25.5 puts the dots just outside the 20.5 px arc.
    for (float a : { -2.356f, 0.0f, 2.356f })
        g.fillEllipse (cx + std::sin (a) * 25.5f - 1.0f, cy - std::cos (a) * 25.5f - 1.0f, 2.0f, 2.0f);
    // The caption box is 16 px wider than the knob and moved 8 px left, so it stays centred under
    // the knob.
    drawCaptionUnder (g, fonts, caption, x - 8, y + kKnobSize + 2, kKnobSize + 16);
}

// The unlit segments behind a meter at (x, y).
void drawMeterSlot (juce::Graphics& g, int x, int y)
{
    g.setColour (juce::Colours::black);
    // A black surround 2 px larger than the meter on every side.
    g.fillRoundedRectangle (box (x - 2, y - 2, kMeterWidth + 4, kMeterHeight + 4), 2.0f);
    const int step = kMeterHeight / kMeterSegments;
    for (int i = 0; i < kMeterSegments; ++i)
    {
        g.setColour (juce::Colour (0xff1c2530));
        // step − 1 leaves the same 1 px gap between segments as drawMeter.
        g.fillRect (x, y + i * step, kMeterWidth, step - 1);
    }
}

void drawSwitchSeat (juce::Graphics& g, int x, int y)
{
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // The seat is 30 x 16, one pixel larger on each side than the 28 x 14 switch image drawn at
    // (x, y).
    g.fillRoundedRectangle (box (x - 1, y - 1, 30, 16), 7.5f);
}

juce::Image drawBackground (const Fonts& fonts)
{
    // Created clear, but paintBrushed then writes every pixel, so everything else draws on the
    // brushed metal.
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    paintBrushed (image);
    juce::Graphics g (image);

    // Title bar with the instrument's name (label 1), the load button beside
    // it, and the panic button.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a3038), 0.0f, 0.0f, juce::Colour (0xff111418), 0.0f,
                                             (float) kTitleHeight, false));
    g.fillRect (0, 0, kWidth, kTitleHeight);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillRect (0, 0, kWidth, 1);
    {
        // Transparent at both ends and 90% accent from a quarter to three quarters of the width,
        // so the accent line fades out towards the sides.
        juce::ColourGradient line (kAccent.withAlpha (0.0f), 0.0f, 0.0f, kAccent.withAlpha (0.0f), (float) kWidth, 0.0f, false);
        line.addColour (0.25, kAccent.withAlpha (0.9f));
        line.addColour (0.75, kAccent.withAlpha (0.9f));
        g.setGradientFill (line);
        g.fillRect (0, kTitleHeight - 2, kWidth, 2);
    }
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // A 2 px shadow just below the title bar over the brushed metal.
    g.fillRect (0, kTitleHeight, kWidth, 2);
    // Right-aligned to end at x 576, clear of the PANIC box, which starts at 584.
    drawText (g, fonts.sans (11.0f), juce::String (juce::CharPointer_UTF8 ("synth tones  \xc2\xb7  sample player")), box (400, 0, 176, kTitleHeight),
              juce::Justification::centredRight, juce::Colour (0xff7f8d99));
    drawText (g, fonts.sansBold (9.0f), "PANIC", box (584, 0, 54, kTitleHeight), juce::Justification::centredRight,
              juce::Colour (0xffe0665a));

    // Display: group (label 2), active groups (label 3), the two combos.
    drawPanel (g, box (10, 42, 320, 82));
    // The well sits 6 px inside the panel's sides and 4 px below its top.
    drawWell (g, box (16, 46, 308, 44), 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    // A faint divider at y 67, between the GROUP row (47–67) and the ACTIVE row (68–88).
    g.fillRect (22, 67, 296, 1);
    const juce::Colour lcdCaption (0xff5f8fb5);
    drawText (g, fonts.sansBold (8.5f), "GROUP", box (22, 47, 54, 20), juce::Justification::centredLeft, lcdCaption);
    drawText (g, fonts.sansBold (8.5f), "ACTIVE", box (22, 68, 54, 20), juce::Justification::centredLeft, lcdCaption);
    drawText (g, fonts.sansBold (8.5f), "QUALITY", box (16, 97, 60, 20), juce::Justification::centredLeft, kCaption);
    // The combo chooses how notes share the voices, not how many there are.
    drawText (g, fonts.sansBold (8.5f), "MODE", box (176, 97, 54, 20), juce::Justification::centredLeft, kCaption);

    // Layers: one switch per group and the Air layer's level fader.
    drawPanel (g, box (338, 42, 150, 82));
    drawHeader (g, fonts, "LAYERS", 346, 46, 80);
    drawSwitchSeat (g, 346, 64);
    drawSwitchSeat (g, 346, 86);
    drawText (g, fonts.sans (10.0f), "Body", box (380, 63, 50, 14), juce::Justification::centredLeft, kHeader);
    drawText (g, fonts.sans (10.0f), "Air", box (380, 85, 50, 14), juce::Justification::centredLeft, kHeader);
    drawText (g, fonts.sans (8.5f), "AIR LEVEL", box (346, 106, 98, 12), juce::Justification::centredRight, kCaption);
    // The fader's slot (fader at x 452, y 58, 24 x 60; thumb 24 x 12). The
    // slot runs past both ends of the thumb's travel, so the cap rests inside
    // it at 0 and at 1; the ticks sit at the cap's centre for sixths of the range.
    g.setColour (juce::Colours::black);
    // The slot runs from y 55 to 121, past the fader's 58–118, so the thumb's ends stay inside it.
    g.fillRoundedRectangle (box (462, 55, 4, 66), 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    // A 1 px highlight under the slot's lower end.
    g.fillRect (462, 121, 4, 1);
    g.setColour (kCaption.withAlpha (0.45f));
    // The thumb's centre travels from 58 + 6 = 64 to 118 − 6 = 112; 48 / 6 = 8 px per tick gives
    // ticks at 64, 72, … 112. Ticks 0, 3 and 6 (the ends and the middle) are 4 px long and the
    // others 2 px.
    for (int i = 0; i <= 6; ++i)
        g.fillRect (456, 64 + i * 8, i % 3 == 0 ? 4 : 2, 1);

    // Output: the VU on output 1 and the two channel meters.
    drawPanel (g, box (496, 42, 174, 82));
    drawHeader (g, fonts, "OUTPUT", 504, 46, 80);
    g.setColour (juce::Colours::black);
    // A black bezel 2 px larger on each side than one vu.png frame (kVUWidth x kVUHeight).
    g.fillRoundedRectangle (box (502, 56, kVUWidth + 4, kVUHeight + 4), 4.0f);
    // The two slots are 16 px apart. The "1" and "2" boxes below are 12 px wide and start 2 px
    // left of each slot, so each label is centred over its 8 px meter (for example 620 + 6 = 622 +
    // 4).
    drawMeterSlot (g, 622, 58);
    drawMeterSlot (g, 638, 58);
    drawText (g, fonts.sans (8.0f), "1", box (620, 44, 12, 12), juce::Justification::centred, kCaption);
    drawText (g, fonts.sans (8.0f), "2", box (636, 44, 12, 12), juce::Justification::centred, kCaption);
    drawText (g, fonts.sans (8.0f), "dB", box (648, 100, 20, 12), juce::Justification::centred, kCaption);

    // Master knobs.
    drawPanel (g, box (10, 132, 244, 136));
    drawHeader (g, fonts, "MASTER", 20, 137, 100);
    const char* masterCaptions[] = { "GAIN", "PAN", "TUNE", "CUTOFF" };
    // Knobs 58 px apart (48 px knob plus a 10 px gap) at x 22, 80, 138 and 196; the last one ends
    // at 244, inside the panel's right edge at 254.
    for (int i = 0; i < 4; ++i)
        drawKnobSeat (g, fonts, 22 + i * 58, 156, masterCaptions[i]);

    // Effects: delay, chorus and reverb, each with its switch in the header.
    drawPanel (g, box (262, 132, 408, 136));
    // Only entries 1 and 2 draw dividers; entry 0 is the panel's own left edge.
    const int sectionX[] = { 262, 470, 564 };
    for (int i = 1; i < 3; ++i)
    {
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // A dark line and a light line beside it, 4 px left of each section start, make a groove
        // rather than a raised ridge.
        g.fillRect (sectionX[i] - 4, 140, 1, 120);
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRect (sectionX[i] - 3, 140, 1, 120);
    }
    // One seat for each effect's switch, each left of its header text.
    drawSwitchSeat (g, 272, 137);
    drawSwitchSeat (g, 476, 137);
    drawSwitchSeat (g, 572, 137);
    drawHeader (g, fonts, "DELAY", 306, 138, 80);
    drawHeader (g, fonts, "CHORUS", 509, 138, 60);
    drawHeader (g, fonts, "REVERB", 606, 138, 60);
    drawKnobSeat (g, fonts, 276, 156, "TIME");
    drawKnobSeat (g, fonts, 338, 156, "FEEDBACK");
    drawKnobSeat (g, fonts, 400, 156, "MIX");
    drawKnobSeat (g, fonts, 489, 156, "MIX");
    drawKnobSeat (g, fonts, 568, 156, "SIZE");
    drawKnobSeat (g, fonts, 618, 156, "MIX");
    // The sync combos one above the other, wide enough for "1/64 Triplet (1/96)".
    drawText (g, fonts.sansBold (8.0f), "L", box (266, 222, 8, 18), juce::Justification::centred, kCaption);
    // L and R sit at y 222 and 243, one above the other, beside the two combos.
    drawText (g, fonts.sansBold (8.0f), "R", box (266, 243, 8, 18), juce::Justification::centred, kCaption);

    // Play: the three note pads and the keyboard's well.
    drawPanel (g, box (6, 274, 668, 72));
    g.setColour (juce::Colours::black);
    // The keyboard's black well spans x 91–671 and y 275–345, inside the play panel.
    g.fillRect (91, 275, 580, 70);
    // An inner shadow over the well's top 8 px, drawn after the black fill so it shows.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, 0.0f, 276.0f, juce::Colours::transparentBlack, 0.0f,
                                             284.0f, false));
    g.fillRect (91, 276, 580, 8);
    return image;
}

//==============================================================================
juce::Image drawKnobStrip()
{
    // Frames are stacked vertically: frame k occupies y k·48 to k·48 + 47, so the strip is 48 x
    // 3072.
    juce::Image image (juce::Image::ARGB, kKnobSize, kKnobSize * kKnobFrames, true);
    juce::Graphics g (image);
    constexpr float start = -2.356f, end = 2.356f;
    for (int frame = 0; frame < kKnobFrames; ++frame)
    {
        // Dividing by kKnobFrames − 1 makes frame 0 exactly 0 and frame 63 exactly 1.
        const float value = (float) frame / (float) (kKnobFrames - 1);
        const float oy = (float) (frame * kKnobSize);
        const float cx = kKnobSize * 0.5f, cy = oy + kKnobSize * 0.5f;
        const float arcRadius = 20.5f, bodyRadius = 15.0f;

        juce::Path track;
        // The track always spans the full travel; the lit arc is drawn over it.
        track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, start, end, true);
        g.setColour (juce::Colour (0xff0c1015));
        g.strokePath (track, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // Frame 32, for example, gives value 32 / 63 ≈ 0.508 and an angle of about −2.356 + 0.508
        // × 4.712 ≈ 0.04 rad, just right of straight up.
        const float angle = start + value * (end - start);
        // Frame 0 shows only the unlit track.
        if (value > 0.0f)
        {
            juce::Path arc;
            arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, start, angle, true);
            g.setColour (kAccent.withAlpha (0.25f));
            // A wide faint stroke under a narrow full one gives the arc a glow.
            g.strokePath (arc, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (kAccent);
            g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // Body: shadow, a dark cap lit from above, a fine rim.
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // The shadow sits 1.5 px lower and 1 px wider than the body.
        g.fillEllipse (cx - bodyRadius - 1.0f, cy - bodyRadius + 1.5f, bodyRadius * 2.0f + 2.0f, bodyRadius * 2.0f + 2.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a626c), cx, cy - bodyRadius, juce::Colour (0xff1a1e23), cx,
                                                 cy + bodyRadius, false));
        g.fillEllipse (cx - bodyRadius, cy - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f);
        // The cap is 3 px smaller than the body, leaving a lighter ring around it.
        const float capRadius = bodyRadius - 3.0f;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c434b), cx, cy - capRadius, juce::Colour (0xff272c32), cx,
                                                 cy + capRadius, false));
        g.fillEllipse (cx - capRadius, cy - capRadius, capRadius * 2.0f, capRadius * 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.drawEllipse (cx - capRadius, cy - capRadius, capRadius * 2.0f, capRadius * 2.0f, 0.8f);

        // Pointer.
        juce::Path pointer;
        // The pointer is built at the origin pointing up (negative y), from 2 px inside the body's
        // edge 8 px inward. Rotating by angle and then moving it to the centre points it at the
        // same angle as the arc's end.
        pointer.addRoundedRectangle (-1.2f, -bodyRadius + 2.0f, 2.4f, 8.0f, 1.2f);
        g.setColour (juce::Colour (0xffeef4f8));
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
    }
    return image;
}

// Two halves side by side: the normal state left, the pressed or on state right.
juce::Image drawPanic()
{
    // The image is 48 x 24: the normal state in x 0–23 and the on state in x 24–47.
    constexpr int side = 24;
    juce::Image image (juce::Image::ARGB, side * 2, side, true);
    juce::Graphics g (image);
    for (int half = 0; half < 2; ++half)
    {
        const bool on = half == 1;
        // Reducing by 2.5 px leaves a 19 px circle with room for its shadow.
        const auto r = box (half * side, 0, side, side).reduced (2.5f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillEllipse (r.translated (0.0f, 1.0f).expanded (1.0f));
        if (on)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff6a55), r.getCentreX(), r.getY(),
                                                     juce::Colour (0xffb3201a), r.getCentreX(), r.getBottom(), false));
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a3434), r.getCentreX(), r.getY(),
                                                     juce::Colour (0xff241a1a), r.getCentreX(), r.getBottom(), false));
        }
        g.fillEllipse (r);
        g.setColour (on ? juce::Colour (0xffffb0a4) : juce::Colour (0xff8a4a44));
        g.drawEllipse (r, 1.0f);
        const float cx = r.getCentreX();
        g.setColour (on ? juce::Colours::white : juce::Colour (0xffe0665a));
        // A vertical bar above a small dot, in a light colour when on and a red tone when off.
        g.fillRoundedRectangle (cx - 1.3f, r.getY() + 4.5f, 2.6f, 8.0f, 1.3f);
        g.fillEllipse (cx - 1.5f, r.getBottom() - 6.5f, 3.0f, 3.0f);
    }
    return image;
}

// A pill switch with an LED: off left, on right.
juce::Image drawSwitch()
{
    constexpr int w = 28, h = 14;
    // 56 x 14: off in the left half, on in the right half.
    juce::Image image (juce::Image::ARGB, w * 2, h, true);
    juce::Graphics g (image);
    for (int half = 0; half < 2; ++half)
    {
        const bool on = half == 1;
        const auto r = box (half * w, 0, w, h).reduced (0.5f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff444b54), 0.0f, r.getY(), juce::Colour (0xff22272d), 0.0f,
                                                 r.getBottom(), false));
        g.fillRoundedRectangle (r, h * 0.5f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawRoundedRectangle (r, h * 0.5f, 1.0f);
        // The LED sits 4 px from the left when off and w − 11 = 17 px in when on, so its 6 px dot
        // ends 5 px before the right edge.
        const float ledX = r.getX() + (on ? w - 11.0f : 4.0f), ledY = r.getCentreY();
        if (on)
        {
            // A radial glow centred on the LED's middle (ledX + 3) that fades out 7 px away; it is
            // drawn before the LED so the dot stays crisp.
            juce::ColourGradient glow (kAmber.withAlpha (0.7f), ledX + 3.0f, ledY, kAmber.withAlpha (0.0f), ledX + 10.0f, ledY,
                                       true);
            g.setGradientFill (glow);
            g.fillEllipse (ledX - 7.0f, ledY - 7.0f, 20.0f, 14.0f);
        }
        g.setColour (on ? kAmber : juce::Colour (0xff5b4a33));
        g.fillEllipse (ledX, ledY - 3.0f, 6.0f, 6.0f);
        if (on)
        {
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            // A small highlight near the top-left of the lit LED.
            g.fillEllipse (ledX + 1.5f, ledY - 1.8f, 2.0f, 2.0f);
        }
    }
    return image;
}

// The face of a pad button, dark or lit; returns the face's area.
juce::Rectangle<float> drawPadFace (juce::Graphics& g, juce::Rectangle<float> area, bool on)
{
    // The face is 1 px inside the area and gets a shadow 1 px lower. The reduced rectangle is
    // returned so callers place their content on the face, not on the shadow margin.
    const auto r = area.reduced (1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 3.5f);
    if (on)
        g.setGradientFill (juce::ColourGradient (kAccent.brighter (0.3f), 0.0f, r.getY(), kAccent.darker (0.6f), 0.0f,
                                                 r.getBottom(), false));
    else
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3d444d), 0.0f, r.getY(), juce::Colour (0xff262b31), 0.0f,
                                                 r.getBottom(), false));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (on ? 0.35f : 0.1f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    return r;
}

// A note pad with its note's name: dark left, lit right.
juce::Image drawNotePad (const Fonts& fonts, const juce::String& name)
{
    constexpr int w = 74, h = 20;
    juce::Image image (juce::Image::ARGB, w * 2, h, true);
    juce::Graphics g (image);
    for (int half = 0; half < 2; ++half)
    {
        const bool on = half == 1;
        // Each half is 74 x 20, so the image is 148 x 20.
        const auto r = drawPadFace (g, box (half * w, 0, w, h), on);
        g.setFont (fonts.sans (11.0f));
        g.setColour (on ? juce::Colours::white : kCaption);
        // A symbol in the face's left 20 px.
        g.drawText (juce::CharPointer_UTF8 ("\xe2\x99\xaa"), r.withWidth (20.0f), juce::Justification::centred, false);
        g.setFont (fonts.sansBold (10.0f));
        g.setColour (on ? juce::Colours::white : kHeader);
        // The note name is centred in the face minus its left 16 px, so it clears the symbol.
        g.drawText (name, r.withTrimmedLeft (16.0f), juce::Justification::centred, false);
    }
    return image;
}

// The load button: a folder and "LOAD", dark left, lit right.
juce::Image drawLoadButton (const Fonts& fonts)
{
    constexpr int w = 64, h = 20;
    juce::Image image (juce::Image::ARGB, w * 2, h, true);
    juce::Graphics g (image);
    for (int half = 0; half < 2; ++half)
    {
        const bool on = half == 1;
        const auto r = drawPadFace (g, box (half * w, 0, w, h), on);

        // A folder: its back with the tab, then its lighter front.
        const float fx = r.getX() + 7.0f, fy = r.getCentreY() - 5.0f;
        const juce::Colour folder = on ? juce::Colours::white : kAccent;
        g.setColour (folder.darker (0.5f));
        g.fillRoundedRectangle (fx, fy, 6.0f, 3.0f, 1.0f);
        g.fillRoundedRectangle (fx, fy + 2.0f, 14.0f, 9.0f, 1.5f);
        g.setColour (folder);
        g.fillRoundedRectangle (fx, fy + 4.0f, 14.0f, 7.0f, 1.5f);

        g.setFont (fonts.sansBold (10.0f));
        g.setColour (on ? juce::Colours::white : kHeader);
        // The text uses the face minus 22 px on the left for the folder and 3 px on the right.
        g.drawText ("LOAD", r.withTrimmedLeft (22.0f).withTrimmedRight (3.0f), juce::Justification::centred, false);
    }
    return image;
}

// A vertical fader's cap: 24 x 12, a light grip line across it.
juce::Image drawFaderThumb()
{
    juce::Image image (juce::Image::ARGB, 24, 12, true);
    juce::Graphics g (image);
    // Reduced by 1 px at the sides and 0.5 px vertically, which leaves room for the shadow below.
    const auto r = box (0, 0, 24, 12).reduced (1.0f, 0.5f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 2.5f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd9dee3), 0.0f, r.getY(), juce::Colour (0xff7b838c), 0.0f,
                                             r.getBottom(), false));
    // The body is trimmed by 1 px at the bottom so the shadow shows under it.
    g.fillRoundedRectangle (r.withTrimmedBottom (1.0f), 2.5f);
    g.setColour (juce::Colour (0xff1b2026));
    // The grip: a dark line at y 5–6.5 with a thin accent line right below it, around the cap's
    // middle.
    g.fillRect (r.getX() + 2.0f, 5.0f, r.getWidth() - 4.0f, 1.5f);
    g.setColour (kAccent);
    g.fillRect (r.getX() + 2.0f, 6.5f, r.getWidth() - 4.0f, 0.8f);
    return image;
}

// A fully lit LED column: green at the bottom, amber, red at the top.
juce::Image drawMeter()
{
    juce::Image image (juce::Image::ARGB, kMeterWidth, kMeterHeight, true);
    juce::Graphics g (image);
    const int step = kMeterHeight / kMeterSegments;
    for (int i = 0; i < kMeterSegments; ++i)
    {
        // Segments count from the top: 0–1 are red, 2–4 amber and 5–14 green.
        const int fromTop = i;
        const juce::Colour c = fromTop < 2 ? juce::Colour (0xffff4a3d) : fromTop < 5 ? kAmber : juce::Colour (0xff46d68c);
        g.setColour (c);
        g.fillRect (0, i * step, kMeterWidth, step - 1);
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.fillRect (0, i * step, kMeterWidth, 1);
    }
    return image;
}

// One VU frame's needle angle for a level in dB.
float vuAngle (float db)
{
    // Maps the level onto 0–1 across the strip's range and clamps levels outside it. The angle
    // then runs from −0.85 to +0.85 rad; for example, 0 dB gives t = 24 / 27 ≈ 0.889 and about
    // 0.66 rad.
    const float t = juce::jlimit (0.0f, 1.0f, (db - kVUFloorDb) / (kVUTopDb - kVUFloorDb));
    return -0.85f + t * 1.7f;
}

juce::Image drawVUStrip (const Fonts& fonts)
{
    juce::Image dial (juce::Image::ARGB, kVUWidth, kVUHeight, true);
    // The pivot is 26 px below the image (y 90), so only the upper part of the scale shows; the
    // arc's top is at 90 − 68 = 22.
    const float cx = kVUWidth * 0.5f, cy = kVUHeight + 26.0f, scaleRadius = 68.0f;
    {
        // The face, scale and labels are drawn once into dial and copied into each frame.
        juce::Graphics g (dial);
        const auto r = box (0, 0, kVUWidth, kVUHeight);
        // A warm backlit face, brighter in the middle.
        juce::ColourGradient face (juce::Colour (0xfffff1cf), cx, kVUHeight * 0.55f, juce::Colour (0xffd9b978), 0.0f, 0.0f,
                                   true);
        g.setGradientFill (face);
        g.fillRoundedRectangle (r, 3.0f);

        juce::Path scale;
        // The scale is thin and dark from the floor to 0 dB, and thick and red from 0 dB to the
        // top.
        scale.addCentredArc (cx, cy, scaleRadius, scaleRadius, 0.0f, vuAngle (kVUFloorDb), vuAngle (0.0f), true);
        g.setColour (juce::Colour (0xff2b2520));
        g.strokePath (scale, juce::PathStrokeType (1.2f));
        juce::Path hot;
        hot.addCentredArc (cx, cy, scaleRadius, scaleRadius, 0.0f, vuAngle (0.0f), vuAngle (kVUTopDb), true);
        g.setColour (juce::Colour (0xffc8251b));
        g.strokePath (hot, juce::PathStrokeType (3.0f));

        g.setFont (fonts.sans (7.5f));
        for (float db : { -20.0f, -10.0f, -7.0f, -5.0f, -3.0f, 0.0f, 3.0f })
        {
            const float a = vuAngle (db);
            const float s = std::sin (a), c = std::cos (a);
            g.setColour (db > 0.0f ? juce::Colour (0xffc8251b) : juce::Colour (0xff2b2520));
            // Ticks run from 1 px inside to 5 px outside the scale radius.
            g.drawLine (cx + s * (scaleRadius - 1.0f), cy - c * (scaleRadius - 1.0f), cx + s * (scaleRadius + 5.0f),
                        cy - c * (scaleRadius + 5.0f), 1.0f);
            // Positive levels get a "+" and others show their magnitude: −20 gives "20", 0 gives
            // "0" and 3 gives "+3".
            const juce::String text = db > 0.0f ? "+" + juce::String ((int) db) : juce::String ((int) std::abs (db));
            // Labels are centred 11 px outside the scale radius, along each tick's angle.
            g.drawText (text, box (0, 0, 18, 9).withCentre ({ cx + s * (scaleRadius + 11.0f), cy - c * (scaleRadius + 11.0f) }),
                        juce::Justification::centred, false);
        }
        g.setFont (fonts.sansBold (9.0f));
        g.setColour (juce::Colour (0xff2b2520));
        // "VU" is centred in y 40–52, below the scale.
        g.drawText ("VU", box (0, kVUHeight - 24, kVUWidth, 12), juce::Justification::centred, false);
    }

    // 48 frames of 104 x 64, stacked into a 104 x 3072 strip.
    juce::Image image (juce::Image::ARGB, kVUWidth, kVUHeight * kVUFrames, true);
    juce::Graphics g (image);
    for (int frame = 0; frame < kVUFrames; ++frame)
    {
        const float oy = (float) (frame * kVUHeight);
        // Each frame is clipped to its own 64 px band, so the needle and glass cannot spill into
        // neighbouring frames; restoreState clears the clip for the next frame.
        g.saveState();
        g.reduceClipRegion (0, frame * kVUHeight, kVUWidth, kVUHeight);
        g.drawImageAt (dial, 0, frame * kVUHeight);
        // Frame 0 is −24 dB and frame 47 is +3 dB, about 0.57 dB per frame.
        const float db = kVUFloorDb + (kVUTopDb - kVUFloorDb) * (float) frame / (float) (kVUFrames - 1);
        const float a = vuAngle (db);
        const float s = std::sin (a), c = std::cos (a);
        // The needle reaches 4 px past the scale radius, across the ticks, which extend to 5 px.
        const float len = scaleRadius + 4.0f;
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        // The shadow is 1.5 px lower and to the right and is drawn first, so the needle covers it.
        g.drawLine (cx + 1.5f, oy + cy + 1.5f, cx + s * len + 1.5f, oy + cy - c * len + 1.5f, 1.6f);
        g.setColour (juce::Colour (0xff1a1412));
        g.drawLine (cx, oy + cy, cx + s * len, oy + cy - c * len, 1.3f);
        // Pivot cover along the lower edge, and glass shading.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff34302b), 0.0f, oy + kVUHeight - 10.0f,
                                                 juce::Colour (0xff15120f), 0.0f, oy + kVUHeight, false));
        // A dark cover over the bottom 9 px, where the needle enters from the pivot below the
        // image.
        g.fillRect (0.0f, oy + kVUHeight - 9.0f, (float) kVUWidth, 9.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), 0.0f, oy,
                                                 juce::Colours::transparentWhite, 0.0f, oy + kVUHeight * 0.45f, false));
        // A glass sheen fading out over the top 45% of the frame, drawn last so it lies over the
        // needle.
        g.fillRect (0.0f, oy, (float) kVUWidth, kVUHeight * 0.45f);
        g.restoreState();
    }
    return image;
}

qtx::images::NamedImages drawAll (const Fonts& fonts)
{
    // Each pair is written in this order as a PNG under its file name; runImageTool stops at the
    // first one that fails.
    return {
        { "background.png", drawBackground (fonts) },
        { "knob.png", drawKnobStrip() },
        { "panic.png", drawPanic() },
        { "switch.png", drawSwitch() },
        // Middle C (key 60) is C3, as the keyboard names it.
        { "note-c2.png", drawNotePad (fonts, "C2") },
        { "note-c3.png", drawNotePad (fonts, "C3") },
        { "note-c4.png", drawNotePad (fonts, "C4") },
        { "fader-thumb.png", drawFaderThumb() },
        { "meter.png", drawMeter() },
        { "vu.png", drawVUStrip (fonts) },
        { "load.png", drawLoadButton (fonts) },
    };
}
} // namespace

int main (int argc, char** argv)
{
    // runImageTool calls drawAll only after both fonts have loaded, so every text here is drawn
    // with DejaVu Sans.
    return qtx::images::runImageTool (argc, argv, "resources/demo", drawAll);
}
