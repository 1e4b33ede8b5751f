#pragma once
// The per-user settings file that remembers folders between runs.

#include <juce_data_structures/juce_data_structures.h>

/** Options of the settings file (binary, saved 3000 ms after a change). */
// Threads: any but audio
juce::PropertiesFile::Options settingsFileOptions();

/** "pluginsettings.dat" in the folder "Tarrow Sampler Player" of the user's
    application-data folder. */
// Threads: any but audio
juce::File settingsFileLocation();

/** A new settings object on that file; the file is read at once. */
// Threads: any but audio (the processor's constructor)
juce::PropertiesFile* createSettingsFile();
