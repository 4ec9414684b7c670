#pragma once

#include "framework/signal/Signals.h"

#include <functional>
#include <vector>

namespace velmo
{

/**
    Remaps the bins of a spectrum onto another number of bins along a warp function, for example
    from linear frequency bins onto a perceptual scale and back.

    Each output bin either averages the input bins it spans or interpolates linearly between two
    neighbouring input bins. The map is built once per format and then applied to every frame.

    Threading: building the map and applying it must not overlap; applying from several threads at
    once is safe.
*/
class MapScale
{
public:
    /** How one output bin is formed: weights of input bins `first`, `first` + 1, ... `last` - 1. */
    struct MapEntry
    {
        int first = 0;               ///< first input bin used
        int last = 0;                ///< one past the last input bin used
        std::vector<float> weights;  ///< one weight per input bin used; none makes the output bin 0
    };

    MapScale() = default;
    virtual ~MapScale() = default;

    /**
        Rebuilds the map from `inputSize` bins to `outputSize` bins. `warp` takes an output position
        in [0, 1] (bin i at i / outputSize) to an input position in [0, 1]; a rising warp is expected.
        Whatever the warp returns (falling, outside [0, 1], not finite), no entry reaches outside the
        input bins. An empty warp function throws std::bad_function_call. Sizes below 0 count as 0.
    */
    void createInterpolationMap (int inputSize, int outputSize, std::function<double (double)> warp);

    /**
        Output channel c, bin k := sum of weights[j] * input channel c, bin (first + j). An input without
        samples gives an empty signal. An input shorter than the map's input size contributes only
        the bins it has.
    */
    audio::Signal32 apply (audio::Signal32 const& input) const;

    /**
        The same as apply (input), into `output`, which is reshaped to the result and keeps its
        buffer when that is large enough (one that another holder still shares is copied before it
        is written), so a caller that keeps `output` maps frames without allocating. An input
        without samples leaves `output` with 0 channels and 0 samples. `output` must not be `input`.
    */
    void apply (audio::Signal32 const& input, audio::Signal32& output) const;

    /** The same as apply (input, output) for channel `channel` alone (a work that is spread over
        several calls, one channel at a time): `output` is reshaped as there, and its other channels
        keep what they hold. A channel that `input` does not have leaves `output` untouched.
    */
    void apply (audio::Signal32 const& input, audio::Signal32& output, int channel) const;

    /** The input bin count the map was made for. */
    int getInputSize() const noexcept { return inputSize; }

    /** The entries, one per output bin. */
    std::vector<MapEntry> const& getEntries() const noexcept { return entries; }

private:
    int inputSize = 0;
    std::vector<MapEntry> entries;
};

} // namespace velmo
