/*
 * Builds the per-user settings file: fixed options, a path under the application-data folder
 * reached through a replaceable lookup, and a PropertiesFile opened on that path.
 */
#include "processor/CQTVSettings.h"

juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "pluginsettings";
    options.filenameSuffix = "dat";
    options.folderName = "Tarrow Sampler Player";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    return options;
}

std::function<juce::File()>& applicationDataFolderLookup()
{
    // Made once, on the first call, as a function-local static; assigning through the returned
    // reference changes it for every later call.
    static std::function<juce::File()> lookup = [] {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    };
    return lookup;
}

juce::File settingsFileLocation()
{
    // The framework's own default on Linux is ~/<folder>; the settings belong
    // in the user's application-data folder.
    return applicationDataFolderLookup()()
        .getChildFile ("Tarrow Sampler Player")
        .getChildFile ("pluginsettings.dat");
}

juce::PropertiesFile* createSettingsFile()
{
    // The explicit file replaces the location the options would derive; the caller owns the
    // returned object and must delete it.
    return new juce::PropertiesFile (settingsFileLocation(), settingsFileOptions());
}
