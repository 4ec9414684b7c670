/*
 * Tests drive the engine only through its public surface: parameter descriptions and value texts,
 * format setup and refusal, processing of spectra and time blocks, and the display and learned
 * curves read back afterwards. Most tests build a fresh engine per case, so no state carries from
 * one case into the next. The two threaded tests run a reader thread alongside process calls and
 * require the result to equal either a single-threaded reference run or frames that are whole.
 * Helpers such as prepare, setParameter, makeFormat, noise and runAlignedMono come from the shared
 * test header.
 */
#include "EngineTestHelpers.h"

#include "engine/HertzToMelValueMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <functional>
#include <random>
#include <thread>

using velmo::audio::ComplexSignal32;
using velmo::audio::Dereverberation;
using velmo::audio::Signal32;
using namespace velmo::test;

namespace
{
// One expected parameter description; its fields are compared one by one with the description the
// engine returns for the same index.
struct ParameterRow
{
    int index;
    const char* name;
    const char* unit;
    float minimum;
    float maximum;
    float defaultValue;
    int decimals;
    int scale;      // 0 linear, 1 logarithmic
    bool discrete;
};

// Each row's index equals its position, and there are 27 rows, which is the count asserted below;
// every discrete row is a switch from 0 to 1, except the ER mode, which runs from 0 to 2.
ParameterRow const parameterTable[] = {
    { 0, "Reverb time", "s", 0.1f, 12.0f, 1.0f, 2, 0, false },
    { 1, "Input reverb level", "dB", -48.0f, 0.0f, -12.0f, 1, 0, false },
    { 2, "Output dry level", "dB", -48.0f, 12.0f, 0.0f, 1, 0, false },
    { 3, "Output reverb level", "dB", -48.0f, 12.0f, 0.0f, 1, 0, false },
    { 4, "Enable emphasis filter", "", 0.0f, 1.0f, 0.0f, 0, 0, true },
    { 5, "Low shelf frequency", "Hz", 20.0f, 20000.0f, 100.0f, 1, 1, false },
    { 6, "Low shelf gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0, false },
    { 7, "Low shelf slope", "dB/oct.", 3.0f, 96.0f, 12.0f, 1, 0, false },
    { 8, "Low mid frequency", "Hz", 20.0f, 20000.0f, 500.0f, 1, 1, false },
    { 9, "Low mid gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0, false },
    { 10, "Low mid bandwidth", "Oct.", 0.1f, 3.0f, 1.0f, 2, 0, false },
    { 11, "High mid frequency", "Hz", 20.0f, 20000.0f, 2000.0f, 1, 1, false },
    { 12, "High mid gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0, false },
    { 13, "High mid bandwidth", "Oct.", 0.1f, 3.0f, 1.0f, 2, 0, false },
    { 14, "High shelf frequency", "Hz", 20.0f, 20000.0f, 8000.0f, 1, 1, false },
    { 15, "High shelf gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0, false },
    { 16, "High shelf slope", "dB/oct.", 3.0f, 96.0f, 12.0f, 1, 0, false },
    { 17, "Spectral smoothing", "%", 0.0f, 100.0f, 0.0f, 0, 0, false },
    { 18, "Enable dry signal", "", 0.0f, 1.0f, 1.0f, 0, 0, true },
    { 19, "Enable reverb signal", "", 0.0f, 1.0f, 0.0f, 0, 0, true },
    { 20, "Residual mode", "", 0.0f, 1.0f, 0.0f, 0, 0, true },
    { 21, "ER mode", "", 0.0f, 2.0f, 0.0f, 0, 0, true },
    { 22, "Enable ER curve", "", 0.0f, 1.0f, 0.0f, 0, 0, true },
    { 23, "ER filter gain", "dB", -8.0f, 0.0f, 0.0f, 1, 0, false },
    { 24, "ER low cut frequency", "Hz", 20.0f, 1600.0f, 100.0f, 1, 1, false },
    { 25, "ER high cut frequency", "Hz", 2000.0f, 24000.0f, 20000.0f, 1, 1, false },
    { 26, "Estimate reverb time", "", 0.0f, 1.0f, 0.0f, 0, 0, true },
};

} // namespace

//==============================================================================
TEST (Dereverberation, ParametersMatchTheTable)
{
    Dereverberation engine;
    // An assertion, not an expectation, so that a different parameter count stops the test before
    // the rows are compared.
    ASSERT_EQ (engine.getNumOfParameters(), 27);
    EXPECT_EQ (engine.getName(), "Nerova 2");

    for (auto const& row : parameterTable)
    {
        SCOPED_TRACE (row.name);
        auto const d = engine.getParameterDescription (row.index);
        EXPECT_EQ (d.name, row.name);
        EXPECT_EQ (d.unit, row.unit);
        EXPECT_FLOAT_EQ (d.minValue, row.minimum);
        EXPECT_FLOAT_EQ (d.maxValue, row.maximum);
        EXPECT_FLOAT_EQ (d.defaultValue, row.defaultValue);
        EXPECT_EQ (d.numDecimalPlaces, row.decimals);
        EXPECT_EQ (d.scale, row.scale);
        EXPECT_EQ (d.discrete, row.discrete);
        EXPECT_TRUE (d.valid);
        EXPECT_FALSE (d.metaParameter);
        EXPECT_TRUE (d.automatable);
        // A new engine must already hold every default, so the stored value is checked against the
        // table as well as the description.
        EXPECT_FLOAT_EQ (engine.getParameterValue (row.index), row.defaultValue);
    }
}

TEST (Dereverberation, ParameterTexts)
{
    Dereverberation engine;
    // The texts follow the decimals in the table: 2 for the reverb time, 1 for levels and 0 for
    // percent; switches print On or Off, and the three ER modes each have a word of their own.
    EXPECT_EQ (engine.formatParameterValue (0, 1.0f), "1.00 s");
    EXPECT_EQ (engine.formatParameterValue (1, -12.0f), "-12.0 dB");
    EXPECT_EQ (engine.formatParameterValue (17, 50.0f), "50 %");
    EXPECT_EQ (engine.formatParameterValue (18, 1.0f), "On");
    EXPECT_EQ (engine.formatParameterValue (4, 0.0f), "Off");
    EXPECT_EQ (engine.formatParameterValue (21, 0.0f), "Disabled");
    EXPECT_EQ (engine.formatParameterValue (21, 1.0f), "Estimate");
    EXPECT_EQ (engine.formatParameterValue (21, 2.0f), "Enabled");
}

TEST (Dereverberation, ErModeRoundsHalfToEvenAndClamps)
{
    struct Case { float value; float stored; };
    // 1.4 becomes 1; the halves 1.5 and 0.5 go to the even neighbours 2 and 0; 7 and -1 are
    // clamped to the range of 0 to 2.
    Case const cases[] = { { 1.4f, 1.0f }, { 1.5f, 2.0f }, { 7.0f, 2.0f }, { 0.5f, 0.0f }, { -1.0f, 0.0f } };

    for (auto const& c : cases)
    {
        // A new engine per case, so that a value stored by an earlier case cannot hide a value
        // that was dropped.
        Dereverberation engine;
        engine.setParameterValue (21, c.value, nullptr, false);
        EXPECT_FLOAT_EQ (engine.getParameterValue (21), c.stored) << c.value;
    }
}

//==============================================================================
TEST (Dereverberation, FrameSetUpFollowsTheSampleRate)
{
    struct Case { double fs; int n; int latency; };
    // Latency is 1.5 frames at every rate, for example 1024 × 1.5 = 1536 at 48 kHz; 22050 and
    // 32000 Hz share the 512 frame.
    Case const cases[] = {
        { 8000.0, 128, 192 }, { 16000.0, 256, 384 }, { 22050.0, 512, 768 }, { 32000.0, 512, 768 },
        { 44100.0, 1024, 1536 }, { 48000.0, 1024, 1536 }, { 88200.0, 2048, 3072 }, { 96000.0, 2048, 3072 },
        { 192000.0, 4096, 6144 },
    };

    for (auto const& c : cases)
    {
        Dereverberation engine;
        auto const format = makeFormat (2, c.fs);

        // The latency is known before the engine is set up for the rate, and setting up nothing.
        EXPECT_EQ (engine.getProcessingInfoFor (format, format).latencySamples, c.latency) << c.fs;
        // The frame size stays 0 until setFormat has built the frames, yet the latency for a
        // format can be asked for beforehand.
        EXPECT_EQ (engine.getFrameSize(), 0);

        ASSERT_TRUE (engine.setFormat (format, format)) << c.fs;
        EXPECT_EQ (engine.getFrameSize(), c.n) << c.fs;
        EXPECT_EQ (engine.getProcessingInfo().latencySamples, c.latency) << c.fs;
        // At 48 kHz: a frame of 1024, a long frame of 8192, 513 short bins spaced 46.875 Hz apart,
        // and 4097 long bins whose last one sits at 24000 Hz.
        EXPECT_EQ (engine.getLongFrameSize(), 8 * c.n);
        ASSERT_EQ (engine.getBinFrequencies().size(), (size_t) (c.n / 2 + 1));
        EXPECT_FLOAT_EQ (engine.getBinFrequencies()[1], (float) (c.fs / c.n));
        ASSERT_EQ (engine.getLongBinFrequencies().size(), (size_t) (4 * c.n + 1));
        EXPECT_FLOAT_EQ (engine.getLongBinFrequencies().back(), (float) (c.fs / 2));
    }
}

TEST (Dereverberation, LatencyForAFormatItWouldRefuseIsTheCurrentOne)
{
    Dereverberation engine;
    auto const stereo = makeFormat (2, 48000.0);
    ASSERT_TRUE (engine.setFormat (stereo, stereo));

    // A channel mismatch, a rate of 50 Hz and zero channels would each be refused, so the engine
    // reports the latency of its current 48 kHz setup, which is 1536.
    for (auto const& [in, out] : { std::pair { makeFormat (2, 48000.0), makeFormat (1, 48000.0) },
                                   std::pair { makeFormat (2, 50.0), makeFormat (2, 50.0) },
                                   std::pair { makeFormat (0, 48000.0), makeFormat (0, 48000.0) } })
        EXPECT_EQ (engine.getProcessingInfoFor (in, out).latencySamples, 1536);
}

namespace
{
// Counts formatChanged calls, so the test can tell when the engine rebuilt itself and told its
// listeners.
struct FormatListener : velmo::audio::BaseAudioProcessor::Listener
{
    int calls = 0;
    void formatChanged (velmo::audio::AudioFormat const&, velmo::audio::AudioFormat const&) override { ++calls; }
};
} // namespace

TEST (Dereverberation, FormatChangesAndRefusals)
{
    Dereverberation engine;
    FormatListener listener;
    engine.addListener (&listener);

    auto const stereo = makeFormat (2, 48000.0);
    EXPECT_TRUE (engine.setFormat (stereo, stereo));
    EXPECT_EQ (listener.calls, 1);

    // The same pair again: nothing rebuilt, nobody told.
    EXPECT_TRUE (engine.setFormat (stereo, stereo));
    // Setting the same pair a second time neither rebuilds the engine nor notifies the listener.
    EXPECT_EQ (listener.calls, 1);

    // Unequal pairs are refused, again and again, and the engine keeps its format.
    auto const mono = makeFormat (1, 48000.0);
    EXPECT_FALSE (engine.setFormat (stereo, mono));
    EXPECT_FALSE (engine.setFormat (stereo, mono));
    EXPECT_FALSE (engine.setFormat (stereo, makeFormat (2, 44100.0)));
    EXPECT_EQ (listener.calls, 1);
    // Frame size 1024 shows the stereo 48 kHz setup survived every refusal.
    EXPECT_EQ (engine.getFrameSize(), 1024);

    // Rates for which no frame exists, or that are not numbers, are refused too.
    for (auto rate : { 50.0, 0.0, -48000.0, std::nan (""), 1.0e9 })
    {
        auto const odd = makeFormat (2, rate);
        EXPECT_FALSE (engine.setFormat (odd, odd)) << rate;
    }
    EXPECT_EQ (engine.getFrameSize(), 1024);
    EXPECT_EQ (listener.calls, 1);

    // A block of another channel count after a refusal is answered with silence of its shape.
    Signal32 odd (3, 256, 0.5f);
    // The block has three channels while the engine is set up for stereo, so the output keeps the
    // block's shape but is all zero.
    auto const out = engine.process (odd, false);
    EXPECT_EQ (out.getNumOfChannels(), 3);
    EXPECT_EQ (out.getNumOfSamples(), 256);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getReadPointer (c)[i], 0.0f);

    // A matching mono pair is accepted, and the listener counts the second change.
    EXPECT_TRUE (engine.setFormat (mono, mono));
    EXPECT_EQ (listener.calls, 2);
    engine.removeListener (&listener);
}

TEST (Dereverberation, HertzToMel)
{
    velmo::HertzToMelValueMapping mapping;
    // Forward at 700 Hz must give 1127 ln 2, as the common mel formula 1127 ln(1 + f/700) gives.
    EXPECT_NEAR (mapping.forward (700.0), 1127.0 * std::log (2.0), 1e-9);
    for (auto f : { 0.0, 100.0, 1000.0, 20000.0 })
        EXPECT_NEAR (mapping.inverse (mapping.forward (f)), f, 1e-9 * (1.0 + f));
}

//==============================================================================
TEST (Dereverberation, FirstFrameStartsTheTrackersAtTheirFloor)
{
    Dereverberation engine;
    prepare (engine, 2, 48000.0);

    // Both channels hold 1 + 0.5i in all 513 bins, which is the spectrum size of the 1024 frame at
    // 48 kHz.
    ComplexSignal32 spectrum (2, 513);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 513; ++k)
            spectrum.getWritePointer (c)[k] = { 1.0f, 0.5f };

    auto const out = engine.process (spectrum, Signal32(), false);
    ASSERT_EQ (out.getNumOfChannels(), 2);
    ASSERT_EQ (out.getNumOfSamples(), 513);

    // The envelope was 0, so the first frame passes unchanged; the display spectra exist.
    for (int k = 0; k < 513; ++k)
        EXPECT_NEAR (std::abs (out.getReadPointer (0)[k] - spectrum.getReadPointer (0)[k]), 0.0f, 1e-6f);

    EXPECT_EQ (engine.getInputMagnitudes().getNumOfSamples(), 513);
    EXPECT_EQ (engine.getReverbMagnitudes().getNumOfSamples(), 513);
    EXPECT_EQ (engine.getOutputMagnitudes().getNumOfSamples(), 513);
    // The input display keeps magnitudes: |1 + 0.5i| ≈ 1.118, checked in channel 1 at bin 7.
    EXPECT_NEAR (engine.getInputMagnitudes().getReadPointer (1)[7], std::abs (std::complex<float> (1.0f, 0.5f)), 1e-6f);
}

TEST (Dereverberation, MixWeightsOfTheDryAndTheRemovedPart)
{
    // A steady spectrum followed by a drop: the envelope remembers the louder frames, so the
    // gain falls below 1 and the dry and removed parts differ.
    struct Case { bool dry; bool wet; float dryDb; float wetDb; };
    Case const cases[] = { { true, false, 0.0f, 0.0f }, { false, true, 0.0f, 0.0f }, { true, true, 0.0f, 0.0f },
                           { false, false, 0.0f, 0.0f }, { true, false, -6.0f, 0.0f }, { false, true, 0.0f, 6.0f } };

    // Five frames at 1.0 fill the envelope; three frames at 0.3 then fall below it, so the gain
    // drops under 1.
    auto runFrames = [] (Dereverberation& engine)
    {
        ComplexSignal32 loud (1, 513), quiet (1, 513);
        for (int k = 0; k < 513; ++k)
        {
            loud.getWritePointer (0)[k] = { 1.0f, 0.0f };
            quiet.getWritePointer (0)[k] = { 0.3f, 0.0f };
        }
        for (int i = 0; i < 5; ++i)
            engine.process (loud, Signal32(), false);
        ComplexSignal32 last;
        for (int i = 0; i < 3; ++i)
            last = engine.process (quiet, Signal32(), false);
        // The input bin is real 0.3, so the output's real part divided by 0.3 is the weight
        // applied to that bin.
        return last.getReadPointer (0)[100].real() / 0.3f;   // the weight W of a bin
    };

    Dereverberation reference;
    prepare (reference, 1);
    // The defaults have dry on at 0 dB and reverb off, so this weight is the combined gain alone.
    auto const kept = runFrames (reference);   // dry only at 0 dB: the combined gain Cg
    ASSERT_GT (kept, 0.0f);
    // Requiring a value strictly between 0 and 0.99 keeps the dry and removed parts
    // distinguishable, so the cases below cannot pass by accident.
    ASSERT_LT (kept, 0.99f);

    for (auto const& c : cases)
    {
        Dereverberation engine;
        prepare (engine, 1);
        setParameter (engine, Dereverberation::enableDryIndex, c.dry ? 1.0f : 0.0f);
        setParameter (engine, Dereverberation::enableReverbIndex, c.wet ? 1.0f : 0.0f);
        setParameter (engine, Dereverberation::outputDryLevelIndex, c.dryDb);
        setParameter (engine, Dereverberation::outputReverbLevelIndex, c.wetDb);

        // Expected weight is dry level × Cg plus reverb level × (1 − Cg), each term only when its
        // switch is on; for example dry at −6 dB alone gives about 0.501 × Cg, and both switches
        // off give 0.
        auto const expected = (c.dry ? std::pow (10.0f, c.dryDb / 20.0f) * kept : 0.0f)
                              + (c.wet ? std::pow (10.0f, c.wetDb / 20.0f) * (1.0f - kept) : 0.0f);
        EXPECT_NEAR (runFrames (engine), expected, 1e-5f) << c.dry << c.wet << c.dryDb << c.wetDb;
    }
}

TEST (Dereverberation, EmphasisWithFlatBandsChangesNothing)
{
    // One second of noise at 48 kHz; from the midpoint the amplitude decays by exp(−6.91 t), which
    // is about 0.001, or −60 dB, after 48000 samples.
    auto input = noise (48000, 0.1f, 3);
    for (size_t i = 24000; i < input.size(); ++i)
        input[i] *= std::exp (-6.91f * (float) (i - 24000) / 48000.0f);

    Dereverberation plain;
    prepare (plain, 1);
    auto const a = runAlignedMono (plain, input);

    Dereverberation emphasised;
    prepare (emphasised, 1);
    // Emphasis is on, but with every band gain at its default of 0 dB it must match the plain run
    // to 1e-5.
    setParameter (emphasised, Dereverberation::enableEmphasisIndex, 1.0f);
    auto const b = runAlignedMono (emphasised, input);

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1e-5f) << i;

    // A boost of every band raises the estimate and so removes more.
    Dereverberation boosted;
    prepare (boosted, 1);
    setParameter (boosted, Dereverberation::enableEmphasisIndex, 1.0f);
    // Indexes 6, 9, 12 and 15 are the four band gains, each raised to its maximum of 8 dB.
    for (auto index : { 6, 9, 12, 15 })
        setParameter (boosted, index, 8.0f);
    auto const c = runAlignedMono (boosted, input);

    double energyB = 0.0, energyC = 0.0;
    // Energy is summed only over the decaying tail, where removal is expected.
    for (size_t i = 24000; i < c.size(); ++i)
    {
        energyB += (double) b[i] * b[i];
        energyC += (double) c[i] * c[i];
    }
    EXPECT_LT (energyC, 0.8 * energyB);
}

TEST (Dereverberation, SmoothingKernelFollowsTheParameter)
{
    struct Case { double rate; float smoothing; size_t taps; };
    // At 48 kHz the kernel shrinks from 25 taps at 100 % to a single tap at 3 % and below; at 96
    // kHz, with a doubled frame, 100 % gives 51 taps.
    Case const cases[] = { { 48000.0, 100.0f, 25 }, { 48000.0, 50.0f, 13 }, { 48000.0, 3.0f, 1 },
                           { 48000.0, 0.0f, 1 }, { 96000.0, 100.0f, 51 } };

    for (auto const& c : cases)
    {
        Dereverberation engine;
        // The parameter is set before prepare, so the kernel is built for it during setup.
        setParameter (engine, Dereverberation::spectralSmoothingIndex, c.smoothing);
        prepare (engine, 2, c.rate);
        auto const kernel = engine.getSmoothingKernel();
        ASSERT_EQ (kernel.size(), c.taps) << c.smoothing;

        float sum = 0.0f;
        for (size_t i = 0; i < kernel.size(); ++i)
        {
            sum += kernel[i];
            // Every tap must be positive, mirror the tap opposite it and add up to 1 with the
            // others, so smoothing neither tilts nor scales the gains.
            EXPECT_EQ (kernel[i], kernel[kernel.size() - 1 - i]);
            EXPECT_GT (kernel[i], 0.0f);
        }
        EXPECT_NEAR (sum, 1.0f, 1e-6f);
    }

    // A change of the parameter reaches the kernel at the next block.
    Dereverberation engine;
    prepare (engine, 1);
    setParameter (engine, Dereverberation::spectralSmoothingIndex, 100.0f);
    // A value set after setup leaves the one-tap kernel in place until the next process call picks
    // it up.
    EXPECT_EQ (engine.getSmoothingKernel().size(), 1u);
    engine.process (Signal32 (1, 512, 0.0f), false);
    EXPECT_EQ (engine.getSmoothingKernel().size(), 25u);

    // Below about 4 % the kernel is the single tap 1, which leaves the output as it is
    // without smoothing; at 100 % the gains are smoothed across bins.
    auto input = noise (24000, 0.1f, 5);
    // The second half drops by a factor of 20, giving the engine something to remove there.
    for (size_t i = 12000; i < input.size(); ++i)
        input[i] *= 0.05f;

    auto runWith = [&input] (float smoothing)
    {
        Dereverberation engine;
        prepare (engine, 1);
        setParameter (engine, Dereverberation::spectralSmoothingIndex, smoothing);
        return runAlignedMono (engine, input);
    };

    auto const none = runWith (0.0f);
    auto const oneTap = runWith (3.0f);
    auto const full = runWith (100.0f);

    double difference = 0.0;
    for (size_t i = 0; i < none.size(); ++i)
    {
        // The single tap 1 at 3 % must match no smoothing within 1e-6, while full smoothing must
        // differ in total by more than 1e-3.
        ASSERT_NEAR (none[i], oneTap[i], 1e-6f);
        difference += std::abs (none[i] - full[i]);
        ASSERT_TRUE (std::isfinite (full[i]));
    }
    EXPECT_GT (difference, 1e-3);
}

TEST (Dereverberation, LearnedCurveIsUnaffectedByItsReaders)
{
    // The learning reuses the buffer of the curve it published before. Curves that readers
    // were given must never change afterwards, and readers holding the display lock (so that
    // the newest curve is published by a later block) must not change what is learned.
    auto const numBlocks = 200;
    // Blocks come from a fixed seed and are made once, so the reference and the engine under test
    // learn from identical input.
    auto const blockSize = 512;
    std::mt19937 random (11);
    std::normal_distribution<float> gaussian (0.0f, 0.2f);
    std::vector<Signal32> blocks;
    for (int b = 0; b < numBlocks; ++b)
    {
        Signal32 block (2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.getWritePointer (c)[i] = gaussian (random);
        blocks.push_back (block);
    }

    // Flattens all channels into one vector, so curves are compared by value and not by handle.
    auto copyOf = [] (Signal32 const& s)
    {
        std::vector<float> v;
        for (int c = 0; c < s.getNumOfChannels(); ++c)
            v.insert (v.end(), s.getReadPointer (c), s.getReadPointer (c) + s.getNumOfSamples());
        return v;
    };

    // ER mode 1 is the "Estimate" setting shown in the text test; afterBlock runs after each block
    // on the processing thread.
    auto learn = [&] (Dereverberation& engine, std::function<void (int)> const& afterBlock)
    {
        prepare (engine, 2);
        setParameter (engine, Dereverberation::erModeIndex, 1.0f);
        for (int b = 0; b < numBlocks; ++b)
        {
            engine.process (blocks[(size_t) b], false);
            afterBlock (b);
        }
    };

    Dereverberation reference;
    learn (reference, [] (int) {});
    auto const expected = copyOf (reference.getEarlyReflectionMagnitudes());
    ASSERT_FALSE (expected.empty());

    Dereverberation engine;
    std::atomic<bool> done { false };
    std::atomic<int> changed { 0 }, seen { 0 };

    // The reader copies a curve, holds the display lock through getInputMagnitudes, then copies
    // the same held curve again; any difference between the two copies counts as a change.
    std::thread reader ([&]
    {
        while (! done.load())
        {
            auto const held = engine.getEarlyReflectionMagnitudes();
            auto const values = copyOf (held);
            engine.getInputMagnitudes();    // holds the display lock while it copies
            if (! values.empty())
                ++seen;
            if (copyOf (held) != values)
                ++changed;
        }
    });

    // The block's own thread keeps some curves for the whole run.
    std::vector<std::pair<Signal32, std::vector<float>>> kept;
    learn (engine, [&] (int b)
    {
        // Every third block keeps a curve handle with its values, to check at the end that later
        // learning left them untouched.
        if (b % 3 == 0)
        {
            auto const curve = engine.getEarlyReflectionMagnitudes();
            kept.emplace_back (curve, copyOf (curve));
        }
    });

    done = true;
    reader.join();

    // A curve left unpublished by a busy reader is published by the next block.
    engine.process (Signal32 (2, blockSize, 0.0f), false);
    reference.process (Signal32 (2, blockSize, 0.0f), false);

    // Exact equality is required: the reader's activity must not alter either the learned curve or
    // its weight.
    EXPECT_EQ (copyOf (engine.getEarlyReflectionMagnitudes()), copyOf (reference.getEarlyReflectionMagnitudes()));
    EXPECT_EQ (engine.getLearnedWeight(), reference.getLearnedWeight());
    EXPECT_EQ (changed.load(), 0);
    for (auto const& [curve, values] : kept)
        ASSERT_EQ (copyOf (curve), values);
}

TEST (Dereverberation, DisplayReadersAlwaysGetCompleteFrames)
{
    // Every frame has all its bins at one value; a reader on another thread must never see
    // a copy that mixes two frames.
    Dereverberation engine;
    prepare (engine, 2);
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, seen { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            // A spectrum can be empty before the first frame, so empty copies are skipped and not
            // counted.
            for (auto const& s : { engine.getInputMagnitudes(), engine.getOutputMagnitudes(), engine.getReverbMagnitudes() })
            {
                if (s.isEmpty())
                    continue;
                ++seen;
                // Every frame sets all bins of both channels to one level, so any bin that differs
                // from the first reveals a copy mixing two frames.
                auto const first = s.getReadPointer (0)[0];
                for (int c = 0; c < s.getNumOfChannels(); ++c)
                    for (int k = 0; k < s.getNumOfSamples(); ++k)
                        if (s.getReadPointer (c)[k] != first)
                        {
                            ++torn;
                            // Stops the reader at the first torn copy; the count of 1 is enough to
                            // fail.
                            return;
                        }
            }
        }
    });

    // Frames go on until the reader has copied many of them, however the threads are scheduled.
    ComplexSignal32 spectrum (2, 513);
    // At least 20000 frames, then more until the reader has checked 1000 copies or has found a
    // torn one.
    for (int f = 0; f < 20000 || (seen.load() < 1000 && torn.load() == 0); ++f)
    {
        // Levels cycle through 1 to 7, so consecutive frames always differ and a mix would show.
        auto const level = 1.0f + (float) (f % 7);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 513; ++k)
                spectrum.getWritePointer (c)[k] = { level, 0.0f };
        engine.process (spectrum, Signal32(), false);
    }

    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    // Requiring 1000 checked copies keeps the test from passing on a reader that barely ran.
    EXPECT_GE (seen.load(), 1000);
}
