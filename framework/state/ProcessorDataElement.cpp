/*
 * Builds a named block either from a copy of raw bytes in a fresh stream or by sharing a caller's
 * stream.
 */
#include "framework/state/ProcessorDataElement.h"

#include <utility>

namespace velmo::audio
{

ProcessorDataElement::ProcessorDataElement (std::string const& nameToUse, void const* bytes, int size)
    : name (nameToUse),
      data (std::make_shared<velmo::files::MemoryStream> (1024))
{
    if (bytes != nullptr && size > 0)
        data->write (bytes, size);

    // Rewound so a reader starts at the first byte.
    data->setPosition (0);
}

// The shared stream keeps whatever position the caller left.
ProcessorDataElement::ProcessorDataElement (std::string const& nameToUse, std::shared_ptr<velmo::files::MemoryStream> dataToUse)
    : name (nameToUse),
      data (std::move (dataToUse))
{
}

} // namespace velmo::audio
