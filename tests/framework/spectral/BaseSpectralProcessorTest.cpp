/*
 * Tests BaseSpectralProcessor through a subclass whose spectral hook is identity unless a test
 * sets one. Audio is fed in blocks of many sizes, and the output stream must reproduce the input
 * from its first sample while lagging at most by the reported latency. Further tests check hop and
 * latency per overlap, window placement, output length per block, and that reset and flush start
 * over alike. They also check that a misshaped hook result is refused without holding the lock,
 * and that channel-count changes, reconfiguration from another thread and a NaN sample are
 * survived.
 */
#include "framework/spectral/BaseSpectralProcessor.h"
#include "framework/signal/SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using namespace velmo::audio;
using namespace velmo::testing;

namespace
{
    /** A spectral processor whose hook is given by the test (identity unless set). */
    class TestSpectralProcessor : public BaseSpectralProcessor
    {
    public:
        // Input and output get the same format, 48 kHz with the given channel count, before the
        // frame is configured.
        TestSpectralProcessor (int n, int o, int channels = 2)
        {
            setFormat (AudioFormat (48000.0, std::vector<SpeakerId> ((size_t) channels, SpeakerId {})),
                       AudioFormat (48000.0, std::vector<SpeakerId> ((size_t) channels, SpeakerId {})));
            configure (n, o);
        }

        // Holds processingMutex so it can run while another thread processes, as in the
        // format-change test. The windows are rebuilt from the new frame size and overlap, and
        // then the state is reset.
        void configure (int n, int o)
        {
            std::lock_guard<velmo::PriorityInheritanceMutex> lock (processingMutex);
            frameSize = n;
            overlap = o;
            generateWindows();
            reset();
        }

        using BaseSpectralProcessor::process;

        // Shows that the transform is planned together with the windows, before any audio arrives.
        int getPlannedTransformSize() const { return fourierTransform.getSize(); }

        // Counts frames and records the frame length for the tests; bypassed is ignored, and with
        // no hook the spectrum passes unchanged.
        ComplexSignal32 process (ComplexSignal32 const& spectrum, Signal32 const& frame, bool bypassed) override
        {
            ++framesSeen;
            lastFrameSamples = frame.getNumOfSamples();
            return hook ? hook (spectrum) : spectrum;
        }

        std::function<ComplexSignal32 (ComplexSignal32 const&)> hook;
        int framesSeen = 0;
        int lastFrameSamples = 0;
    };

    /** Feeds the input in blocks (sizes cycled) and returns the output stream and, per block, how far it lags. */
    std::vector<std::vector<float>> runBlocks (BaseSpectralProcessor& processor, Signal32 const& input,
                                               std::vector<int> const& blockSizes, int* largestLag = nullptr)
    {
        // One growing vector per channel. Block sizes are used in turn (next++ modulo the count),
        // and the last block is cut to the samples left.
        std::vector<std::vector<float>> stream ((size_t) input.getNumOfChannels());
        size_t next = 0;
        int produced = 0, consumed = 0, lag = 0;

        for (int position = 0; position < input.getNumOfSamples();)
        {
            auto const n = std::min (blockSizes[next++ % blockSizes.size()], input.getNumOfSamples() - position);
            auto const output = processor.process (section (input, position, n), false);
            EXPECT_EQ (output.getNumOfChannels(), input.getNumOfChannels());
            append (stream, output);
            position += n;
            consumed += n;
            produced += output.getNumOfSamples();
            // The lag is the most input not yet returned after any block: frame 1024, overlap 2
            // and blocks of 1024 give 1024 after the first block, which yields nothing.
            lag = std::max (lag, consumed - produced);
        }

        if (largestLag != nullptr)
            *largestLag = lag;
        return stream;
    }

    // Patterns: single samples, sizes below, at and above the frame, and one mixed cycle.
    std::vector<std::vector<int>> const blockPatterns { { 1 }, { 64 }, { 441 }, { 512 }, { 4096 }, { 1, 64, 441, 512, 4096, 100, 1023, 1025 } };
}

TEST (BaseSpectralProcessor, IdentityHookReproducesTheInputWithinTheReportedLatency)
{
    for (int overlap : { 2, 4 })
    {
        for (auto const& pattern : blockPatterns)
        {
            SCOPED_TRACE (::testing::Message() << "overlap " << overlap << ", blocks of " << pattern[0] << (pattern.size() > 1 ? " and more" : ""));
            TestSpectralProcessor processor (1024, overlap);
            auto const input = makeNoise (2, 12000, 21);
            int lag = 0;
            auto const output = runBlocks (processor, input, pattern, &lag);

            // The stream starts with the first input sample and never lags more than the latency,
            // so a host that delays by the latency always has a whole block.
            EXPECT_LE (lag, processor.getProcessingInfo().latencySamples);
            // At most the latency may be missing from the end of the stream.
            ASSERT_GE ((int) output[0].size(), 12000 - processor.getProcessingInfo().latencySamples);

            for (int c = 0; c < 2; ++c)
                EXPECT_LT (maxAbsDifference (output[(size_t) c], rowOf (input, c)), 2e-6);

            // And again from the first block after a reset.
            processor.reset();
            auto const again = runBlocks (processor, input, pattern);
            for (int c = 0; c < 2; ++c)
                EXPECT_LT (maxAbsDifference (again[(size_t) c], rowOf (input, c)), 2e-6);
        }
    }
}

// With a frame of 1024, overlap 2 gives a hop of 512 and a latency of 1536 (frame + hop), and
// overlap 4 gives a hop of 256 and a latency of 1280. The window has one row per channel.
TEST (BaseSpectralProcessor, LatencyAndWindowPlacement)
{
    TestSpectralProcessor two (1024, 2);
    EXPECT_EQ (two.getHopSize(), 512);
    EXPECT_EQ (two.getProcessingInfo().latencySamples, 1536);
    EXPECT_EQ (two.getProcessingInfo().additionalLatency, 0);
    EXPECT_EQ (two.getAnalysisWindow().getNumOfChannels(), 2);
    EXPECT_GT (two.getAnalysisWindow().getReadPointer (0)[0], 0.0f); // the window fills the frame
    EXPECT_EQ (two.getPlannedTransformSize(), 1024); // planned with the windows, before any audio

    TestSpectralProcessor four (1024, 4);
    EXPECT_EQ (four.getHopSize(), 256);
    EXPECT_EQ (four.getProcessingInfo().latencySamples, 1280);
    auto const* w = four.getAnalysisWindow().getReadPointer (1);
    // For overlap 4, the window is zero outside samples 256 to 767 of the 1024-sample frame.
    EXPECT_EQ (w[255], 0.0f);
    EXPECT_GT (w[256], 0.0f);
    EXPECT_GT (w[767], 0.0f);
    EXPECT_EQ (w[768], 0.0f);

    // An overlap of 0 counts as 1: a hop of a whole frame, and a rectangular window that still
    // reproduces the input.
    TestSpectralProcessor none (256, 0, 1);
    // A frame of 256 with a whole-frame hop gives a latency of 256 + 256 = 512.
    EXPECT_EQ (none.getProcessingInfo().latencySamples, 512);
    auto const input = makeNoise (1, 3000, 4);
    auto const output = runBlocks (none, input, { 100 });
    EXPECT_LT (maxAbsDifference (output[0], rowOf (input, 0)), 2e-6);
}

TEST (BaseSpectralProcessor, OutputLengthsPerBlock)
{
    TestSpectralProcessor processor (1024, 2);
    auto const input = makeNoise (2, 4096, 1);
    // Frame 1024, hop 512: the first 1024 samples return nothing, the next 1024 return only 512,
    // each later 512-sample block returns 512, and an empty block returns empty.
    EXPECT_EQ (processor.process (section (input, 0, 1024), false).getNumOfSamples(), 0);
    EXPECT_EQ (processor.process (section (input, 1024, 1024), false).getNumOfSamples(), 512);
    EXPECT_EQ (processor.process (section (input, 2048, 512), false).getNumOfSamples(), 512);
    EXPECT_EQ (processor.process (section (input, 2560, 512), false).getNumOfSamples(), 512);
    EXPECT_EQ (processor.process (Signal32 (2, 0), false).getNumOfSamples(), 0);
}

TEST (BaseSpectralProcessor, ZeroFrameSizePassesThrough)
{
    // A frame size of 0 returns the input itself (same read pointer), with no frames and no
    // latency.
    TestSpectralProcessor processor (0, 2);
    auto const input = makeNoise (2, 100, 3);
    auto const output = processor.process (input, false);
    EXPECT_EQ (output.getReadPointer (1), input.getReadPointer (1));
    EXPECT_EQ (processor.getProcessingInfo().latencySamples, 0);
    EXPECT_EQ (processor.framesSeen, 0);
}

TEST (BaseSpectralProcessor, ResetAndFlushStartOverAlike)
{
    auto const input = makeNoise (2, 5000, 8);
    TestSpectralProcessor fresh (512, 2);
    // Bins from 40 up are scaled to 0.1, so the output depends on the processing, not only on
    // passthrough.
    fresh.hook = [] (ComplexSignal32 const& s) { ComplexSignal32 r (s.getNumOfChannels(), s.getNumOfSamples());
        for (int c = 0; c < s.getNumOfChannels(); ++c) for (int k = 0; k < s.getNumOfSamples(); ++k) r.getWritePointer (c)[k] = s.getReadPointer (c)[k] * (k < 40 ? 1.0f : 0.1f);
        return r; };
    auto const expected = runBlocks (fresh, input, { 300 });

    for (bool useFlush : { false, true })
    {
        TestSpectralProcessor used (512, 2);
        used.hook = fresh.hook;
        // Fills the processor with unrelated history; after reset or flush, the output must equal
        // the fresh processor's to the bit.
        runBlocks (used, makeNoise (2, 2345, 9), { 300 });
        if (useFlush)
            used.flush();
        else
            used.reset();

        auto const output = runBlocks (used, input, { 300 });
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (output[(size_t) c], expected[(size_t) c]);
    }
}

// The output is half the input sample by sample, aligned from the stream's first sample, and each
// frame handed to the hook has 1024 samples.
TEST (BaseSpectralProcessor, TheHookShapesTheOutput)
{
    TestSpectralProcessor processor (1024, 2);
    processor.hook = [] (ComplexSignal32 const& s) { ComplexSignal32 r (s.getNumOfChannels(), s.getNumOfSamples());
        for (int c = 0; c < s.getNumOfChannels(); ++c) for (int k = 0; k < s.getNumOfSamples(); ++k) r.getWritePointer (c)[k] = s.getReadPointer (c)[k] * 0.5f;
        return r; };

    auto const input = makeNoise (2, 6000, 2);
    auto const output = runBlocks (processor, input, { 256 });
    auto const x = rowOf (input, 1);
    for (size_t i = 0; i < output[1].size(); ++i)
        ASSERT_NEAR (output[1][i], 0.5f * x[i], 2e-6f);
    EXPECT_EQ (processor.lastFrameSamples, 1024);
}

TEST (BaseSpectralProcessor, RefusesAHookResultOfAnotherShapeAndReleasesTheLock)
{
    TestSpectralProcessor processor (256, 2);
    // One bin fewer than the spectrum it was given makes process throw std::runtime_error.
    processor.hook = [] (ComplexSignal32 const& s) { return ComplexSignal32 (s.getNumOfChannels(), s.getNumOfSamples() - 1); };
    EXPECT_THROW (processor.process (makeNoise (2, 1000, 1), false), std::runtime_error);

    // reset takes the lock, so this join would hang if the failed process call had kept it.
    std::thread other ([&processor] { processor.reset(); });
    other.join();

    processor.hook = nullptr;
    // With a frame of 256, processBlock refuses a block of 100 samples and returns a block of 256
    // at the same length.
    EXPECT_THROW (processor.processBlock (makeNoise (2, 100, 1), false), std::invalid_argument);
    EXPECT_EQ (processor.processBlock (makeNoise (2, 256, 1), false).getNumOfSamples(), 256);
}

// After a stereo run, mono and then four-channel input each come out with their own channel count
// and reproduce the input from the start.
TEST (BaseSpectralProcessor, AnotherChannelCountStartsTheFrameOver)
{
    TestSpectralProcessor processor (512, 2);
    runBlocks (processor, makeNoise (2, 3000, 1), { 200 });

    auto const mono = makeNoise (1, 4000, 2);
    auto const output = runBlocks (processor, mono, { 200 });
    ASSERT_EQ (output.size(), 1u);
    EXPECT_LT (maxAbsDifference (output[0], rowOf (mono, 0)), 2e-6);

    auto const wide = makeNoise (4, 4000, 3);
    auto const wideOut = runBlocks (processor, wide, { 333 });
    ASSERT_EQ (wideOut.size(), 4u);
    EXPECT_LT (maxAbsDifference (wideOut[3], rowOf (wide, 3)), 2e-6);
}

TEST (BaseSpectralProcessor, FormatChangesFromAnotherThreadWhileProcessing)
{
    TestSpectralProcessor processor (512, 2);
    std::atomic<bool> done { false };

    // Switches the frame between 1024 and 512 up to 200 times, or until the main loop sets done.
    std::thread changer ([&]
    {
        for (int round = 0; ! done && round < 200; ++round)
        {
            processor.configure (round % 2 == 0 ? 1024 : 512, 2);
            std::this_thread::yield();
        }
    });

    auto const input = makeNoise (2, 64, 5);
    for (int block = 0; block < 2000; ++block)
    {
        auto const output = processor.process (input, false);
        ASSERT_EQ (output.getNumOfChannels(), 2);
    }

    done = true;
    changer.join();
}

TEST (BaseSpectralProcessor, RecoversOnceANonFiniteSampleHasPassed)
{
    // One channel only, with a NaN placed at sample 3000.
    TestSpectralProcessor processor (1024, 2, 1);
    auto input = makeNoise (1, 10000, 6);
    input.getWritePointer (0)[3000] = std::numeric_limits<float>::quiet_NaN();

    auto const output = runBlocks (processor, input, { 256 });
    auto const x = rowOf (input, 0);

    // Only the frames holding the bad sample are lost; from the frame after them on, the input again.
    for (size_t i = 3000 + 1024; i < output[0].size(); ++i)
        ASSERT_NEAR (output[0][i], x[i], 2e-6f) << i;
    // Up to 1976 samples, before any frame that holds the NaN, the output must match the input.
    for (size_t i = 0; i < 3000 - 1024; ++i)
        ASSERT_NEAR (output[0][i], x[i], 2e-6f) << i;
}
