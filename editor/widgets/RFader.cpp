#include "editor/widgets/RFader.h"

#include <cmath>

RFader::RFader()
{
    setValue (1.0f, true, false);
}

RFader::~RFader() = default;

void RFader::setValue (float newValue, bool notDragging, bool notify)
{
    // The comparison is made before clamping: a wheel step past an end still
    // reaches the delegate, though the thumb cannot move.
    if (newValue == value || std::isnan (newValue))
        return;

    value = juce::jlimit (0.0f, 1.0f, newValue);
    repaint();

    if (notify && delegate != nullptr)
        delegate->faderValueChanged (this, notDragging);
}

void RFader::setThumbImage (const juce::Image& image)
{
    thumb = image;
    repaint();
}

void RFader::setVertical (bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    repaint();
}

int RFader::thumbLength() const noexcept
{
    return vertical ? thumb.getHeight() : thumb.getWidth();
}

int RFader::getTravel() const noexcept
{
    return (vertical ? getHeight() : getWidth()) - thumbLength();
}

int RFader::getThumbOffset() const noexcept
{
    // A thumb as long as the fader, or longer, stays at the start.
    const int travel = juce::jmax (0, getTravel());
    return vertical ? (int) ((float) travel * (1.0f - value))
                    : (int) ((float) travel * value);
}

int RFader::positionAlongTravel (juce::Point<float> position) const noexcept
{
    return juce::roundToInt (vertical ? position.y : position.x);
}

void RFader::mouseDown (const juce::MouseEvent& e)
{
    const int pos = positionAlongTravel (e.position);
    const int offset = getThumbOffset();

    if (pos >= offset && pos <= offset + thumbLength())
    {
        dragStartThumbPos = offset;
        dragging = true;
    }
}

void RFader::mouseDrag (const juce::MouseEvent& e)
{
    const int travel = getTravel();
    if (! dragging || travel <= 0)
        return;

    const int d = positionAlongTravel (e.position) - positionAlongTravel (e.mouseDownPosition);
    const float along = (float) (d + dragStartThumbPos) / (float) travel;
    setValue (vertical ? 1.0f - along : along, false, true);
}

void RFader::mouseUp (const juce::MouseEvent& e)
{
    const int travel = getTravel();

    // A release beside the thumb puts the thumb's leading edge there. Without
    // travel there is nowhere to go.
    if (! dragging && travel > 0)
    {
        const float along = (float) positionAlongTravel (e.position) / (float) travel;
        setValue (vertical ? 1.0f - along : along, true, true);
    }

    dragging = false;
}

void RFader::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (doubleClickValue, true, true);
}

void RFader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    float delta = wheel.deltaY;
    if (! vertical && std::abs (wheel.deltaX) > 0.001f)
        delta = wheel.deltaX;

    setValue (value + delta, true, true);
}

void RFader::paint (juce::Graphics& g)
{
    if (! thumb.isValid() || ! isEnabled())
        return;

    // A thumb larger than the fader is cut at its edges.
    g.reduceClipRegion (getLocalBounds());

    const int offset = getThumbOffset();
    g.drawImageAt (thumb, vertical ? 0 : offset, vertical ? offset : 0);
}
