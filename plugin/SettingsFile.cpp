#include "plugin/SettingsFile.h"

namespace velmo
{
juce::PropertiesFile::Options SettingsFile::getOptions (juce::String const& settingsName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = settingsName;
    options.filenameSuffix = "prop";
    options.folderName = "Velmo";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;   // JUCE's own save delay after the last change
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File SettingsFile::getFile (juce::String const& settingsName)
{
    // JUCE would put a per-user file straight into the home folder on Linux; settings belong
    // under the user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velmo")
        .getChildFile (settingsName + ".prop");
}

std::unique_ptr<juce::PropertiesFile> SettingsFile::open (juce::String const& settingsName)
{
    return std::make_unique<juce::PropertiesFile> (getFile (settingsName), getOptions (settingsName));
}

juce::String SettingsFile::getKey (juce::String const& processorName, juce::String const& suffix)
{
    return processorName.replaceCharacter (' ', '-') + suffix;
}

} // namespace velmo
