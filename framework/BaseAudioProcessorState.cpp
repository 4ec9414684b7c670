#include "framework/BaseAudioProcessor.h"

// The processor state stream (parameter values and custom data) is written and read here.
// Until it is filled in, a processor keeps no state: saving writes nothing and loading reads
// nothing, and both report that nothing was done.

namespace velmo::audio
{

bool BaseAudioProcessor::saveState (std::shared_ptr<velmo::files::OutputStream>)
{
    return false;
}

bool BaseAudioProcessor::loadState (std::shared_ptr<velmo::files::InputStream>)
{
    return false;
}

} // namespace velmo::audio
