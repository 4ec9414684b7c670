// The repair of JUCE's LV2 description, on small descriptions laid out as JUCE writes them.

#include "tools/Lv2Turtle.h"

#include <gtest/gtest.h>

using velmo::lv2::Turtle;

namespace
{
// The prefixes every description here starts with. Only lv2 and plug are declared, while rdfs,
// atom, doap, foaf and units are used undeclared; the results are compared as exact strings, so
// this is enough for the tests.
std::string const prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix plug:  <https://example.com/fx:> .\n"
                             "\n";

/** A continuous parameter with a unit, a stepped one (as JUCE writes it: a port property and
    normalised scale points) and the plug-in with its maintainer and release.
*/
std::string const juceDescription = prefixes
    + "plug:p00\n"
      "\ta lv2:Parameter ;\n"
      "\trdfs:label \"Reverb time\" ;\n"
      "\trdfs:range atom:Float ;\n"
      "\tlv2:default 1 ;\n"
      "\tlv2:minimum 0.1 ;\n"
      "\tlv2:maximum 12 .\n"
      "\n"
      "plug:p21\n"
      "\ta lv2:Parameter ;\n"
      "\trdfs:label \"ER mode\" ;\n"
      "\trdfs:range atom:Float ;\n"
      "\tlv2:default 0 ;\n"
      "\tlv2:minimum 0 ;\n"
      "\tlv2:maximum 2\t ;\n"
      "\tlv2:portProperty lv2:enumeration ;\n"
      "\tlv2:scalePoint [\n"
      "\t\trdfs:label \"Disabled\" ;\n"
      "\t\trdf:value 0 ;\n"
      "\t], [\n"
      "\t\trdfs:label \"Estimate\" ;\n"
      "\t\trdf:value 0.5 ;\n"
      "\t], [\n"
      "\t\trdfs:label \"Enabled\" ;\n"
      "\t\trdf:value 1 ;\n"
      "\t] .\n"
      "\n"
      "<https://example.com/fx>\n"
      "\ta lv2:Plugin ;\n"
      "\tdoap:name \"Example\" ;\n"
      "\tdoap:description \"Does things\" ;\n"
      "\tdoap:maintainer [\n"
      "\t\ta foaf:Person ;\n"
      "\t\tfoaf:name \"Maker\" ;\n"
      "\t\tfoaf:homepage <https://example.com> ;\n"
      "\t\tfoaf:mbox <support@example.com> ;\n"
      "\t] ;\n"
      "\tdoap:release [\n"
      "\t\ta doap:Version ;\n"
      "\t\tdoap:revision \"2.1.0\" ;\n"
      "\t] ;\n"
      "\tlv2:optionalFeature\n"
      "\t\tlv2:hardRTCapable ;\n"
      "\tlv2:port [\n"
      "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
      "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
      "\t] .\n";

// The expected repair of juceDescription. p00 gains a unit line after its label, from the units
// map ("s" becomes units:s). p21 loses its enumeration property and its range turns into atom:Int.
// Its normalised scale points are scaled by the maximum: 0.5 × 2 = 1 and 1 × 2 = 2. The maintainer
// and release move into a new plug:project named by the third argument, and the plug-in points to
// it after its own name. The mailbox gains the mailto: scheme.
std::string const repairedDescription = prefixes
    + "plug:p00\n"
      "\ta lv2:Parameter ;\n"
      "\trdfs:label \"Reverb time\" ;\n"
      "\tunits:unit units:s ;\n"
      "\trdfs:range atom:Float ;\n"
      "\tlv2:default 1 ;\n"
      "\tlv2:minimum 0.1 ;\n"
      "\tlv2:maximum 12 .\n"
      "\n"
      "plug:p21\n"
      "\ta lv2:Parameter ;\n"
      "\trdfs:label \"ER mode\" ;\n"
      "\trdfs:range atom:Int ;\n"
      "\tlv2:default 0 ;\n"
      "\tlv2:minimum 0 ;\n"
      "\tlv2:maximum 2\t ;\n"
      "\tlv2:scalePoint [\n"
      "\t\trdfs:label \"Disabled\" ;\n"
      "\t\trdf:value 0 ;\n"
      "\t], [\n"
      "\t\trdfs:label \"Estimate\" ;\n"
      "\t\trdf:value 1 ;\n"
      "\t], [\n"
      "\t\trdfs:label \"Enabled\" ;\n"
      "\t\trdf:value 2 ;\n"
      "\t] .\n"
      "\n"
      "plug:project\n"
      "\ta doap:Project ;\n"
      "\tdoap:name \"Maker Example\" ;\n"
      "\tdoap:maintainer [\n"
      "\t\ta foaf:Person ;\n"
      "\t\tfoaf:name \"Maker\" ;\n"
      "\t\tfoaf:homepage <https://example.com> ;\n"
      "\t\tfoaf:mbox <mailto:support@example.com> ;\n"
      "\t] ;\n"
      "\tdoap:release [\n"
      "\t\ta doap:Version ;\n"
      "\t\tdoap:revision \"2.1.0\" ;\n"
      "\t] .\n"
      "\n"
      "<https://example.com/fx>\n"
      "\ta lv2:Plugin ;\n"
      "\tdoap:name \"Example\" ;\n"
      "\tlv2:project plug:project ;\n"
      "\tdoap:description \"Does things\" ;\n"
      "\tlv2:optionalFeature\n"
      "\t\tlv2:hardRTCapable ;\n"
      "\tlv2:port [\n"
      "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
      "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
      "\t] .\n";

// Keyed by the parameter symbol without its plug: prefix. An empty text, as for p21, adds no unit
// line.
std::map<std::string, std::string> const units { { "p00", "s" }, { "p21", "" } };

// As JUCE writes the manifest: the preset's state uses the Program property, but nothing in the
// manifest defines it.
std::string const juceManifest =
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
    "\n"
    "<https://example.com/fx>\n"
    "\ta lv2:Plugin ;\n"
    "\trdfs:seeAlso <dsp.ttl> .\n"
    "<https://example.com/fx:preset1>\n"
    "\ta pset:Preset ;\n"
    "\trdfs:label \"Reset\" ;\n"
    "\tstate:state [ <https://example.com/fx:Program> \"0\"^^xsd:int ; ] .\n"
    "\n";
} // namespace

TEST (Lv2Turtle, RepairsJucesPluginDescription)
{
    EXPECT_EQ (Turtle::repairPluginDescription (juceDescription, units, "Maker Example"), repairedDescription);
}

// The repaired p21 already has 0, 1 and 2 as values, Int as its range and no enumeration property.
// A second pass that took its values as normalised again would turn 1 into 2 and 2 into 4.
TEST (Lv2Turtle, ARepairedDescriptionStaysAsItIs)
{
    // The build repairs the bundle after every link; values must not be scaled twice.
    EXPECT_EQ (Turtle::repairPluginDescription (repairedDescription, units, "Maker Example"), repairedDescription);
}

TEST (Lv2Turtle, AnEmptyMailboxIsLeftOut)
{
    auto description = juceDescription;
    // Replaces the whole bracketed address with an empty one, <>.
    description.replace (description.find ("<support@example.com>"), std::string ("<support@example.com>").size(), "<>");
    auto const repaired = Turtle::repairPluginDescription (description, units, "Maker Example");
    // The mbox line goes entirely, and no empty line or stray separator is left behind.
    EXPECT_EQ (repaired.find ("foaf:mbox"), std::string::npos);
    // The homepage line is now followed directly by the close of the maintainer's blank node.
    EXPECT_NE (repaired.find ("\tfoaf:homepage <https://example.com> ;\n\t] ;"), std::string::npos);

    // An address that already has a scheme stays as it is.
    description.replace (description.find ("<>"), 2, "<mailto:a@b.c>");
    // With a scheme already present, no second mailto: is put in front. The project name plays no
    // part here.
    EXPECT_NE (Turtle::repairPluginDescription (description, units, "X").find ("foaf:mbox <mailto:a@b.c> ;"), std::string::npos);
}

TEST (Lv2Turtle, UnitsOfTheProcessorsUnitTexts)
{
    struct Row { char const* text; char const* unit; };
    // The last two rows show that an empty text and a text with no LV2 unit both give an empty
    // string, which means no unit line.
    Row const rows[] = { { "s", "units:s" }, { "dB", "units:db" }, { "Hz", "units:hz" }, { "%", "units:pc" },
                         { "Oct.", "units:oct" }, { "", "" }, { "furlongs", "" } };
    for (auto const& row : rows)
        EXPECT_EQ (Turtle::getUnit (row.text), row.unit) << row.text;

    // LV2 names no unit for a slope: it is described in place, with its symbol.
    auto const slope = Turtle::getUnit ("dB/oct.");
    // For a slope, the result is not a unit name but a unit described in place, carrying the
    // processor's own text as its symbol.
    EXPECT_NE (slope.find ("a units:Unit"), std::string::npos);
    EXPECT_NE (slope.find ("units:symbol \"dB/oct.\""), std::string::npos);
}

TEST (Lv2Turtle, TheManifestDefinesTheProgramProperty)
{
    auto const repaired = Turtle::repairManifest (juceManifest);
    // The rdf prefix is added because the property definition below uses rdf:Property.
    EXPECT_NE (repaired.find ("@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"), std::string::npos);
    // The Program property of the preset's state is defined after a blank line.
    EXPECT_NE (repaired.find ("\n\n<https://example.com/fx:Program>\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;"),
               std::string::npos);
    auto const body = juceManifest.substr (juceManifest.find ("<https://example.com/fx>"));
    // Everything from the plug-in's subject onward, including the preset, must appear unchanged.
    EXPECT_NE (repaired.find (body), std::string::npos) << "the presets stay as they are";
    // The definition is not added a second time.
    EXPECT_EQ (Turtle::repairManifest (repaired), repaired);

    // Without presets there is nothing to define.
    auto const withoutPresets = juceManifest.substr (0, juceManifest.find ("<https://example.com/fx:preset1>"));
    // Cutting the manifest before preset1 keeps only the prefixes and the plug-in entry, and the
    // result must be identical to its input.
    EXPECT_EQ (Turtle::repairManifest (withoutPresets), withoutPresets);
}

// JUCE puts ui:noUserResize among the extension data and opts:interface among the optional
// features. The repair removes each from the wrong list and leaves it in the right one.
TEST (Lv2Turtle, TheEditorsDescriptionListsFeaturesAndInterfacesApart)
{
    // As JUCE writes it for an editor of fixed size.
    std::string const header = "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                               "\n"
                               "<https://example.com/fx:UI>\n";
    // The required features lie between the two lists and pass through unchanged.
    std::string const rest = "\tlv2:requiredFeature\n"
                             "\t\tui:idleInterface ,\n"
                             "\t\turid:map ,\n"
                             "\t\tui:parent ,\n"
                             "\t\t<http://lv2plug.in/ns/ext/instance-access> ;\n"
                             "\n";
    // Follows the optional features. It is what remains when that list loses its only object.
    std::string const options = "\topts:supportedOption\n"
                                "\t\tui:scaleFactor ,\n"
                                "\t\tparam:sampleRate .\n";
    auto const juceUi = header
                        + "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n\n"
                        + rest + "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n\n" + options;
    // Only ui:noUserResize has left the extension data and only opts:interface has left the
    // optional features. The order of everything else is unchanged.
    auto const repaired = header + "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:resize ;\n\n"
                          + rest + "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:options ;\n\n" + options;

    EXPECT_EQ (Turtle::repairUiDescription (juceUi), repaired);
    // An already repaired editor description passes through unchanged.
    EXPECT_EQ (Turtle::repairUiDescription (repaired), repaired);

    // The object that goes may be the last of its list, or the only one.
    struct Row { std::string before, after; };
    // First row: the removed object is last in the list, so the line before it takes over the ";".
    // Second row: the list ends with ".", which moves to the line before. Third row: the list's
    // only object goes, and with it the predicate and the blank line after it.
    Row const rows[] = {
        { "\tlv2:optionalFeature\n\t\topts:options ,\n\t\topts:interface ;\n\n" + options,
          "\tlv2:optionalFeature\n\t\topts:options ;\n\n" + options },
        { "\tlv2:extensionData\n\t\topts:interface ,\n\t\tui:noUserResize .\n", "\tlv2:extensionData\n\t\topts:interface .\n" },
        { "\tlv2:optionalFeature\n\t\topts:interface ;\n\n" + options, options },
    };
    // Each row is checked under the same subject header.
    for (auto const& row : rows)
        EXPECT_EQ (Turtle::repairUiDescription (header + row.before), header + row.after) << row.before;
}

TEST (Lv2Turtle, SteppedParametersTakeWholeValues)
{
    // The value type is the one hint of steps a parameter may carry: a switch is a boolean, other
    // stepped parameters of whole numbers are integers, continuous ones stay as they are.
    struct Row { char const* minimum; char const* maximum; bool stepped; char const* range; };
    // Traced row by row: 0 to 1, stepped, gives atom:Bool. 0 to 2 and -1 to 3, stepped, give
    // atom:Int. 0 to 1.5 is stepped but its maximum is not whole, so it stays atom:Float. 0 to 1
    // without the enumeration property is continuous and stays atom:Float.
    Row const rows[] = { { "0", "1", true, "atom:Bool" }, { "0", "2", true, "atom:Int" }, { "-1", "3", true, "atom:Int" },
                         { "0", "1.5", true, "atom:Float" }, { "0", "1", false, "atom:Float" } };
    for (auto const& row : rows)
    {
        // Only stepped rows carry the enumeration property. Every row has a single scale point of
        // value 0, which is 0 whether it is scaled or not, so only the range line can differ.
        auto const description = prefixes + "plug:p04\n\ta lv2:Parameter ;\n\trdfs:label \"Switch\" ;\n\trdfs:range atom:Float ;\n"
                                 + "\tlv2:default 0 ;\n\tlv2:minimum " + row.minimum + " ;\n\tlv2:maximum " + row.maximum + "\t ;\n"
                                 + (row.stepped ? "\tlv2:portProperty lv2:enumeration ;\n" : "")
                                 + "\tlv2:scalePoint [\n\t\trdfs:label \"Off\" ;\n\t\trdf:value 0 ;\n\t] .\n";
        // An empty units map means no unit line is added. The project name plays no part in these
        // checks.
        auto const repaired = Turtle::repairPluginDescription (description, {}, "X");
        // The trailing " ;\n" makes sure the whole value is matched, not just a prefix of it.
        EXPECT_NE (repaired.find (std::string ("\trdfs:range ") + row.range + " ;\n"), std::string::npos)
            << row.minimum << " ... " << row.maximum << "\n" << repaired;
        // Whatever range was chosen, a second pass must leave the description as it is.
        EXPECT_EQ (Turtle::repairPluginDescription (repaired, {}, "X"), repaired);
    }
}
