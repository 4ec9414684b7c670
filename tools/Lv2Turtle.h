#pragma once

#include <map>
#include <string>

namespace velmo::lv2
{
/** Repairs the LV2 description (Turtle) that JUCE writes into the bundle, so that it validates and
    hosts show what the plug-in means:

    - a parameter (lv2:Parameter) gets no lv2:portProperty, which only ports may have; its scale
      points carry the real values of its range instead of JUCE's normalised ones, and a stepped
      parameter takes whole values: atom:Bool for a switch (0 ... 1), atom:Int otherwise;
    - a parameter with a unit gets units:unit (s, dB, Hz, %, octaves; decibels per octave as a
      unit of its own);
    - the maintainer and the release, which only a project may have, move from the plug-in into
      a doap:Project that the plug-in names with lv2:project;
    - a maintainer e-mail address without a scheme becomes a mailto: address (as written it was
      a path relative to the description file);
    - the manifest defines and labels the program property its presets set;
    - the editor's description (ui.ttl) lists as extension data only what is extension data, and
      as features only what is a feature: JUCE lists the feature ui:noUserResize among the
      extension data and the extension data opts:interface among the optional features.

    Every step leaves text it has already repaired as it is, so running the repair twice changes
    nothing. The functions work on JUCE's layout of the files: one subject per paragraph,
    paragraphs separated by a blank line.

    Threading: plain functions of their arguments.
*/
struct Turtle
{
    /** The LV2 unit of a unit text as the processor writes it: "units:s" and the like, a blank
        node for a unit that LV2 does not name, "" for none.
    */
    static std::string getUnit (std::string const& unitText);

    /** The repaired dsp.ttl. unitsById maps a parameter identifier (the part after "plug:") to
        its unit text; the project is named projectName.
    */
    static std::string repairPluginDescription (std::string const& text, std::map<std::string, std::string> const& unitsById,
                                                std::string const& projectName);

    /** The repaired manifest.ttl. */
    static std::string repairManifest (std::string const& text);

    /** The repaired ui.ttl: the editor's class and binary (in the manifest), its resize
        behaviour, required features and options are kept as they are.
    */
    static std::string repairUiDescription (std::string const& text);
};

} // namespace velmo::lv2
