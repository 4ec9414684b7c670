#include "framework/spectral/FirFilter.h"
#include "framework/signal/SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using namespace velmo::audio;
using namespace velmo::testing;

namespace
{
    /** y[t] = sum over k of h[k] x[t - k], in double precision, for samples [0, x.size()). */
    std::vector<double> directConvolution (std::vector<float> const& x, std::vector<float> const& h)
    {
        std::vector<double> y (x.size(), 0.0);
        for (size_t t = 0; t < x.size(); ++t)
        {
            double sum = 0.0;
            auto const taps = std::min (h.size(), t + 1);
            for (size_t k = 0; k < taps; ++k)
                sum += (double) h[k] * (double) x[t - k];
            y[t] = sum;
        }
        return y;
    }

    /** A response with a decaying noise tail, different in each channel. */
    Signal32 makeResponse (int numChannels, int length, unsigned seed)
    {
        auto response = makeNoise (numChannels, length, seed);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* row = response.getWritePointer (c);
            for (int i = 0; i < length; ++i)
                row[i] *= std::exp (-3.0f * (float) i / (float) length);
        }
        return response;
    }

    /** Feeds `input` through the filter in blocks of the given lengths (cycled) and returns the output stream. */
    std::vector<std::vector<float>> runBlocks (FirFilter& filter, Signal32 const& input, std::vector<int> const& blockSizes, int from = 0, int to = -1)
    {
        if (to < 0)
            to = input.getNumOfSamples();

        std::vector<std::vector<float>> stream;
        size_t next = 0;
        for (int position = from; position < to;)
        {
            auto const n = std::min (blockSizes[next++ % blockSizes.size()], to - position);
            auto const outputs = filter.processMultiple (section (input, position, n));
            EXPECT_EQ (outputs.size(), 1u);
            EXPECT_EQ (outputs[0].getNumOfSamples(), n);
            append (stream, outputs[0]);
            position += n;
        }
        return stream;
    }

    std::vector<std::vector<int>> const blockPatterns {
        { 64 },
        { 512 },
        { 441 },
        { 1, 17, 128, 300, 512, 64, 4096, 1000, 256, 256, 33 },
    };
}

TEST (FirFilter, EqualsDirectConvolution)
{
    for (int length : { 1, 128, 129, 3000, 16384 })
    {
        auto const response = makeResponse (2, length, (unsigned) length);
        auto const input = makeNoise (2, length + 6000, 99);
        std::vector<std::vector<double>> expected;
        for (int c = 0; c < 2; ++c)
            expected.push_back (directConvolution (rowOf (input, c), rowOf (response, c)));

        for (auto const& pattern : blockPatterns)
        {
            SCOPED_TRACE (::testing::Message() << length << " taps, blocks of " << pattern[0] << (pattern.size() > 1 ? " and more" : ""));
            FirFilter filter;
            filter.setImpulseResponse (response);
            auto const output = runBlocks (filter, input, pattern);

            for (int c = 0; c < 2; ++c)
                EXPECT_LT (relativeError (output[(size_t) c], expected[(size_t) c]), 1e-5);
        }
    }
}

TEST (FirFilter, DelaysByTheImpulsePositionWithoutFurtherLatency)
{
    Signal32 response (1, 4096, 0.0f);
    response.getWritePointer (0)[3000] = 1.0f;
    auto const input = makeNoise (1, 12000, 5);

    for (auto const& pattern : blockPatterns)
    {
        FirFilter filter;
        filter.setImpulseResponse (response);
        auto const output = runBlocks (filter, input, pattern);
        auto const x = rowOf (input, 0);

        double largest = 0.0;
        for (size_t t = 0; t < output[0].size(); ++t)
            largest = std::max (largest, (double) std::abs (output[0][t] - (t >= 3000 ? x[t - 3000] : 0.0f)));
        EXPECT_LT (largest, 1e-5) << pattern[0];
    }
}

TEST (FirFilter, PlansTheHeadAndPartitions)
{
    struct Case { int length; std::vector<int> sizes; };
    for (auto const& c : { Case { 100, {} }, Case { 128, {} }, Case { 4096, { 128, 256, 512, 1024, 2048 } },
                           Case { 5000, { 128, 256, 512, 1024, 2048, 1024 } }, Case { 129, { 2 } } })
    {
        FirFilter filter;
        filter.setImpulseResponse (Signal32 (1, c.length, 0.5f));
        EXPECT_EQ (filter.getPartitionSizes(), c.sizes) << c.length;

        int offset = 128;
        for (auto const& partition : filter.getPartitions())
        {
            EXPECT_EQ (partition->getOffset(), offset);
            offset += partition->getSize();
        }
    }
}

TEST (FirFilter, BlockPartitionFollowsTheBlockLength)
{
    auto const response = makeResponse (1, 4096, 3);
    auto const input = makeNoise (1, 4 * 512 + 6 * 300, 4);
    FirFilter filter;
    filter.setImpulseResponse (response);

    runBlocks (filter, input, { 512 }, 0, 2048);
    EXPECT_EQ (filter.getBlockPartitionSize(), 512);
    EXPECT_FALSE (filter.getPartitions()[0]->active); // 128 at 128
    EXPECT_FALSE (filter.getPartitions()[1]->active); // 256 at 256
    EXPECT_TRUE (filter.getPartitions()[2]->active);  // 512 at 512

    // Switching to 300 drops the block partition; the small partitions start again from empty queues.
    auto const rest = filter.processMultiple (section (input, 2048, 300));
    EXPECT_EQ (filter.getBlockPartitionSize(), -1);
    EXPECT_TRUE (filter.getPartitions()[0]->active);
    EXPECT_TRUE (filter.getPartitions()[1]->active);

    auto const expected = directConvolution (rowOf (input, 0), rowOf (response, 0));
    auto const got = rowOf (rest[0], 0);
    EXPECT_LT (relativeError (got, std::vector<double> (expected.begin() + 2048, expected.begin() + 2348)), 1e-5);
}

TEST (FirFilter, ReloadingKeepsTheHistoryAndGivesTheNewConvolution)
{
    // Same length; shorter with the same partition shape; shorter with another shape; longer.
    struct Case { int before, after; };
    for (auto const& c : { Case { 3000, 3000 }, Case { 5000, 4800 }, Case { 16384, 129 }, Case { 129, 3000 } })
    {
        auto const first = makeResponse (2, c.before, 11);
        auto const second = makeResponse (2, c.after, 12);
        auto const input = makeNoise (2, 20000, 13);
        int const split = 9000;

        for (auto const& pattern : blockPatterns)
        {
            SCOPED_TRACE (::testing::Message() << c.before << " -> " << c.after << " taps, blocks of " << pattern[0]);
            FirFilter filter;
            filter.setImpulseResponse (first);
            runBlocks (filter, input, pattern, 0, split);
            auto const historyLength = filter.getHistoryLength();

            filter.setImpulseResponse (second);
            EXPECT_GE (filter.getHistoryLength(), historyLength);
            auto const output = runBlocks (filter, input, pattern, split);

            for (int ch = 0; ch < 2; ++ch)
            {
                auto const expected = directConvolution (rowOf (input, ch), rowOf (second, ch));
                EXPECT_LT (relativeError (output[(size_t) ch], std::vector<double> (expected.begin() + split, expected.end())), 1e-5);
            }
        }
    }
}

TEST (FirFilter, ReloadingTheSameShapeKeepsThePartitions)
{
    FirFilter filter;
    filter.setImpulseResponse (makeResponse (2, 4096, 1));
    filter.processMultiple (makeNoise (2, 300, 2));
    auto const* kept = filter.getPartitions()[3].get();

    filter.setImpulseResponse (makeResponse (2, 4096, 3));
    EXPECT_EQ (filter.getPartitions()[3].get(), kept);
}

TEST (FirFilter, AnotherChannelCountRestartsFromSilence)
{
    FirFilter filter;
    filter.setImpulseResponse (makeResponse (2, 500, 1));
    filter.processMultiple (makeNoise (2, 1000, 2));

    auto const mono = makeResponse (1, 500, 3);
    filter.setImpulseResponse (mono);
    auto const input = makeNoise (1, 3000, 4);
    auto const output = runBlocks (filter, input, { 100 });
    EXPECT_LT (relativeError (output[0], directConvolution (rowOf (input, 0), rowOf (mono, 0))), 1e-5);
}

TEST (FirFilter, RefusesMismatchedShapes)
{
    FirFilter filter;
    EXPECT_TRUE (filter.processMultiple (makeNoise (1, 64, 1)).empty()); // no response yet
    EXPECT_THROW (filter.setImpulseResponse (Signal32()), std::invalid_argument);

    filter.setImpulseResponse (makeResponse (2, 300, 1));
    EXPECT_THROW (filter.processMultiple (makeNoise (1, 64, 1)), std::invalid_argument);
    EXPECT_THROW (filter.processMultiple (makeNoise (3, 64, 1)), std::invalid_argument);
    EXPECT_THROW (filter.applyDirectly (makeNoise (1, 64, 1)), std::invalid_argument);

    auto const empty = filter.processMultiple (Signal32 (2, 0));
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0].getNumOfSamples(), 0);

    // A response of no samples is silence.
    filter.setImpulseResponse (Signal32 (2, 0));
    auto const silent = filter.processMultiple (makeNoise (2, 64, 2));
    EXPECT_EQ (silent[0].getReadPointer (1)[10], 0.0f);
}

TEST (FirFilter, ApplyDirectlyCentresTheKernel)
{
    FirFilter filter;
    filter.setImpulseResponse (fromRows ({ { 0.25f, 0.5f, 0.25f } }));
    filter.processMultiple (makeNoise (1, 777, 1)); // earlier input leaves no trace

    auto const out = filter.applyDirectly (fromRows ({ { 1.0f, 2.0f, 3.0f, 4.0f } }));
    ASSERT_EQ (out.getNumOfSamples(), 4);
    EXPECT_FLOAT_EQ (out.getReadPointer (0)[0], 1.25f);
    EXPECT_FLOAT_EQ (out.getReadPointer (0)[1], 2.0f);
    EXPECT_FLOAT_EQ (out.getReadPointer (0)[2], 3.0f);
    EXPECT_FLOAT_EQ (out.getReadPointer (0)[3], 3.75f);
}

TEST (FirFilter, ApplyDirectlyWithLongKernelsMatchesCentredConvolution)
{
    for (int length : { 1, 48, 301, 1025 })
    {
        SCOPED_TRACE (length);
        auto const kernel = makeResponse (2, length, (unsigned) length);
        auto const input = makeNoise (2, 513, 8);
        FirFilter filter;
        filter.setImpulseResponse (kernel);

        for (int round = 0; round < 2; ++round)
        {
            auto const out = filter.applyDirectly (input);
            ASSERT_EQ (out.getNumOfSamples(), 513);
            // Tap k meets input sample i + shift - k; for an even length the extra tap reaches back.
            int const shift = length - 1 - (length - 1) / 2;

            for (int c = 0; c < 2; ++c)
            {
                auto const x = rowOf (input, c);
                auto const h = rowOf (kernel, c);
                std::vector<double> expected (513);
                for (int i = 0; i < 513; ++i)
                    for (int k = 0; k < length; ++k)
                        expected[(size_t) i] += (double) h[(size_t) k] * x[(size_t) std::clamp (i + shift - k, 0, 512)];
                EXPECT_LT (relativeError (rowOf (out, c), expected), 1e-5);
            }
        }
    }
}

TEST (FirFilter, ApplyDirectlyIntoAReusedOutput)
{
    // Into an output that held a larger signal, and into one whose buffer a caller still holds:
    // the same samples as the returning form, the right shape, and the held copy untouched.
    FirFilter filter;
    filter.setImpulseResponse (makeResponse (2, 48, 3));
    auto const input = makeNoise (2, 128, 4);
    auto const expected = filter.applyDirectly (input);

    Signal32 output = makeNoise (3, 1000, 5);
    filter.applyDirectly (input, output);
    ASSERT_EQ (output.getNumOfChannels(), 2);
    ASSERT_EQ (output.getNumOfSamples(), 128);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (rowOf (output, c), rowOf (expected, c));

    auto const held = output;
    auto const heldSamples = rowOf (held, 0);
    filter.applyDirectly (makeNoise (2, 128, 6), output);
    EXPECT_EQ (rowOf (held, 0), heldSamples);
    EXPECT_NE (rowOf (output, 0), heldSamples);

    // Without a response the output is a copy of the input.
    FirFilter unset;
    unset.applyDirectly (input, output);
    EXPECT_EQ (rowOf (output, 1), rowOf (input, 1));
}

TEST (FirFilter, HistoryNeverShrinksAndKeepsItsOrderWhenGrowing)
{
    CircularBuffer<Signal32> history;
    history.numChannels = 1;
    history.resize (8);
    EXPECT_EQ (history.length, 4096); // smaller than it is: kept
    history.length = 8;
    history.buffer = Signal32 (1, 8, 0.0f);

    for (int block = 0; block < 3; ++block)
    {
        Signal32 samples (1, 3);
        for (int i = 0; i < 3; ++i)
            samples.getWritePointer (0)[i] = (float) (block * 3 + i + 1);
        history.write (samples);
        history.advanceRead (3);
    }
    // The last eight samples written are 2 ... 9; grow and read them back behind the write position.
    history.resize (20);
    history.resize (10);
    EXPECT_EQ (history.length, 20);

    Signal32 lastEight (1, 8);
    history.peek (-8, lastEight);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (lastEight.getReadPointer (0)[i], (float) (i + 2));

    Signal32 older (1, 12);
    history.peek (-20, older);
    EXPECT_EQ (older.getReadPointer (0)[0], 0.0f); // the new room holds silence
}

TEST (FirFilter, RecoversOnceANonFiniteSampleHasPassed)
{
    auto const response = makeResponse (1, 3000, 31);
    auto input = makeNoise (1, 12000, 32);
    input.getWritePointer (0)[1000] = std::numeric_limits<float>::quiet_NaN();
    input.getWritePointer (0)[1001] = std::numeric_limits<float>::infinity();

    FirFilter filter;
    filter.setImpulseResponse (response);
    auto const output = runBlocks (filter, input, { 64, 441 });

    auto clean = rowOf (input, 0);
    clean[1000] = clean[1001] = 0.0f;
    auto const expected = directConvolution (clean, rowOf (response, 0));

    // Once the response has moved past the bad samples, the output is the convolution again.
    int const from = 1001 + 3000 + 4096;
    for (int t = from; t < 12000; ++t)
        ASSERT_TRUE (std::isfinite (output[0][(size_t) t])) << t;
    EXPECT_LT (relativeError (std::vector<float> (output[0].begin() + from, output[0].end()),
                              std::vector<double> (expected.begin() + from, expected.end())), 1e-5);
}

TEST (FirFilter, FillingKeptOutputsGivesTheReturnedStreamAndSparesHeldOnes)
{
    auto const response = makeResponse (2, 3000, 7);
    auto const input = makeNoise (2, 20000, 8);
    auto const& pattern = blockPatterns.back();

    FirFilter returning, filling;
    returning.setImpulseResponse (response);
    filling.setImpulseResponse (response);
    std::vector<Signal32> outputs;
    Signal32 held;
    std::vector<float> heldSamples;

    size_t next = 0;
    for (int position = 0; position < input.getNumOfSamples();)
    {
        auto const n = std::min (pattern[next++ % pattern.size()], input.getNumOfSamples() - position);
        auto const block = section (input, position, n);
        auto const expected = returning.processMultiple (block);
        filling.processMultiple (block, outputs);

        ASSERT_EQ (outputs.size(), 1u);
        ASSERT_EQ (outputs[0].getNumOfSamples(), n);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (rowOf (outputs[0], c), rowOf (expected[0], c)) << "block at " << position;

        // The output a caller kept from the block before is still what it was.
        EXPECT_EQ (rowOf (held, 0), heldSamples) << "block at " << position;
        held = outputs[0];
        heldSamples = rowOf (held, 0);
        position += n;
    }
}

TEST (FirFilter, PreparedResponsesSwitchWithoutAGapAndReachTheNewConvolution)
{
    // A prepared filter switched to another prepared response keeps what its partitions computed
    // ahead: the output moves from the old convolution to the new one, and from the covered length
    // after the switch on it is exactly the new one.
    auto const first = makeResponse (2, 5000, 21);
    auto const second = makeResponse (2, 5000, 22);
    auto const input = makeNoise (2, 24000, 23);
    int const split = 9000;

    for (auto const& pattern : blockPatterns)
    {
        SCOPED_TRACE (::testing::Message() << "blocks of " << pattern[0]);
        FirFilter filter;
        filter.prepare (2, 5000, 4096);
        EXPECT_FALSE (filter.hasResponse());

        auto const preparedFirst = FirFilter::prepareResponse (first, 4096);
        auto const preparedSecond = FirFilter::prepareResponse (second, 4096);
        EXPECT_TRUE (filter.setPreparedResponse (*preparedFirst));
        auto const before = runBlocks (filter, input, pattern, 0, split);
        EXPECT_TRUE (filter.setPreparedResponse (*preparedSecond));
        auto const after = runBlocks (filter, input, pattern, split);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto const old = directConvolution (rowOf (input, ch), rowOf (first, ch));
            auto const wanted = directConvolution (rowOf (input, ch), rowOf (second, ch));
            EXPECT_LT (relativeError (before[(size_t) ch], std::vector<double> (old.begin(), old.begin() + split)), 1e-5);

            auto const settled = split + filter.getCoveredLength();
            std::vector<float> tail (after[(size_t) ch].begin() + (settled - split), after[(size_t) ch].end());
            EXPECT_LT (relativeError (tail, std::vector<double> (wanted.begin() + settled, wanted.end())), 1e-5);

            // In between the output goes on (no gap).
            for (int i = split; i < settled; ++i)
                ASSERT_TRUE (std::isfinite (after[(size_t) ch][(size_t) (i - split)]));
        }
    }
}

TEST (FirFilter, APreparedResponseOfAnotherShapeIsTakenAsByLoading)
{
    FirFilter filter;
    filter.prepare (2, 4096, 1024);
    auto const other = FirFilter::prepareResponse (makeResponse (2, 300, 5), 1024);
    EXPECT_FALSE (filter.setPreparedResponse (*other));

    auto const input = makeNoise (2, 3000, 6);
    auto const output = runBlocks (filter, input, { 256 });
    auto const expected = directConvolution (rowOf (input, 0), rowOf (other->taps, 0));
    EXPECT_LT (relativeError (output[0], expected), 1e-5);
}

TEST (FirFilter, SilenceStartsOverLikeANewFilter)
{
    auto const response = makeResponse (1, 2000, 7);
    auto const prepared = FirFilter::prepareResponse (response, 4096);
    auto const input = makeNoise (1, 6000, 8);

    FirFilter used;
    used.prepare (1, 2000, 4096);
    used.setPreparedResponse (*prepared);
    runBlocks (used, makeNoise (1, 5000, 9), { 512 });
    used.silence();

    FirFilter fresh;
    fresh.prepare (1, 2000, 4096);
    fresh.setPreparedResponse (*prepared);

    EXPECT_EQ (runBlocks (used, input, { 512 }), runBlocks (fresh, input, { 512 }));
}

TEST (FirFilter, APreparedFilterGivenAResponseOfAnotherShapeStaysReadyForThatShape)
{
    // A prepared filter handed a response it was not prepared for (another channel count, another
    // length, or one made for a shorter longest block) takes it as by loading, and is then prepared
    // for that shape at its longest block: every later response of the shape is switched to by
    // repointing, and the output is their exact convolution.
    struct Case
    {
        char const* name;
        int channels, length, responseMaxBlock;
    };

    Case const cases[] = {
        { "another channel count", 1, 4096, 1024 },
        { "another length", 2, 8192, 1024 },
        { "another channel count and length", 6, 2048, 1024 },
        { "made for a shorter longest block", 2, 4096, 256 },
        { "made for no block partition", 2, 4096, 0 },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        FirFilter filter;
        filter.prepare (2, 4096, 1024);
        auto const original = FirFilter::prepareResponse (makeResponse (2, 4096, 31), 1024);
        EXPECT_TRUE (filter.setPreparedResponse (*original));
        runBlocks (filter, makeNoise (2, 3000, 32), { 512 });

        auto const other = FirFilter::prepareResponse (makeResponse (c.channels, c.length, 33), c.responseMaxBlock);
        EXPECT_FALSE (filter.setPreparedResponse (*other));

        // The next response of the same shape, prepared for the filter's longest block.
        auto const next = FirFilter::prepareResponse (makeResponse (c.channels, c.length, 34), 1024);
        EXPECT_TRUE (filter.canSwitchTo (*next));
        EXPECT_TRUE (filter.setPreparedResponse (*next));

        // The switch keeps what the partitions computed ahead with `other`; once the covered length
        // has passed, the output is the convolution with `next` of the stream since `other` came.
        auto const input = makeNoise (c.channels, 4 * c.length, 35);
        auto const output = runBlocks (filter, input, { 512, 1024, 300, 1 });
        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto const wanted = directConvolution (rowOf (input, ch), rowOf (next->taps, ch));
            auto const settled = (size_t) filter.getCoveredLength();
            std::vector<float> tail (output[(size_t) ch].begin() + (long) settled, output[(size_t) ch].end());
            EXPECT_LT (relativeError (tail, std::vector<double> (wanted.begin() + (long) settled, wanted.end())), 1e-5) << "channel " << ch;
        }
    }
}

TEST (FirFilter, AListeningFilterAndOneThatTookAnotherOnesHistoryFilterTheWholeStream)
{
    // A filter that only took the input into its history (listen), or that took over another
    // filter's history, gives from its first filtered block on the convolution of the whole input
    // stream, as a filter that had filtered all along; the filter it took the history from goes on
    // unchanged.
    auto const first = makeResponse (2, 5000, 31);
    auto const second = makeResponse (2, 5000, 32);
    auto const input = makeNoise (2, 20000, 33);
    int const split = 9000;

    for (auto const& pattern : blockPatterns)
    {
        SCOPED_TRACE (::testing::Message() << "blocks of " << pattern[0]);
        auto const preparedFirst = FirFilter::prepareResponse (first, 4096);
        auto const preparedSecond = FirFilter::prepareResponse (second, 4096);

        FirFilter listening, running, taking;
        for (auto* filter : { &listening, &running, &taking })
            filter->prepare (2, 5000, 4096);

        // Without a response at first: it only listens, and gets its response at the split.
        size_t next = 0;
        for (int position = 0; position < split;)
        {
            auto const n = std::min (pattern[next++ % pattern.size()], split - position);
            listening.listen (section (input, position, n));
            position += n;
        }
        EXPECT_FALSE (listening.hasResponse());
        EXPECT_TRUE (listening.setPreparedResponse (*preparedFirst));

        running.setPreparedResponse (*preparedFirst);
        runBlocks (running, input, pattern, 0, split);
        taking.setPreparedResponse (*preparedSecond);
        runBlocks (taking, makeNoise (2, 3000, 34), pattern);   // a history of its own, to be replaced
        taking.copyHistoryFrom (running);

        auto const listened = runBlocks (listening, input, pattern, split);
        auto const ran = runBlocks (running, input, pattern, split);
        auto const took = runBlocks (taking, input, pattern, split);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto const withFirst = directConvolution (rowOf (input, ch), rowOf (first, ch));
            auto const withSecond = directConvolution (rowOf (input, ch), rowOf (second, ch));
            std::vector<double> const wantedFirst (withFirst.begin() + split, withFirst.end());
            std::vector<double> const wantedSecond (withSecond.begin() + split, withSecond.end());
            EXPECT_LT (relativeError (listened[(size_t) ch], wantedFirst), 1e-5);
            EXPECT_LT (relativeError (ran[(size_t) ch], wantedFirst), 1e-5);
            EXPECT_LT (relativeError (took[(size_t) ch], wantedSecond), 1e-5);
        }
    }
}
