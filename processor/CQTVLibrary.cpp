#include "processor/CQTV.h"

#include "engine/io/InstrumentFile.h"

namespace
{
juce::String summaryText (const juce::File& file, bool wantVendor)
{
    std::string text;
    readInstrumentSummary (file.getFullPathName().toStdString(), text, wantVendor);
    return juce::String::fromUTF8 (text.c_str());
}
} // namespace

void CQTV::scanInstrumentFolder (juce::String folder)
{
    instrumentFiles.clear();
    instrumentNames.clear();
    {
        const juce::ScopedLock lock (pathLock);
        currentInstrumentIndex = -1;
    }
    instrumentsFolder = folder;

    const juce::FileSearchPath searchPath (folder);
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
    {
        const auto dir = searchPath[i];
        if (! dir.isDirectory())
            continue;
        // Every file whose extension is .qtx, found recursively. Listing by
        // extension keeps wildcard characters in names from mattering.
        for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*", juce::File::findFiles))
            if (entry.getFile().hasFileExtension ("qtx"))
                instrumentFiles.add (entry.getFile());
    }

    if (instrumentFiles.size() > 1)
    {
        struct Order
        {
            static int compareElements (const juce::File& a, const juce::File& b)
            {
                return a.getFullPathName().toUpperCase().compareNatural (b.getFullPathName().toUpperCase());
            }
        } order;
        instrumentFiles.sort (order, false);
    }

    for (int i = 0; i < instrumentFiles.size();)
    {
        const auto& file = instrumentFiles.getReference (i);
        vendorName = summaryText (file, true);
        if (vendorName.isEmpty())
        {
            instrumentFiles.remove (i);
            continue;
        }
        instrumentNames.set (file.getFullPathName(), summaryText (file, false));
        ++i;
    }

    // The latest request keeps its program in the new list; a load queued
    // below replaces it.
    {
        juce::String latest;
        {
            const juce::ScopedLock lock (pathLock);
            latest = loadingInstrumentPath;
        }
        requestedProgram = exactListPosition (latest);
    }

    if (! instrumentFiles.isEmpty())
    {
        loadInstrument (0, {}, {}, false);
        if (settingsFile != nullptr)
        {
            // Stored under the registered vendor, the key start-up reads, whatever
            // vendor the last examined file named.
            settingsFile->setValue (instrumentsSettingsKey ("Veldmark Studio", pluginName), folder);
            settingsFile->saveIfNeeded();
        }
    }
}

int CQTV::getNumPrograms()
{
    return instrumentFiles.size();
}

int CQTV::exactListPosition (const juce::String& path) const
{
    if (path.isEmpty())
        return -1;
    for (int i = 0; i < instrumentFiles.size(); ++i)
        if (instrumentFiles.getReference (i).getFullPathName() == path)
            return i;
    return -1;
}

int CQTV::getCurrentProgram()
{
    // The framework forwards only a change away from this value, so it
    // follows the latest request rather than the last instrument that loaded:
    // after a failed load, or while a load runs, choosing any other program
    // still loads it.
    return juce::jmax (0, requestedProgram.load());
}

void CQTV::setCurrentProgram (int index)
{
    loadInstrument (index, {}, {}, false);
}

const juce::String CQTV::getProgramName (int index)
{
    if (index < 0 || index >= instrumentFiles.size())
        return {};
    return instrumentNames[instrumentFiles.getReference (index).getFullPathName()];
}
