// Fuzzes the per-user settings file: the bytes become ~/.config/Velmo/Nerova2.prop, then a
// wrapper opens it (language, processor properties) and an editor's properties are restored from
// it. Nothing may crash, the language must be one of the listed ones, and the file the wrapper
// writes back must open again. Opening the file is part of creating an instance, so an instance
// is created for every input, around one processor kept for the whole run.

#include "FuzzWrapper.h"

#include "framework/model/EditingCore.h"
#include "framework/state/XmlText.h"
#include "framework/model/ProductNames.h"
#include "plugin/LocalizationSetup.h"
#include "plugin/SettingsFile.h"
#include "plugin/SharedTheme.h"

namespace
{
/** The editor's persistent properties, as the editor declares them. */
velmo::SettingsFile::PropertyList editorList()
{
    return { { 0x1000, "Width" }, { 0x1001, "Height" }, { 0x1002, "EnableTooltips" }, { 0x1003, "UILanguage" } };
}

struct EditorProperties : velmo::PropertyContainer
{
    EditorProperties()
    {
        setProperty (0x1000, Variant (716), false);
        setProperty (0x1001, Variant (448), false);
        setProperty (0x1002, Variant (true), false);
        setProperty (0x1003, Variant (0), false);
    }
};

int currentLanguage()
{
    using namespace velmo::editing;
    return (int) properties::_gPropertiesContainer.getProperty<UILanguage> (properties::uiLanguagePropertyId, UILanguage::english);
}
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    auto const file = SettingsFile::getFile ("Nerova2");
    file.deleteFile();
    {
        auto wrapper = makeWrapper();
        auto settings = SettingsFile::open ("Nerova2");
        EditorProperties editor;
        editor.setProperty (0x1000, Variant (900), false);
        SettingsFile::store (*settings, editor, editorList(), "UI-SETTINGS", "Nerova-2-Settings");
        settings->setValue ("UI-Language", "de");
        settings->saveIfNeeded();
    }
    juce::MemoryBlock bytes;
    if (file.loadFileAsData (bytes))
        writeSeed (folder, "written.prop", bytes);

    juce::String const handWritten = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<PROPERTIES>\n"
                                     "  <VALUE name=\"UI-Language\" val=\"fr\"/>\n"
                                     "  <VALUE name=\"Nerova-2-Settings\">\n"
                                     "    <UI-SETTINGS>\n"
                                     "      <Width val=\"1024\"/>\n"
                                     "      <Height val=\"640\"/>\n"
                                     "      <EnableTooltips val=\"0\"/>\n"
                                     "    </UI-SETTINGS>\n"
                                     "  </VALUE>\n"
                                     "</PROPERTIES>\n";
    writeSeed (folder, "hand-written.prop", handWritten.toRawUTF8(), handWritten.getNumBytesAsUTF8());

    // Nested to the deepest level that is parsed (inside the editor's settings, which lie three
    // levels down), and far deeper: JUCE's recursive parser overflowed the stack on such a file.
    // Both fit within the fuzzers' input size.
    auto const nestedTo = [&handWritten] (int depth, bool closed)
    {
        juce::MemoryOutputStream padding;
        for (int i = 3; i < depth; ++i)
            padding << "<a>";
        for (int i = 3; closed && i < depth; ++i)
            padding << "</a>";
        return handWritten.replace ("<EnableTooltips val=\"0\"/>", "<EnableTooltips val=\"0\"/>" + padding.toString());
    };
    auto const atLimit = nestedTo (XmlText::maximumDepth, true);
    writeSeed (folder, "nested-to-the-limit.prop", atLimit.toRawUTF8(), atLimit.getNumBytesAsUTF8());
    auto const deep = nestedTo (20000, false);
    writeSeed (folder, "nested-20000-deep.prop", deep.toRawUTF8(), deep.getNumBytesAsUTF8());

    // A document element whose start tag runs on past the 8 KB in which JUCE looks for it, with a
    // character across the cut.
    std::string pastTagCheck = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES a=\"";
    pastTagCheck.append (XmlText::tagCheckBytes - 1 - pastTagCheck.size(), 'x');
    pastTagCheck += "\xe2\x82\xac\"" + handWritten.fromFirstOccurrenceOf ("<PROPERTIES", false, false).toStdString();
    writeSeed (folder, "start-tag-past-the-tag-check.prop", pastTagCheck.data(), pastTagCheck.size());
}

namespace
{
/** What every instance of the run shares, made once: the processor (opening the settings file
    changes none of its state) and a hold on the shared look, so that it is not built anew for
    every instance.
*/
std::shared_ptr<velmo::audio::NerovaProcessor> const& sharedProcessor()
{
    static auto* const processor = []
    {
        velmo::theme::acquireSharedTheme();   // never released: kept to the end of the run
        return new std::shared_ptr<velmo::audio::NerovaProcessor> (velmo::fuzz::makeProcessor());
    }();
    return *processor;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    using namespace velmo;
    using namespace velmo::fuzz;

    auto const file = SettingsFile::getFile ("Nerova2");
    file.getParentDirectory().createDirectory();
    VELMO_FUZZ_CHECK (file.replaceWithData (data, size));

    {
        auto wrapper = makeWrapper (sharedProcessor());
        VELMO_FUZZ_CHECK (currentLanguage() >= 0 && currentLanguage() < ProductNames::getLanguageCodes().size());

        EditorProperties editor;
        SettingsFile::restore (wrapper->getSettingsFile(), editor, editorList(), "Nerova-2-Settings");
        SettingsFile::store (wrapper->getSettingsFile(), editor, editorList(), "UI-SETTINGS", "Nerova-2-Settings");

        // A file set aside is kept byte for byte, and then the settings start empty.
        if (auto const& kept = wrapper->getSettingsFile().getSetAsideFile(); kept != juce::File())
        {
            juce::MemoryBlock keptBytes;
            VELMO_FUZZ_CHECK (kept.loadFileAsData (keptBytes) && keptBytes == juce::MemoryBlock (data, size));
        }
    }   // the wrapper saves the editor's settings where they changed

    {
        auto reopened = SettingsFile::open ("Nerova2");
        VELMO_FUZZ_CHECK (reopened != nullptr);
        VELMO_FUZZ_CHECK (reopened->getSetAsideFile() == juce::File());   // what was written reads as a settings file
        EditorProperties editor;
        SettingsFile::restore (*reopened, editor, editorList(), "Nerova-2-Settings");
    }

    // Files set aside are numbered and kept: removed here, so every input starts from none.
    for (auto const& aside : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".unreadable*"))
        aside.deleteFile();
    return 0;
}
