#pragma once

// Byte-level views of memory streams, for the tests that compare state streams with fixtures.

#include "framework/state/MemoryStream.h"

#include <memory>
#include <vector>

namespace velmo::test
{
/** Every byte written to `stream`, from its start. */
inline std::vector<unsigned char> bytesOf (files::MemoryStream const& stream)
{
    auto const* data = reinterpret_cast<unsigned char const*> (stream.getData());
    return { data, data + stream.getLength() };
}

/** A stream holding `bytes`, positioned at its start. */
inline std::shared_ptr<files::MemoryStream> streamOf (std::vector<unsigned char> const& bytes)
{
    auto stream = std::make_shared<files::MemoryStream> (1024);
    stream->write (bytes.data(), (int) bytes.size());
    stream->setPosition (0);
    return stream;
}
} // namespace velmo::test
