#include "plugin/NerovaWrapper.h"

#include "framework/state/InputStream.h"

namespace velmo
{
namespace
{
/** Chunks of this version or older store the preset name before the processor state. */
constexpr unsigned int lastNameFirstVersion = 0x00020002;
} // namespace

bool NerovaWrapper::parseSettings (std::shared_ptr<velmo::files::InputStream> stream, unsigned int version)
{
    if (version > lastNameFirstVersion)
        return ProcessorWrapper::parseSettings (stream, version);

    std::string bytes;
    juce::String name;
    if (! stream->readStringExactly (bytes) || ! readUtf8Name (bytes, name))
        return false;

    auto const stateStart = stream->getPosition();
    if (! checkProcessorState (*stream))
        return false;

    stream->setPosition (stateStart);
    applyPresetName (name);
    return getProcessor()->loadState (stream);
}

} // namespace velmo
