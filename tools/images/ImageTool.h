#pragma once
// What the image generators share: the DejaVu fonts loaded by file name (so
// every machine draws the same letters), PNG writing, and the command line
//
//   <tool> [output folder] [--fonts folder]

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace qtx::images
{

struct Fonts
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;

    juce::Font sans (float height) const { return juce::Font (regular).withHeight (height); }
    juce::Font sansBold (float height) const { return juce::Font (bold).withHeight (height); }
};

using NamedImages = std::vector<std::pair<const char*, juce::Image>>;

/** Parses the command line, loads the fonts, draws the images and writes
    each as <name> into the output folder (defaultFolder below the working
    folder unless the command line names one). Returns the process's exit code. */
int runImageTool (int argc, char** argv, const char* defaultFolder, const std::function<NamedImages (const Fonts&)>& draw);

} // namespace qtx::images
