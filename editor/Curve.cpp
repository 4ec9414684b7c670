#include "editor/Curve.h"

Curve::Curve (velmo::audio::Signal32 const& samples, int, juce::Colour lineColourToUse, juce::Colour fillColourToUse, float)
    : fillColour (fillColourToUse),
      lineColour (lineColourToUse)
{
    auto const count = samples.getNumOfSamples();

    if (samples.getNumOfChannels() < 1 || samples.isEmpty())
        return;

    auto const* values = samples.getReadPointer (0);
    if (values == nullptr)
        return;

    points.ensureStorageAllocated (count);

    // A single sample stands at x 0 (there is no spacing to divide by).
    auto const spacing = count > 1 ? 1.0f / (float) (count - 1) : 0.0f;

    for (int i = 0; i < count; ++i)
        points.add ({ (float) i * spacing, values[i] });
}
