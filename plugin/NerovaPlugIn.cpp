#include "engine/ChannelLimit.h"
#include "engine/NerovaProcessor.h"
#include "plugin/DefaultEditor.h"
#include "plugin/NerovaWrapper.h"
#include "plugin/PluginFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr std::uint32_t nerovaPluginCode = 0x4e525641;   // "NRVA", first character most significant
} // namespace

/** Creates one plug-in instance: the product's processor with its settings and preset manager
    pointed at the factory presets inside the bundle and the user's preset folder, wrapped in the
    host-facing processor. The caller owns the result. Exceptions from either construction reach
    the plug-in client.
*/
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();

    // The bundles install the product's editor when they are loaded; a program that links the host
    // bridge without the editor gets the default editor.
    if (! processor->hasUserInterface())
        velmo::audio::NerovaProcessor::setUserInterfaceFactory ([] (velmo::audio::NerovaProcessor& p) -> velmo::audio::ProcessorUI*
        {
            return velmo::createDefaultEditor (p);
        });

    // Both folder lookups turn the name into a folder name themselves.
    auto const name = juce::String::fromUTF8 (processor->getName().c_str());
    auto const factoryFolder = velmo::PluginFolders::getFactoryPresetFolder (velmo::PluginFolders::getLoadedBinaryFile(), name);
    auto const userFolder = velmo::PluginFolders::getUserPresetFolder (processor->getCompanyName(), name);
    userFolder.createDirectory();   // a folder that cannot be made simply holds no presets

    // The B slot starts with the default settings, the preset list is read from both folders and
    // the built-in "Reset" becomes the current preset.
    processor->initialiseSettings (factoryFolder, userFolder);

    auto const buses = velmo::ProcessorWrapper::BusesProperties()
                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    return new velmo::NerovaWrapper (std::move (processor), "Nerova 2", "Nerova 2", nerovaPluginCode, "2.1.0",
                                     velmo::audio::maxChannelsPerSide, buses);
}
