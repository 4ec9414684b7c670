// The folders of the product's code: each says in its README.md what it is for and, in a paragraph
// "May include:", which of the project's folders and which JUCE modules its files may include; the
// files include nothing else, so that the layers keep pointing one way.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
juce::File const root (VELMO_SOURCE_DIR);

/** The folders of the product's code: the sub-folders of framework/ and the other folders the
    top-level CMakeLists.txt adds, but for the tests and benchmarks, which may include anything. */
juce::StringArray codeFolders()
{
    juce::StringArray folders;
    for (auto const& line : juce::StringArray::fromLines (root.getChildFile ("CMakeLists.txt").loadFileAsString()))
    {
        auto const trimmed = line.trim();
        if (! trimmed.startsWith ("add_subdirectory("))
            continue;
        auto const name = trimmed.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false).trim();
        if (name == "tests" || name.startsWith ("tests/") || name == "bench")
            continue;
        if (name == "framework")
        {
            for (auto const& part : root.getChildFile (name).findChildFiles (juce::File::findDirectories, false))
                folders.add (name + "/" + part.getFileName());
        }
        else if (! root.getChildFile (name).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h").isEmpty())
        {
            folders.add (name);
        }
    }
    folders.sort (false);
    return folders;
}

/** The code folder a file of the project lies in ("framework/signal", "engine", …). */
juce::String folderOf (juce::File const& file)
{
    auto const parts = juce::StringArray::fromTokens (file.getRelativePathFrom (root), "/", "");
    if (parts[0] == "framework" && parts.size() > 2)
        return parts[0] + "/" + parts[1];
    return parts.size() > 1 ? parts[0] : juce::String();
}

/** What a README's "May include:" paragraph names in backticks: code folders and JUCE modules
    (anything else, such as a library's header, is named for the reader only). */
struct MayInclude
{
    bool said = false;
    juce::StringArray folders;
    juce::StringArray modules;
};

MayInclude mayIncludeOf (juce::File const& readme, juce::StringArray const& knownFolders)
{
    MayInclude allowed;
    auto const text = readme.loadFileAsString().replace ("\r\n", "\n");
    allowed.said = text.contains ("\nMay include: ");
    auto const paragraph = text.fromFirstOccurrenceOf ("\nMay include: ", false, false).upToFirstOccurrenceOf ("\n\n", false, false);
    auto const pieces = juce::StringArray::fromTokens (paragraph, "`", "");
    for (int i = 1; i < pieces.size(); i += 2)   // the texts between a pair of backticks
    {
        if (pieces[i].startsWith ("juce_"))
            allowed.modules.add (pieces[i]);
        else if (knownFolders.contains (pieces[i]))
            allowed.folders.add (pieces[i]);
    }
    return allowed;
}
} // namespace

TEST (SourceLayout, EveryCodeFolderHasAReadmeSayingWhatItMayInclude)
{
    auto const folders = codeFolders();
    for (auto const* expected : { "framework/signal", "framework/model", "framework/spectral", "framework/state",
                                  "engine", "look", "editor", "plugin", "tools" })
        EXPECT_TRUE (folders.contains (expected)) << expected << " in: " << folders.joinIntoString (", ");

    for (auto const& folder : folders)
    {
        auto const readme = root.getChildFile (folder).getChildFile ("README.md");
        ASSERT_TRUE (readme.existsAsFile()) << folder << " has no README.md";
        EXPECT_TRUE (readme.loadFileAsString().startsWith ("# " + folder + "\n")) << readme.getFullPathName();
        EXPECT_TRUE (mayIncludeOf (readme, folders).said) << readme.getFullPathName() << " says nothing under \"May include: \"";
    }
}

TEST (SourceLayout, EveryFolderIncludesOnlyWhatItsReadmeAllows)
{
    auto const folders = codeFolders();
    for (auto const& folder : folders)
    {
        auto const allowed = mayIncludeOf (root.getChildFile (folder).getChildFile ("README.md"), folders);
        for (auto const& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
        {
            for (auto const& line : juce::StringArray::fromLines (file.loadFileAsString()))
            {
                auto const directive = line.trim();
                if (! directive.startsWithChar ('#') || ! directive.substring (1).trimStart().startsWith ("include"))
                    continue;
                auto const target = directive.fromFirstOccurrenceOf ("include", false, false).trim();
                auto const path = target.substring (1).upToFirstOccurrenceOf (target.startsWithChar ('<') ? ">" : "\"", false, false);
                auto const where = file.getRelativePathFrom (root) + " includes " + target;

                if (target.startsWithChar ('<'))
                {
                    if (path.startsWith ("juce_"))
                    {
                        EXPECT_TRUE (allowed.modules.contains (path.upToFirstOccurrenceOf ("/", false, false)))
                            << where << ": not a JUCE module that " << folder << "/README.md allows";
                    }
                    continue;
                }
                // A header beside the file, or one named from the top of the project; what is neither
                // is made by the build (BinaryData.h).
                auto header = file.getParentDirectory().getChildFile (path);
                if (! header.existsAsFile())
                    header = root.getChildFile (path);
                if (! header.existsAsFile())
                    continue;
                auto const included = folderOf (header);
                EXPECT_TRUE (included == folder || allowed.folders.contains (included))
                    << where << ": " << included << " is not a folder that " << folder << "/README.md allows";
            }
        }
    }
}
