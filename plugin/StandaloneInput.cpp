/*
 * Reads and trims the stored "Mute audio input" choice in the settings, and decides from it and
 * the opened device whether the input starts open.
 */
#include "plugin/StandaloneInput.h"

namespace velmo
{
bool StandaloneInput::hasStoredChoice (juce::PropertySet const& settings)
{
    return settings.containsKey (muteInputKey);
}

void StandaloneInput::forgetUnchosen (juce::PropertySet& settings, bool chosen)
{
    if (! chosen)
        settings.removeValue (muteInputKey);
}

bool StandaloneInput::shouldOpenInputAtStart (bool choiceStored, juce::AudioIODevice const* device)
{
    return ! choiceStored && device != nullptr && device->getTypeName() == jackTypeName;
}
}
