#pragma once

#include "engine/Dereverberation.h"
#include "framework/state/BaseCustomData.h"
#include "framework/state/ProcessorSettingsManager.h"
#include "framework/model/UUID.h"

#include <cstdint>
#include <vector>

namespace velmo::audio
{

/**
    The product's processor: the dereverberation engine with its custom data and its settings and
    preset manager.

    It carries one block of custom data, "EarlyReflectionMagnitudes": the learned early-reflection
    curve, so that the curve travels with the processor state, the undo, redo and A/B snapshots and
    the preset files. The block is written only while "ER mode" is "Enabled" (the curve is in use
    then); loading a state or preset without it leaves the current curve alone.

    Block layout (little-endian): int32 C (channels), int32 S (values per channel), then C x S
    float32 values, channel after channel, then (when C and S are not 0) float32 R, the sample
    rate in Hz the values' bins refer to (bin k at k R / (2 (S - 1)) Hz). A block is applied only
    when it is whole: a wrong name, a negative or absurd count, fewer bytes than the counts claim,
    or an R that is no rate from minStoredSampleRate to maxStoredSampleRate leave the curve as it
    was. C = 0 or S = 0 empties the curve, which drops the early-reflection filter. A curve saved at
    another sample rate or with another channel count is adapted by the engine to the current
    format, by frequency. A block without R (saved before the rate was kept; fewer than 4 bytes
    after the values) is placed within its bin count's family of rates: at the current rate when
    the current format has S bins, otherwise at EarlyReflectionDesigner::assumedSampleRate (S)
    (48 kHz's bin spacing: 4097 values, which 44.1 and 48 kHz give, count as 48 kHz at 96 kHz).

    Threading: getCustomDataElements runs where the state is saved (host threads, the message
    thread) and only copies the curve under the engine's display lock; setCustomDataElements
    replaces the curve and rebuilds the filter under the spectral frame's recursive mutex, so it
    never overlaps a block. The editor factory is set once at load time, before any processor
    exists.
*/
class NerovaProcessor : public Dereverberation,
                        public BaseCustomData,
                        public velmo::ProcessorSettingsManager
{
public:
    /** Makes an editor for a processor; owned by the caller. */
    using UserInterfaceFactory = ProcessorUI* (*) (NerovaProcessor& processor);

    /** The name of the custom-data block that holds the learned curve. */
    static constexpr char const* earlyReflectionMagnitudesName = "EarlyReflectionMagnitudes";

    /** A stored curve with more channels than this is refused. */
    static constexpr std::int32_t maxStoredChannels = 64;

    /** A stored curve with more values per channel than this is refused (4N + 1 of a frame of
        32768 samples, the largest the engine sets up, at its highest sample rate).
    */
    static constexpr std::int32_t maxStoredValuesPerChannel = 131073;

    /** The lowest and highest sample rate a stored curve may name: the engine's range. */
    static constexpr float minStoredSampleRate = 100.0f;
    static constexpr float maxStoredSampleRate = 1536000.0f;

    /** The processor type's identifier: what getUniqueIdentifier returns, what the settings
        manager accepts and what every preset file names as "processor-id". Constant-initialised,
        so it holds its value before any load-time code runs.
    */
    static const velmo::UUID m_uuid;

    /** An engine at its defaults with an empty manager (see ProcessorSettingsManager). */
    NerovaProcessor();

    /** Takes the manager part down first, then the engine. */
    ~NerovaProcessor() override;

    /** @internal */
    velmo::UUID getUniqueIdentifier() override;

    /** True when an editor factory is installed (the plug-in installs the product editor's). */
    bool hasUserInterface() override;

    /** A new editor for this processor from the installed factory, owned by the caller; null
        when none is installed. Message thread.
    */
    ProcessorUI* createUserInterface() override;

    /** Installs the factory of the product editor. Call at load time, before processors exist. */
    static void setUserInterfaceFactory (UserInterfaceFactory factory) noexcept;

    /** In ER mode "Enabled": appends the "EarlyReflectionMagnitudes" block of the learned curve
        and the rate it was made at (C = S = 0 when nothing is learned) and returns true. In the other modes: appends
        nothing and returns false.
    */
    bool getCustomDataElements (std::vector<ProcessorDataElement>& elements) override;

    /** Applies every whole "EarlyReflectionMagnitudes" block in list order (so the last one
        stays) and ignores everything else. Returns true.
    */
    bool setCustomDataElements (std::vector<ProcessorDataElement> const& elements) override;

    /** False when an "EarlyReflectionMagnitudes" block is not whole (counts out of range or
        more than the block holds), so that a state with such a block is refused whole.
    */
    bool checkCustomDataElements (std::vector<ProcessorDataElement> const& elements) override;

    // Both bases have listeners of their own kind.
    using Dereverberation::addListener;
    using Dereverberation::removeListener;
    using velmo::ProcessorSettingsManager::addListener;
    using velmo::ProcessorSettingsManager::removeListener;

private:
    static bool isStoredSampleRate (float sampleRate) noexcept;
    static bool readCurve (ProcessorDataElement const& element, Signal32& curve, double& sampleRate);
};

} // namespace velmo::audio
