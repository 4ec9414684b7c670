// Filters and curves for changed parameters are made away from the audio thread and taken at a
// block boundary: the engine keeps the old one running until then, and once the hand-over and the
// filter's own length have passed, its output is that of an instance set up with the new value
// from the start.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <malloc.h>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::Signal32;

constexpr int blockSize = 512;
constexpr double rate = 48000.0;

/** A learned colouring: a few broad peaks and dips across the band. */
Signal32 makeCurve (Dereverberation& engine, int numChannels)
{
    Signal32 curve (numChannels, engine.getLongFrameSize() / 2 + 1);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < curve.getNumOfSamples(); ++k)
            curve.getWritePointer (c)[k] = 1.0f + 0.6f * std::sin (0.004f * (float) k + 0.5f * (float) c);
    return curve;
}

/** An engine with the early-reflection filter on and the core close to transparent (a short reverb
    time and a low reverberation estimate), so that its output is the filtered input, delayed. */
void setUp (Dereverberation& engine, float highCut)
{
    velmo::test::prepare (engine, 2, rate);
    velmo::test::setParameter (engine, Dereverberation::reverbTimeIndex, 0.1f);
    velmo::test::setParameter (engine, Dereverberation::inputReverbLevelIndex, -48.0f);
    velmo::test::setParameter (engine, Dereverberation::erHighCutIndex, highCut);
    velmo::test::setParameter (engine, Dereverberation::erModeIndex, (float) Dereverberation::erEnabled);
    engine.loadEarlyReflectionMagnitudes (makeCurve (engine, 2));
    ASSERT_TRUE (engine.hasErFilter());
}

double largestDifference (Signal32 const& a, Signal32 const& b)
{
    double largest = 0.0;
    for (int c = 0; c < a.getNumOfChannels(); ++c)
        for (int i = 0; i < a.getNumOfSamples(); ++i)
            largest = std::max (largest, (double) std::abs (a.getReadPointer (c)[i] - b.getReadPointer (c)[i]));
    return largest;
}
} // namespace

TEST (DereverberationUpdates, EarlyReflectionOutputAfterAHighCutChangeEqualsAnInstanceSetUpWithIt)
{
    Dereverberation changed, reference;
    setUp (changed, 20000.0f);
    setUp (reference, 3000.0f);

    auto const input = velmo::test::noise ((size_t) (4.0 * rate), 0.2f, 31);
    auto const numBlocks = (int) input.size() / blockSize;
    auto const changeBlock = numBlocks / 4;

    // The stated delay: the block that sees the change asks for the filter; the worker makes it
    // meanwhile (here: waited for); the next block takes it. The filter's results computed ahead
    // with the old response then leave within its length (4N), and the core's memory of the
    // frames before (a reverb time of 0.1 s here) fades within half a second.
    auto const filterLength = changed.getLongFrameSize() / 2;
    auto const settledBlock = changeBlock + 2 + filterLength / blockSize + 1 + (int) (0.5 * rate) / blockSize;
    ASSERT_LT (settledBlock + 20, numBlocks);

    double before = 0.0, after = 0.0, level = 0.0;
    Signal32 block (2, blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.getWritePointer (c)[i] = input[(size_t) (b * blockSize + i)] * (c == 0 ? 1.0f : -0.7f);

        if (b == changeBlock)
            changed.setParameterValue (Dereverberation::erHighCutIndex, 3000.0f, nullptr, false);

        auto const a = changed.process (block, false);
        auto const r = reference.process (block, false);
        ASSERT_EQ (a.getNumOfSamples(), r.getNumOfSamples());

        if (b == changeBlock)
            changed.waitForUpdates();   // the worker's time passes as the next blocks would take

        auto const difference = largestDifference (a, r);
        if (b > changeBlock / 2 && b < changeBlock)
            before = std::max (before, difference);
        if (b >= settledBlock)
            after = std::max (after, difference);
        for (int c = 0; c < r.getNumOfChannels(); ++c)
            for (int i = 0; i < r.getNumOfSamples(); ++i)
                level = std::max (level, (double) std::abs (r.getReadPointer (c)[i]));
    }

    // Before the change the two differ clearly (the high cut shapes the filter); after it they are
    // the same within float rounding.
    EXPECT_GT (before, 1e-2 * level);
    EXPECT_LT (after, 1e-5 * level) << "before " << before << ", level " << level;
}

TEST (DereverberationUpdates, TheOldFilterKeepsRunningUntilTheNewOneIsTaken)
{
    // Without the worker's result, a changed value leaves the filter in use as it was: the output
    // equals an instance that never saw the change, block for block, until a block takes the new
    // filter.
    Dereverberation changed, unchanged;
    setUp (changed, 20000.0f);
    setUp (unchanged, 20000.0f);

    auto const input = velmo::test::noise ((size_t) (rate), 0.2f, 32);
    Signal32 block (2, blockSize);
    bool differed = false;

    for (int b = 0; b < (int) input.size() / blockSize; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.getWritePointer (c)[i] = input[(size_t) (b * blockSize + i)];

        if (b == 10)
        {
            changed.setParameterValue (Dereverberation::erHighCutIndex, 3000.0f, nullptr, false);
            changed.waitForUpdates();
        }

        auto const a = changed.process (block, false);
        auto const r = unchanged.process (block, false);

        if (b <= 10)
            ASSERT_EQ (largestDifference (a, r), 0.0) << "block " << b;
        else
            differed = differed || largestDifference (a, r) > 0.0;
    }

    // The made filter was taken at the block after the change at the latest.
    EXPECT_TRUE (differed);
}

TEST (DereverberationUpdates, AFilterMadeOnAnotherThreadWhileTheAudioThreadLearnsTakesTheCurveAsPublished)
{
    // The learning writes each new curve into the buffer of the curve before, so a thread that
    // makes the filter meanwhile copies the published curve, never the audio side's buffer (that
    // copy would race with the learning's writes). What it makes while learning runs is not
    // applied; once learning stops, the filter of the last curve is.
    constexpr int numChannels = 2;
    Dereverberation engine;
    velmo::test::prepare (engine, numChannels, rate);
    velmo::test::setParameter (engine, Dereverberation::erModeIndex, (float) Dereverberation::erEstimate);

    auto const input = velmo::test::noise ((size_t) (3.0 * rate), 0.2f, 33);
    std::atomic<bool> done { false };
    std::atomic<int> made { 0 };
    std::thread maker ([&]
    {
        while (! done.load() || made.load() == 0)
        {
            engine.updateErFilter();
            ++made;
        }
    });

    Signal32 block (numChannels, blockSize);
    for (int b = 0; b < (int) input.size() / blockSize; ++b)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.getWritePointer (c)[i] = input[(size_t) (b * blockSize + i)] / (float) (1 + c);
        engine.process (block, false);
    }

    done = true;
    maker.join();
    EXPECT_GT (engine.getLearnedWeight(), 0.0);
    EXPECT_FALSE (engine.hasErFilter());   // made while learning: not applied

    // The first block in the new mode publishes the last curve, if the maker's copy kept it from
    // being published.
    velmo::test::setParameter (engine, Dereverberation::erModeIndex, (float) Dereverberation::erEnabled);
    engine.process (block, false);
    engine.updateErFilter();
    EXPECT_TRUE (engine.hasErFilter());
    auto const out = engine.process (block, false);
    for (int c = 0; c < out.getNumOfChannels(); ++c)
        for (int i = 0; i < out.getNumOfSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getReadPointer (c)[i]));
}

TEST (DereverberationUpdates, AfterAFormatChangeTheFilterRunsAsInAFreshInstanceWithTheSameCurve)
{
    // A host re-prepares at another rate or layout with the filter on (setEstimatedBlockSize,
    // setFormat, reset). The filter is made again for the new format from the curve the engine
    // keeps, and runs: its output is that of a fresh instance prepared for the new format and given
    // the same curve. A later change of the filter's values reaches it too.
    struct Format
    {
        int channels;
        double rate;
        int blockSize;   // what the host announces
    };

    struct Row
    {
        char const* name;
        Format from, to;
    };

    Row const rows[] = {
        { "2 ch 48 kHz -> 2 ch 96 kHz", { 2, 48000.0, 512 }, { 2, 96000.0, 512 } },
        { "2 ch 96 kHz -> 2 ch 48 kHz", { 2, 96000.0, 512 }, { 2, 48000.0, 512 } },
        { "1 ch 48 kHz -> 1 ch 44.1 kHz", { 1, 48000.0, 512 }, { 1, 44100.0, 512 } },
        { "2 ch -> 6 ch at 44.1 kHz", { 2, 44100.0, 512 }, { 6, 44100.0, 512 } },
        { "6 ch -> 1 ch at 44.1 kHz", { 6, 44100.0, 512 }, { 1, 44100.0, 512 } },
        { "2 ch 48 kHz -> 1 ch 96 kHz", { 2, 48000.0, 512 }, { 1, 96000.0, 512 } },
        { "2 ch 48 kHz, longest block 4096 -> 8192", { 2, 48000.0, 512 }, { 2, 48000.0, 8192 } },
    };

    auto const hostPrepare = [] (Dereverberation& engine, Format const& f)
    {
        auto const format = velmo::test::makeFormat (f.channels, f.rate);
        engine.setEstimatedBlockSize (f.blockSize);
        engine.setFormat (format, format);
        engine.reset();
    };

    auto const setValues = [] (Dereverberation& engine)
    {
        velmo::test::setParameter (engine, Dereverberation::reverbTimeIndex, 0.1f);
        velmo::test::setParameter (engine, Dereverberation::inputReverbLevelIndex, -48.0f);
        velmo::test::setParameter (engine, Dereverberation::erModeIndex, (float) Dereverberation::erEnabled);
    };

    // Plays `seconds` of noise (a different level in each channel) through both engines in blocks
    // of 512 and returns the largest difference of their outputs.
    auto const playBoth = [] (Dereverberation& a, Dereverberation& b, Format const& f, double seconds, unsigned seed)
    {
        auto const input = velmo::test::noise ((size_t) (seconds * f.rate), 0.2f, seed);
        double largest = 0.0;
        Signal32 block (f.channels, blockSize);
        for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        {
            for (int c = 0; c < f.channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.getWritePointer (c)[i] = input[start + (size_t) i] * (1.0f - 0.1f * (float) c);
            auto const x = a.process (block, false);
            auto const y = b.process (block, false);
            EXPECT_EQ (x.getNumOfSamples(), y.getNumOfSamples());
            largest = std::max (largest, largestDifference (x, y));
        }
        return largest;
    };

    auto const dBFS = [] (double v) { return v > 0.0 ? 20.0 * std::log10 (v) : -1000.0; };

    for (auto const& row : rows)
    {
        SCOPED_TRACE (row.name);
        Dereverberation taken, fresh;

        hostPrepare (taken, row.from);
        setValues (taken);
        auto const curve = makeCurve (taken, row.from.channels);
        taken.loadEarlyReflectionMagnitudes (curve);
        ASSERT_TRUE (taken.hasErFilter());
        {
            Dereverberation other;   // the same format, to play the second before the change against
            hostPrepare (other, row.from);
            setValues (other);
            other.loadEarlyReflectionMagnitudes (curve);
            EXPECT_LT (playBoth (taken, other, row.from, 1.0, 41), 1e-6);
        }

        hostPrepare (taken, row.to);
        hostPrepare (fresh, row.to);
        setValues (fresh);
        fresh.loadEarlyReflectionMagnitudes (curve, row.from.rate);   // the same curve, made at the old rate
        ASSERT_TRUE (fresh.hasErFilter());

        auto const difference = playBoth (taken, fresh, row.to, 10.0, 42);
        EXPECT_TRUE (taken.hasErFilter()) << "after 10 s";
        EXPECT_LT (difference, 1e-6) << dBFS (difference) << " dBFS from fresh";

        // The filter's values move on: both take the new filter.
        for (auto* engine : { &taken, &fresh })
            velmo::test::setParameter (*engine, Dereverberation::erFilterGainIndex, -8.0f);
        auto const afterGain = playBoth (taken, fresh, row.to, 1.0, 43);
        EXPECT_TRUE (taken.hasErFilter()) << "after a gain change";
        EXPECT_LT (afterGain, 1e-6) << dBFS (afterGain) << " dBFS from fresh after a gain change";
    }
}

namespace
{
/** The bytes the heap holds now (0 where the sanitizers own the allocator: they find leaks
    themselves). */
long long heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0;
#else
    return (long long) mallinfo2().uordblks;
#endif
}

/** A filter that a host thread makes while a fade runs waits for the fade; the audio thread then
    installs it and hands the one it replaces to the worker to free. Here the worker is kept busy
    making a large filter, so that what the audio thread handed it before is still in the hand-over
    when the fade ends: the waiting filter must wait on until the worker has taken that, or the one
    handed over before would be overwritten and never freed. Returns the heap's growth over the
    engine's life (a lost filter of this format holds megabytes). */
long long heapLeftByHostFiltersWhileTheWorkerIsBusy (int rounds)
{
    constexpr int channels = 14;
    constexpr double highRate = 192000.0;
    constexpr int blockLength = 1024;   // the fades (1920 samples) end within a few blocks
    auto const before = heapInUse();
    {
        Dereverberation engine;
        velmo::test::prepare (engine, channels, highRate);
        velmo::test::setParameter (engine, Dereverberation::erModeIndex, (float) Dereverberation::erEnabled);
        Signal32 block (channels, blockLength, 0.0f);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockLength; ++i)
                block.getWritePointer (c)[i] = 0.1f * std::sin (0.3f * (float) (i + c));

        for (int round = 0; round < rounds; ++round)
        {
            engine.loadEarlyReflectionMagnitudes (makeCurve (engine, channels));
            for (int b = 0; b < 4; ++b)
                engine.process (block, false);

            // The worker makes a filter for a new gain and offers it; then it is set making another.
            velmo::test::setParameter (engine, Dereverberation::erFilterGainIndex, -8.0f);
            engine.setParameterValue (Dereverberation::erFilterGainIndex, -4.0f, nullptr, false);

            // The audio thread takes the first (a new response fades in) and hands back the one it
            // replaces; a host thread drops the filter meanwhile (an empty curve), which waits for
            // the fade. The blocks run on past the fade's end while the worker is still busy.
            engine.process (block, false);
            engine.loadEarlyReflectionMagnitudes ({});
            for (int b = 0; b < 4; ++b)
                engine.process (block, false);
            engine.waitForUpdates();
            engine.setParameterValue (Dereverberation::erFilterGainIndex, 0.0f, nullptr, false);
            engine.waitForUpdates();
        }
    }
    return heapInUse() - before;
}
} // namespace

TEST (DereverberationUpdates, AFilterFromAHostThreadWaitsUntilTheWorkerHasTakenWhatWasHandedBackBefore)
{
    heapLeftByHostFiltersWhileTheWorkerIsBusy (1);   // the transforms' plans and caches are made once
    EXPECT_LT (heapLeftByHostFiltersWhileTheWorkerIsBusy (16), 1 << 20) << "bytes never freed";
}
