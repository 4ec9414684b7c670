/*
 * Tests how BaseAudioProcessor saves its state to a stream and restores it. The byte checks show
 * the format: a little-endian int32 count, then an (int32 index, float value) pair per parameter
 * slot. StateTestProcessor adds an eight-byte marker, an int32 block count and, per block, a
 * length-prefixed name and length-prefixed data. The tests check that a load is applied whole or
 * not at all, raises changed flags only for values that differ and sends one notification. They
 * also cover truncated, corrupted and smaller-processor streams, and reading from the stream's
 * current position.
 */
#include "framework/state/StreamBytes.h"
#include "framework/state/StateTestProcessor.h"

#include "framework/state/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using velmo::files::MemoryStream;
using velmo::test::bytesOf;
using velmo::test::streamOf;
using velmo::test::PlainProcessor;
using velmo::test::ProcessorEvents;
using velmo::test::StateTestProcessor;

namespace
{
    // Saves into a fresh 1024-byte memory stream and returns the bytes written. The EXPECT reports
    // a failed save without stopping the calling test.
    std::vector<unsigned char> saved (velmo::audio::BaseAudioProcessor& processor)
    {
        auto stream = std::make_shared<MemoryStream> (1024);
        EXPECT_TRUE (processor.saveState (stream));
        return bytesOf (*stream);
    }

    // Values that differ from the defaults by less than the change threshold as well as by more.
    void setDistinctState (StateTestProcessor& p)
    {
        p.time.setFromFloatValue (1.04f);        // within half a shown decimal of 1.0
        p.level.setFromFloatValue (-12.345678f);
        p.enabled.setFromFloatValue (1.0f);
        p.mode.setFromFloatValue (2.0f);
        p.mix.setFromFloatValue (50.3f);         // within half a shown decimal of 50
        // The data holds a zero byte and 0xff; the explicit length 4 keeps the zero byte, which a
        // constructor taking only the literal would stop at.
        p.blocks = { { "Curve", std::string ("\x01\x00\x02\xff", 4) } };
    }
}

TEST (BaseAudioProcessorState, PlainProcessorWritesValuesOnly)
{
    PlainProcessor p;
    // After the count come three eight-byte slots, each its index then its float, low byte first.
    std::vector<unsigned char> const expected {
        0x03, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, // 0: 1.0
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xc0, // 1: -6.0
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 2: 0.0
    };
    EXPECT_EQ (saved (p), expected);
}

TEST (BaseAudioProcessorState, CustomDataProcessorAddsMarkerAndBlocks)
{
    StateTestProcessor p;
    auto const empty = saved (p);
    // 4 count bytes, six slots of 8 (six although slot 4 holds no parameter), the 8-byte marker
    // and a 4-byte block count: 64 bytes.
    ASSERT_EQ (empty.size(), 4u + 6u * 8u + 8u + 4u);

    // The empty slot 4 is written with the value 0.
    EXPECT_EQ (std::vector<unsigned char> (empty.begin() + 36, empty.begin() + 44),
               (std::vector<unsigned char> { 4, 0, 0, 0, 0, 0, 0, 0 }));
    // Bytes 52 to 59 are the marker and 60 to 63 the block count of zero.
    EXPECT_EQ (std::vector<unsigned char> (empty.begin() + 52, empty.end()),
               (std::vector<unsigned char> { 0xaf, 0xd0, 0x5d, 0x04, 0xeb, 0x05, 0xa0, 0x96, 0, 0, 0, 0 }));

    p.blocks = { { "Ab", "xyz" } };
    auto const withBlock = saved (p);
    // From byte 60 come block count 1, name length 2 with 'Ab', and data length 3 with 'xyz'.
    // Lengths are int32 and strings carry no terminator.
    std::vector<unsigned char> const tail { 1, 0, 0, 0, 2, 0, 0, 0, 'A', 'b', 3, 0, 0, 0, 'x', 'y', 'z' };
    EXPECT_EQ (std::vector<unsigned char> (withBlock.begin() + 60, withBlock.end()), tail);
}

TEST (BaseAudioProcessorState, RoundTripRestoresEveryValueExactlyWithOneNotification)
{
    StateTestProcessor source;
    setDistinctState (source);
    auto const bytes = saved (source);

    StateTestProcessor target;
    ProcessorEvents events;
    target.addListener (&events);
    ASSERT_TRUE (target.loadState (streamOf (bytes)));
    EXPECT_EQ (target.fingerprint(), source.fingerprint());
    // Restoring six slots and the blocks gives one "settings" notification, not one per value.
    EXPECT_EQ (events.log, std::vector<std::string> { "settings" });
    // time goes from 1.0 to 1.04, a difference the shown decimal may hide, and its flag is still
    // raised.
    EXPECT_TRUE (target.time.changed.load());
    target.removeListener (&events);
}

TEST (BaseAudioProcessorState, OnlyValuesThatActuallyChangeRaiseTheirChangedFlags)
{
    // A restore of the state a processor already has (undo, A/B, a host reloading its chunk)
    // must leave every changed flag down, so the engine keeps what it has learned; a value that
    // differs raises its own flag only, however small the difference.
    struct Case
    {
        char const* name;
        void (*edit) (StateTestProcessor&);
        std::vector<int> raised;
    };

    // Slots: 0 time, 1 level, 2 enabled, 3 mode, 5 mix; slot 4 holds nothing. For "two values",
    // mode and mix are moved, so only flags 3 and 5 may rise.
    Case const cases[] = {
        { "same state", [] (StateTestProcessor&) {}, {} },
        { "one float by one step", [] (StateTestProcessor& p) { p.level.value = std::nextafter (p.level.value.load(), 0.0f); }, { 1 } },
        { "within the change threshold", [] (StateTestProcessor& p) { p.time.value = 1.0f; }, { 0 } },
        { "the switch", [] (StateTestProcessor& p) { p.enabled.value = false; }, { 2 } },
        { "the choice", [] (StateTestProcessor& p) { p.mode.value = 1; }, { 3 } },
        { "two values", [] (StateTestProcessor& p) { p.mode.value = 0; p.mix.value = 0.0f; }, { 3, 5 } },
    };

    StateTestProcessor source;
    setDistinctState (source);
    auto const bytes = saved (source);

    for (auto const& c : cases)
    {
        StateTestProcessor target;
        ASSERT_TRUE (target.loadState (streamOf (bytes))) << c.name;
        // The edit comes after the first load and before the flags are cleared, so the second load
        // changes only what the edit moved.
        c.edit (target);

        // getParameter can give null for a slot such as 4, and the loop skips it.
        for (int i = 0; i < target.getNumOfParameters(); ++i)
            if (auto* parameter = target.getParameter (i))
                parameter->changed = false;

        ASSERT_TRUE (target.loadState (streamOf (bytes))) << c.name;
        EXPECT_EQ (target.fingerprint(), source.fingerprint()) << c.name;

        std::vector<int> raised;
        for (int i = 0; i < target.getNumOfParameters(); ++i)
            if (auto* parameter = target.getParameter (i); parameter != nullptr && parameter->changed.load())
                raised.push_back (i);

        EXPECT_EQ (raised, c.raised) << c.name;
    }
}

TEST (BaseAudioProcessorState, EveryPrefixIsRestoredOrRefusedWithoutPartialChange)
{
    StateTestProcessor source;
    setDistinctState (source);
    auto const bytes = saved (source);
    // The count and six slots take 52 bytes; the marker starts at this offset.
    auto const paramsEnd = 4u + 6u * 8u;

    StateTestProcessor reference;
    reference.level.setFromFloatValue (-30.0f);
    reference.blocks = { { "Old", "1" } };
    auto const before = reference.fingerprint();

    // With the Curve block the stream has 81 bytes, so every cut from 0 to 80 is tried, then the
    // whole stream.
    for (size_t length = 0; length <= bytes.size(); ++length)
    {
        StateTestProcessor target;
        target.level.setFromFloatValue (-30.0f);
        target.blocks = { { "Old", "1" } };
        ProcessorEvents events;
        target.addListener (&events);

        bool const ok = target.loadState (streamOf ({ bytes.begin(), bytes.begin() + (long) length }));

        if (length == bytes.size())
        {
            EXPECT_TRUE (ok);
            EXPECT_EQ (target.fingerprint(), source.fingerprint());
        }
        else if (length >= paramsEnd && length < paramsEnd + 8)
        {
            // Whole values with no custom-data section after them: values restored, data kept.
            EXPECT_TRUE (ok) << length;
            // A cut inside the eight marker bytes is read as no custom-data section at all rather
            // than as a broken one.
            EXPECT_EQ (target.time.getValue(), source.time.getValue()) << length;
            EXPECT_EQ (target.blocks, reference.blocks) << length;
        }
        else
        {
            // Every other cut, inside the values or among the blocks after a whole marker, is
            // refused. The values read before the cut are not kept, the custom data is not set and
            // no listener hears of it.
            EXPECT_FALSE (ok) << length;
            EXPECT_EQ (target.fingerprint(), before) << length;
            EXPECT_EQ (target.numOfCustomDataCalls, 0) << length;
            EXPECT_TRUE (events.log.empty()) << length;
        }

        target.removeListener (&events);
    }
}

TEST (BaseAudioProcessorState, CorruptedStreamsAreRestoredOrRefusedWithoutPartialChange)
{
    StateTestProcessor source;
    setDistinctState (source);
    auto const bytes = saved (source);

    // Every byte in turn replaced by values that make counts negative or huge and floats NaN.
    for (size_t position = 0; position < bytes.size(); ++position)
    {
        for (unsigned char replacement : { 0x00, 0x7f, 0x80, 0xff })
        {
            auto corrupted = bytes;
            corrupted[position] = replacement;

            StateTestProcessor target;
            auto const before = target.fingerprint();
            bool const ok = target.loadState (streamOf (corrupted));

            // A refused load must leave the default state exactly as it was.
            if (! ok)
            {
                EXPECT_EQ (target.fingerprint(), before) << position << " " << (int) replacement;
                continue;
            }

            // An accepted corrupted stream may set any values, but each must be finite. Only slots
            // that hold a parameter are also held to their range.
            for (int i = 0; i < target.getNumOfParameters(); ++i)
            {
                float min = 0.0f, max = 0.0f;
                target.getParameterRange (i, min, max);
                auto const v = target.getParameterValue (i);
                EXPECT_TRUE (std::isfinite (v));
                if (target.hasParameter (i))
                {
                    EXPECT_TRUE (v >= min && v <= max) << i;
                }
            }
        }
    }
}

TEST (BaseAudioProcessorState, StreamFromASmallerProcessorSetsOnlyItsValues)
{
    PlainProcessor plain;
    plain.level.setFromFloatValue (-20.0f);
    StateTestProcessor target;
    target.mix.setFromFloatValue (75.0f);
    target.blocks = { { "Keep", "k" } };

    // The plain stream's three slots land on target slots 0 to 2, so level becomes -20 while mix
    // in slot 5 keeps 75. With no marker, the custom data is not touched.
    ASSERT_TRUE (target.loadState (streamOf (saved (plain))));
    EXPECT_EQ (target.level.getValue(), -20.0f);
    EXPECT_EQ (target.mix.getValue(), 75.0f);
    EXPECT_EQ (target.numOfCustomDataCalls, 0);
}

TEST (BaseAudioProcessorState, UnknownIndexesAreSkipped)
{
    auto stream = std::make_shared<MemoryStream> (1024);
    // Count 3, then indexes that name no parameter: 4 is the empty slot, 99 lies past the six
    // slots and -1 is negative. Each load must still succeed and change nothing.
    stream->writeInt32 (3);
    for (auto index : { 4, 99, -1 })
    {
        stream->writeInt32 (index);
        stream->writeFloat (7.0f);
    }
    // Rewound because the writes left the position at the end.
    stream->setPosition (0);

    StateTestProcessor target;
    auto const before = target.fingerprint();
    EXPECT_TRUE (target.loadState (stream));
    EXPECT_EQ (target.fingerprint(), before);
}

TEST (BaseAudioProcessorState, BytesAfterTheValuesThatAreNotTheMarkerStayForTheCaller)
{
    PlainProcessor plain;
    auto bytes = saved (plain);
    // Eight bytes that are not the marker, then what would be a block count of 5.
    bytes.insert (bytes.end(), { 0x3f, 0x47, 0x43, 0x09, 0x4a, 0xaf, 0x04, 0x87, 5, 0, 0, 0 });

    StateTestProcessor target;
    auto stream = streamOf (bytes);
    ASSERT_TRUE (target.loadState (stream));
    // The position ends at 28, the end of the plain values, so the bytes checked for the marker
    // are left unread for the caller.
    EXPECT_EQ (stream->getPosition(), 28);
    EXPECT_EQ (target.numOfCustomDataCalls, 0);
}

TEST (BaseAudioProcessorState, MarkerWithNoBlocksClearsTheCustomData)
{
    StateTestProcessor source;
    auto const bytes = saved (source);
    StateTestProcessor target;
    target.blocks = { { "Old", "1" } };
    ASSERT_TRUE (target.loadState (streamOf (bytes)));
    // A marker with a block count of zero still sets the custom data once, replacing the old block
    // with nothing.
    EXPECT_EQ (target.numOfCustomDataCalls, 1);
    EXPECT_TRUE (target.blocks.empty());
}

TEST (BaseAudioProcessorState, ReadsFromTheStreamsPosition)
{
    StateTestProcessor source;
    setDistinctState (source);
    auto stream = std::make_shared<MemoryStream> (1024);
    // A four-byte prefix precedes the state, and loading from position 4 must find the state
    // there.
    stream->writeUInt32 (0x4f4d4c56);
    source.saveState (stream);
    stream->setPosition (4);

    StateTestProcessor target;
    ASSERT_TRUE (target.loadState (stream));
    EXPECT_EQ (target.fingerprint(), source.fingerprint());
}
