/*
 * Builds state chunks byte by byte and checks how the wrapper writes and reads them: a header of
 * codes and a version, then the wrapped processor's state stream of slot and value pairs, then the
 * preset name behind a tag. The tests cover the fresh layout, a round trip, older layouts, every
 * truncation, corrupt input, version packing, a very long older-tag name, and which parameter
 * changes the host is told of on restore. The helpers append fields least significant byte first,
 * so expected chunks compare byte for byte with what getStateInformation returns.
 */
#include "TestWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace
{
using Bytes = std::vector<unsigned char>;

// Writes the least significant byte first, so 0x00020100 becomes 00 01 02 00.
void append32 (Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) (v >> (8 * i)));
}

void append64 (Bytes& b, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back ((unsigned char) (v >> (8 * i)));
}

// Copies the float's bit pattern unchanged, so the expected bytes match the stored value exactly,
// NaN included.
void appendFloat (Bytes& b, float f)
{
    std::uint32_t v;
    std::memcpy (&v, &f, 4);
    append32 (b, v);
}

// A 4-byte byte count, then the bytes with no terminator, so "Source" takes 10 bytes.
void appendText (Bytes& b, std::string const& text)
{
    append32 (b, (std::uint32_t) text.size());
    b.insert (b.end(), text.begin(), text.end());
}

/** The chunk header: maker and plug-in codes and a version. */
Bytes header (std::uint32_t version = 0x00020100)
{
    Bytes b { 'O', 'M', 'L', 'V', 'A', 'V', 'R', 'N' };
    // The default version is the one the wrapper writes now, since the fresh-chunk tests compare
    // against it.
    append32 (b, version);
    return b;
}

/** The test processor's state stream for the given values of slots 0 to 5 (slot 4 is empty). */
Bytes stateStream (std::vector<float> const& values)
{
    Bytes b;
    // A count of pairs, then each value's slot index and bit pattern, which makes 4 + 8 × n bytes,
    // or 52 for six values.
    append32 (b, (std::uint32_t) values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        append32 (b, (std::uint32_t) i);
        appendFloat (b, values[i]);
    }
    return b;
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (auto const& p : parts)
        b.insert (b.end(), p.begin(), p.end());
    return b;
}

Bytes currentName (std::string const& name)
{
    Bytes b;
    // The current layout: the 8-byte current tag, then the length-prefixed name.
    append64 (b, velmo::ProcessorWrapper::currentSettingsTag);
    appendText (b, name);
    return b;
}

Bytes getChunk (juce::AudioProcessor& wrapper)
{
    // The whole result is compared with the expected bytes, so any of these 8 bytes left in front
    // or behind would show as a mismatch.
    juce::MemoryBlock block ("leftover", 8);   // what the block held before must not survive
    wrapper.getStateInformation (block);
    auto const* data = static_cast<unsigned char const*> (block.getData());
    return Bytes (data, data + block.getSize());
}

void setChunk (juce::AudioProcessor& wrapper, Bytes const& chunk)
{
    wrapper.setStateInformation (chunk.data(), (int) chunk.size());
}

std::vector<float> valuesOf (TestProcessor& p)
{
    // Slot 4 is left out because it is empty, which leaves five values, one per host parameter.
    return { p.getParameterValue (0), p.getParameterValue (1), p.getParameterValue (2),
             p.getParameterValue (3), p.getParameterValue (5) };
}

/** A processor with settings away from the defaults and a preset name of its own. */
void makeDistinct (ManagedTestProcessor& p, float reverbTime, juce::String const& name)
{
    // Every slot gets a value other than its default (1, 100, 0, 1 and 0 for slots 0 to 3 and 5),
    // so a missed restore shows as a difference.
    p.setParameterValue (0, reverbTime, nullptr, false);
    p.setParameterValue (1, 2000.0f, nullptr, false);
    p.setParameterValue (2, 2.0f, nullptr, false);
    p.setParameterValue (3, 0.0f, nullptr, false);
    p.setParameterValue (5, 40.0f, nullptr, false);
    p.setCurrentPresetName (name, false);
}

// Records every name the manager announces, so a test can check that a restore sends exactly one.
struct NameListener : velmo::ProcessorSettingsManager::Listener
{
    void presetNameChanged (juce::String const& name) override { names.add (name); }
    juce::StringArray names;
};
} // namespace

TEST (StateChunk, FreshChunkWithoutManagerIsTheFixture)
{
    auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
    // The defaults of slots 0 to 5, then an empty name under the current tag, because there is no
    // manager to hold a name.
    auto const expected = concat ({ header(), stateStream ({ 1.0f, 100.0f, 0.0f, 1.0f, 0.0f, 0.0f }), currentName ("") });
    EXPECT_EQ (getChunk (*wrapper), expected);

    juce::MemoryBlock viaProgram;
    // The program state must be the same size as the full state.
    wrapper->getCurrentProgramStateInformation (viaProgram);
    EXPECT_EQ (viaProgram.getSize(), expected.size());
}

TEST (StateChunk, FreshChunkWithManagerEndsWithTheResetName)
{
    auto processor = std::make_shared<ManagedTestProcessor>();
    // After initialising with no presets the current name is "Reset", and the chunk carries it.
    processor->initialiseSettings ({}, {});
    auto wrapper = makeWrapper (processor);

    auto const chunk = getChunk (*wrapper);
    auto const expected = concat ({ header(), stateStream ({ 1.0f, 100.0f, 0.0f, 1.0f, 0.0f, 0.0f }), currentName ("Reset") });
    EXPECT_EQ (chunk, expected);
}

TEST (StateChunk, RoundTripRestoresValuesAndName)
{
    auto source = std::make_shared<ManagedTestProcessor>();
    makeDistinct (*source, 3.25f, juce::CharPointer_UTF8 ("R\xc3\xa4um"));
    auto sourceWrapper = makeWrapper (source);
    auto const chunk = getChunk (*sourceWrapper);

    auto target = std::make_shared<ManagedTestProcessor>();
    auto targetWrapper = makeWrapper (target);
    NameListener names;
    // Listening only around setChunk counts just the announcements the restore makes.
    target->velmo::ProcessorSettingsManager::addListener (&names);
    setChunk (*targetWrapper, chunk);
    target->velmo::ProcessorSettingsManager::removeListener (&names);

    EXPECT_EQ (valuesOf (*target), valuesOf (*source));
    EXPECT_EQ (target->getCurrentPresetName(), source->getCurrentPresetName());
    // Exactly one announcement, carrying the restored name.
    EXPECT_EQ (names.names, juce::StringArray (source->getCurrentPresetName()));
}

TEST (StateChunk, OlderLayouts)
{
    auto const values = std::vector<float> { 2.5f, 500.0f, 1.0f, 0.0f, 0.0f, 10.0f };
    auto const state = stateStream (values);

    // One byte outside ASCII, which must come out in its two-byte UTF-8 form.
    Bytes latin1 { 'C', 'a', 'f', 0xe9 };
    Bytes legacyName;
    append64 (legacyName, velmo::ProcessorWrapper::legacySettingsTag);
    legacyName.insert (legacyName.end(), latin1.begin(), latin1.end());
    Bytes nameFirst;
    // In the 2.0.2 layout the length-prefixed name comes before the state, with no tag.
    appendText (nameFirst, "Hall");

    struct Row { char const* what; Bytes chunk; juce::String name; };
    // Every row carries the same state and differs only in what surrounds it. After the older tag
    // the name runs to a NUL or to the end, so the 'x' behind the NUL is not part of it. Without a
    // known tag after the state, the values still apply and the name is left as it was.
    Row const rows[] = {
        { "2.0.2: name first", concat ({ header (0x00020002), nameFirst, state }), "Hall" },
        { "older tag, NUL-terminated Latin-1", concat ({ header(), state, legacyName, Bytes { 0, 'x' } }), juce::CharPointer_UTF8 ("Caf\xc3\xa9") },
        { "older tag, no NUL", concat ({ header(), state, legacyName }), juce::CharPointer_UTF8 ("Caf\xc3\xa9") },
        { "no name after the state", concat ({ header(), state }), "Unchanged" },
        { "foreign bytes after the state", concat ({ header(), state, Bytes { 1, 2, 3, 4, 5, 6, 7, 8, 9 } }), "Unchanged" },
    };

    for (auto const& row : rows)
    {
        auto processor = std::make_shared<ManagedTestProcessor>();
        processor->setCurrentPresetName ("Unchanged", false);
        auto wrapper = makeWrapper (processor);
        setChunk (*wrapper, row.chunk);

        SCOPED_TRACE (row.what);
        // Five values, because slot 4 is skipped.
        EXPECT_EQ (valuesOf (*processor), (std::vector<float> { 2.5f, 500.0f, 1.0f, 0.0f, 10.0f }));
        EXPECT_EQ (processor->getCurrentPresetName(), row.name);
    }
}

TEST (StateChunk, EveryTruncationIsRefusedOrRestoredWhole)
{
    auto source = std::make_shared<ManagedTestProcessor>();
    makeDistinct (*source, 7.5f, "Source");
    auto sourceWrapper = makeWrapper (source);
    auto const chunk = getChunk (*sourceWrapper);

    // 12 header bytes plus 4 + 6 × 8 state bytes gives 64.
    auto const stateEnd = header().size() + stateStream ({ 0, 0, 0, 0, 0, 0 }).size();
    // 64 + 8 tag bytes + 4 length bytes + 6 bytes for "Source" gives 82.
    ASSERT_EQ (chunk.size(), stateEnd + 8 + 4 + 6);

    auto target = std::make_shared<ManagedTestProcessor>();
    auto targetWrapper = makeWrapper (target);

    // Every prefix from 0 to 82 bytes, the full chunk included.
    for (size_t length = 0; length <= chunk.size(); ++length)
    {
        // The target is reset on each pass so that a restore at one length cannot carry over to
        // the next.
        makeDistinct (*target, 0.5f, "Target");
        auto const before = valuesOf (*target);
        setChunk (*targetWrapper, Bytes (chunk.begin(), chunk.begin() + (long) length));

        SCOPED_TRACE (length);
        // With the sizes above, lengths 0 to 63 and 72 to 81 are refused, 64 to 71 restore the
        // values only, and 82 restores both values and name.
        if (length < stateEnd || (length >= stateEnd + 8 && length < chunk.size()))
        {
            // Cut inside the header or the state, or inside the name: nothing applied.
            EXPECT_EQ (valuesOf (*target), before);
            EXPECT_EQ (target->getCurrentPresetName(), "Target");
        }
        else if (length < stateEnd + 8)
        {
            // The state is whole and no tag follows: restored, the name stays.
            EXPECT_EQ (valuesOf (*target), valuesOf (*source));
            EXPECT_EQ (target->getCurrentPresetName(), "Target");
        }
        else
        {
            EXPECT_EQ (valuesOf (*target), valuesOf (*source));
            EXPECT_EQ (target->getCurrentPresetName(), "Source");
        }
    }
}

TEST (StateChunk, CorruptChunksChangeNothing)
{
    auto const good = std::vector<float> { 2.5f, 500.0f, 1.0f, 0.0f, 0.0f, 10.0f };
    auto const state = stateStream (good);

    // Replaces only the state's leading count field and keeps the pairs, so the count is the only
    // thing wrong.
    auto withCount = [&] (std::uint32_t count)
    {
        auto s = state;
        std::memcpy (s.data(), &count, 4);
        return concat ({ header(), s, currentName ("x") });
    };

    Bytes hugeName, negativeName, badUtf8;
    append64 (hugeName, velmo::ProcessorWrapper::currentSettingsTag);
    // Claims 2147483647 name bytes while only one follows.
    append32 (hugeName, 0x7fffffff);
    hugeName.push_back ('a');
    append64 (negativeName, velmo::ProcessorWrapper::currentSettingsTag);
    // All bits set, which is -1 when read as a signed length.
    append32 (negativeName, 0xffffffff);
    append64 (badUtf8, velmo::ProcessorWrapper::currentSettingsTag);
    appendText (badUtf8, "\xc3\x28\xff");

    Bytes nameFirstTooLong;
    // A 2.0.2 name length of 1000 with only the 52-byte state behind it.
    append32 (nameFirstTooLong, 1000);

    auto withNaN = good;
    withNaN[0] = std::numeric_limits<float>::quiet_NaN();
    auto otherMaker = concat ({ header(), state });
    // Byte 0 lies in the maker code and byte 7 in the plug-in code of the header's 8 code bytes.
    otherMaker[0] = 'X';
    auto otherPlugin = concat ({ header(), state });
    otherPlugin[7] = 'X';

    struct Row { char const* what; Bytes chunk; };
    // Each row must be refused whole, with neither the values nor the name changed. 0x80000000 is
    // negative when read as a signed 32-bit count.
    Row const rows[] = {
        { "empty", {} },
        { "another maker", otherMaker },
        { "another plug-in", otherPlugin },
        { "parameter count beyond the data", withCount (0x7fffffff) },
        { "negative parameter count", withCount (0x80000000) },
        { "NaN value", concat ({ header(), stateStream (withNaN) }) },
        { "name longer than the data", concat ({ header(), state, hugeName }) },
        { "negative name length", concat ({ header(), state, negativeName }) },
        { "name not UTF-8", concat ({ header(), state, badUtf8 }) },
        { "2.0.2 name longer than the data", concat ({ header (0x00020002), nameFirstTooLong, state }) },
    };

    for (auto const& row : rows)
    {
        auto processor = std::make_shared<ManagedTestProcessor>();
        // Distinct values and a distinct name make any partial application visible.
        makeDistinct (*processor, 0.5f, "Mine");
        auto const before = valuesOf (*processor);
        auto wrapper = makeWrapper (processor);
        setChunk (*wrapper, row.chunk);

        SCOPED_TRACE (row.what);
        EXPECT_EQ (valuesOf (*processor), before);
        EXPECT_EQ (processor->getCurrentPresetName(), "Mine");
    }
}

TEST (StateChunk, VersionTextPacking)
{
    // Built directly, with the version text "2.1", instead of through makeWrapper.
    auto wrapper = std::make_unique<TestWrapper> (std::make_shared<TestProcessor>(), "Nerova 2", "Nerova 2", nrvaCode, "2.1", 14, stereoBuses());
    auto const chunk = getChunk (*wrapper);
    // Bytes 8 to 11 hold the version. "2.1" packs to 00 01 02 00, which read least significant
    // byte first is 0x00020100, the same as header()'s default.
    EXPECT_EQ (Bytes (chunk.begin() + 8, chunk.begin() + 12), (Bytes { 0x00, 0x01, 0x02, 0x00 }));
}

TEST (StateChunk, HugeNameBehindTheOlderTagIsReadWhole)
{
    // A 1 MiB name, every Latin-1 byte value but NUL in turn: built one character at a time this
    // took minutes; read in one step it is immediate.
    constexpr size_t nameLength = 1 << 20;
    Bytes latin1;
    latin1.reserve (nameLength);
    // Adding 1 to i % 255 cycles the bytes through 1 to 255.
    for (size_t i = 0; i < nameLength; ++i)
        latin1.push_back ((unsigned char) (1 + i % 255));

    Bytes legacyName;
    append64 (legacyName, velmo::ProcessorWrapper::legacySettingsTag);
    legacyName.insert (legacyName.end(), latin1.begin(), latin1.end());

    auto processor = std::make_shared<ManagedTestProcessor>();
    auto wrapper = makeWrapper (processor);
    // The NUL ends the name, so the 'x' and 'y' after it must not be read into it.
    setChunk (*wrapper, concat ({ header(), stateStream ({ 2.5f }), legacyName, Bytes { 0, 'x', 'y' } }));

    auto const name = processor->getCurrentPresetName();
    ASSERT_EQ ((size_t) name.length(), nameLength);
    // Steps of 4099 check 256 characters, and because 4099 leaves 19 modulo 255, the checked
    // positions meet many different byte values.
    for (size_t i = 0; i < nameLength; i += 4099)
        ASSERT_EQ ((int) name[(int) i], (int) latin1[i]) << "character " << i;
    EXPECT_EQ (processor->getParameterValue (0), 2.5f);
}

namespace
{
/** What a host hears from every parameter of a wrapper. */
struct HostView : juce::AudioProcessorParameter::Listener
{
    // Registers on every parameter of the wrapper. The view must be destroyed before the wrapper,
    // which declaring it after the wrapper ensures.
    explicit HostView (juce::AudioProcessor& w) : wrapper (w)
    {
        for (auto* parameter : wrapper.getParameters())
            parameter->addListener (this);
    }

    ~HostView() override
    {
        for (auto* parameter : wrapper.getParameters())
            parameter->removeListener (this);
    }

    // Keeps the last value for each host index and the total number of notifications.
    void parameterValueChanged (int index, float value) override { changes[index] = value; ++numChanges; }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessor& wrapper;
    std::map<int, float> changes;
    int numChanges = 0, gestures = 0;
};
} // namespace

TEST (StateChunk, RestoreTellsTheHostEveryChangedValueOutsideAGesture)
{
    auto processor = std::make_shared<ManagedTestProcessor>();
    auto wrapper = makeWrapper (processor);
    HostView host (*wrapper);

    // Slots 0, 1 and 5 change; 2 and 3 keep their values (defaults 0 and 1).
    setChunk (*wrapper, concat ({ header(), stateStream ({ 2.5f, 2000.0f, 0.0f, 1.0f, 0.0f, 40.0f }), currentName ("Hall") }));

    // A restore is no user gesture, so no gesture start or end may be reported.
    EXPECT_EQ (host.gestures, 0);
    // Only slots 0, 1 and 5 differ from their defaults, so there are three notifications.
    EXPECT_EQ (host.numChanges, 3);
    auto const& parameters = wrapper->getParameters();   // host indices 0 ... 4 for slots 0, 1, 2, 3, 5
    for (int i : { 0, 1, 4 })
    {
        ASSERT_EQ (host.changes.count (i), 1u) << "host parameter " << i;
        EXPECT_EQ (host.changes[i], parameters[i]->getValue()) << "host parameter " << i;
    }
    // The host hears the normalised value: (2.5 − 0.1) / 11.9 ≈ 0.2017.
    EXPECT_NEAR (host.changes[0], (2.5f - 0.1f) / 11.9f, 1e-6f);

    // The same state again changes nothing, and a refused chunk tells nothing.
    host.changes.clear();
    host.numChanges = 0;
    setChunk (*wrapper, concat ({ header(), stateStream ({ 2.5f, 2000.0f, 0.0f, 1.0f, 0.0f, 40.0f }), currentName ("Hall") }));
    // Two pairs need 4 + 16 = 20 bytes, and cutting 2 leaves the second value incomplete, so the
    // chunk is refused.
    auto refused = concat ({ header(), stateStream ({ 5.0f, 300.0f }) });
    refused.resize (refused.size() - 2);
    setChunk (*wrapper, refused);
    EXPECT_EQ (host.numChanges, 0);
    EXPECT_EQ (host.gestures, 0);
}

TEST (StateChunk, AnLv2HostIsToldEveryValueAtStartAndAfterEveryRestoreOthersOnlyTheChangedOnes)
{
    // An LV2 host keeps its own copy of the values and learns one only from a notification; a
    // VST3 host reads the values itself and would take a notification for the user's automation.
    struct Row { juce::AudioProcessor::WrapperType type; int toldAtStart, toldAfterRestore, toldAfterSameRestore; };
    Row const rows[] = { { juce::AudioProcessor::wrapperType_LV2, 5, 5, 5 },
                         { juce::AudioProcessor::wrapperType_VST3, 0, 3, 0 },
                         { juce::AudioProcessor::wrapperType_Undefined, 0, 3, 0 } };
    for (auto const& row : rows)
    {
        // The type applies to the next processor created. It is reset right after so that later
        // wrappers get the undefined type.
        juce::AudioProcessor::setTypeOfNextNewPlugin (row.type);
        auto processor = std::make_shared<ManagedTestProcessor>();
        auto wrapper = makeWrapper (processor);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // Five host parameters, for slots 0 to 3 and 5.
        ASSERT_EQ (wrapper->getParameters().size(), 5);
        HostView host (*wrapper);

        // The start-up notifications are expected during prepareToPlay.
        wrapper->prepareToPlay (48000.0, 512);
        EXPECT_EQ (host.numChanges, row.toldAtStart) << wrapper->getWrapperTypeDescription (row.type);
        // Any value told at start must be the parameter's current one.
        for (auto const& [index, value] : host.changes)
            EXPECT_EQ (value, wrapper->getParameters()[index]->getValue()) << index;

        // Slots 0, 1 and 5 change; 2 and 3 keep their values.
        auto const chunk = concat ({ header(), stateStream ({ 2.5f, 2000.0f, 0.0f, 1.0f, 0.0f, 40.0f }), currentName ("Hall") });
        host.changes.clear();
        host.numChanges = 0;
        setChunk (*wrapper, chunk);
        EXPECT_EQ (host.numChanges, row.toldAfterRestore) << wrapper->getWrapperTypeDescription (row.type);
        EXPECT_NEAR (host.changes[0], (2.5f - 0.1f) / 11.9f, 1e-6f);

        host.numChanges = 0;
        // For the same chunk again, the LV2 row still expects all five notifications and the
        // others expect none.
        setChunk (*wrapper, chunk);
        EXPECT_EQ (host.numChanges, row.toldAfterSameRestore) << wrapper->getWrapperTypeDescription (row.type);
        EXPECT_EQ (host.gestures, 0);
    }
}
