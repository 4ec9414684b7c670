// Writes the factory presets that ship inside the plug-in bundles (resources/presets), with the
// product processor's own preset export, so they always match the processor's preset format.
//
// Usage: make-factory-presets <folder>

#include "engine/NerovaProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <map>

namespace
{
struct Preset
{
    char const* name;
    std::map<std::string, float> values;   // by parameter name; everything else at its default
};

// Starting points for common rooms, and one that lets the user hear what is taken away.
Preset const presets[] = {
    { "Small room", { { "Reverb time", 0.5f }, { "Input reverb level", -15.0f }, { "Spectral smoothing", 10.0f } } },
    { "Medium hall", { { "Reverb time", 1.5f }, { "Input reverb level", -12.0f }, { "Spectral smoothing", 20.0f } } },
    { "Large church", { { "Reverb time", 4.0f }, { "Input reverb level", -6.0f }, { "Spectral smoothing", 30.0f } } },
    { "Speech in a reverberant room", { { "Reverb time", 1.0f }, { "Input reverb level", -9.0f },
                                        { "Enable emphasis filter", 1.0f }, { "Low shelf gain", -4.0f },
                                        { "Low shelf frequency", 150.0f }, { "Spectral smoothing", 25.0f } } },
    { "Estimate the reverb time", { { "Estimate reverb time", 1.0f } } },
    { "Removed reverberation only", { { "Enable dry signal", 0.0f }, { "Enable reverb signal", 1.0f } } },
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-factory-presets <folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto const folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (auto const& preset : presets)
    {
        velmo::audio::NerovaProcessor processor;

        for (auto const& [name, value] : preset.values)
        {
            auto found = false;
            for (int i = 0; i < processor.getNumOfParameters(); ++i)
            {
                if (processor.hasParameter (i) && processor.getParameterDescription (i).name == name)
                {
                    processor.setParameterValue (i, value, nullptr, false);
                    found = true;
                }
            }

            if (! found)
            {
                std::cerr << "unknown parameter: " << name << "\n";
                return 1;
            }
        }

        auto const file = folder.getChildFile (juce::String (preset.name) + ".xml");
        if (! processor.exportToPresetFile (file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
