#include "framework/signal/SignalQueue.h"

#include <gtest/gtest.h>

#include <random>

using velmo::audio::Signal32;
using velmo::audio::SignalQueue;

namespace
{
/** A block whose sample (c, i) is 1000 c + first + i: consecutive blocks continue one count. */
Signal32 countingBlock (int channels, int samples, int first)
{
    Signal32 s (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getWritePointer (c)[i] = static_cast<float> (1000 * c + first + i);

    return s;
}

/** Expects s to hold count samples per channel continuing the count from first. */
void expectCount (const Signal32& s, int channels, int first, int count)
{
    ASSERT_EQ (s.getNumOfChannels(), channels);
    ASSERT_EQ (s.getNumOfSamples(), count);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
            ASSERT_EQ (s.getReadPointer (c)[i], static_cast<float> (1000 * c + first + i)) << "channel " << c << " sample " << i;
}
} // namespace

TEST (SignalQueue, ReadsAcrossBlockBoundaries)
{
    SignalQueue<Signal32> queue;
    queue.add (countingBlock (2, 100, 0));
    queue.add (countingBlock (2, 50, 100));
    EXPECT_EQ (queue.getNumOfSamples(), 150);

    expectCount (queue.get (120), 2, 0, 120);
    EXPECT_EQ (queue.getNumOfSamples(), 30);

    // peek consumes nothing: twice the same samples, then get returns them again.
    expectCount (queue.peek (30), 2, 120, 30);
    expectCount (queue.peek (30), 2, 120, 30);
    EXPECT_EQ (queue.getNumOfSamples(), 30);
    expectCount (queue.get (30), 2, 120, 30);
    EXPECT_EQ (queue.getNumOfSamples(), 0);
}

TEST (SignalQueue, RebuffersAnyBlockSizesIntoAnyReadSizes)
{
    // Random host block sizes in, fixed frame reads out: the output is the input, in order.
    std::mt19937 generator (42);
    std::uniform_int_distribution<int> blockSize (1, 700);
    SignalQueue<Signal32> queue;
    int added = 0, read = 0;

    for (int round = 0; round < 200; ++round)
    {
        const int n = blockSize (generator);
        queue.add (countingBlock (2, n, added));
        added += n;

        while (queue.getNumOfSamples() >= 256)
        {
            expectCount (queue.peek (256), 2, read, 256);
            queue.skip (128);
            read += 128;
        }
    }

    EXPECT_EQ (queue.getNumOfSamples(), added - read);
}

TEST (SignalQueue, QueuedBlocksAreSafeFromLaterWrites)
{
    SignalQueue<Signal32> queue;
    Signal32 block = countingBlock (1, 10, 0);
    queue.add (block);

    block.getWritePointer (0)[3] = -1.0f;

    expectCount (queue.get (10), 1, 0, 10);
}

TEST (SignalQueue, FillIntoCallersSignal)
{
    SignalQueue<Signal32> queue;
    queue.add (countingBlock (2, 40, 0));
    queue.add (countingBlock (2, 40, 40));

    Signal32 dst (2, 50);
    queue.peek (dst);
    expectCount (dst, 2, 0, 50);
    EXPECT_EQ (queue.getNumOfSamples(), 80);

    queue.get (dst);
    expectCount (dst, 2, 0, 50);
    EXPECT_EQ (queue.getNumOfSamples(), 30);

    // A narrower destination takes only its channels.
    Signal32 mono (1, 10);
    queue.get (mono);
    expectCount (mono, 1, 50, 10);
    EXPECT_EQ (queue.getNumOfSamples(), 20);
}

TEST (SignalQueue, ReadingMoreThanQueuedFillsTheRestWithZeros)
{
    SignalQueue<Signal32> queue;
    queue.add (countingBlock (2, 10, 1));

    const Signal32 peeked = queue.peek (25);
    const Signal32 got = queue.get (25);

    for (const auto* s : { &peeked, &got })
    {
        ASSERT_EQ (s->getNumOfSamples(), 25);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (s->getReadPointer (c)[9], static_cast<float> (1000 * c + 10));

            for (int i = 10; i < 25; ++i)
                ASSERT_EQ (s->getReadPointer (c)[i], 0.0f) << "channel " << c << " sample " << i;
        }
    }

    EXPECT_EQ (queue.getNumOfSamples(), 0);

    // Emptied by skip, the queue keeps its channel count and reads give silence.
    queue.add (countingBlock (2, 10, 1));
    queue.skip (10);
    const Signal32 silence = queue.get (8);
    ASSERT_EQ (silence.getNumOfChannels(), 2);
    ASSERT_EQ (silence.getNumOfSamples(), 8);
    EXPECT_EQ (silence.getReadPointer (1)[7], 0.0f);

    // Channels of the destination that the queue lacks are silent too.
    queue.add (countingBlock (2, 10, 1));
    Signal32 wide (3, 4, 5.0f);
    queue.get (wide);
    EXPECT_EQ (wide.getReadPointer (1)[3], 1004.0f);
    EXPECT_EQ (wide.getReadPointer (2)[0], 0.0f);
}

TEST (SignalQueue, EmptyBlocksChangeNothing)
{
    SignalQueue<Signal32> queue;
    queue.add (Signal32());
    queue.add (Signal32 (3, 0));
    EXPECT_EQ (queue.getNumOfChannels(), -1);

    queue.add (countingBlock (2, 10, 0));
    queue.add (Signal32 (1, 0));
    queue.add (Signal32::empty);
    queue.add (Signal32 (0, 64)); // samples but no channels: no buffer to queue
    EXPECT_EQ (queue.getNumOfChannels(), 2);
    EXPECT_EQ (queue.getNumOfSamples(), 10);
    expectCount (queue.get (10), 2, 0, 10);
}

TEST (SignalQueue, BlockWithOtherChannelCountRestartsTheQueue)
{
    SignalQueue<Signal32> queue;
    queue.add (countingBlock (2, 100, 0));
    queue.add (countingBlock (2, 50, 100));
    queue.get (30);

    queue.add (countingBlock (1, 64, 7));
    EXPECT_EQ (queue.getNumOfSamples(), 64);
    EXPECT_EQ (queue.getNumOfChannels(), 1);
    expectCount (queue.get (64), 1, 7, 64);
}

TEST (SignalQueue, SkipAndZeroSizedReads)
{
    SignalQueue<Signal32> queue;
    queue.add (countingBlock (1, 30, 0));
    queue.add (countingBlock (1, 30, 30));

    queue.skip (0);
    queue.skip (-5);
    EXPECT_EQ (queue.get (0).getNumOfSamples(), 0);
    EXPECT_EQ (queue.getNumOfSamples(), 60);

    queue.skip (30);
    expectCount (queue.peek (5), 1, 30, 5);
    queue.skip (31);
    EXPECT_EQ (queue.getNumOfSamples(), 0);
    const Signal32 afterSkip = queue.peek (5);
    ASSERT_EQ (afterSkip.getNumOfSamples(), 5);
    EXPECT_EQ (afterSkip.getReadPointer (0)[4], 0.0f);

    queue.add (countingBlock (1, 30, 0));
    queue.skip (45);
    EXPECT_EQ (queue.getNumOfSamples(), 0);
    EXPECT_EQ (queue.getNumOfChannels(), 1);

    queue.add (countingBlock (1, 30, 0));
    queue.skip (12);
    expectCount (queue.get (18), 1, 12, 18);
}

TEST (SignalQueue, ReadsBeforeAnyBlockGiveEmptySignal)
{
    SignalQueue<Signal32> queue;
    EXPECT_EQ (queue.peek (10).getNumOfChannels(), 0);
    EXPECT_TRUE (queue.peek (10).isEmpty());
    EXPECT_TRUE (queue.get (10).isEmpty());

    queue.add (countingBlock (2, 10, 0));
    queue.clear();
    EXPECT_EQ (queue.getNumOfChannels(), -1);
    EXPECT_EQ (queue.getNumOfSamples(), 0);
    EXPECT_TRUE (queue.get (10).isEmpty());
}

TEST (SignalQueue, SilenceIsQueuedLikeASilentBlock)
{
    SignalQueue<Signal32> queue;
    queue.add (countingBlock (2, 10, 0));
    queue.addSilence (2, 5);
    queue.add (countingBlock (2, 10, 10));
    EXPECT_EQ (queue.getNumOfSamples(), 25);

    expectCount (queue.get (10), 2, 0, 10);
    auto const silence = queue.get (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (silence.getReadPointer (c)[i], 0.0f);
    expectCount (queue.get (10), 2, 10, 10);

    // Another channel count restarts the queue, as a block would.
    queue.add (countingBlock (2, 4, 0));
    queue.addSilence (1, 3);
    EXPECT_EQ (queue.getNumOfChannels(), 1);
    EXPECT_EQ (queue.getNumOfSamples(), 3);
}

TEST (SignalQueue, ReservingKeepsWhatIsQueuedAcrossTheRingsEnd)
{
    // Samples that wrap around the end of a small ring come back in order after it grows, and any
    // mix of block and read sizes within the reserved room reads the stream back exactly.
    SignalQueue<Signal32> queue;
    queue.reserve (2, 16);
    queue.add (countingBlock (2, 12, 0));
    queue.skip (10);
    queue.add (countingBlock (2, 12, 12));   // wraps around the end of the 16-sample ring
    queue.reserve (2, 100);
    EXPECT_EQ (queue.getCapacity(), 100);
    expectCount (queue.get (14), 2, 10, 14);

    std::mt19937 random (4);
    int written = 24, read = 24;
    queue.reserve (2, 9000);
    for (int round = 0; round < 300; ++round)
    {
        auto const n = 1 + (int) (random() % 4096);
        queue.add (countingBlock (2, n, written));
        written += n;
        auto const m = std::max (1, (int) queue.getNumOfSamples() - (int) (random() % 4096));   // at most 4095 stay
        expectCount (queue.get (m), 2, read, m);
        read += m;
    }
    EXPECT_EQ (queue.getCapacity(), 9000);
}

TEST (SignalQueue, AWeightedPeekIsThePeekTimesTheWeights)
{
    // Across the end of the ring, with samples beyond the queued ones read as 0.
    SignalQueue<Signal32> queue;
    queue.reserve (2, 16);
    queue.add (countingBlock (2, 12, 0));
    queue.skip (10);
    queue.add (countingBlock (2, 10, 12));   // 12 queued, wrapping around the ring's end

    std::vector<float> weights (14);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.5f + 0.25f * (float) i;

    Signal32 plain (2, 14), weighted (2, 14);
    queue.peek (plain);
    queue.peekWeighted (weighted, weights.data());
    EXPECT_EQ (queue.getNumOfSamples(), 12);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 14; ++i)
            ASSERT_EQ (weighted.getReadPointer (c)[i], plain.getReadPointer (c)[i] * weights[(size_t) i]) << c << " " << i;
    EXPECT_EQ (weighted.getReadPointer (1)[13], 0.0f);
}
