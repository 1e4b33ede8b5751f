#pragma once
// The per-user settings file that remembers folders between runs.

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** Options of the settings file (binary, saved 3000 ms after a change). */
// Threads: any but audio
juce::PropertiesFile::Options settingsFileOptions();

/** The user's application-data folder: the framework's by default. On
    Windows it follows no environment variable, so tests give each of their
    processes a folder of its own through this lookup, set before any
    processor exists. */
// Threads: any but audio
std::function<juce::File()>& applicationDataFolderLookup();

/** "pluginsettings.dat" in the folder "Tarrow Sampler Player" of the user's
    application-data folder. */
// Threads: any but audio
juce::File settingsFileLocation();

/** A new settings object on that file; the file is read at once. */
// Threads: any but audio; the processor's constructor
juce::PropertiesFile* createSettingsFile();
