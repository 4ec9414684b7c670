// Fuzzes XML preset text, both ways it reaches the processor: pasted from the clipboard and
// imported from a file. A refused preset must change nothing (settings, custom data, preset name
// and index); an accepted one must leave every parameter finite and in range. The processors
// live for the whole run and are put back into their starting state before every input.

#include "FuzzProduct.h"

#include "framework/state/XmlText.h"

namespace
{
struct Snapshot
{
    juce::MemoryBlock state;
    juce::String name;
    int index = 0;

    explicit Snapshot (velmo::audio::NerovaProcessor& p)
        : state (velmo::fuzz::stateBytes (p)), name (p.getCurrentPresetName()), index (p.getCurrentPresetIndex())
    {
    }

    bool operator== (Snapshot const& other) const
    {
        return state == other.state && name == other.name && index == other.index;
    }
};

/** One processor for pasted text and one for imported files, set up for stereo at 44.1 kHz once
    and put back into that starting state before every input.
*/
struct Processors
{
    static velmo::fuzz::ReusedProcessor make()
    {
        return velmo::fuzz::ReusedProcessor ([] (velmo::audio::NerovaProcessor& p)
        {
            p.setFormat (velmo::fuzz::makeFormat (2, 44100.0), velmo::fuzz::makeFormat (2, 44100.0));
        });
    }

    velmo::fuzz::ReusedProcessor paste = make();
    velmo::fuzz::ReusedProcessor import = make();
};

Processors& processors()
{
    static auto* const instance = new Processors();   // kept to the end: JUCE's statics go first
    return *instance;
}

/** The file an input is imported from: one name in the scratch folder, which is made once. */
juce::File getScratchFile()
{
    static juce::File const file = velmo::fuzz::getFreshScratchFolder().getChildFile ("Imported.xml");
    return file;
}

void checkOutcome (velmo::audio::NerovaProcessor& processor, bool accepted, Snapshot const& before)
{
    using namespace velmo;
    using namespace velmo::fuzz;
    if (! accepted)
    {
        VELMO_FUZZ_CHECK (Snapshot (processor) == before);
        return;
    }
    checkParameters (processor);
    checkCurve (processor);
    playAndCheck (processor, 2);
}
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    auto processor = makeProcessor();
    auto const defaults = processor->createPresetXmlText ("Defaults");
    writeSeed (folder, "defaults.xml", defaults.toRawUTF8(), defaults.getNumBytesAsUTF8());

    processor->setParameterValue (audio::Dereverberation::reverbTimeIndex, 0.8f, nullptr, false);
    processor->setParameterValue (audio::Dereverberation::enableEmphasisIndex, 1.0f, nullptr, false);
    processor->setParameterValue (audio::Dereverberation::highShelfGainIndex, -6.0f, nullptr, false);
    processor->setFormat (makeFormat (2, 48000.0), makeFormat (2, 48000.0));
    learnSomething (*processor);
    auto const learned = processor->createPresetXmlText (juce::CharPointer_UTF8 ("Small r\xc3\xa4um"));
    writeSeed (folder, "learned-curve.xml", learned.toRawUTF8(), learned.getNumBytesAsUTF8());

    // Nested to the deepest level that is parsed, and far deeper (JUCE's recursive parser
    // overflowed the stack on such input). Both fit within the fuzzers' input size.
    auto const nestedTo = [&defaults] (int depth, bool closed)
    {
        juce::MemoryOutputStream padding;
        for (int i = 2; i < depth; ++i)
            padding << "<a>";
        for (int i = 2; closed && i < depth; ++i)
            padding << "</a>";
        return defaults.replace ("<CustomData/>", "<CustomData>" + padding.toString() + "</CustomData>");
    };
    auto const atLimit = nestedTo (XmlText::maximumDepth, true);
    writeSeed (folder, "nested-to-the-limit.xml", atLimit.toRawUTF8(), atLimit.getNumBytesAsUTF8());
    auto const deep = nestedTo (20000, false);
    writeSeed (folder, "nested-20000-deep.xml", deep.toRawUTF8(), deep.getNumBytesAsUTF8());

    // The shipped factory presets, when there are any.
    auto const factory = juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/presets");
    for (auto const& entry : juce::RangedDirectoryIterator (factory, true, "*.xml"))
    {
        juce::MemoryBlock bytes;
        if (entry.getFile().loadFileAsData (bytes))
            writeSeed (folder, "factory-" + entry.getFile().getFileName().replaceCharacter (' ', '-'), bytes);
    }
}

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    using namespace velmo;
    using namespace velmo::fuzz;

    // Paste: the clipboard's text (JUCE hands the editor a string; invalid UTF-8 is replaced).
    {
        auto& processor = processors().paste.restore();
        Snapshot const before (processor);
        auto const text = juce::String::fromUTF8 (reinterpret_cast<char const*> (data), (int) size);
        checkOutcome (processor, processor.loadPresetXmlText (text), before);
    }

    // Import: the same bytes as a preset file.
    {
        auto& processor = processors().import.restore();
        Snapshot const before (processor);
        auto const file = getScratchFile();
        VELMO_FUZZ_CHECK (file.replaceWithData (data, size));
        auto const accepted = processor.importFromPresetFile (file, {});
        checkOutcome (processor, accepted, before);
        if (accepted)
            VELMO_FUZZ_CHECK (processor.getCurrentPresetName() == "Imported");
    }
    return 0;
}
