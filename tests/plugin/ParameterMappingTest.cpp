// The host's view of every product parameter, compared with a table recorded from the wrapper
// before it became a ranged JUCE parameter: VST3 hosts store normalised values in their projects
// and automation, so the normalised values and the texts must stay exactly as they were.
//
// Each parameter is probed at 0, at its default, at 1 and at 100 points between. Setting
// VELMO_RECORD_PARAMETER_MAPPING to a file name writes the table of the code under test there
// instead of comparing (only for a deliberate change of the mapping).

#include "engine/NerovaProcessor.h"
#include "plugin/ParameterWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
std::string hexFloat (float value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%a", (double) value);
    return text;
}

/** The probe points of a parameter: 0, its default, 1 and 100 points between. */
std::vector<float> probePoints (velmo::ParameterWrapper const& wrapper)
{
    std::vector<float> points { 0.0f, wrapper.getDefaultValue(), 1.0f };
    for (int k = 1; k <= 100; ++k)
        points.push_back ((float) k / 101.0f);
    return points;
}

/** One line per parameter and one per probe point: everything a host reads through the
    normalised interface.
*/
std::vector<std::string> describeMapping()
{
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    std::vector<std::string> lines;

    for (int index = 0; index < processor->getNumOfParameters(); ++index)
    {
        velmo::ParameterWrapper wrapper (processor, index);
        std::ostringstream header;
        header << "parameter " << index << " | " << wrapper.getName (100) << " | " << wrapper.getLabel() << " | "
               << hexFloat (wrapper.getDefaultValue()) << " | " << wrapper.getNumSteps() << " | "
               << (wrapper.isDiscrete() ? "discrete" : "continuous");
        lines.push_back (header.str());

        for (auto const x : probePoints (wrapper))
        {
            auto const value = wrapper.fromNormalised (x);
            std::ostringstream line;
            line << hexFloat (x) << " | " << hexFloat (value) << " | " << hexFloat (wrapper.toNormalised (value)) << " | "
                 << wrapper.getText (x, 0) << " | " << hexFloat (wrapper.getValueForText (wrapper.getText (x, 0)));
            lines.push_back (line.str());
        }
    }

    return lines;
}

juce::File recordedTable()
{
    return juce::File (VELMO_SOURCE_DIR).getChildFile ("tests/plugin/data/parameter-mapping.txt");
}
} // namespace

TEST (ParameterMapping, NormalisedValuesAndTextsAreThoseRecorded)
{
    auto const lines = describeMapping();

    if (auto const* target = std::getenv ("VELMO_RECORD_PARAMETER_MAPPING"))
    {
        std::ofstream out (target);
        for (auto const& line : lines)
            out << line << '\n';
        GTEST_SKIP() << "recorded the mapping in " << target;
    }

    juce::StringArray recorded;
    recordedTable().readLines (recorded);
    recorded.removeEmptyStrings();
    ASSERT_EQ ((size_t) recorded.size(), lines.size()) << recordedTable().getFullPathName();

    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], recorded[(int) i].toStdString()) << "line " << (i + 1);
}

TEST (ParameterMapping, TheRangeIsTheProcessorsWithTheWrappersMapping)
{
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();

    for (int index = 0; index < processor->getNumOfParameters(); ++index)
    {
        velmo::ParameterWrapper wrapper (processor, index);
        auto const description = processor->getParameterDescription (index);
        auto const& range = wrapper.getNormalisableRange();
        SCOPED_TRACE (description.name);

        // Hosts that show real values show the processor's range and default.
        EXPECT_EQ (range.start, description.minValue);
        EXPECT_EQ (range.end, description.maxValue);
        EXPECT_NEAR (wrapper.convertFrom0to1 (wrapper.getDefaultValue()), description.defaultValue,
                     1e-5f * std::max (1.0f, std::abs (description.defaultValue)));

        for (auto const x : probePoints (wrapper))
        {
            // The range converts exactly as the wrapper does, clamped to the range (and to whole
            // values for a discrete parameter) as JUCE's ranges are.
            auto expected = juce::jlimit (description.minValue, description.maxValue, wrapper.fromNormalised (x));
            if (description.discrete)
                expected = std::nearbyint (expected);
            EXPECT_EQ (wrapper.convertFrom0to1 (x), expected) << "x " << x;

            auto const inside = juce::jlimit (description.minValue, description.maxValue, wrapper.fromNormalised (x));
            if (! description.discrete)
            {
                EXPECT_EQ (wrapper.convertTo0to1 (inside), wrapper.toNormalised (inside)) << "x " << x;
            }
        }
    }
}

TEST (ParameterMapping, RangesHandedOutStayValidAfterAnUpdate)
{
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    velmo::ParameterWrapper wrapper (processor, 0);
    auto const& before = wrapper.getNormalisableRange();

    wrapper.update();
    EXPECT_EQ (&wrapper.getNormalisableRange(), &before) << "an unchanged range is not made again";
    EXPECT_EQ (before.start, 0.1f);
    EXPECT_EQ (before.end, 12.0f);
}
