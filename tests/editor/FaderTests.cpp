// The thumb fader: value and position, drags from the thumb, a release beside
// it, the wheel and double clicks, each with the delegate's calls; its drawing.

#include "editor/widgets/RFader.h"
#include "tests/editor/Snapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace qtx::test;

namespace
{

struct RecordingDelegate : RFaderDelegate
{
    // One record per notification: the fader that called, the flag it passed, and the value the
    // fader held at that moment, read back through getValue.
    struct Call { RFader* fader; bool notDragging; float value; };

    // The value is read during the callback, so each record shows the value after the change that
    // caused the notification.
    void faderValueChanged (RFader* fader, bool notDragging) override
    {
        calls.push_back ({ fader, notDragging, fader->getValue() });
    }

    std::vector<Call> calls;
};

// Builds a left-button event on the fader (both event and original component) with one timestamp
// for the event and the press; downPosition is where the gesture began, which the fader may use to
// tell a drag from the thumb from one beside it.
juce::MouseEvent mouseEvent (RFader& fader, juce::Point<float> position, juce::Point<float> downPosition,
                             int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &fader, &fader, now, downPosition, now,
                             clicks, dragged);
}

// A press at one point, optional drags, and the release at the last point.
void pressDragRelease (RFader& fader, std::vector<juce::Point<float>> points)
{
    // front() needs at least one point; a single point is a click with no drag.
    const auto down = points.front();
    fader.mouseDown (mouseEvent (fader, down, down));
    for (size_t i = 1; i < points.size(); ++i)
        fader.mouseDrag (mouseEvent (fader, points[i], down, 1, true));
    // The release is at the last point, so one without drags lands where it was pressed, and one
    // after drags lands on the last drag point; it is marked as dragged only when drags came
    // before.
    fader.mouseUp (mouseEvent (fader, points.back(), down, 1, points.size() > 1));
}

// Sends the wheel at a fixed point; the details are zero-initialised, so only the two deltas are
// set.
void wheel (RFader& fader, float deltaX, float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    // The event position is irrelevant to the wheel tests, which only look at the deltas.
    fader.mouseWheelMove (mouseEvent (fader, { 5.0f, 5.0f }, { 5.0f, 5.0f }), details);
}

// A thumb with a light body and a dark centre line, so pictures show where it sits.
juce::Image makeThumb (int width, int height)
{
    juce::Image thumb (juce::Image::ARGB, width, height, true);
    juce::Graphics g (thumb);
    g.setColour (juce::Colour (0xFFB0B0B8));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
    g.setColour (juce::Colour (0xFF202020));
    // A wide thumb gets a horizontal centre line and a tall one a vertical line: for a 30x20 thumb
    // it fills rows 9 and 10, which the pixel checks in the painting test avoid by sampling 4
    // pixels in.
    if (height <= width)
        g.fillRect (0, height / 2 - 1, width, 2);
    else
        g.fillRect (width / 2 - 1, 0, 2, height);
    return thumb;
}

// A vertical fader 120 high with a 20-high thumb: a travel of 100.
struct VerticalFader
{
    VerticalFader()
    {
        // The thumb is set before the size so the fader's travel is 120 - 20 = 100 from the start.
        fader.setThumbImage (makeThumb (30, 20));
        fader.setSize (30, 120);
        fader.setDelegate (&delegate);
    }

    RFader fader;
    RecordingDelegate delegate;
};

// Thumb 20 wide in 120: travel 100.
struct HorizontalFader
{
    HorizontalFader()
    {
        // Made horizontal before the thumb and size are set, so the travel is measured along the
        // width: 120 - 20 = 100.
        fader.setVertical (false);
        fader.setThumbImage (makeThumb (20, 30));
        fader.setSize (120, 30);
        fader.setDelegate (&delegate);
    }

    RFader fader;
    RecordingDelegate delegate;
};

} // namespace

TEST (Fader, StartsAtOneWithTheThumbAtTheTopOrRightEnd)
{
    RFader fader;
    EXPECT_FLOAT_EQ (fader.getValue(), 1.0f);
    EXPECT_TRUE (fader.isVertical());
    EXPECT_EQ (fader.getDelegate(), nullptr);
    EXPECT_FALSE (fader.isDragging());

    fader.setThumbImage (makeThumb (30, 20));
    fader.setSize (30, 120);
    // Travel is the height less the thumb's height: 120 - 20.
    EXPECT_EQ (fader.getTravel(), 100);
    EXPECT_EQ (fader.getThumbOffset(), 0);

    // Horizontal, the thumb's width of 30 is subtracted: 150 - 30 = 120, and at value 1 the thumb
    // sits at the far right, offset 120.
    fader.setVertical (false);
    fader.setSize (150, 20);
    EXPECT_EQ (fader.getTravel(), 120);
    EXPECT_EQ (fader.getThumbOffset(), 120);
}

TEST (Fader, ThumbOffsetTruncatesTravelTimesValue)
{
    VerticalFader f;
    struct Case { float value; int vertical; int horizontal; };
    // Vertical offsets run from the top, int(100 * (1 - v)); horizontal ones from the left,
    // int(100 * v). For 0.333: 66.7 truncates to 66 and 33.3 to 33; for 0.999: 0.1 gives 0 and
    // 99.9 gives 99.
    const Case cases[] = { { 1.0f, 0, 100 }, { 0.0f, 100, 0 }, { 0.5f, 50, 50 }, { 0.333f, 66, 33 }, { 0.999f, 0, 99 } };
    for (const auto& c : cases)
    {
        f.fader.setVertical (true);
        f.fader.setSize (30, 120);
        f.fader.setValue (c.value, true, false);
        EXPECT_EQ (f.fader.getThumbOffset(), c.vertical) << c.value;

        f.fader.setVertical (false);
        // With the 30-wide thumb, 130 wide also leaves a travel of 100, so both columns share one
        // scale.
        f.fader.setSize (130, 20);
        EXPECT_EQ (f.fader.getThumbOffset(), c.horizontal) << c.value;
    }
}

TEST (Fader, SetValueClampsAndNotifiesOnlyWhenAskedAndChanged)
{
    VerticalFader f;

    // The second argument is the flag passed on as notDragging and the third asks for a
    // notification; the value is already 1, so nothing is sent.
    f.fader.setValue (1.0f, true, true); // the current value
    EXPECT_TRUE (f.delegate.calls.empty());

    f.fader.setValue (0.25f, true, false); // a refresh from the engine
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.25f);
    EXPECT_TRUE (f.delegate.calls.empty());

    // -3 clamps to 0; the change is reported with notDragging false, as passed.
    f.fader.setValue (-3.0f, false, true);
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.0f);
    ASSERT_EQ (f.delegate.calls.size(), 1u);
    EXPECT_EQ (f.delegate.calls[0].fader, &f.fader);
    EXPECT_FALSE (f.delegate.calls[0].notDragging);

    // 7 clamps to 1, a change from 0, so a second call follows.
    f.fader.setValue (7.0f, true, true);
    EXPECT_FLOAT_EQ (f.fader.getValue(), 1.0f);
    ASSERT_EQ (f.delegate.calls.size(), 2u);
    EXPECT_TRUE (f.delegate.calls[1].notDragging);

    // A value from a damaged state is no number: the fader keeps its value.
    f.fader.setValue (std::numeric_limits<float>::quiet_NaN(), true, true);
    EXPECT_FLOAT_EQ (f.fader.getValue(), 1.0f);
    EXPECT_EQ (f.delegate.calls.size(), 2u);
}

TEST (Fader, DragFromTheThumbMovesByTheDistanceAndReleaseLeavesIt)
{
    VerticalFader f;
    // At 1.0 the thumb covers 0..20; press inside it and drag 10 pixels down.
    pressDragRelease (f.fader, { { 15.0f, 5.0f }, { 15.0f, 10.0f }, { 15.0f, 15.0f } });

    // Press at y 5, drags to 10 and 15: each step of 5 pixels is 0.05 of the travel of 100, giving
    // 0.95 then 0.9; the release at the last drag point adds no call.
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.9f);
    ASSERT_EQ (f.delegate.calls.size(), 2u);
    EXPECT_FLOAT_EQ (f.delegate.calls[0].value, 0.95f);
    EXPECT_FLOAT_EQ (f.delegate.calls[1].value, 0.9f);
    for (const auto& call : f.delegate.calls)
        EXPECT_FALSE (call.notDragging);
    // After the release the fader no longer reports a drag in progress.
    EXPECT_FALSE (f.fader.isDragging());
}

TEST (Fader, DragStartsFromTheThumbOffsetNotThePressPoint)
{
    VerticalFader f;
    f.fader.setValue (0.5f, true, false); // thumb at 50..70
    // Press near the thumb's bottom edge (both ends count) and drag 20 up.
    pressDragRelease (f.fader, { { 15.0f, 70.0f }, { 15.0f, 50.0f } });
    EXPECT_FLOAT_EQ (f.fader.getValue(), 1.0f - 30.0f / 100.0f);

    // Horizontal: thumb 20 wide in 120, travel 100; at 0.3 it sits at 30..50.
    HorizontalFader h;
    h.fader.setValue (0.3f, true, false);
    // Offset 30 plus a drag of 25.4 rounded to 25 gives 55, and 55/100 = 0.55; the release at the
    // same point sends nothing more.
    pressDragRelease (h.fader, { { 30.0f, 10.0f }, { 55.4f, 10.0f } }); // 25.4 rounds to 25
    EXPECT_FLOAT_EQ (h.fader.getValue(), 0.55f);
    ASSERT_EQ (h.delegate.calls.size(), 1u);
    EXPECT_FALSE (h.delegate.calls[0].notDragging);
}

TEST (Fader, ReleaseBesideTheThumbJumpsThereWithItsLeadingEdge)
{
    VerticalFader f;
    // A click 30 pixels below the top, beside the thumb (0..20).
    pressDragRelease (f.fader, { { 15.0f, 30.0f } });
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.7f);
    ASSERT_EQ (f.delegate.calls.size(), 1u);
    EXPECT_TRUE (f.delegate.calls[0].notDragging);
    EXPECT_EQ (f.fader.getThumbOffset(), 30);

    // Drags that started beside the thumb do not move it; only the release does.
    pressDragRelease (f.fader, { { 15.0f, 90.0f }, { 15.0f, 100.0f }, { 15.0f, 80.4f } });
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.2f);
    EXPECT_EQ (f.delegate.calls.size(), 2u);

    // Horizontal: the release's x over the travel.
    HorizontalFader h;
    // At x 40 the offset is 40, and a horizontal value is 40/100 = 0.4.
    pressDragRelease (h.fader, { { 40.0f, 10.0f } });
    EXPECT_FLOAT_EQ (h.fader.getValue(), 0.4f);
    ASSERT_EQ (h.delegate.calls.size(), 1u);
    EXPECT_TRUE (h.delegate.calls[0].notDragging);
}

TEST (Fader, PressOnTheThumbReleasedInPlaceChangesNothing)
{
    VerticalFader f;
    f.fader.setValue (0.4f, true, false); // thumb at 60..80
    // A press on the thumb's top edge at 60 and a release in place leave the offset at 60, so no
    // call is made.
    pressDragRelease (f.fader, { { 15.0f, 60.0f } });
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.4f);
    EXPECT_TRUE (f.delegate.calls.empty());
}

TEST (Fader, WithoutThumbTheFullLengthIsTheTravel)
{
    RFader fader;
    RecordingDelegate delegate;
    fader.setDelegate (&delegate);
    fader.setSize (20, 200);
    // Without a thumb image nothing is subtracted, so a click at y 50 gives 1 - 50/200 = 0.75.
    EXPECT_EQ (fader.getTravel(), 200);
    pressDragRelease (fader, { { 10.0f, 50.0f } });
    EXPECT_FLOAT_EQ (fader.getValue(), 0.75f);
    EXPECT_EQ (delegate.calls.size(), 1u);

    // Nothing is drawn.
    const auto image = paintToImage (fader);
    EXPECT_PIXEL (image, 10, 150, juce::Colours::transparentBlack);
}

TEST (Fader, NoTravelLeavesTheValueWithinRangeAndDividesByNothing)
{
    // Thumbs as long as the fader, or longer (sizes come from instrument files).
    for (int height : { 20, 12, 0 })
    {
        RFader fader;
        RecordingDelegate delegate;
        fader.setDelegate (&delegate);
        fader.setThumbImage (makeThumb (30, 20));
        fader.setSize (30, height);
        fader.setValue (0.5f, true, false);

        // Starts on the thumb with drags both past the end and before the start; the next call is
        // a click beside it.
        pressDragRelease (fader, { { 15.0f, 5.0f }, { 15.0f, 60.0f }, { 15.0f, -40.0f } });
        pressDragRelease (fader, { { 15.0f, 40.0f } });
        EXPECT_FLOAT_EQ (fader.getValue(), 0.5f) << height;
        EXPECT_TRUE (delegate.calls.empty()) << height;
        EXPECT_EQ (fader.getThumbOffset(), 0);

        // The wheel and double click need no travel.
        wheel (fader, 0.0f, 0.25f);
        EXPECT_FLOAT_EQ (fader.getValue(), 0.75f);
    }
}

TEST (Fader, WheelAddsItsDeltaAndNotifiesEvenAtTheEnd)
{
    VerticalFader f;
    f.fader.setValue (0.95f, true, false);
    // 0.95 + 0.1 = 1.05 clamps to 1.0 and reports with notDragging true.
    wheel (f.fader, 0.0f, 0.1f);
    EXPECT_FLOAT_EQ (f.fader.getValue(), 1.0f);
    ASSERT_EQ (f.delegate.calls.size(), 1u);
    EXPECT_TRUE (f.delegate.calls[0].notDragging);

    // Already at the top: the sum differs from the value, so the delegate hears of it.
    wheel (f.fader, 0.0f, 0.1f);
    EXPECT_FLOAT_EQ (f.fader.getValue(), 1.0f);
    EXPECT_EQ (f.delegate.calls.size(), 2u);

    // Third call: 1.0 - 0.3 = 0.7.
    wheel (f.fader, 0.0f, -0.3f);
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.7f);

    // A vertical fader ignores the sideways wheel.
    wheel (f.fader, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ (f.fader.getValue(), 0.7f);
    EXPECT_EQ (f.delegate.calls.size(), 3u);
}

TEST (Fader, HorizontalWheelPrefersTheSidewaysDelta)
{
    RFader h;
    h.setVertical (false);
    h.setSize (120, 30);
    h.setValue (0.5f, true, false);

    struct Case { float dx, dy, expected; };
    // From 0.5: dx 0.2 gives 0.7 and dy is ignored; dx 0.0005 is too small, so dy gives 0.6; dx
    // -0.0015 is used, giving 0.5985.
    const Case cases[] = { { 0.2f, -0.1f, 0.7f }, { 0.0005f, -0.1f, 0.6f }, { -0.0015f, 0.3f, 0.5985f } };
    for (const auto& c : cases)
    {
        wheel (h, c.dx, c.dy);
        EXPECT_NEAR (h.getValue(), c.expected, 1e-6f) << c.dx << " " << c.dy;
    }
}

TEST (Fader, DoubleClickReturnsToOne)
{
    VerticalFader f;
    f.fader.setValue (0.2f, true, false);
    // Double-clicking returns the fader to 1.0 from 0.2 and reports with notDragging true.
    f.fader.mouseDoubleClick (mouseEvent (f.fader, { 15.0f, 90.0f }, { 15.0f, 90.0f }, 2));
    EXPECT_FLOAT_EQ (f.fader.getValue(), 1.0f);
    ASSERT_EQ (f.delegate.calls.size(), 1u);
    EXPECT_TRUE (f.delegate.calls[0].notDragging);

    // Already at 1.0, so a second double click sends no notification.
    f.fader.mouseDoubleClick (mouseEvent (f.fader, { 15.0f, 5.0f }, { 15.0f, 5.0f }, 2));
    EXPECT_EQ (f.delegate.calls.size(), 1u);
}

TEST (Fader, PaintsTheThumbAtItsOffsetOnlyWhenEnabled)
{
    const juce::Colour track (0xFF303438);
    juce::Component parent;
    parent.setSize (120, 140);
    RFader vertical, horizontal;
    vertical.setThumbImage (makeThumb (30, 20));
    vertical.setBounds (10, 10, 30, 120);
    // Travel 120 - 20 = 100.
    vertical.setValue (0.25f, true, false); // offset int(100 * 0.75) = 75
    horizontal.setVertical (false);
    horizontal.setThumbImage (makeThumb (20, 30));
    horizontal.setBounds (50, 10, 60, 30);
    // Travel 60 - 20 = 40.
    horizontal.setValue (0.5f, true, false); // offset int(40 * 0.5) = 20
    parent.addAndMakeVisible (vertical);
    parent.addAndMakeVisible (horizontal);

    juce::Image image (juce::Image::ARGB, 120, 140, true);
    {
        juce::Graphics g (image);
        g.fillAll (track);
        g.setColour (juce::Colours::black);
        // The guide lines are painted before the parent paints the faders over them, so the
        // snapshot shows each thumb against a mark on the track.
        g.fillRect (24, 20, 2, 100);
        g.fillRect (60, 24, 40, 2);
        parent.paintEntireComponent (g, true);
    }
    // The snapshot is written three times larger for viewing.
    ASSERT_TRUE (writeSnapshot (enlarged (image, 3), "fader"));

    const juce::Colour body (0xFFB0B0B8);
    // The body checks sit 5 in and 4 from each end of the thumb, clear of the rounded corners of
    // radius 3 and the centre line; one row before the thumb and the row after it show the track.
    EXPECT_PIXEL (image, 10 + 5, 10 + 75 + 4, body);
    EXPECT_PIXEL (image, 10 + 5, 10 + 75 + 19 - 3, body);
    EXPECT_PIXEL (image, 10 + 5, 10 + 75 - 1, track);
    EXPECT_PIXEL (image, 10 + 5, 10 + 75 + 20, track);
    // Horizontal: the thumb spans x 70..89 in the picture, so 74 is body and 69 and 91 are track.
    EXPECT_PIXEL (image, 50 + 20 + 4, 10 + 5, body);
    EXPECT_PIXEL (image, 50 + 20 - 1, 10 + 5, track);
    EXPECT_PIXEL (image, 50 + 40 + 1, 10 + 5, track);

    // Disabled (here through its parent): nothing.
    parent.setEnabled (false);
    const auto off = paintToImage (vertical);
    EXPECT_PIXEL (off, 5, 75 + 4, juce::Colours::transparentBlack);
}

TEST (Fader, ThumbLargerThanTheFaderIsCutAtItsBounds)
{
    RFader fader;
    // The thumb is 60x80 on a 30x40 fader, so it exceeds it both ways.
    fader.setThumbImage (makeThumb (60, 80));
    fader.setSize (30, 40);

    // Painted straight into a larger picture: nothing outside the fader.
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        // paint is called directly with no clip from a parent, so any cut at 30x40 must come from
        // the fader's own painting.
        fader.paint (g);
    }
    EXPECT_PIXEL (image, 10, 10, juce::Colour (0xFFB0B0B8));
    // x 35 is past the width of 30 and y 45 past the height of 40; both must stay empty.
    EXPECT_PIXEL (image, 35, 10, juce::Colours::transparentBlack);
    EXPECT_PIXEL (image, 10, 45, juce::Colours::transparentBlack);
}
