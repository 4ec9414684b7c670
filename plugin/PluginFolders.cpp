#include "plugin/PluginFolders.h"

namespace velmo
{
juce::String PluginFolders::getFolderName (juce::String const& productName)
{
    return productName.replaceCharacter (':', ' ');
}

juce::File PluginFolders::getFactoryPresetFolder (juce::File const& binaryFile, juce::String const& productName)
{
    auto const binaryFolder = binaryFile.getParentDirectory();
    auto const contents = binaryFolder.getParentDirectory();

    // A VST3 bundle keeps its binary in Contents/<architecture>-linux and its resources beside it.
    auto const isVst3Bundle = binaryFolder.getFileName().endsWith ("-linux") && contents.getFileName() == "Contents";
    auto const presets = isVst3Bundle ? contents.getChildFile ("Resources").getChildFile ("Presets")
                                      : binaryFolder.getChildFile ("Presets");

    auto const named = presets.getChildFile (getFolderName (productName)).getChildFile ("Presets");
    return named.isDirectory() ? named : presets;
}

juce::File PluginFolders::getUserPresetFolder (juce::String const& companyName, juce::String const& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (companyName)
        .getChildFile (getFolderName (productName))
        .getChildFile ("Presets");
}

} // namespace velmo
