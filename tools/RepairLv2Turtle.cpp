// Repairs the LV2 description that JUCE wrote into the plug-in's bundle (see tools/Lv2Turtle.h),
// with the units of the product's parameters. Runs in the build right after JUCE's step.
//
// Usage: repair-lv2-turtle <bundle folder> <project name>

#include "engine/NerovaProcessor.h"
#include "plugin/ParameterWrapper.h"
#include "tools/Lv2Turtle.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
bool readFile (std::string const& path, std::string& text)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool writeFile (std::string const& path, std::string const& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: repair-lv2-turtle <bundle folder> <project name>\n";
        return 2;
    }

    std::string const bundle = argv[1];
    std::map<std::string, std::string> units;
    velmo::audio::NerovaProcessor processor;
    for (int i = 0; i < processor.getNumOfParameters(); ++i)
        if (processor.hasParameter (i))
            units[velmo::ParameterWrapper::makeIdentifier (i).toStdString()] = processor.getParameterDescription (i).unit;

    std::string dsp, manifest;
    if (! readFile (bundle + "/dsp.ttl", dsp) || ! readFile (bundle + "/manifest.ttl", manifest))
    {
        std::cerr << "repair-lv2-turtle: no dsp.ttl and manifest.ttl in " << bundle << "\n";
        return 1;
    }

    // The editor's description exists only for a plug-in with an editor.
    std::string ui;
    auto const hasUi = readFile (bundle + "/ui.ttl", ui);

    if (! writeFile (bundle + "/dsp.ttl", velmo::lv2::Turtle::repairPluginDescription (dsp, units, argv[2]))
        || ! writeFile (bundle + "/manifest.ttl", velmo::lv2::Turtle::repairManifest (manifest))
        || (hasUi && ! writeFile (bundle + "/ui.ttl", velmo::lv2::Turtle::repairUiDescription (ui))))
    {
        std::cerr << "repair-lv2-turtle: cannot write into " << bundle << "\n";
        return 1;
    }

    return 0;
}
