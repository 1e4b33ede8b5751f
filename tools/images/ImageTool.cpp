/*
 * Turns a drawing callback into a command-line tool: runImageTool reads the output folder and an
 * optional font folder from the arguments, loads the regular and bold DejaVu typefaces from their
 * files, hands them to the callback, and writes each returned image as a PNG under its name. A
 * missing font, a folder that cannot be created or a failed write prints a message and returns
 * exit code 1; success prints each file with its size and returns 0.
 */
#include "tools/images/ImageTool.h"

#include <iostream>

namespace qtx::images
{
namespace
{
juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() == 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so the old PNG is deleted first; without this
    // the new bytes would follow the old ones.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int runImageTool (int argc, char** argv, const char* defaultFolder, const std::function<NamedImages (const Fonts&)>& draw)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::File outFolder = here.getChildFile (defaultFolder);
    juce::File fontFolder ("/usr/share/fonts/truetype/dejavu");
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Any other argument replaces the output folder, so the last one wins; relative paths
        // resolve from the working folder.
        if (arg == "--fonts" && i + 1 < argc)
            fontFolder = here.getChildFile (juce::String (argv[++i]));
        else
            outFolder = here.getChildFile (arg);
    }

    const Fonts fonts { loadTypeface (fontFolder.getChildFile ("DejaVuSans.ttf")),
                        loadTypeface (fontFolder.getChildFile ("DejaVuSans-Bold.ttf")) };
    if (fonts.regular == nullptr || fonts.bold == nullptr)
    {
        std::cerr << "DejaVu Sans not found in " << fontFolder.getFullPathName() << " (fonts-dejavu-core)\n";
        return 1;
    }
    if (! outFolder.createDirectory())
    {
        std::cerr << "cannot create " << outFolder.getFullPathName() << "\n";
        return 1;
    }
    // Files written before a failed write are left in place.
    for (const auto& [name, image] : draw (fonts))
    {
        const auto file = outFolder.getChildFile (name);
        if (! writePng (image, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << " " << image.getWidth() << " x " << image.getHeight() << "\n";
    }
    return 0;
}

} // namespace qtx::images
