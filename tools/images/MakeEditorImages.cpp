// Draws the editor's built-in images and writes them as PNG files:
//
//   qtx_make_images [output folder] [--fonts folder]
//
// The output folder defaults to resources/editor; the fonts are DejaVu Sans
// from Debian's fonts-dejavu-core, named by file so every machine draws the
// same letters, and every texture comes from a fixed seed. The PNGs are
// committed; run this after changing a picture.

#include "tools/images/ImageTool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

namespace
{
constexpr juce::int64 kWoodSeed = 0x51a7e0dLL;

//==============================================================================
using qtx::images::Fonts;

//==============================================================================
// Smooth value noise on a wrapping lattice, filled from a seeded generator.
class ValueNoise
{
public:
    explicit ValueNoise (juce::int64 seed)
    {
        juce::Random random (seed);
        for (auto& v : lattice)
            v = random.nextFloat();
    }

    float sample (float x, float y) const
    {
        const float fx = std::floor (x), fy = std::floor (y);
        const int ix = (int) fx, iy = (int) fy;
        const float tx = smooth (x - fx), ty = smooth (y - fy);
        const float a = at (ix, iy), b = at (ix + 1, iy), c = at (ix, iy + 1), d = at (ix + 1, iy + 1);
        return juce::jmap (ty, juce::jmap (tx, a, b), juce::jmap (tx, c, d));
    }

    // Sum of octaves, 0..1.
    float fbm (float x, float y, int octaves) const
    {
        float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
        for (int o = 0; o < octaves; ++o)
        {
            sum += amplitude * sample (x, y);
            norm += amplitude;
            x = x * 2.03f + 17.1f;
            y = y * 2.03f + 5.3f;
            amplitude *= 0.5f;
        }
        return sum / norm;
    }

private:
    static constexpr int kSize = 256;
    static float smooth (float t) { return t * t * (3.0f - 2.0f * t); }
    float at (int x, int y) const { return lattice[(size_t) ((y & (kSize - 1)) * kSize + (x & (kSize - 1)))]; }

    std::vector<float> lattice = std::vector<float> (kSize * kSize);
};

juce::Colour mix (juce::Colour a, juce::Colour b, float t)
{
    return a.interpolatedWith (b, juce::jlimit (0.0f, 1.0f, t));
}

//==============================================================================
// The reddish wood of the body: long grain lines bent by slow noise, with
// fine streaks along the grain.
void paintWood (juce::Image& image, juce::Rectangle<int> area)
{
    const ValueNoise noise (kWoodSeed);
    const juce::Colour dark (0xff4a140b), mid (0xff7a2b17), light (0xffa4492a);

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const float fx = (float) x, fy = (float) y;
            const float warp = noise.fbm (fx * 0.0045f, fy * 0.022f, 4);
            const float v = fy * 0.075f + warp * 7.5f + noise.sample (fx * 0.02f + 40.0f, fy * 0.05f) * 0.8f;
            const float ring = v - std::floor (v);
            // Late wood: a dark band at the end of each ring, soft on one side.
            const float band = std::pow (ring, 6.0f) + 0.35f * std::pow (1.0f - ring, 14.0f);
            const float streak = noise.fbm (fx * 0.012f + 90.0f, fy * 0.55f, 3);
            const float pore = noise.sample (fx * 0.35f, fy * 1.2f + 300.0f);

            float t = 0.6f + 0.5f * (streak - 0.5f) - 0.5f * band + 0.06f * (pore - 0.5f);
            juce::Colour c = t < 0.5f ? mix (dark, mid, t * 2.0f) : mix (mid, light, (t - 0.5f) * 2.0f);
            pixels.setPixelColour (x, y, c);
        }
    }
}

void drawCaption (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                  juce::Rectangle<float> box, juce::Justification j, juce::Colour colour)
{
    g.setFont (font);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawText (text, box.translated (0.0f, 1.0f), j, false);
    g.setColour (colour);
    g.drawText (text, box, j, false);
}

void drawScrew (juce::Graphics& g, float cx, float cy)
{
    const float r = 4.0f;
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (cx - r, cy - r + 1.0f, r * 2.0f, r * 2.0f);
    juce::ColourGradient metal (juce::Colour (0xffd8d4cf), cx - r, cy - r, juce::Colour (0xff6c6762), cx + r, cy + r, false);
    g.setGradientFill (metal);
    g.fillEllipse (cx - r, cy - r, r * 2.0f, r * 2.0f);
    g.setColour (juce::Colour (0xff3a3633));
    juce::Path slot;
    slot.addRectangle (-r + 1.2f, -0.6f, 2.0f * r - 2.4f, 1.2f);
    g.fillPath (slot, juce::AffineTransform::rotation (0.6f).translated (cx, cy));
}

// 593 x 242: title bar, wood body, the display box with its captions, the
// knob captions and the groove above the keyboard, fitting the default
// layout's positions.
juce::Image drawBackground (const Fonts& fonts)
{
    constexpr int W = 593, H = 242, titleHeight = 36;
    juce::Image image (juce::Image::ARGB, W, H, true);
    paintWood (image, { 0, titleHeight, W, H - titleHeight });

    juce::Graphics g (image);

    // Light from above, darker toward the lower edge and the sides.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), 0.0f, (float) titleHeight,
                                             juce::Colours::black.withAlpha (0.28f), 0.0f, (float) H, false));
    g.fillRect (0, titleHeight, W, H - titleHeight);
    juce::ColourGradient sides (juce::Colours::black.withAlpha (0.25f), 0.0f, 0.0f,
                                juce::Colours::black.withAlpha (0.25f), (float) W, 0.0f, false);
    sides.addColour (0.08, juce::Colours::transparentBlack);
    sides.addColour (0.92, juce::Colours::transparentBlack);
    g.setGradientFill (sides);
    g.fillRect (0, titleHeight, W, H - titleHeight);

    // Title bar.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff303034), 0.0f, 0.0f,
                                             juce::Colour (0xff151517), 0.0f, (float) titleHeight, false));
    g.fillRect (0, 0, W, titleHeight);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.fillRect (0, 0, W, 1);
    g.setColour (juce::Colours::black);
    g.fillRect (0, titleHeight - 1, W, 1);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (0, titleHeight, W, 2);

    g.setFont (fonts.sansBold (17.0f));
    const juce::String brand ("TARROW");
    g.setColour (juce::Colour (0xffe9e4dc));
    g.drawText (brand, juce::Rectangle<float> (16.0f, 0.0f, 120.0f, (float) titleHeight), juce::Justification::centredLeft, false);
    const float brandWidth = fonts.sansBold (17.0f).getStringWidthFloat (brand);
    g.setFont (fonts.sans (13.0f));
    g.setColour (juce::Colour (0xffd2553a));
    g.drawText ("sampler player", juce::Rectangle<float> (16.0f + brandWidth + 8.0f, 1.0f, 160.0f, (float) titleHeight),
                juce::Justification::centredLeft, false);
    g.setFont (fonts.sans (11.0f));
    g.setColour (juce::Colour (0xff8d8a86));
    g.drawText ("Veldmark Studio", juce::Rectangle<float> ((float) W - 176.0f, 0.0f, 160.0f, (float) titleHeight),
                juce::Justification::centredRight, false);

    drawScrew (g, 12.0f, 50.0f);
    drawScrew (g, (float) W - 12.0f, 50.0f);

    // Display box: the two labels sit at x 149..466, y 62..105; the panic
    // button and the two meters at x 471..495, y 67..104.
    const juce::Rectangle<float> box (84.0f, 54.0f, 424.0f, 57.0f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRoundedRectangle (box.translated (0.0f, 1.0f).expanded (1.0f), 7.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (box.expanded (1.0f), 7.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d0e10), 0.0f, box.getY(),
                                             juce::Colour (0xff1f2125), 0.0f, box.getBottom(), false));
    g.fillRoundedRectangle (box, 6.0f);
    // Inner shadow along the top edge: the box is set into the panel.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.7f), 0.0f, box.getY(),
                                             juce::Colours::transparentBlack, 0.0f, box.getY() + 6.0f, false));
    g.fillRoundedRectangle (box, 6.0f);
    // Faint glass reflection in the upper half.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.05f), 0.0f, box.getY() + 2.0f,
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, box.getCentreY(), false));
    g.fillRoundedRectangle (box.reduced (2.0f), 5.0f);

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (96.0f, 82.0f, 368.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.fillRect (467.0f, 60.0f, 1.0f, 45.0f);

    const juce::Colour captionColour (0xffd9a866);
    g.setFont (fonts.sans (12.0f));
    g.setColour (captionColour);
    g.drawText ("Instrument:", juce::Rectangle<float> (90.0f, 62.0f, 80.0f, 21.0f), juce::Justification::centredRight, false);
    g.drawText ("Groups:", juce::Rectangle<float> (90.0f, 82.0f, 56.0f, 23.0f), juce::Justification::centredRight, false);

    // Slots behind the two meters (x 479 and 485, y 67, 2 x 14).
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (477.0f, 65.0f, 12.0f, 18.0f, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle (476.5f, 64.5f, 13.0f, 19.0f, 2.0f, 1.0f);
    g.setFont (fonts.sans (7.0f));
    g.setColour (captionColour.withAlpha (0.7f));
    g.drawText ("L", juce::Rectangle<float> (472.0f, 67.0f, 5.0f, 14.0f), juce::Justification::centred, false);
    g.drawText ("R", juce::Rectangle<float> (489.0f, 67.0f, 6.0f, 14.0f), juce::Justification::centred, false);

    // Knob seats and captions: knobs of 40 x 40 at these left edges, their
    // tops at y 123 or 124; the captions at y 165.
    const int knobX[] = { 75, 148, 222, 309, 393, 477 };
    const int knobY[] = { 123, 124, 123, 124, 124, 124 };
    const char* captions[] = { "attack", "decay", "sustain", "release", "volume", "pan" };
    for (int i = 0; i < 6; ++i)
    {
        const float cx = (float) knobX[i] + 20.0f, cy = (float) knobY[i] + 20.0f;
        juce::ColourGradient seat (juce::Colours::black.withAlpha (0.42f), cx, cy,
                                   juce::Colours::black.withAlpha (0.0f), cx, cy + 26.0f, true);
        seat.addColour (0.75, juce::Colours::black.withAlpha (0.22f));
        g.setGradientFill (seat);
        g.fillEllipse (cx - 26.0f, cy - 26.0f, 52.0f, 52.0f);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.drawEllipse (cx - 22.5f, cy - 22.0f, 45.0f, 45.0f, 1.0f);
        drawCaption (g, fonts.sans (10.5f), captions[i], juce::Rectangle<float> (cx - 40.0f, 163.0f, 80.0f, 13.0f),
                     juce::Justification::centred, juce::Colour (0xffefe2cc));
    }

    // Section rule between the group envelope and the master knobs.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (371.0f, 124.0f, 1.0f, 50.0f);
    g.setColour (juce::Colours::white.withAlpha (0.09f));
    g.fillRect (372.0f, 124.0f, 1.0f, 50.0f);

    // The groove above the keyboard (keys at x 9..583, y 180..240) and the
    // well the keys lie in.
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRect (4, 177, W - 8, 2);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillRect (4, 179, W - 8, 1);
    g.setColour (juce::Colour (0xff120806));
    g.fillRect (6, 180, W - 12, H - 180);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.8f), 0.0f, 180.0f,
                                             juce::Colours::transparentBlack, 0.0f, 186.0f, false));
    g.fillRect (6, 180, W - 12, 6);
    return image;
}

//==============================================================================
juce::Path exclamationMark (juce::Rectangle<float> square)
{
    const float cx = square.getCentreX();
    const float top = square.getY() + square.getHeight() * 0.18f;
    const float barHeight = square.getHeight() * 0.46f;
    const float width = square.getWidth() * 0.17f;
    juce::Path p;
    p.startNewSubPath (cx - width * 0.6f, top);
    p.lineTo (cx + width * 0.6f, top);
    p.lineTo (cx + width * 0.35f, top + barHeight);
    p.lineTo (cx - width * 0.35f, top + barHeight);
    p.closeSubPath();
    const float dot = width * 1.05f;
    p.addEllipse (cx - dot * 0.5f, square.getBottom() - square.getHeight() * 0.18f - dot, dot, dot);
    return p;
}

// 34 x 17: left the normal state, a translucent red square with a dark
// exclamation mark; right the pressed state, the same square opaque bright
// red with a soft glow.
juce::Image drawButton()
{
    juce::Image image (juce::Image::ARGB, 34, 17, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> square (2.5f, 2.5f, 12.0f, 12.0f);

    // Normal.
    g.setColour (juce::Colour (0xffd82020).withAlpha (0.30f));
    g.fillRoundedRectangle (square, 2.0f);
    g.setColour (juce::Colour (0xffe03030).withAlpha (0.55f));
    g.drawRoundedRectangle (square, 2.0f, 1.0f);
    g.setColour (juce::Colour (0xff2a0a08).withAlpha (0.9f));
    g.fillPath (exclamationMark (square));

    // Pressed.
    const auto lit = square.translated (17.0f, 0.0f);
    for (int i = 3; i >= 1; --i)
    {
        g.setColour (juce::Colour (0xffff3a2a).withAlpha (0.13f));
        g.fillRoundedRectangle (lit.expanded ((float) i * 0.8f), 2.0f + (float) i);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff6a50), lit.getX(), lit.getY(),
                                             juce::Colour (0xffe01510), lit.getX(), lit.getBottom(), false));
    g.fillRoundedRectangle (lit, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillRoundedRectangle (lit.withHeight (4.0f).reduced (1.5f, 0.5f).translated (0.0f, 0.5f), 1.5f);
    g.setColour (juce::Colour (0xff3a0806));
    g.fillPath (exclamationMark (lit));
    return image;
}

// 31 x 34: a light grey cap with a dark centre line and a soft shadow below.
juce::Image drawFaderThumb()
{
    juce::Image image (juce::Image::ARGB, 31, 34, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> cap (2.5f, 2.0f, 26.0f, 26.0f);

    juce::Path capPath;
    capPath.addRoundedRectangle (cap, 3.5f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 4, { 0, 3 }).drawForPath (g, capPath);

    juce::ColourGradient body (juce::Colour (0xfff4f4f2), 0.0f, cap.getY(), juce::Colour (0xffa9a9a6), 0.0f, cap.getBottom(), false);
    body.addColour (0.48, juce::Colour (0xffd6d6d3));
    body.addColour (0.52, juce::Colour (0xffc4c4c1));
    g.setGradientFill (body);
    g.fillPath (capPath);

    // Ridges of the grip above and below the line.
    for (int i = 0; i < 3; ++i)
    {
        const float dy = 3.0f + (float) i * 3.0f;
        g.setColour (juce::Colours::black.withAlpha (0.12f));
        g.fillRect (cap.getX() + 4.0f, cap.getCentreY() - dy - 1.0f, cap.getWidth() - 8.0f, 1.0f);
        g.fillRect (cap.getX() + 4.0f, cap.getCentreY() + dy, cap.getWidth() - 8.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillRect (cap.getX() + 4.0f, cap.getCentreY() - dy, cap.getWidth() - 8.0f, 1.0f);
        g.fillRect (cap.getX() + 4.0f, cap.getCentreY() + dy + 1.0f, cap.getWidth() - 8.0f, 1.0f);
    }
    g.setColour (juce::Colour (0xff26262a));
    g.fillRect (cap.getX() + 1.0f, cap.getCentreY() - 1.0f, cap.getWidth() - 2.0f, 2.0f);

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawHorizontalLine ((int) cap.getY() + 1, cap.getX() + 3.0f, cap.getRight() - 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawRoundedRectangle (cap, 3.5f, 1.0f);
    return image;
}

// 2 x 14: five light grey segments of two rows, each followed by one almost
// transparent row.
juce::Image drawMeter()
{
    juce::Image image (juce::Image::ARGB, 2, 14, true);
    juce::Graphics g (image);
    for (int row = 0; row < 14; ++row)
    {
        const bool gap = row % 3 == 2;
        g.setColour (juce::Colour (0xffe1e1e1).withAlpha (gap ? (juce::uint8) 0x14 : (juce::uint8) 0xff));
        g.fillRect (0, row, 2, 1);
    }
    return image;
}

//==============================================================================
// The VU meter: a round dial whose needle turns about a pivot below the
// middle. Frame k of 60 shows the needle at the fraction k / 59 of its sweep.
struct VUGeometry
{
    static constexpr int size = 100;
    static constexpr float pivotX = 50.0f, pivotY = 86.0f;
    static constexpr float arcRadius = 44.0f;   // the scale's base line
    static constexpr float sweep = 0.75f;       // radians either side of upright

    static juce::Point<float> onArc (float fraction, float radius)
    {
        const float angle = -sweep + 2.0f * sweep * fraction;
        return { pivotX + radius * std::sin (angle), pivotY - radius * std::cos (angle) };
    }
};

juce::Image drawVUDial (const Fonts& fonts)
{
    using G = VUGeometry;
    juce::Image dial (juce::Image::ARGB, G::size, G::size, true);
    juce::Graphics g (dial);
    const juce::Rectangle<float> outer (1.0f, 1.0f, 98.0f, 98.0f);

    // Bezel: dark metal ring with light on its upper left.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (outer.translated (0.0f, 0.8f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8580), 20.0f, 10.0f, juce::Colour (0xff1e1c1b), 80.0f, 95.0f, false));
    g.fillEllipse (outer);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1918), 20.0f, 10.0f, juce::Colour (0xff6a6561), 80.0f, 95.0f, false));
    g.fillEllipse (outer.reduced (3.0f));

    // Cream face, warmer toward the edge.
    const auto face = outer.reduced (5.0f);
    juce::ColourGradient cream (juce::Colour (0xfffcf5e0), 50.0f, 42.0f, juce::Colour (0xffe2cf9f), 50.0f, 96.0f, true);
    g.setGradientFill (cream);
    g.fillEllipse (face);

    // Scale: 20 steps, a major tick every fifth; the top fifth red.
    const juce::Colour ink (0xff2b2622), red (0xffc8201a);
    constexpr float redFrom = 0.8f;
    const float redStart = -G::sweep + 2.0f * G::sweep * redFrom;
    juce::Path arcInk, arcRed;
    arcInk.addCentredArc (G::pivotX, G::pivotY, G::arcRadius, G::arcRadius, 0.0f, -G::sweep, redStart, true);
    arcRed.addCentredArc (G::pivotX, G::pivotY, G::arcRadius + 1.5f, G::arcRadius + 1.5f, 0.0f, redStart, G::sweep, true);
    g.setColour (ink);
    g.strokePath (arcInk, juce::PathStrokeType (0.9f));
    g.setColour (red);
    g.strokePath (arcRed, juce::PathStrokeType (3.0f));

    for (int i = 0; i <= 20; ++i)
    {
        const float f = (float) i / 20.0f;
        const bool major = i % 5 == 0;
        const auto from = G::onArc (f, G::arcRadius);
        const auto to = G::onArc (f, G::arcRadius + (major ? 6.0f : 3.5f));
        g.setColour (f > redFrom + 0.001f ? red : ink);
        g.drawLine ({ from, to }, major ? 1.2f : 0.7f);
    }

    // dB figures of the default range: -20 at the left stop, 0 at the right.
    g.setFont (fonts.sans (7.0f));
    const int figures[] = { -20, -15, -10, -5, 0 };
    for (int i = 0; i < 5; ++i)
    {
        const auto c = G::onArc ((float) i / 4.0f, G::arcRadius + 11.0f);
        g.setColour (i == 4 ? red : ink);
        g.drawText (juce::String (figures[i]), juce::Rectangle<float> (c.x - 10.0f, c.y - 4.0f, 20.0f, 8.0f),
                    juce::Justification::centred, false);
    }
    g.setFont (fonts.sansBold (10.0f));
    g.setColour (ink.withAlpha (0.8f));
    g.drawText ("VU", juce::Rectangle<float> (35.0f, 58.0f, 30.0f, 11.0f), juce::Justification::centred, false);
    return dial;
}

juce::Image drawVUStrip (const Fonts& fonts)
{
    using G = VUGeometry;
    constexpr int frames = 60;
    const juce::Image dial = drawVUDial (fonts);
    juce::Image strip (juce::Image::ARGB, G::size, G::size * frames, true);
    juce::Graphics g (strip);

    juce::Path cover;
    cover.addPieSegment (G::pivotX - 11.0f, G::pivotY - 11.0f, 22.0f, 22.0f, -1.5707964f, 1.5707964f, 0.0f);
    juce::Path glass;
    glass.addEllipse (13.0f, 7.0f, 74.0f, 38.0f);

    for (int k = 0; k < frames; ++k)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, k * G::size);
        g.reduceClipRegion (0, 0, G::size, G::size);
        g.drawImageAt (dial, 0, 0);

        const float f = (float) k / (float) (frames - 1);
        const juce::Line<float> needle (G::onArc (f, 0.0f), G::onArc (f, G::arcRadius + 5.0f));
        g.setColour (juce::Colours::black.withAlpha (0.16f));
        g.drawLine (needle.getStartX() + 1.5f, needle.getStartY() + 2.0f, needle.getEndX() + 1.5f, needle.getEndY() + 2.0f, 1.5f);
        g.setColour (juce::Colour (0xff1b1816));
        g.drawLine (needle, 1.2f);

        // The pivot's housing over the needle's foot.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4542), 0.0f, G::pivotY - 11.0f,
                                                 juce::Colour (0xff141211), 0.0f, G::pivotY, false));
        g.fillPath (cover);

        // Glass: a soft reflection over the upper part of the face.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.32f), 0.0f, 7.0f,
                                                 juce::Colours::white.withAlpha (0.0f), 0.0f, 44.0f, false));
        g.fillPath (glass);
    }
    return strip;
}

qtx::images::NamedImages drawAll (const Fonts& fonts)
{
    return {
        { "kDefaultBackgroundImage.png", drawBackground (fonts) },
        { "kDefaultButtonImage.png", drawButton() },
        { "kDefaultFaderThumbImage.png", drawFaderThumb() },
        { "kDefaultMeterImage.png", drawMeter() },
        { "kDefaultVUStripImage.png", drawVUStrip (fonts) },
    };
}
} // namespace

int main (int argc, char** argv)
{
    return qtx::images::runImageTool (argc, argv, "resources/editor", drawAll);
}
