#pragma once

#include "plugin/ProcessorWrapper.h"

namespace velmo
{
/** The product's host-facing processor: the base wrapper plus the reader of the state chunks of
    versions up to 2.0.2, which stored the preset name before the processor state.

    Threading: as velmo::ProcessorWrapper.
*/
class NerovaWrapper : public ProcessorWrapper
{
public:
    using ProcessorWrapper::ProcessorWrapper;

    /** Reads the current layouts through the base; for version 2.0.2 and older reads the preset
        name first, then the processor state. Either is checked in full before it is applied.
    */
    bool parseSettings (std::shared_ptr<velmo::files::InputStream> stream, unsigned int version) override;
};

} // namespace velmo
