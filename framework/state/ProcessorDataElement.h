#pragma once

#include "framework/state/MemoryStream.h"

#include <memory>
#include <string>

namespace velmo::audio
{

/** A named block of custom data that a processor keeps with its state.

    The block's bytes are its stream's valid bytes from 0 to the stream's length, whatever the
    stream's position.

    Threading: a plain value; the stream is used by one thread at a time.
*/
struct ProcessorDataElement
{
    /** An element with an empty name and no stream. */
    ProcessorDataElement() = default;

    /** An element holding a new stream with a copy of size bytes (none when size is not positive),
        positioned at 0.
    */
    ProcessorDataElement (std::string const& name, void const* bytes, int size);

    /** An element sharing an existing stream. */
    ProcessorDataElement (std::string const& name, std::shared_ptr<velmo::files::MemoryStream> data);

    /** The block's name; custom-data processors pick their blocks by it. */
    std::string name;

    /** The block's bytes. */
    std::shared_ptr<velmo::files::MemoryStream> data;
};

} // namespace velmo::audio
