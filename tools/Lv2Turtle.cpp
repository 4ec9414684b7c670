#include "tools/Lv2Turtle.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace velmo::lv2
{
namespace
{
std::vector<std::string> splitParagraphs (std::string const& text)
{
    std::vector<std::string> paragraphs;
    size_t start = 0;
    for (;;)
    {
        auto const end = text.find ("\n\n", start);
        if (end == std::string::npos)
        {
            paragraphs.push_back (text.substr (start));
            return paragraphs;
        }
        paragraphs.push_back (text.substr (start, end - start));
        start = end + 2;
    }
}

std::string joinParagraphs (std::vector<std::string> const& paragraphs)
{
    std::string text;
    for (size_t i = 0; i < paragraphs.size(); ++i)
        text += (i == 0 ? "" : "\n\n") + paragraphs[i];
    return text;
}

/** The lines of a paragraph; a line end after the last line gives a last empty line, so that
    joining the lines gives the paragraph back.
*/
std::vector<std::string> splitLines (std::string const& paragraph)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        auto const end = paragraph.find ('\n', start);
        lines.push_back (paragraph.substr (start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

std::string joinLines (std::vector<std::string> const& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

bool startsWith (std::string const& text, std::string const& start)
{
    return text.compare (0, start.size(), start) == 0;
}

/** The number after a predicate on a line such as "\tlv2:minimum 0.1 ;"; false when the line
    holds no number there.
*/
bool readNumberAfter (std::string const& line, std::string const& predicate, double& value)
{
    auto const at = line.find (predicate);
    if (at == std::string::npos)
        return false;

    auto const* start = line.c_str() + at + predicate.size();
    char* end = nullptr;
    value = std::strtod (start, &end);
    return end != start;
}

std::string formatNumber (double value)
{
    std::ostringstream out;
    out.precision (9);
    out << value;
    return out.str();
}

/** A parameter paragraph: no port properties, real scale point values, and its unit. */
std::string repairParameter (std::string const& paragraph, std::map<std::string, std::string> const& unitsById)
{
    auto lines = splitLines (paragraph);
    auto const id = lines.front().substr (std::string ("plug:").size());

    double minimum = 0.0, maximum = 1.0;
    for (auto const& line : lines)
    {
        readNumberAfter (line, "\tlv2:minimum ", minimum);
        readNumberAfter (line, "\tlv2:maximum ", maximum);
    }

    // JUCE marks a stepped parameter as a port with an enumeration and writes its scale points
    // at normalised positions. Both are repaired together, once: the line is gone afterwards.
    bool hadPortProperty = false;
    std::vector<std::string> repaired;
    for (auto const& line : lines)
    {
        if (startsWith (line, "\tlv2:portProperty "))
        {
            hadPortProperty = true;
            continue;
        }
        repaired.push_back (line);
    }

    // A parameter's only hints of its steps that the vocabulary allows are its value type and
    // its scale points: a stepped parameter of 0 ... 1 is a switch (atom:Bool), one of whole
    // numbers takes whole numbers (atom:Int). Hosts then show a toggle or integer steps.
    auto const isWhole = [] (double v) { return std::floor (v) == v; };
    auto const range = minimum == 0.0 && maximum == 1.0 ? "atom:Bool" : isWhole (minimum) && isWhole (maximum) ? "atom:Int" : "";

    bool hasUnit = false;
    for (auto& line : repaired)
    {
        double normalised = 0.0;
        if (hadPortProperty && readNumberAfter (line, "\t\trdf:value ", normalised))
            line = "\t\trdf:value " + formatNumber (minimum + (maximum - minimum) * normalised) + " ;";
        if (hadPortProperty && *range != '\0' && line == "\trdfs:range atom:Float ;")
            line = "\trdfs:range " + std::string (range) + " ;";
        hasUnit = hasUnit || line.find ("units:unit") != std::string::npos;
    }

    auto const found = unitsById.find (id);
    auto const unit = found != unitsById.end() ? Turtle::getUnit (found->second) : std::string();
    if (! hasUnit && ! unit.empty())
    {
        for (size_t i = 0; i < repaired.size(); ++i)
        {
            if (startsWith (repaired[i], "\trdfs:label "))
            {
                repaired.insert (repaired.begin() + (std::ptrdiff_t) i + 1, "\tunits:unit " + unit + " ;");
                break;
            }
        }
    }

    return joinLines (repaired);
}

/** Takes the lines of a bracketed property ("\tdoap:maintainer [" to "\t] ;") out of lines. */
std::vector<std::string> takeBracketed (std::vector<std::string>& lines, std::string const& opening)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] != opening)
            continue;

        for (size_t j = i + 1; j < lines.size(); ++j)
        {
            if (startsWith (lines[j], "\t]"))
            {
                std::vector<std::string> taken (lines.begin() + (std::ptrdiff_t) i, lines.begin() + (std::ptrdiff_t) j + 1);
                lines.erase (lines.begin() + (std::ptrdiff_t) i, lines.begin() + (std::ptrdiff_t) j + 1);
                return taken;
            }
        }
    }
    return {};
}

/** "foaf:mbox <name@host>" as a mailto: address; an empty address is left out. */
std::vector<std::string> repairMailbox (std::vector<std::string> const& lines)
{
    std::vector<std::string> result;
    for (auto const& line : lines)
    {
        auto const at = line.find ("foaf:mbox <");
        if (at == std::string::npos)
        {
            result.push_back (line);
            continue;
        }

        auto const open = at + std::string ("foaf:mbox <").size();
        auto const close = line.find ('>', open);
        auto const address = close == std::string::npos ? std::string() : line.substr (open, close - open);
        if (address.empty())
            continue;

        result.push_back (address.find (':') == std::string::npos ? line.substr (0, open) + "mailto:" + line.substr (open)
                                                                   : line);
    }
    return result;
}
/** Takes one object out of a list property written one object a line, as JUCE writes it:
    "\tlv2:extensionData" followed by lines "\t\tui:resize ," and a last one ending in " ;" or
    " .". When the last object goes, the one before it takes its ending; when the only object goes,
    so does the property, and the blank line after it. Lines that are not such a list are kept.
*/
void removeFromList (std::vector<std::string>& lines, std::string const& property, std::string const& object)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] != "\t" + property)
            continue;

        for (size_t j = i + 1; j < lines.size() && startsWith (lines[j], "\t\t"); ++j)
        {
            auto const& line = lines[j];
            auto const ending = line.size() >= 2 ? line.substr (line.size() - 2) : std::string();
            if (line != "\t\t" + object + ending || (ending != " ," && ending != " ;" && ending != " ."))
            {
                if (ending != " ,")
                    break;   // the list's last object
                continue;
            }

            lines.erase (lines.begin() + (std::ptrdiff_t) j);
            if (ending == " ,")
                return;

            if (j - 1 > i)
            {
                lines[j - 1].replace (lines[j - 1].size() - 2, 2, ending);
                return;
            }

            // The list is empty: the property goes, and the blank line that separated it.
            lines.erase (lines.begin() + (std::ptrdiff_t) i);
            if (i < lines.size() && lines[i].empty())
                lines.erase (lines.begin() + (std::ptrdiff_t) i);
            return;
        }
    }
}
} // namespace

std::string Turtle::getUnit (std::string const& unitText)
{
    static std::map<std::string, std::string> const units {
        { "s", "units:s" },
        { "ms", "units:ms" },
        { "dB", "units:db" },
        { "Hz", "units:hz" },
        { "kHz", "units:khz" },
        { "%", "units:pc" },
        { "Oct.", "units:oct" },
        { "dB/oct.", "[\n\t\ta units:Unit ;\n\t\trdfs:label \"decibels per octave\" ;\n\t\tunits:symbol \"dB/oct.\" ;\n"
                     "\t\tunits:render \"%.1f dB/oct.\" ;\n\t]" },
    };

    auto const found = units.find (unitText);
    return found != units.end() ? found->second : std::string();
}

std::string Turtle::repairPluginDescription (std::string const& text, std::map<std::string, std::string> const& unitsById,
                                             std::string const& projectName)
{
    auto paragraphs = splitParagraphs (text);
    std::vector<std::string> project;

    for (auto& paragraph : paragraphs)
    {
        if (startsWith (paragraph, "plug:") && paragraph.find ("\n\ta lv2:Parameter ;") != std::string::npos)
        {
            paragraph = repairParameter (paragraph, unitsById);
            continue;
        }

        if (startsWith (paragraph, "<") && paragraph.find ("\n\ta lv2:Plugin ;") != std::string::npos)
        {
            auto lines = splitLines (paragraph);
            auto maintainer = takeBracketed (lines, "\tdoap:maintainer [");
            auto release = takeBracketed (lines, "\tdoap:release [");
            if (maintainer.empty() && release.empty())
                continue;

            // The plug-in names its project; the project holds the maintainer and the release.
            for (size_t i = 0; i < lines.size(); ++i)
            {
                if (startsWith (lines[i], "\tdoap:name ") || i + 2 >= lines.size())
                {
                    lines.insert (lines.begin() + (std::ptrdiff_t) i + 1, "\tlv2:project plug:project ;");
                    break;
                }
            }
            paragraph = joinLines (lines);

            project = { "plug:project", "\ta doap:Project ;", "\tdoap:name \"" + projectName + "\" ;" };
            for (auto const& line : repairMailbox (maintainer))
                project.push_back (line);
            project.insert (project.end(), release.begin(), release.end());
            if (! project.empty() && startsWith (project.back(), "\t] ;"))
                project.back() = "\t] .";
        }
    }

    if (! project.empty())
    {
        // Before the plug-in's own paragraph, after the groups.
        for (size_t i = 0; i < paragraphs.size(); ++i)
        {
            if (startsWith (paragraphs[i], "<") && paragraphs[i].find ("\n\ta lv2:Plugin ;") != std::string::npos)
            {
                paragraphs.insert (paragraphs.begin() + (std::ptrdiff_t) i, joinLines (project));
                break;
            }
        }
    }

    return joinParagraphs (paragraphs);
}

std::string Turtle::repairManifest (std::string const& text)
{
    // The presets set the plug-in's program through a property of JUCE's that no description
    // defines: "state:state [ <...:Program> "0"^^xsd:int ; ]".
    auto const use = text.find ("state:state [ <");
    if (use == std::string::npos)
        return text;

    auto const open = use + std::string ("state:state [ ").size();
    auto const close = text.find ('>', open);
    if (close == std::string::npos)
        return text;

    auto const property = text.substr (open, close + 1 - open);
    if (text.find ("\n" + property + "\n\ta rdf:Property ;") != std::string::npos)
        return text;

    auto result = text;
    if (result.find ("@prefix rdf: ") == std::string::npos)
    {
        auto const lastPrefix = result.rfind ("@prefix ");
        auto const lineEnd = lastPrefix == std::string::npos ? std::string::npos : result.find ('\n', lastPrefix);
        auto const insertAt = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        result.insert (insertAt, "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n");
    }

    if (! result.empty() && result.back() != '\n')
        result += "\n";
    if (result.size() < 2 || result.compare (result.size() - 2, 2, "\n\n") != 0)
        result += "\n";

    result += property + "\n"
              "\ta rdf:Property ;\n"
              "\trdfs:label \"Program\" ;\n"
              "\trdfs:comment \"The plug-in's program that a preset selects, counted from 0.\" ;\n"
              "\trdfs:range xsd:int .\n";
    return result;
}

std::string Turtle::repairUiDescription (std::string const& text)
{
    auto lines = splitLines (text);

    // ui:noUserResize (and ui:fixedSize) are features a host may offer, not interfaces the editor
    // hands out; the editor's resize behaviour stays said by the optional feature. opts:interface
    // is an interface the editor hands out (it stays among the extension data), not a feature.
    removeFromList (lines, "lv2:extensionData", "ui:noUserResize");
    removeFromList (lines, "lv2:extensionData", "ui:fixedSize");
    for (auto const* property : { "lv2:optionalFeature", "lv2:requiredFeature" })
        removeFromList (lines, property, "opts:interface");

    return joinLines (lines);
}

} // namespace velmo::lv2
