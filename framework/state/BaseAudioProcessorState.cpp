#include "framework/model/BaseAudioProcessor.h"

#include "framework/state/BaseCustomData.h"
#include "framework/state/InputStream.h"
#include "framework/state/OutputStream.h"
#include "framework/state/ProcessorState.h"

#include <algorithm>

// The processor state stream: every parameter value and, for processors that keep custom data,
// their data blocks (layout in ProcessorState). Loading reads and checks the whole stream before
// it applies anything, so state handed back by a host is either restored or refused, never half
// applied; restored values are stored exactly, without the change threshold of an edit, and
// only a value that actually differs raises its changed flag: restoring the state a processor
// already has (undo, A/B, a host reloading its chunk) leaves everything that runs alone.

namespace velmo::audio
{

bool BaseAudioProcessor::saveState (std::shared_ptr<velmo::files::OutputStream> stream)
{
    if (stream == nullptr)
        return false;

    ProcessorState state;
    state.numOfParameters = getNumOfParameters();
    state.values.reserve (static_cast<size_t> (std::max (0, state.numOfParameters)));

    for (int i = 0; i < state.numOfParameters; ++i)
        state.values.push_back ({ i, hasParameter (i) ? getParameterValue (i) : 0.0f });

    if (auto* customData = dynamic_cast<BaseCustomData*> (this))
    {
        state.hasCustomData = true;
        customData->getCustomDataElements (state.customData);
    }

    return state.write (*stream);
}

bool BaseAudioProcessor::loadState (std::shared_ptr<velmo::files::InputStream> stream)
{
    if (stream == nullptr)
        return false;

    auto* customData = dynamic_cast<BaseCustomData*> (this);
    ProcessorState state;

    // Every part is checked before any is applied: a state is restored whole or not at all.
    if (! state.read (*stream, customData != nullptr))
        return false;

    if (state.hasCustomData && ! customData->checkCustomDataElements (state.customData))
        return false;

    for (auto const& stored : state.values)
        if (hasParameter (stored.index))
            if (auto* parameter = getParameter (stored.index))
                parameter->restoreFromFloatValue (stored.value);

    if (state.hasCustomData)
        customData->setCustomDataElements (state.customData);

    notifySettingsChanged();
    return true;
}

} // namespace velmo::audio
