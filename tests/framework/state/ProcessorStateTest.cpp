/*
 * Checks ProcessorState's binary form against one fixture. The form is a little-endian count N, N
 * index/float pairs, an eight-byte custom-data marker, a block count M, and each block as a
 * length-prefixed name followed by length-prefixed data. twoValuesOneBlock() builds the state the
 * fixture encodes, so write must produce the fixture and read must recover the state. The read
 * tests pin down the failure rules: a read either succeeds, or it returns false with the stream
 * back at its starting position and the state left as it was. A marker that is absent or
 * incomplete ends the state after the values.
 */
#include "framework/state/StreamBytes.h"
#include "framework/state/MemoryStream.h"
#include "framework/state/ProcessorState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using velmo::audio::ProcessorDataElement;
using velmo::audio::ProcessorState;
using velmo::files::MemoryStream;
using velmo::test::bytesOf;
using velmo::test::streamOf;

namespace
{
    ProcessorState twoValuesOneBlock()
    {
        ProcessorState state;
        state.numOfParameters = 2;
        state.values = { { 0, 1.0f }, { 1, -2.0f } };
        state.hasCustomData = true;
        unsigned char const data[] = { 0xde, 0xad };
        state.customData.emplace_back ("Ab", data, 2);
        return state;
    }

    // The exact bytes of twoValuesOneBlock().
    std::vector<unsigned char> const fixture {
        0x02, 0x00, 0x00, 0x00,                         // N = 2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, // 0, 1.0f
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, // 1, -2.0f
        0xaf, 0xd0, 0x5d, 0x04, 0xeb, 0x05, 0xa0, 0x96, // custom-data marker
        0x01, 0x00, 0x00, 0x00,                         // M = 1
        0x02, 0x00, 0x00, 0x00, 'A', 'b',               // name
        0x02, 0x00, 0x00, 0x00, 0xde, 0xad              // data
    };
}

TEST (ProcessorState, WritesTheExactLayout)
{
    MemoryStream stream (1024);
    ASSERT_TRUE (twoValuesOneBlock().write (stream));
    EXPECT_EQ (bytesOf (stream), fixture);
}

TEST (ProcessorState, ReadsTheFixtureBack)
{
    auto stream = streamOf (fixture);
    ProcessorState state;
    ASSERT_TRUE (state.read (*stream, true));
    ASSERT_EQ (state.values.size(), 2u);
    EXPECT_EQ (state.values[1].index, 1);
    EXPECT_EQ (state.values[1].value, -2.0f);
    ASSERT_TRUE (state.hasCustomData);
    ASSERT_EQ (state.customData.size(), 1u);
    EXPECT_EQ (state.customData[0].name, "Ab");
    EXPECT_EQ (state.customData[0].data->getLength(), 2);
    // The block's data stream is left at position 0, ready to be read, and the outer stream ends
    // just after the last data byte.
    EXPECT_EQ (state.customData[0].data->getPosition(), 0);
    EXPECT_EQ (stream->getPosition(), (long long) fixture.size());
}

TEST (ProcessorState, BlockIsWrittenWholeWhateverItsPosition)
{
    auto state = twoValuesOneBlock();
    // write outputs the whole block from its start, not from wherever its data stream currently
    // stands.
    state.customData[0].data->setPosition (2);
    MemoryStream stream (1024);
    state.write (stream);
    EXPECT_EQ (bytesOf (stream), fixture);
}

TEST (ProcessorState, EveryPrefixIsReadWhollyOrRefusedWithThePositionRestored)
{
    // Lengths run from 0 to 44, so the whole fixture is included.
    for (size_t length = 0; length <= fixture.size(); ++length)
    {
        std::vector<unsigned char> prefix (fixture.begin(), fixture.begin() + (long) length);
        auto stream = streamOf (prefix);
        ProcessorState state;
        bool const ok = state.read (*stream, true);

        // Complete parameters with nothing or less than a marker after them are a state
        // without custom data; the bytes after them are left for the caller.
        bool const paramsOnly = length >= 20 && length < 28;
        bool const whole = length == fixture.size();
        EXPECT_EQ (ok, paramsOnly || whole) << length;

        // A refused read rewinds the stream to where it began.
        if (! ok)
            EXPECT_EQ (stream->getPosition(), 0) << length;
        else if (paramsOnly)
        {
            EXPECT_EQ (stream->getPosition(), 20) << length;
            EXPECT_FALSE (state.hasCustomData);
        }
    }
}

TEST (ProcessorState, BytesAfterTheValuesThatAreNotTheMarkerAreLeftForTheCaller)
{
    // The 20 bytes are N and both pairs, followed by nine bytes that do not match the marker.
    std::vector<unsigned char> bytes (fixture.begin(), fixture.begin() + 20);
    for (unsigned char b : { 0x3f, 0x47, 0x43, 0x09, 0x4a, 0xaf, 0x04, 0x87, 0x00 })
        bytes.push_back (b);

    auto stream = streamOf (bytes);
    ProcessorState state;
    ASSERT_TRUE (state.read (*stream, true));
    EXPECT_FALSE (state.hasCustomData);
    EXPECT_EQ (stream->getPosition(), 20);
}

TEST (ProcessorState, AProcessorWithoutCustomDataStopsAfterTheValues)
{
    auto stream = streamOf (fixture);
    ProcessorState state;
    // With false, read does not look for a marker even when one follows, so the stream is left at
    // the end of the values.
    ASSERT_TRUE (state.read (*stream, false));
    EXPECT_FALSE (state.hasCustomData);
    EXPECT_EQ (stream->getPosition(), 20);
}

TEST (ProcessorState, CorruptStreamsAreRefused)
{
    struct Corruption
    {
        char const* what;
        size_t offset;
        std::vector<unsigned char> bytes;
    };

    // Each entry overwrites a copy of the fixture at its offset: 0 is N, 8 and 16 are the two
    // float values, 28 is M, 32 is the name length and 38 is the data length.
    std::vector<Corruption> const corruptions {
        { "negative N", 0, { 0xff, 0xff, 0xff, 0xff } },
        { "N beyond the data", 0, { 0x00, 0x00, 0x00, 0x10 } },
        { "NaN value", 8, { 0x00, 0x00, 0xc0, 0x7f } },
        { "infinite value", 16, { 0x00, 0x00, 0x80, 0x7f } },
        { "negative M", 28, { 0xff, 0xff, 0xff, 0xff } },
        { "M beyond the data", 28, { 0x00, 0x00, 0x00, 0x40 } },
        { "negative name length", 32, { 0xfe, 0xff, 0xff, 0xff } },
        { "name length beyond the data", 32, { 0x00, 0x00, 0x00, 0x7f } },
        { "negative data size", 38, { 0xff, 0xff, 0xff, 0xff } },
        { "data size beyond the data", 38, { 0x03, 0x00, 0x00, 0x00 } },
        { "huge data size", 38, { 0xff, 0xff, 0xff, 0x7f } },
    };

    for (auto const& c : corruptions)
    {
        auto bytes = fixture;
        std::memcpy (bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
        auto stream = streamOf (bytes);
        ProcessorState state;
        // numOfParameters is set as a sentinel. A refused read must return it unchanged, so a
        // failing read leaves the state as it found it.
        state.numOfParameters = 99;
        EXPECT_FALSE (state.read (*stream, true)) << c.what;
        EXPECT_EQ (stream->getPosition(), 0) << c.what;
        EXPECT_EQ (state.numOfParameters, 99) << c.what;
    }
}

TEST (ProcessorState, ReadsFromTheStreamsPosition)
{
    std::vector<unsigned char> bytes { 0x11, 0x22, 0x33 };
    bytes.insert (bytes.end(), fixture.begin(), fixture.end());
    auto stream = streamOf (bytes);
    // The three leading bytes are skipped by position. read starts there and still finds the whole
    // state, block included.
    stream->setPosition (3);
    ProcessorState state;
    ASSERT_TRUE (state.read (*stream, true));
    EXPECT_EQ (state.customData.size(), 1u);
}
