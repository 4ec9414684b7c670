// A prepared FIR filter runs on the audio thread: at any block length up to the prepared one, while
// it is switched from one prepared response to another, while it only listens to the input, and
// while a second filter prepared alike takes over its history (a crossfade from one response to
// another), it neither allocates nor plans.

#include "framework/spectral/FirFilter.h"
#include "realtime/AudioThreadMonitor.h"

#include <gtest/gtest.h>

#include <cmath>

using velmo::audio::FirFilter;
using velmo::audio::Signal32;

TEST (FirFilterAllocation, PreparedFilterRunsAndSwitchesResponsesWithoutAllocatingOrPlanning)
{
    for (auto const numChannels : { 2, 14 })
    {
        auto const length = 4 * 4096;
        std::vector<std::unique_ptr<FirFilter::PreparedResponse>> responses;
        for (int r = 0; r < 3; ++r)
        {
            Signal32 taps (numChannels, length);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < length; ++i)
                    taps.getWritePointer (c)[i] = std::exp (-(float) i / 500.0f) * std::sin (0.01f * (float) (i * (r + 1) + c));
            responses.push_back (FirFilter::prepareResponse (taps, 4096));
        }

        FirFilter filter, other;
        filter.prepare (numChannels, length, 4096);
        other.prepare (numChannels, length, 4096);
        std::vector<Signal32> outputs (1, Signal32 (numChannels, 4096));
        std::vector<Signal32> otherOutputs (1, Signal32 (numChannels, 4096));
        Signal32 input (numChannels, 4096, 0.25f);
        int const sizes[] = { 512, 1, 4096, 64, 700, 128, 4095, 256, 3, 2048, 1024, 512, 512 };

        velmo::test::AudioThreadCounts counts;
        for (int b = 0; b < 200; ++b)
        {
            auto const n = sizes[b % (int) std::size (sizes)];
            input.ensureDimensions (numChannels, n);
            velmo::test::AudioThreadMonitor monitor;
            if (b % 5 == 0)
                filter.setPreparedResponse (*responses[(size_t) (b / 5) % responses.size()]);
            if (b % 5 == 3)
            {
                other.copyHistoryFrom (filter);
                other.setPreparedResponse (*responses[(size_t) (b / 5 + 1) % responses.size()]);
            }
            auto const listens = b % 7 == 6;
            if (listens)
                filter.listen (input);
            else
                filter.processMultiple (input, outputs);
            if (other.hasResponse())
                other.processMultiple (input, otherOutputs);
            counts.add (monitor.stop());
            if (! listens)
            {
                ASSERT_EQ (outputs[0].getNumOfSamples(), n);
            }
        }

        EXPECT_EQ (counts.allocations, 0) << numChannels << " channels";
        EXPECT_EQ (counts.plannerCalls, 0) << numChannels << " channels";
    }
}

TEST (FirFilterAllocation, AfterAResponseOfAnotherShapeTheFilterRunsAndSwitchesWithoutAllocating)
{
    // A response of another channel count or length is taken as by loading (that allocates); the
    // filter is then prepared for its shape, so blocks and switches among responses of that shape
    // allocate nothing.
    struct Shape { int channels, length; };
    for (auto const shape : { Shape { 1, 4096 }, Shape { 6, 4096 }, Shape { 2, 16384 } })
    {
        auto const makeTaps = [&shape] (int r)
        {
            Signal32 taps (shape.channels, shape.length);
            for (int c = 0; c < shape.channels; ++c)
                for (int i = 0; i < shape.length; ++i)
                    taps.getWritePointer (c)[i] = std::exp (-(float) i / 500.0f) * std::sin (0.01f * (float) (i * (r + 1) + c));
            return FirFilter::prepareResponse (taps, 4096);
        };

        FirFilter filter;
        filter.prepare (2, 8192, 4096);
        std::vector<Signal32> outputs (1, Signal32 (shape.channels, 4096));
        Signal32 input (shape.channels, 4096, 0.25f);

        std::vector<std::unique_ptr<FirFilter::PreparedResponse>> responses;
        for (int r = 0; r < 3; ++r)
            responses.push_back (makeTaps (r + 1));
        EXPECT_FALSE (filter.setPreparedResponse (*responses[0]));
        int const sizes[] = { 512, 1, 4096, 64, 700, 128, 4095, 256, 3, 2048, 1024, 512, 512 };

        velmo::test::AudioThreadCounts counts;
        for (int b = 0; b < 200; ++b)
        {
            auto const n = sizes[b % (int) std::size (sizes)];
            input.ensureDimensions (shape.channels, n);
            velmo::test::AudioThreadMonitor monitor;
            auto switched = true;
            if (b % 5 == 0)
                switched = filter.setPreparedResponse (*responses[(size_t) (b / 5) % responses.size()]);
            filter.processMultiple (input, outputs);
            counts.add (monitor.stop());
            EXPECT_TRUE (switched) << "block " << b;
            ASSERT_EQ (outputs[0].getNumOfSamples(), n);
        }

        EXPECT_EQ (counts.allocations, 0) << shape.channels << " channels of " << shape.length;
        EXPECT_EQ (counts.plannerCalls, 0) << shape.channels << " channels of " << shape.length;
    }
}
