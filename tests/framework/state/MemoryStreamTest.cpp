/*
 * Tests MemoryStream, a growable in-memory byte buffer that is read and written through one shared
 * position. Each test builds a stream with 1024 bytes of headroom, writes or seeks, then checks
 * the length, position, buffer size or raw bytes. Reads stop at the length, while seeks may pass
 * it. Typed fields and length-prefixed strings move the same position, and the last test reaches
 * one object through both its OutputStream and InputStream interfaces.
 */
#include "framework/state/MemoryStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using velmo::files::MemoryStream;

namespace
{
    // Builds a stream holding exactly these bytes, rewound to position 0, so the caller's first
    // read or write starts at the first byte.
    std::shared_ptr<MemoryStream> streamWith (std::vector<unsigned char> const& bytes)
    {
        auto stream = std::make_shared<MemoryStream> (1024);
        stream->write (bytes.data(), static_cast<int> (bytes.size()));
        stream->setPosition (0);
        return stream;
    }

    // Copies only the first getLength() bytes, so the unused headroom never enters a comparison.
    std::vector<unsigned char> contents (MemoryStream const& stream)
    {
        auto const* data = reinterpret_cast<unsigned char const*> (stream.getData());
        return { data, data + stream.getLength() };
    }
}

TEST (MemoryStream, NewStreamIsEmptyAndReadsNothing)
{
    auto stream = std::make_shared<MemoryStream> (1024);
    EXPECT_EQ (stream->getLength(), 0);
    EXPECT_EQ (stream->getPosition(), 0);
    char c = 'x';
    // Reading from an empty stream returns 0 and must leave the destination untouched.
    EXPECT_EQ (stream->read (&c, 1), 0);
    EXPECT_EQ (c, 'x');
}

TEST (MemoryStream, WriteGrowsWithHeadroom)
{
    MemoryStream stream (1024);
    std::uint32_t const value = 0x01020304;
    EXPECT_EQ (stream.write (&value, 4), 4);
    EXPECT_EQ (stream.getPosition(), 4);
    EXPECT_EQ (stream.getLength(), 4);
    // Four bytes written into a stream made with 1024 of headroom: 4 + 1024 = 1028 bytes of
    // buffer.
    EXPECT_EQ (stream.getBufferSize(), 1028u);
}

TEST (MemoryStream, NegativeCountsDoNothing)
{
    MemoryStream stream (1024);
    char c = 'a';
    // A count of -1 is refused with 0 instead of being taken as a huge size, and the length stays
    // 0.
    EXPECT_EQ (stream.write (&c, -1), 0);
    EXPECT_EQ (stream.getLength(), 0);
    stream.write (&c, 1);
    stream.setPosition (0);
    EXPECT_EQ (stream.read (&c, -5), 0);
    EXPECT_EQ (stream.getPosition(), 0);
}

TEST (MemoryStream, SeekingBeyondTheEndLeavesAZeroGap)
{
    MemoryStream stream (1024);
    EXPECT_TRUE (stream.setPosition (100));
    EXPECT_EQ (stream.getPosition(), 100);
    EXPECT_EQ (stream.getLength(), 0);

    std::uint32_t const value = 0xdeadbeef;
    stream.write (&value, 4);
    // Writing at position 100 of an empty stream extends it to 100 + 4 = 104, and the skipped
    // bytes are filled with zero.
    EXPECT_EQ (stream.getLength(), 104);

    auto const bytes = contents (stream);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (bytes[(size_t) i], 0) << i;
    // write copies the value's bytes as they lie in memory, and these two checks expect the low
    // byte first.
    EXPECT_EQ (bytes[100], 0xef);
    EXPECT_EQ (bytes[103], 0xde);
}

TEST (MemoryStream, NegativePositionIsRefused)
{
    MemoryStream stream (1024);
    stream.setPosition (7);
    EXPECT_FALSE (stream.setPosition (-1));
    EXPECT_EQ (stream.getPosition(), 7);
}

TEST (MemoryStream, OverwritingNeverShortens)
{
    auto stream = streamWith ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    unsigned char const two[] = { 0xaa, 0xbb };
    // The write starts at position 0 because streamWith rewinds, so it replaces the first two
    // bytes and the length stays 10.
    stream->write (two, 2);
    EXPECT_EQ (stream->getLength(), 10);
    EXPECT_EQ (contents (*stream), (std::vector<unsigned char> { 0xaa, 0xbb, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST (MemoryStream, ShortReadStopsAtTheEnd)
{
    auto stream = streamWith ({ 1, 2, 3, 4, 5 });
    stream->setPosition (2);
    std::array<unsigned char, 8> dest {};
    dest.fill (0xee);
    // From position 2 of five bytes only 3 remain: the read returns 3, fills dest[0..2] with 3, 4,
    // 5 and leaves dest[3] at its 0xee fill.
    EXPECT_EQ (stream->read (dest.data(), 8), 3);
    EXPECT_EQ (dest[0], 3);
    EXPECT_EQ (dest[2], 5);
    EXPECT_EQ (dest[3], 0xee);
    EXPECT_EQ (stream->getPosition(), 5);
    EXPECT_EQ (stream->read (dest.data(), 8), 0);
}

TEST (MemoryStream, ReadAfterSeekingPastTheEndReadsNothing)
{
    auto stream = streamWith ({ 1, 2, 3 });
    stream->setPosition (50);
    char c = 'q';
    // At position 50 of a 3-byte stream the read gives 0, and the remaining count is 0 rather than
    // negative.
    EXPECT_EQ (stream->read (&c, 1), 0);
    EXPECT_EQ (c, 'q');
    EXPECT_EQ (stream->getNumBytesRemaining(), 0);
}

TEST (MemoryStream, TypedFieldsAreLittleEndian)
{
    MemoryStream stream (1024);
    stream.writeInt32 (-2);
    stream.writeUInt64 (0x96a005eb045dd0afull);
    stream.writeFloat (1.0f);
    // The typed writers store the low byte first: -2 becomes fe ff ff ff, and 1.0f is its IEEE 754
    // pattern ending in 80 3f.
    EXPECT_EQ (contents (stream), (std::vector<unsigned char> { 0xfe, 0xff, 0xff, 0xff,
                                                                0xaf, 0xd0, 0x5d, 0x04, 0xeb, 0x05, 0xa0, 0x96,
                                                                0x00, 0x00, 0x80, 0x3f }));
    stream.setPosition (0);
    std::int32_t i = 0;
    std::uint64_t u = 0;
    float f = 0.0f;
    EXPECT_TRUE (stream.readInt32 (i));
    EXPECT_TRUE (stream.readUInt64 (u));
    EXPECT_TRUE (stream.readFloat (f));
    EXPECT_EQ (i, -2);
    EXPECT_EQ (u, 0x96a005eb045dd0afull);
    EXPECT_EQ (f, 1.0f);
    EXPECT_FALSE (stream.readInt32 (i));
    EXPECT_EQ (i, -2);
}

TEST (MemoryStream, PartialFieldIsNotRead)
{
    auto stream = streamWith ({ 1, 2, 3 });
    std::int32_t value = 77;
    // Three bytes cannot hold an int32, so the read fails and value keeps 77, yet the position
    // still ends at 3.
    EXPECT_FALSE (stream->readInt32 (value));
    EXPECT_EQ (value, 77);
    EXPECT_EQ (stream->getPosition(), 3);
}

// One string case: the input bytes, the expected text, the position afterwards, and whether
// readStringExactly reports the whole string as present.
struct StringCase
{
    std::vector<unsigned char> bytes;
    std::string expected;
    long long positionAfter;
    bool complete;
};

TEST (MemoryStream, ReadStringCases)
{
    // Each input starts with a 32-bit low-byte-first count. 5,0,0,0 reads five letters to position
    // 9. ff ff ff ff is -1, so reading stops after the count at 4. 9,0,0,0 with two bytes left
    // gives those two bytes at position 6, and that case is reported incomplete.
    std::vector<StringCase> const cases {
        { { 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o' }, "hello", 9, true },
        { { 0, 0, 0, 0, 'x' }, "", 4, true },
        { { 3, 0, 0, 0, 'a', 0, 'b' }, std::string ("a\0b", 3), 7, true },
        { { 0xff, 0xff, 0xff, 0xff, 'a', 'b' }, "", 4, false },           // negative count
        { { 1, 0 }, "", 2, false },                                       // count cut short
        { { 9, 0, 0, 0, 'a', 'b' }, "ab", 6, false },                     // count beyond the data
        { { 0xff, 0xff, 0xff, 0x7f, 'z' }, "z", 5, false },               // huge count, one byte there
    };

    for (auto const& c : cases)
    {
        auto stream = streamWith (c.bytes);
        EXPECT_EQ (stream->readString(), c.expected);
        EXPECT_EQ (stream->getPosition(), c.positionAfter);

        // Rewinds so readStringExactly parses the same bytes, giving the same text but also
        // reporting completeness.
        stream->setPosition (0);
        std::string text;
        EXPECT_EQ (stream->readStringExactly (text), c.complete);
        EXPECT_EQ (text, c.expected);
    }
}

TEST (MemoryStream, WriteStringRoundTrips)
{
    MemoryStream stream (1024);
    // Nine bytes, including a two-byte UTF-8 letter and an embedded NUL, so the prefix counts
    // bytes: 4 + 9 = 13.
    std::string const text ("Pr\xc3\xa9set\0x", 9);
    EXPECT_TRUE (stream.writeString (text));
    EXPECT_EQ (stream.getLength(), 4 + 9);
    stream.setPosition (0);
    EXPECT_EQ (stream.readString(), text);
}

TEST (MemoryStream, WorksThroughEitherInterface)
{
    auto stream = std::make_shared<MemoryStream> (1024);
    // Both interface pointers share one object, so a write through out is read through in, and
    // both report the same position and length.
    std::shared_ptr<velmo::files::OutputStream> out = stream;
    std::shared_ptr<velmo::files::InputStream> in = stream;
    out->writeInt32 (42);
    EXPECT_TRUE (in->setPosition (0));
    std::int32_t value = 0;
    EXPECT_TRUE (in->readInt32 (value));
    EXPECT_EQ (value, 42);
    EXPECT_EQ (in->getLength(), 4);
    EXPECT_EQ (out->getPosition(), 4);
}
