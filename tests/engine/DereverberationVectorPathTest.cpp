// The engine gives the same output on the baseline vector path and on the AVX2 path, to within the
// stated tolerance: fused multiply-adds round once where the baseline rounds twice, and that
// difference is carried by the envelopes and gains from frame to frame without growing.

#include "EngineTestHelpers.h"

#include "framework/signal/VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::Signal32;
namespace simd = velmo::simd;

/** Largest difference allowed, relative to the output's peak. */
constexpr double tolerance = 1.0e-5;

std::vector<std::vector<float>> runOnPath (simd::Path path, std::vector<std::pair<int, float>> const& settings,
                                           std::vector<std::vector<float>> const& input, bool learnFirst)
{
    auto const before = simd::getPath();
    simd::setPath (path);

    Dereverberation engine;
    velmo::test::prepare (engine, (int) input.size(), 48000.0);
    for (auto const& s : settings)
        velmo::test::setParameter (engine, s.first, s.second);

    if (learnFirst)
    {
        velmo::test::setParameter (engine, Dereverberation::erModeIndex, 1.0f);
        velmo::test::runAligned (engine, input, 480);
        velmo::test::setParameter (engine, Dereverberation::erModeIndex, 2.0f);
    }

    auto output = velmo::test::runAligned (engine, input, 480);
    simd::setPath (before);
    return output;
}
} // namespace

TEST (DereverberationVectorPath, BothPathsGiveTheSameOutputWithinTolerance)
{
    if (! simd::isAvx2Available())
        GTEST_SKIP() << "this processor has no AVX2";

    // Reverberant noise bursts in stereo, through every stage: emphasis, smoothing, the estimator,
    // dry and reverb mixed, and a learned early-reflection filter.
    std::vector<std::vector<float>> input (2);
    auto const noise = velmo::test::noise (96000, 0.2f, 41);
    for (size_t i = 0; i < noise.size(); ++i)
    {
        auto const burst = (i / 12000) % 2 == 0 ? 1.0f : std::exp (-(float) (i % 12000) / 3000.0f);
        input[0].push_back (noise[i] * burst);
        input[1].push_back (noise[(i * 7) % noise.size()] * burst * 0.5f);
    }

    struct Row { char const* what; std::vector<std::pair<int, float>> settings; bool learn; };
    std::vector<Row> const rows {
        { "defaults", {}, false },
        { "everything on",
          { { Dereverberation::enableEmphasisIndex, 1.0f }, { Dereverberation::lowMidGainIndex, 5.0f },
            { Dereverberation::spectralSmoothingIndex, 60.0f }, { Dereverberation::estimateReverbTimeIndex, 1.0f },
            { Dereverberation::enableReverbIndex, 1.0f }, { Dereverberation::outputReverbLevelIndex, -6.0f } },
          true },
    };

    for (auto const& row : rows)
    {
        auto const baseline = runOnPath (simd::Path::baseline, row.settings, input, row.learn);
        auto const wide = runOnPath (simd::Path::avx2, row.settings, input, row.learn);

        double peak = 0.0, largest = 0.0;
        for (size_t c = 0; c < baseline.size(); ++c)
            for (size_t i = 0; i < baseline[c].size(); ++i)
            {
                peak = std::max (peak, (double) std::abs (baseline[c][i]));
                largest = std::max (largest, (double) std::abs (baseline[c][i] - wide[c][i]));
            }

        EXPECT_GT (peak, 0.01) << row.what;
        EXPECT_LE (largest, tolerance * peak) << row.what;
        RecordProperty (std::string (row.what) + " difference", std::to_string (largest / peak));
    }
}
