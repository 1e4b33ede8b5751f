#pragma once
// The demonstration instrument's player images as PNG files compiled in from
// resources/demo/ (the build generates their data).

#include <cstddef>
#include <vector>

namespace qtx::test::demo_images
{
struct File
{
    const char* name; // resources/demo/<name>.png
    const unsigned char* data;
    size_t size;
};

/** Every image, in the order of the layout's image numbers after the
    background: knob 0, panic 1, switch 2, note pads 3 to 5, fader thumb 6,
    meter 7, VU 8, load button 9. */
const std::vector<File>& files();
} // namespace qtx::test::demo_images
