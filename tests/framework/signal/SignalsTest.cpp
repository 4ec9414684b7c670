/*
 * Tests the signal types: rows of every shape sit in 64-byte aligned buffers with a padded stride,
 * copies share one buffer until one of them writes, and ensureDimensions reshapes within the
 * capacity it already has. Arithmetic returns new buffers shaped like the left operand, and a
 * right operand that is too small raises a runtime_error. The helpers build signals whose every
 * sample is recognisable and check the alignment and error conventions that the tests rely on.
 */
#include "framework/signal/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using velmo::audio::ComplexSignal32;
using velmo::audio::ComplexSignal64;
using velmo::audio::Signal32;
using velmo::audio::Signal64;

namespace
{
/** A signal whose sample (c, i) is base + 100 c + i, so every position is recognisable. */
Signal32 ramp (int channels, int samples, float base = 1.0f)
{
    // Worked value: in ramp (2, 40), channel 1 sample 7 is 1 + 100 + 7 = 108, the value the copy
    // test expects to stay unchanged.
    Signal32 s (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getWritePointer (c)[i] = base + 100.0f * static_cast<float> (c) + static_cast<float> (i);

    return s;
}

bool isAligned (const void* p)
{
    // Aligned means the address is a multiple of 64 bytes.
    return reinterpret_cast<std::uintptr_t> (p) % 64 == 0;
}

// The stride is counted in elements, not bytes, so the pointer difference between rows of channel
// c and channel 0 is c times the stride.
template <typename SignalType>
void expectRowsAlignedWithStride (const SignalType& s, int expectedStride)
{
    ASSERT_EQ (s.getStride(), expectedStride);
    ASSERT_NE (s.getSignalData(), nullptr);
    EXPECT_EQ (s.getSignalData()->alignment, 64);

    for (int c = 0; c < s.getNumOfChannels(); ++c)
    {
        EXPECT_TRUE (isAligned (s.getReadPointer (c))) << "channel " << c;
        EXPECT_EQ (s.getReadPointer (c) - s.getReadPointer (0), static_cast<std::ptrdiff_t> (c) * expectedStride);
    }
}

// Passes only when the action throws a std::runtime_error whose message starts with "IPP
// exception: ". rfind with position 0 returns 0 only for a match at the start. If nothing is
// thrown the test fails through ADD_FAILURE, and any other exception type escapes the catch and
// fails the test.
void expectVectorError (const std::function<void()>& action)
{
    try
    {
        action();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()).rfind ("IPP exception: ", 0), 0u) << e.what();
    }
}
} // namespace

TEST (Signals, SharedEmptySignalsHaveNoBuffer)
{
    EXPECT_TRUE (Signal32::empty.isEmpty());
    EXPECT_TRUE (ComplexSignal32::empty.isEmpty());
    EXPECT_TRUE (Signal64::empty.isEmpty());
    EXPECT_TRUE (ComplexSignal64::empty.isEmpty());
    EXPECT_EQ (Signal32::empty.getNumOfChannels(), 0);
    EXPECT_EQ (Signal32::empty.getNumOfSamples(), 0);
    EXPECT_EQ (Signal32::empty.getSignalData(), nullptr);

    // Assigning the empty signal drops a signal's buffer.
    Signal32 s (2, 10, 1.0f);
    // Assigning the shared empty signal leaves s with no buffer and zero channels.
    s = Signal32::empty;
    EXPECT_TRUE (s.isEmpty());
    EXPECT_EQ (s.getNumOfChannels(), 0);
}

TEST (Signals, RowsAre64ByteAlignedWithPaddedStride)
{
    struct Case { int channels, samples, stride; };

    // Each stride is the sample count rounded up to 64 bytes: 16 floats, 8 complex floats or 8
    // doubles per step. For example, 513 floats become 528 and 513 complex floats become 520.
    for (auto [channels, samples, stride] : { Case { 2, 5, 16 }, Case { 1, 16, 16 }, Case { 1, 17, 32 },
                                              Case { 3, 513, 528 }, Case { 1, 1, 16 } })
    {
        SCOPED_TRACE (std::to_string (channels) + " x " + std::to_string (samples));
        expectRowsAlignedWithStride (Signal32 (channels, samples), stride);
    }

    for (auto [channels, samples, stride] : { Case { 1, 5, 8 }, Case { 1, 9, 16 }, Case { 2, 513, 520 } })
    {
        SCOPED_TRACE ("complex " + std::to_string (channels) + " x " + std::to_string (samples));
        expectRowsAlignedWithStride (ComplexSignal32 (channels, samples), stride);
    }

    expectRowsAlignedWithStride (Signal64 (2, 3), 8);
}

TEST (Signals, ShapesWithoutSamplesHoldNoMemory)
{
    // Negative shapes still report counts of at least 0, and with no samples there is no buffer,
    // so even channel 0 has no row.
    for (auto [channels, samples] : { std::pair { 0, 0 }, std::pair { 2, 0 }, std::pair { 0, 5 }, std::pair { -1, -3 } })
    {
        Signal32 s (channels, samples);
        EXPECT_GE (s.getNumOfChannels(), 0);
        EXPECT_GE (s.getNumOfSamples(), 0);
        EXPECT_EQ (s.getReadPointer (0), nullptr);
    }

    EXPECT_TRUE (Signal32 (2, 0).isEmpty());
    EXPECT_TRUE (Signal32().isEmpty());
}

TEST (Signals, ValueConstructorFillsEverySample)
{
    Signal32 s (3, 21, 0.25f);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 21; ++i)
            ASSERT_EQ (s.getReadPointer (c)[i], 0.25f);
}

// Copies share a buffer, and the first write through getWritePointer moves the writer onto a
// private copy.
TEST (Signals, WriteToCopyLeavesOriginalAlone)
{
    Signal32 a = ramp (2, 40);
    Signal32 b = a;
    EXPECT_EQ (b.getReadPointer (0), a.getReadPointer (0)) << "a copy shares the buffer until it writes";

    b.getWritePointer (1)[7] = -5.0f;

    EXPECT_EQ (a.getReadPointer (1)[7], 108.0f);
    EXPECT_EQ (b.getReadPointer (1)[7], -5.0f);
    EXPECT_NE (b.getReadPointer (0), a.getReadPointer (0));

    // The private copy holds every sample of every channel, not only the one written.
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 40; ++i)
        {
            const float expected = (c == 1 && i == 7) ? -5.0f : a.getReadPointer (c)[i];
            ASSERT_EQ (b.getReadPointer (c)[i], expected);
        }
    }

    // Writing into a signal nobody else holds keeps its buffer.
    const float* before = b.getReadPointer (0);
    // b is now the sole holder, so writing keeps its buffer.
    b.getWritePointer (0)[0] = 3.0f;
    EXPECT_EQ (b.getReadPointer (0), before);
}

// ensureDimensions only narrows the visible shape: the copy made on write takes the whole 2 x 100
// buffer behind it.
TEST (Signals, CopyOfUnusedCapacityKeepsCapacity)
{
    Signal32 a = ramp (2, 100);
    a.ensureDimensions (1, 10);
    Signal32 b = a;
    b.getWritePointer (0)[0] = 0.0f;

    ASSERT_NE (b.getSignalData(), a.getSignalData());
    EXPECT_EQ (b.getSignalData()->numChannels, 2);
    EXPECT_EQ (b.getSignalData()->numSamples, 100);
    // Ramp sample (0, 0) is 1, so the original is untouched by b's write.
    EXPECT_EQ (a.getReadPointer (0)[0], 1.0f);
}

TEST (Signals, EnsureDimensionsReusesLargeEnoughBuffer)
{
    Signal32 s = ramp (2, 100);
    const auto* buffer = s.getSignalData();

    // Shrinking within capacity keeps the buffer and its contents: sample 9 of channel 0 is still
    // 1 + 9 = 10.
    s.ensureDimensions (1, 10);
    EXPECT_EQ (s.getSignalData(), buffer);
    EXPECT_EQ (s.getNumOfChannels(), 1);
    EXPECT_EQ (s.getNumOfSamples(), 10);
    EXPECT_EQ (s.getReadPointer (0)[9], 10.0f) << "contents are kept";
    EXPECT_EQ (s.getReadPointer (1), nullptr) << "channel 1 is no longer part of the signal";

    s.ensureDimensions (2, 100);
    EXPECT_EQ (s.getSignalData(), buffer);

    // Three channels exceed the two the buffer holds, so a new buffer is allocated, sized exactly
    // 3 x 10.
    s.ensureDimensions (3, 10);
    EXPECT_NE (s.getSignalData(), buffer);
    EXPECT_EQ (s.getSignalData()->numChannels, 3);
    EXPECT_EQ (s.getSignalData()->numSamples, 10);

    // A shared buffer is kept shared: reshaping does not write.
    Signal32 a = ramp (2, 100);
    Signal32 b = a;
    // Reshaping a shared signal does not write, so it stays on the buffer it shares with a.
    b.ensureDimensions (1, 50);
    EXPECT_EQ (b.getSignalData(), a.getSignalData());
}

TEST (Signals, ChannelAccessOutsideTheSignalIsRefused)
{
    Signal32 s = ramp (2, 8);
    // Channel indices outside [0, channels) give null pointers rather than rows.
    EXPECT_EQ (s.getReadPointer (-1), nullptr);
    EXPECT_EQ (s.getReadPointer (2), nullptr);
    EXPECT_EQ (s.getWritePointer (2), nullptr);
    EXPECT_EQ (Signal32().getWritePointer (0), nullptr);
}

TEST (Signals, SubtractionAndDivisionKeepOperandOrder)
{
    const Signal32 a (1, 19, 12.0f);
    const Signal32 b (1, 19, 4.0f);

    // 12 - 4 = 8 and 12 / 4 = 3; swapped operands would give -4 and 0.333.
    const Signal32 difference = a - b;
    const Signal32 quotient = a / b;

    for (int i = 0; i < 19; ++i)
    {
        ASSERT_EQ (difference.getReadPointer (0)[i], 8.0f);
        ASSERT_EQ (quotient.getReadPointer (0)[i], 3.0f);
    }
}

TEST (Signals, ElementWiseOperationsMatchScalarArithmetic)
{
    const Signal32 a = ramp (2, 37, 1.0f);
    const Signal32 b = ramp (2, 37, 3.5f);

    struct Case
    {
        const char* name;
        Signal32 result;
        std::function<float (float, float)> expected;
    };

    // Each case pairs a computed signal with the scalar rule applied to matching samples of a and
    // b. The unary cases ignore the second argument.
    const Case cases[] = {
        { "a + b", a + b, [] (float x, float y) { return x + y; } },
        { "a - b", a - b, [] (float x, float y) { return x - y; } },
        { "a * b", a * b, [] (float x, float y) { return x * y; } },
        { "a / b", a / b, [] (float x, float y) { return x / y; } },
        { "a + 2", a + 2.0f, [] (float x, float) { return x + 2.0f; } },
        { "a * 3", a * 3.0f, [] (float x, float) { return x * 3.0f; } },
        { "a / 4", a / 4.0f, [] (float x, float) { return x / 4.0f; } },
        { "-a", -a, [] (float x, float) { return -x; } },
        { "bound", Signal32::bound (a, 10.0f, 120.0f), [] (float x, float) { return std::min (std::max (x, 10.0f), 120.0f); } },
        { "lowerBound", Signal32::lowerBound (a, 20.0f), [] (float x, float) { return std::max (x, 20.0f); } },
        { "upperBound", Signal32::upperBound (a, 20.0f), [] (float x, float) { return std::min (x, 20.0f); } },
        { "log", Signal32::log (a), [] (float x, float) { return std::log (x); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ASSERT_EQ (testCase.result.getNumOfChannels(), 2);
        ASSERT_EQ (testCase.result.getNumOfSamples(), 37);
        // No operator returns a view of its left operand.
        EXPECT_NE (testCase.result.getReadPointer (0), a.getReadPointer (0)) << "results have buffers of their own";

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 37; ++i)
                ASSERT_NEAR (testCase.result.getReadPointer (c)[i],
                             testCase.expected (a.getReadPointer (c)[i], b.getReadPointer (c)[i]), 1.0e-5f)
                    << "channel " << c << " sample " << i;
    }

    // The operands are untouched.
    EXPECT_EQ (a.getReadPointer (1)[36], 137.0f);
    EXPECT_EQ (b.getReadPointer (1)[36], 139.5f);
}

TEST (Signals, ResultHasLeftShapeWhenRightOperandIsLarger)
{
    const Signal32 a (1, 10, 1.0f);
    const Signal32 b (3, 50, 2.0f);
    // Channels and samples of b beyond a's 1 x 10 are ignored, and each sample is 1 + 2 = 3.
    const Signal32 sum = a + b;
    EXPECT_EQ (sum.getNumOfChannels(), 1);
    EXPECT_EQ (sum.getNumOfSamples(), 10);
    EXPECT_EQ (sum.getReadPointer (0)[9], 3.0f);
}

TEST (Signals, SmallerRightOperandIsRefused)
{
    const Signal32 a (2, 10, 1.0f);
    // A right operand with fewer channels or samples than the left, including an empty one, is
    // refused.
    expectVectorError ([&] { (void) (a + Signal32 (1, 10, 1.0f)); });
    expectVectorError ([&] { (void) (a - Signal32 (2, 9, 1.0f)); });
    expectVectorError ([&] { (void) (a * Signal32()); });
    expectVectorError ([&] { (void) (a / Signal32 (2, 0)); });

    Signal32 target (2, 10, 1.0f);
    expectVectorError ([&] { target += Signal32 (2, 5, 1.0f); });
    // The failed += leaves the target's samples as they were.
    EXPECT_EQ (target.getReadPointer (1)[9], 1.0f);
}

TEST (Signals, PlusAssignAddsInPlaceWithoutTouchingOtherHolders)
{
    Signal32 a = ramp (2, 20);
    const Signal32 keep = a;
    a += Signal32 (2, 20, 0.5f);

    EXPECT_EQ (a.getReadPointer (1)[19], 120.5f);
    EXPECT_EQ (keep.getReadPointer (1)[19], 120.0f);
}

TEST (Signals, PlusAssignOnEmptySignalSharesRightOperand)
{
    const Signal32 b = ramp (2, 20);

    Signal32 a;
    // += into a signal without samples shares b's buffer instead of adding into new memory. This
    // also holds when channels are set but there are zero samples.
    a += b;
    EXPECT_EQ (a.getReadPointer (0), b.getReadPointer (0));
    EXPECT_EQ (a.getNumOfChannels(), 2);
    EXPECT_EQ (a.getNumOfSamples(), 20);

    Signal32 noSamples (3, 0);
    noSamples += b;
    EXPECT_EQ (noSamples.getReadPointer (1), b.getReadPointer (1));
}

TEST (Signals, CreateMultichannelSignal)
{
    const Signal32 stereo = ramp (2, 12);

    // Asking for one channel returns the signal itself, sharing its buffer.
    const Signal32 same = stereo.createMultichannelSignal (1);
    EXPECT_EQ (same.getNumOfChannels(), 2);
    EXPECT_EQ (same.getReadPointer (1), stereo.getReadPointer (1));

    // With more channels than one, every output channel repeats channel 0 of the source.
    const Signal32 three = stereo.createMultichannelSignal (3);
    ASSERT_EQ (three.getNumOfChannels(), 3);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ (three.getReadPointer (c)[i], stereo.getReadPointer (0)[i]);

    // An empty source cannot be replicated and raises the vector error.
    expectVectorError ([] { (void) Signal32().createMultichannelSignal (2); });
}

TEST (Signals, SumChannelsAndSums)
{
    const Signal32 s = ramp (3, 9);
    const Signal32 summed = Signal32::sumChannels (s);
    ASSERT_EQ (summed.getNumOfChannels(), 1);
    ASSERT_EQ (summed.getNumOfSamples(), 9);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (summed.getReadPointer (0)[i], 3.0f + 300.0f + 3.0f * static_cast<float> (i));

    const auto sums = s.getSums();
    ASSERT_EQ (sums.size(), 3u);
    // Channel 0 sums 1 to 9 = 45. Channel 2 sums 201 to 209 = 9 * 201 + 36 = 1845.
    EXPECT_FLOAT_EQ (sums[0], 45.0f);
    EXPECT_FLOAT_EQ (sums[2], 1845.0f);

    // The sum of no channels is silence.
    const Signal32 none = Signal32::sumChannels (Signal32 (0, 4));
    // Summing zero channels still gives one channel, and it is silent.
    ASSERT_EQ (none.getNumOfChannels(), 1);
    EXPECT_EQ (none.getReadPointer (0)[3], 0.0f);
}

TEST (Signals, RmsLevelMultipliesByChannelCount)
{
    EXPECT_FLOAT_EQ (Signal32 (1, 100, 1.0f).getRmsLevel(), 1.0f);
    // A constant 1 gives 1 per channel, so two channels read 2. Three channels of -0.5 give 3 *
    // 0.5 = 1.5.
    EXPECT_FLOAT_EQ (Signal32 (2, 100, 1.0f).getRmsLevel(), 2.0f);
    EXPECT_FLOAT_EQ (Signal32 (3, 7, -0.5f).getRmsLevel(), 1.5f);

    Signal32 sine (1, 4800);

    // A period of 48 samples, so 4800 samples hold exactly 100 periods and the RMS is sqrt (0.5).
    for (int i = 0; i < 4800; ++i)
        sine.getWritePointer (0)[i] = std::sin (2.0f * 3.14159265f * static_cast<float> (i) / 48.0f);

    EXPECT_NEAR (sine.getRmsLevel(), std::sqrt (0.5f), 1.0e-4f);

    // No samples give no level rather than 0 / 0.
    EXPECT_EQ (Signal32 (2, 0).getRmsLevel(), 0.0f);
    EXPECT_EQ (Signal32().getRmsLevel(), 0.0f);
}

TEST (Signals, ExtractSectionAndReverse)
{
    const Signal32 s = ramp (2, 30);
    const Signal32 section = s.extractSection (5, 10);
    ASSERT_EQ (section.getNumOfChannels(), 2);
    ASSERT_EQ (section.getNumOfSamples(), 10);
    // Section sample (0, 0) is source sample 5 = 6, and section sample (1, 9) is source sample 14
    // of channel 1 = 1 + 100 + 14 = 115.
    EXPECT_EQ (section.getReadPointer (0)[0], 6.0f);
    EXPECT_EQ (section.getReadPointer (1)[9], 115.0f);

    // A zero-length section at the very end and a section ending on the last sample (30) are both
    // allowed.
    EXPECT_EQ (s.extractSection (30, 0).getNumOfSamples(), 0);
    EXPECT_EQ (s.extractSection (20, 10).getReadPointer (0)[9], 30.0f);

    // Refused: end past 30 samples, negative offset, range longer than the signal, negative count.
    for (auto [offset, count] : { std::pair { 25, 10 }, std::pair { -1, 5 }, std::pair { 0, 31 }, std::pair { 3, -1 } })
    {
        SCOPED_TRACE (std::to_string (offset) + ", " + std::to_string (count));
        // Structured bindings cannot be captured by a lambda in C++17, so the values are copied
        // into o and n.
        expectVectorError ([&, o = offset, n = count] { (void) s.extractSection (o, n); });
    }

    const Signal32 reversed = Signal32::reverse (s);
    // Reversal maps the last sample (30) to the front and the first of channel 1 (101) to the end.
    EXPECT_EQ (reversed.getReadPointer (0)[0], 30.0f);
    EXPECT_EQ (reversed.getReadPointer (1)[29], 101.0f);
}

TEST (Signals, LogOfZeroIsMinusInfinityWithoutFailure)
{
    // Zero inputs produce -infinity and division by zero produces infinity; neither raises the
    // vector error.
    const Signal32 logged = Signal32::log (Signal32 (1, 3, 0.0f));
    EXPECT_TRUE (std::isinf (logged.getReadPointer (0)[2]));
    EXPECT_LT (logged.getReadPointer (0)[2], 0.0f);

    const Signal32 divided = Signal32 (1, 3, 1.0f) / Signal32 (1, 3, 0.0f);
    EXPECT_TRUE (std::isinf (divided.getReadPointer (0)[0]));
}

TEST (Signals, ComplexMagnitudeAndPhase)
{
    ComplexSignal32 spectrum (2, 3);
    const std::complex<float> bins[] = { { 3.0f, 4.0f }, { -1.0f, 0.0f }, { 0.0f, -2.0f } };

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            spectrum.getWritePointer (c)[i] = bins[i] * static_cast<float> (c + 1);

    const Signal32 magnitude = spectrum.getMagnitudeSignal();
    const Signal32 phase = spectrum.getPhaseSignal();
    ASSERT_EQ (magnitude.getNumOfChannels(), 2);
    ASSERT_EQ (phase.getNumOfSamples(), 3);

    // |3 + 4i| = 5, doubled to 10, and |-2i * 2| = 4.
    EXPECT_FLOAT_EQ (magnitude.getReadPointer (0)[0], 5.0f);
    EXPECT_FLOAT_EQ (magnitude.getReadPointer (1)[0], 10.0f);
    EXPECT_FLOAT_EQ (magnitude.getReadPointer (1)[2], 4.0f);
    // The phase of -1 is pi and the phase of -4i is -pi / 2.
    EXPECT_FLOAT_EQ (phase.getReadPointer (0)[1], 3.14159265f);
    EXPECT_FLOAT_EQ (phase.getReadPointer (1)[2], -3.14159265f / 2.0f);
}
