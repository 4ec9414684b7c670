#include "engine/NerovaProcessor.h"

#include "framework/state/MemoryStream.h"

#include <atomic>

namespace velmo::audio
{
namespace
{
std::atomic<NerovaProcessor::UserInterfaceFactory> userInterfaceFactory { nullptr };

constexpr int streamBlockSize = 1024;
} // namespace

const velmo::UUID NerovaProcessor::m_uuid { 0x3ade5f88u, 0xf4f4u, 0x43e0u, { 0x9f, 0xac, 0x45, 0x27, 0x58, 0x40, 0xd9, 0xd6 } };

NerovaProcessor::NerovaProcessor()
    : velmo::ProcessorSettingsManager (this)
{
}

NerovaProcessor::~NerovaProcessor() = default;

velmo::UUID NerovaProcessor::getUniqueIdentifier()
{
    return m_uuid;
}

bool NerovaProcessor::hasUserInterface()
{
    return userInterfaceFactory.load() != nullptr;
}

ProcessorUI* NerovaProcessor::createUserInterface()
{
    auto const factory = userInterfaceFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

void NerovaProcessor::setUserInterfaceFactory (UserInterfaceFactory factory) noexcept
{
    userInterfaceFactory.store (factory);
}

bool NerovaProcessor::getCustomDataElements (std::vector<ProcessorDataElement>& elements)
{
    if ((int) getParameterValue (erModeIndex) != erEnabled)
        return false;

    double sampleRate = 0.0;
    auto const curve = getEarlyReflectionMagnitudes (sampleRate);
    auto const numChannels = curve.isEmpty() ? 0 : curve.getNumOfChannels();
    auto const numValues = numChannels > 0 ? curve.getNumOfSamples() : 0;

    auto stream = std::make_shared<velmo::files::MemoryStream> (streamBlockSize);
    stream->writeInt32 (numChannels);
    stream->writeInt32 (numValues);

    for (int c = 0; c < numChannels; ++c)
        stream->write (curve.getReadPointer (c), numValues * (int) sizeof (float));

    // The rate the bins refer to, so that a session opened at another rate keeps every frequency.
    if (numValues > 0 && isStoredSampleRate ((float) sampleRate))
        stream->writeFloat ((float) sampleRate);

    stream->setPosition (0);
    elements.emplace_back (earlyReflectionMagnitudesName, stream);
    return true;
}

bool NerovaProcessor::isStoredSampleRate (float sampleRate) noexcept
{
    return sampleRate >= minStoredSampleRate && sampleRate <= maxStoredSampleRate;
}

bool NerovaProcessor::readCurve (ProcessorDataElement const& element, Signal32& curve, double& sampleRate)
{
    auto const& stream = element.data;
    if (element.name != earlyReflectionMagnitudesName || stream == nullptr)
        return false;

    // The block is read from its stream's position, which is put back afterwards, so reading
    // leaves the element as it was.
    struct PositionKeeper
    {
        velmo::files::MemoryStream& stream;
        long long const position = stream.getPosition();
        ~PositionKeeper() { stream.setPosition (position); }
    } keeper { *stream };

    std::int32_t numChannels = 0;
    std::int32_t numValues = 0;
    if (! stream->readInt32 (numChannels) || ! stream->readInt32 (numValues))
        return false;

    if (numChannels < 0 || numValues < 0 || numChannels > maxStoredChannels || numValues > maxStoredValuesPerChannel)
        return false;

    // The counts are checked against what the block really holds, in 64 bits.
    auto const bytesClaimed = (std::int64_t) numChannels * (std::int64_t) numValues * (std::int64_t) sizeof (float);
    if (bytesClaimed > stream->getNumBytesRemaining())
        return false;

    if (numChannels == 0 || numValues == 0)
    {
        curve = Signal32();
        sampleRate = 0.0;
        return true;
    }

    Signal32 values (numChannels, numValues);
    for (int c = 0; c < numChannels; ++c)
        if (stream->read (values.getWritePointer (c), numValues * (int) sizeof (float)) != numValues * (int) sizeof (float))
            return false;

    // The rate follows the values; a block without it (saved before the rate was kept) has its
    // rate taken from its bin count by the engine. One that is there must be a rate.
    float rate = 0.0f;
    if (stream->getNumBytesRemaining() >= (long long) sizeof (float))
    {
        if (! stream->readFloat (rate) || ! isStoredSampleRate (rate))
            return false;
    }

    curve = values;
    sampleRate = (double) rate;
    return true;
}

bool NerovaProcessor::checkCustomDataElements (std::vector<ProcessorDataElement> const& elements)
{
    for (auto const& element : elements)
    {
        Signal32 curve;
        double sampleRate = 0.0;
        if (element.name == earlyReflectionMagnitudesName && ! readCurve (element, curve, sampleRate))
            return false;
    }
    return true;
}

bool NerovaProcessor::setCustomDataElements (std::vector<ProcessorDataElement> const& elements)
{
    for (auto const& element : elements)
    {
        Signal32 curve;
        double sampleRate = 0.0;
        if (readCurve (element, curve, sampleRate))
            loadEarlyReflectionMagnitudes (curve, sampleRate);
    }

    return true;
}

} // namespace velmo::audio
