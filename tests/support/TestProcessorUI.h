#pragma once

// A small concrete editor for the tests of the editor base and the host bridge: it records what
// the base hands to its controls.

#include "look/ProcessorUI.h"

#include <utility>
#include <vector>

namespace velmo::test
{
class TestProcessorUI : public velmo::audio::ProcessorUI
{
public:
    /** An editor that gives itself a first size in its constructor, as a real editor does. */
    explicit TestProcessorUI (velmo::audio::BaseAudioProcessor* processorToUse, int width = 716, int height = 448)
        : velmo::audio::ProcessorUI (processorToUse)
    {
        if (width > 0 && height > 0)
            setSize (width, height);
    }

    void updateParameterControls() override { ++numFullRefreshes; }

    void updateParameterControl (int index, float value) override { singleRefreshes.emplace_back (index, value); }

    int numFullRefreshes = 0;
    std::vector<std::pair<int, float>> singleRefreshes;
};
} // namespace velmo::test
