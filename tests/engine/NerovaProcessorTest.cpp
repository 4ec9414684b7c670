#include "engine/NerovaProcessor.h"
#include "TestSignals.h"

#include "framework/model/AudioFormat.h"
#include "framework/state/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using velmo::audio::AudioFormat;
using velmo::audio::NerovaProcessor;
using velmo::audio::ProcessorDataElement;
using velmo::audio::Signal32;
using velmo::audio::SpeakerId;

namespace
{
constexpr int blockSize = 512;
constexpr int erMode = NerovaProcessor::erModeIndex;

AudioFormat makeFormat (double sampleRate, int numChannels)
{
    std::vector<SpeakerId> speakers;
    if (numChannels == 1)
        speakers.push_back (SpeakerId::mono);
    else
        for (int c = 0; c < numChannels; ++c)
            speakers.push_back ((SpeakerId) ((int) SpeakerId::left + c));
    return AudioFormat (sampleRate, speakers);
}

std::shared_ptr<NerovaProcessor> makeProcessor (double sampleRate = 48000.0, int numChannels = 2)
{
    auto processor = std::make_shared<NerovaProcessor>();
    auto const noPresets = juce::File (VELMO_TEST_BINARY_DIR).getChildFile ("no-presets");
    processor->initialiseSettings (noPresets, noPresets);   // B slot at the defaults, own id accepted
    auto const format = makeFormat (sampleRate, numChannels);
    EXPECT_TRUE (processor->setFormat (format, format));
    processor->reset();
    return processor;
}

/** Noise bursts through a room with strong early reflections: something to learn. */
Signal32 makeReverberantNoise (int numChannels, int numSamples, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    std::vector<float> dry ((size_t) numSamples, 0.0f);
    for (int i = 0; i < numSamples; ++i)
        if ((i / 4800) % 3 != 2)                        // 0.2 s on, 0.1 s off at 48 kHz
            dry[(size_t) i] = noise (random);

    int const delays[] = { 0, 96, 211, 389, 577 };
    float const gains[] = { 1.0f, 0.6f, -0.45f, 0.35f, 0.25f };
    Signal32 wet (numChannels, numSamples, 0.0f);
    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = wet.getWritePointer (c);
        for (int r = 0; r < 5; ++r)
            for (int i = delays[r] + c; i < numSamples; ++i)
                out[i] += gains[r] * dry[(size_t) (i - delays[r] - c)];
    }
    return wet;
}

/** Feeds a signal in blocks and returns the concatenated output. */
Signal32 run (NerovaProcessor& processor, Signal32 const& input)
{
    std::vector<std::vector<float>> collected ((size_t) input.getNumOfChannels());
    for (int start = 0; start + blockSize <= input.getNumOfSamples(); start += blockSize)
    {
        auto const out = processor.process (input.extractSection (start, blockSize), false);
        for (int c = 0; c < out.getNumOfChannels() && c < input.getNumOfChannels(); ++c)
            collected[(size_t) c].insert (collected[(size_t) c].end(), out.getReadPointer (c),
                                          out.getReadPointer (c) + out.getNumOfSamples());
    }

    Signal32 result (input.getNumOfChannels(), (int) collected[0].size());
    for (int c = 0; c < input.getNumOfChannels(); ++c)
        std::copy (collected[(size_t) c].begin(), collected[(size_t) c].end(), result.getWritePointer (c));
    return result;
}

/** Learns the room of makeReverberantNoise for about 1.5 s, then switches the ER filter on. */
void learnRoom (NerovaProcessor& processor, int numChannels = 2)
{
    processor.setParameterValue (erMode, 1.0f, nullptr, false);
    run (processor, makeReverberantNoise (numChannels, 72000, 1));
    processor.setParameterValue (erMode, 2.0f, nullptr, false);
    processor.waitForUpdates();   // the filter is made away from the audio thread; the next block takes it
    run (processor, Signal32 (numChannels, blockSize, 0.0f));
}

bool sameSignal (Signal32 const& a, Signal32 const& b)
{
    if (a.getNumOfChannels() != b.getNumOfChannels() || a.getNumOfSamples() != b.getNumOfSamples())
        return false;
    for (int c = 0; c < a.getNumOfChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumOfSamples()) != 0)
            return false;
    return true;
}

float largestDifference (Signal32 const& a, Signal32 const& b)
{
    float largest = 0.0f;
    for (int c = 0; c < a.getNumOfChannels(); ++c)
        for (int i = 0; i < a.getNumOfSamples(); ++i)
            largest = std::max (largest, std::abs (a.getReadPointer (c)[i] - b.getReadPointer (c)[i]));
    return largest;
}

/** The output of a processor in ER mode 2 for a fixed signal, from a silent start. */
Signal32 filteredOutput (NerovaProcessor& processor, int numChannels = 2)
{
    run (processor, Signal32 (numChannels, 8192, 0.0f));   // the ER filter's history becomes silence
    processor.reset();
    return run (processor, makeReverberantNoise (numChannels, 16384, 7));
}

ProcessorDataElement makeElement (std::string const& name, std::vector<std::int32_t> const& header,
                                  int numFloats, float value = 1.0f)
{
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    for (auto v : header)
        stream->writeInt32 (v);
    for (int i = 0; i < numFloats; ++i)
        stream->writeFloat (value);
    stream->setPosition (0);
    return ProcessorDataElement (name, stream);
}
} // namespace

TEST (NerovaProcessorTest, IdentityIsTheSameInEveryInstance)
{
    auto a = std::make_shared<NerovaProcessor>();
    auto b = std::make_shared<NerovaProcessor>();
    EXPECT_EQ (a->getUniqueIdentifier(), NerovaProcessor::m_uuid);
    EXPECT_EQ (b->getUniqueIdentifier(), NerovaProcessor::m_uuid);
    EXPECT_NE (NerovaProcessor::m_uuid, velmo::stock_uuids::emptyUUID);
    EXPECT_EQ (a->getName(), "Nerova 2");
    EXPECT_EQ (a->getNumOfParameters(), 27);
}

TEST (NerovaProcessorTest, CurveIsSavedOnlyWhileTheFilterIsEnabled)
{
    auto processor = makeProcessor();
    learnRoom (*processor);
    ASSERT_FALSE (processor->getEarlyReflectionMagnitudes().isEmpty());

    for (float mode : { 0.0f, 1.0f })
    {
        processor->setParameterValue (erMode, mode, nullptr, false);
        std::vector<ProcessorDataElement> elements (1);
        EXPECT_FALSE (processor->getCustomDataElements (elements));
        EXPECT_EQ (elements.size(), 1u);
    }

    processor->setParameterValue (erMode, 2.0f, nullptr, false);
    std::vector<ProcessorDataElement> elements;
    ASSERT_TRUE (processor->getCustomDataElements (elements));
    ASSERT_EQ (elements.size(), 1u);
    EXPECT_EQ (elements[0].name, "EarlyReflectionMagnitudes");
    EXPECT_EQ (elements[0].data->getLength(), 8 + 2 * 4097 * 4 + 4);   // the counts, the values, the rate
    EXPECT_EQ (elements[0].data->getPosition(), 0);
}

TEST (NerovaProcessorTest, LearnedCurveSurvivesAStateRoundTripAndRebuildsTheSameFilter)
{
    auto learned = makeProcessor();
    learnRoom (*learned);
    auto const curve = learned->getEarlyReflectionMagnitudes();
    ASSERT_EQ (curve.getNumOfSamples(), 4097);

    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    ASSERT_TRUE (learned->saveState (stream));
    stream->setPosition (0);

    auto restored = makeProcessor();
    ASSERT_TRUE (restored->loadState (stream));
    EXPECT_EQ (restored->getParameterValue (erMode), 2.0f);
    EXPECT_TRUE (sameSignal (restored->getEarlyReflectionMagnitudes(), curve));
    EXPECT_TRUE (restored->hasErFilter());
    EXPECT_TRUE (sameSignal (restored->getImpulseResponseEstimate (true), learned->getImpulseResponseEstimate (true)));

    auto const expected = filteredOutput (*learned);
    auto const actual = filteredOutput (*restored);
    ASSERT_EQ (actual.getNumOfSamples(), expected.getNumOfSamples());
    EXPECT_LT (largestDifference (actual, expected), 1.0e-6f);
}

TEST (NerovaProcessorTest, LearnedCurveSurvivesAPresetAndASnapshotRoundTrip)
{
    auto learned = makeProcessor();
    learnRoom (*learned);
    auto const curve = learned->getEarlyReflectionMagnitudes();
    auto const preset = learned->createPresetXml ("Learned room");
    ASSERT_NE (preset, nullptr);

    auto viaPreset = makeProcessor();
    ASSERT_TRUE (viaPreset->loadPresetXml (preset.get()));
    EXPECT_TRUE (sameSignal (viaPreset->getEarlyReflectionMagnitudes(), curve));
    EXPECT_TRUE (sameSignal (viaPreset->getImpulseResponseEstimate (true), learned->getImpulseResponseEstimate (true)));

    // The same through the text form of the clipboard.
    auto viaText = makeProcessor();
    ASSERT_TRUE (viaText->loadPresetXmlText (learned->createPresetXmlText ("Learned room")));
    EXPECT_TRUE (sameSignal (viaText->getEarlyReflectionMagnitudes(), curve));

    // Undo brings back the learned curve after another one replaced it.
    learned->storeUndoState();
    learned->setCustomDataElements ({ makeElement ("EarlyReflectionMagnitudes", { 2, 4097 }, 2 * 4097, 2.0f) });
    EXPECT_FALSE (sameSignal (learned->getEarlyReflectionMagnitudes(), curve));
    ASSERT_TRUE (learned->undo());
    EXPECT_TRUE (sameSignal (learned->getEarlyReflectionMagnitudes(), curve));

    // A/B: the other slot holds the defaults (no curve saved in ER mode 0), so switching there
    // keeps the curve, and switching back restores ER mode 2 with it.
    ASSERT_TRUE (learned->switchToAlternateSettings());
    EXPECT_EQ (learned->getParameterValue (erMode), 0.0f);
    ASSERT_TRUE (learned->switchToAlternateSettings());
    EXPECT_EQ (learned->getParameterValue (erMode), 2.0f);
    EXPECT_TRUE (sameSignal (learned->getEarlyReflectionMagnitudes(), curve));

    auto const expected = filteredOutput (*learned);
    EXPECT_LT (largestDifference (filteredOutput (*viaPreset), expected), 1.0e-6f);
}

TEST (NerovaProcessorTest, StateSavedWithoutTheFilterLeavesTheCurrentCurve)
{
    auto learned = makeProcessor();
    learnRoom (*learned);
    auto const curve = learned->getEarlyReflectionMagnitudes();

    auto plain = makeProcessor();
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    ASSERT_TRUE (plain->saveState (stream));          // ER mode 0: no curve in the state
    stream->setPosition (0);
    ASSERT_TRUE (learned->loadState (stream));
    EXPECT_TRUE (sameSignal (learned->getEarlyReflectionMagnitudes(), curve));
}

TEST (NerovaProcessorTest, MalformedCurveBlocksChangeNothing)
{
    auto processor = makeProcessor();
    learnRoom (*processor);
    auto const curve = processor->getEarlyReflectionMagnitudes();
    auto const filter = processor->getImpulseResponseEstimate (true);

    struct Case { char const* what; ProcessorDataElement element; };
    std::vector<Case> const cases {
        { "name in other letter case", makeElement ("earlyReflectionMagnitudes", { 1, 4097 }, 4097) },
        { "foreign name", makeElement ("EarlyReflections", { 1, 4097 }, 4097) },
        { "negative channel count", makeElement ("EarlyReflectionMagnitudes", { -1, 4097 }, 4097) },
        { "negative value count", makeElement ("EarlyReflectionMagnitudes", { 1, -4097 }, 4097) },
        { "claims a million values, holds 100", makeElement ("EarlyReflectionMagnitudes", { 1, 1000000 }, 100) },
        { "one value short", makeElement ("EarlyReflectionMagnitudes", { 2, 4097 }, 2 * 4097 - 1) },
        { "counts whose byte size wraps to 0 in 32 bits", makeElement ("EarlyReflectionMagnitudes", { 65536, 16384 }, 0) },
        { "count whose byte size wraps to 4 in 32 bits", makeElement ("EarlyReflectionMagnitudes", { 1, 0x40000001 }, 1) },
        { "absurd channel count", makeElement ("EarlyReflectionMagnitudes", { 100000, 1 }, 100000) },
        { "header cut short", makeElement ("EarlyReflectionMagnitudes", { 1 }, 0) },
        { "empty block", makeElement ("EarlyReflectionMagnitudes", {}, 0) },
        { "no stream", ProcessorDataElement ("EarlyReflectionMagnitudes", std::shared_ptr<velmo::files::MemoryStream>()) },
    };

    for (auto const& row : cases)
    {
        EXPECT_TRUE (processor->setCustomDataElements ({ row.element })) << row.what;
        EXPECT_TRUE (sameSignal (processor->getEarlyReflectionMagnitudes(), curve)) << row.what;
        EXPECT_TRUE (sameSignal (processor->getImpulseResponseEstimate (true), filter)) << row.what;
        EXPECT_TRUE (processor->hasErFilter()) << row.what;
        if (row.element.data != nullptr)
        {
            EXPECT_EQ (row.element.data->getPosition(), 0) << row.what << ": the element was changed";
        }
    }

    // The same blocks inside a processor state stream: the state loads, the curve stays.
    for (auto const& row : cases)
    {
        auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
        processor->saveState (stream);
        auto const cut = 4 + 8 * 27;                    // the marker and the blocks follow the values
        stream->setPosition (cut);
        stream->writeUInt64 (NerovaProcessor::customDataMarker);
        stream->writeInt32 (1);
        stream->writeString (row.element.name);
        auto const bytes = row.element.data != nullptr ? (int) row.element.data->getLength() : 0;
        stream->writeInt32 (bytes);
        if (bytes > 0)
            stream->write (row.element.data->getData(), bytes);
        stream->setPosition (0);

        processor->loadState (stream);
        EXPECT_TRUE (sameSignal (processor->getEarlyReflectionMagnitudes(), curve)) << row.what << " (state)";
    }
}

TEST (NerovaProcessorTest, WholeBlocksOfOtherShapesAreAdaptedOrEmptyTheCurve)
{
    auto processor = makeProcessor (48000.0, 2);

    // One channel while the input has two: two equal channels.
    std::vector<float> values (4097);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 1.0f + 0.5f * std::sin (0.01f * (float) k);
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    stream->writeInt32 (1);
    stream->writeInt32 (4097);
    stream->write (values.data(), 4097 * 4);
    stream->setPosition (0);
    processor->setParameterValue (erMode, 2.0f, nullptr, false);
    processor->setCustomDataElements ({ ProcessorDataElement ("EarlyReflectionMagnitudes", stream) });

    auto const curve = processor->getEarlyReflectionMagnitudes();
    ASSERT_EQ (curve.getNumOfChannels(), 2);
    ASSERT_EQ (curve.getNumOfSamples(), 4097);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4097; k += 512)
            EXPECT_FLOAT_EQ (curve.getReadPointer (c)[k], values[(size_t) k]);
    EXPECT_TRUE (processor->hasErFilter());

    // Counts of 0: the curve empties and the filter goes.
    processor->setCustomDataElements ({ makeElement ("EarlyReflectionMagnitudes", { 0, 0 }, 0) });
    EXPECT_TRUE (processor->getEarlyReflectionMagnitudes().isEmpty());
    EXPECT_FALSE (processor->hasErFilter());
    std::vector<ProcessorDataElement> elements;
    ASSERT_TRUE (processor->getCustomDataElements (elements));
    EXPECT_EQ (elements[0].data->getLength(), 8);

    // Several blocks: the last whole one stays.
    processor->setCustomDataElements ({ makeElement ("EarlyReflectionMagnitudes", { 2, 4097 }, 2 * 4097, 2.0f),
                                        makeElement ("EarlyReflectionMagnitudes", { 2, 4097 }, 2 * 4097, 3.0f),
                                        makeElement ("EarlyReflectionMagnitudes", { 2, 4097 }, 5, 4.0f) });
    EXPECT_EQ (processor->getEarlyReflectionMagnitudes().getReadPointer (1)[4096], 3.0f);
}

TEST (NerovaProcessorTest, CurveOfTheHighestSampleRateSurvivesAStateRoundTrip)
{
    // At the highest rates the engine takes, the frame is 32768 samples and a curve has
    // 131073 values per channel; what such a session saves must load back.
    auto const rate = 1536000.0;
    auto saved = makeProcessor (rate, 1);
    ASSERT_EQ (saved->getLongFrameSize(), 8 * 32768);

    Signal32 curve (1, 131073);
    for (int k = 0; k < curve.getNumOfSamples(); ++k)
        curve.getWritePointer (0)[k] = 1.0f + 0.25f * std::sin (0.001f * (float) k);
    saved->setParameterValue (erMode, 2.0f, nullptr, false);
    saved->loadEarlyReflectionMagnitudes (curve);

    std::vector<ProcessorDataElement> elements;
    ASSERT_TRUE (saved->getCustomDataElements (elements));

    auto loaded = makeProcessor (rate, 1);
    loaded->setParameterValue (erMode, 2.0f, nullptr, false);
    loaded->setCustomDataElements (elements);
    EXPECT_TRUE (sameSignal (loaded->getEarlyReflectionMagnitudes(), curve));
}

TEST (NerovaProcessorTest, CurveFromAnotherSampleRateNeverReadsOutOfBounds)
{
    // A curve learned at 48 kHz, brought as a state and as a preset to processors at other rates
    // (and so other long-frame sizes), then filtered, shown and learned on. Run under
    // AddressSanitizer, this proves no step reads or writes past the curve.
    auto learned = makeProcessor (48000.0, 2);
    learnRoom (*learned);
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    ASSERT_TRUE (learned->saveState (stream));
    auto const preset = learned->createPresetXml ("48 kHz room");

    struct Rate { double sampleRate; int numChannels; int bins; };
    for (auto const& rate : { Rate { 44100.0, 2, 4097 }, Rate { 32000.0, 2, 2049 }, Rate { 96000.0, 2, 8193 },
                              Rate { 44100.0, 1, 4097 }, Rate { 22050.0, 1, 2049 } })
    {
        for (bool throughPreset : { false, true })
        {
            SCOPED_TRACE (testing::Message() << rate.sampleRate << " Hz, " << rate.numChannels << " channel(s), "
                                             << (throughPreset ? "preset" : "state"));
            auto processor = makeProcessor (rate.sampleRate, rate.numChannels);
            if (throughPreset)
            {
                ASSERT_TRUE (processor->loadPresetXml (preset.get()));
            }
            else
            {
                stream->setPosition (0);
                ASSERT_TRUE (processor->loadState (stream));
            }

            auto const curve = processor->getEarlyReflectionMagnitudes();
            if (! curve.isEmpty())
            {
                EXPECT_EQ (curve.getNumOfChannels(), rate.numChannels);
                EXPECT_EQ (curve.getNumOfSamples(), rate.bins);
            }

            auto const estimate = processor->getImpulseResponseEstimate (false);
            if (! estimate.isEmpty())
            {
                EXPECT_EQ (estimate.getNumOfSamples(), processor->getLongFrameSize() / 2);
            }

            auto const input = makeReverberantNoise (rate.numChannels, 24576, 3);
            auto const filtered = run (*processor, input);
            for (int c = 0; c < filtered.getNumOfChannels(); ++c)
                for (int i = 0; i < filtered.getNumOfSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (filtered.getReadPointer (c)[i]));

            // Learning goes on from the loaded curve without a restart of mode 1 in between.
            processor->setParameterValue (erMode, 1.0f, nullptr, false);
            run (*processor, input);
            auto const relearned = processor->getEarlyReflectionMagnitudes();
            ASSERT_FALSE (relearned.isEmpty());
            EXPECT_EQ (relearned.getNumOfSamples(), rate.bins);
        }
    }
}

TEST (NerovaProcessorTest, FormatChangeAfterLearningKeepsEveryLengthConsistent)
{
    auto processor = makeProcessor (48000.0, 2);
    learnRoom (*processor);

    for (auto const& [sampleRate, numChannels] : { std::pair { 96000.0, 2 }, std::pair { 44100.0, 1 }, std::pair { 16000.0, 2 } })
    {
        auto const format = makeFormat (sampleRate, numChannels);
        ASSERT_TRUE (processor->setFormat (format, format));
        processor->reset();
        auto const output = run (*processor, makeReverberantNoise (numChannels, 16384, 5));
        EXPECT_EQ (output.getNumOfChannels(), numChannels);

        auto const curve = processor->getEarlyReflectionMagnitudes();
        if (! curve.isEmpty())
        {
            EXPECT_EQ (curve.getNumOfChannels(), numChannels);
            EXPECT_EQ (curve.getNumOfSamples(), processor->getLongFrameSize() / 2 + 1);
        }

        std::vector<ProcessorDataElement> elements;
        ASSERT_TRUE (processor->getCustomDataElements (elements));
        auto const saved = elements.back().data;
        std::int32_t c = 0, s = 0;
        ASSERT_TRUE (saved->readInt32 (c) && saved->readInt32 (s));
        if (c == 0 || s == 0)
        {
            EXPECT_EQ (saved->getLength(), 8);
            continue;
        }
        // The values, then the rate they were made at: the current one.
        EXPECT_EQ (saved->getLength(), 8 + (long long) c * s * 4 + 4);
        saved->setPosition (8 + (long long) c * s * 4);
        float savedRate = 0.0f;
        ASSERT_TRUE (saved->readFloat (savedRate));
        EXPECT_EQ (savedRate, (float) sampleRate);
    }
}

TEST (NerovaProcessorTest, BlocksAfterARefusedFormatStayInBounds)
{
    // A host that offers a layout the processor refuses goes on sending blocks of that layout.
    auto processor = makeProcessor (48000.0, 2);
    learnRoom (*processor);
    EXPECT_FALSE (processor->setFormat (makeFormat (48000.0, 6), makeFormat (48000.0, 2)));
    EXPECT_FALSE (processor->setFormat (makeFormat (48000.0, 2), makeFormat (44100.0, 2)));

    for (int numChannels : { 6, 1, 2, 14 })
    {
        for (int numSamples : { 1, 512, 3000 })
        {
            Signal32 block (numChannels, numSamples, 0.25f);
            auto const output = processor->process (block, false);
            for (int c = 0; c < output.getNumOfChannels(); ++c)
                for (int i = 0; i < output.getNumOfSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (output.getReadPointer (c)[i]));
        }
    }

    // The accepted format still works afterwards.
    auto const output = run (*processor, makeReverberantNoise (2, 8192, 9));
    EXPECT_EQ (output.getNumOfChannels(), 2);
    EXPECT_GT (output.getNumOfSamples(), 0);
}

TEST (NerovaProcessorTest, LearningFromASilentChannelKeepsCurveFilterAndPresetFinite)
{
    // Stereo with sound on the left only: the right channel's spectral flux and its smoothed
    // reference are 0 everywhere. Nothing learned from it may turn into a NaN anywhere.
    auto processor = makeProcessor (48000.0, 2);
    auto input = makeReverberantNoise (2, 72000, 11);
    std::fill (input.getWritePointer (1), input.getWritePointer (1) + input.getNumOfSamples(), 0.0f);

    processor->setParameterValue (erMode, 1.0f, nullptr, false);
    run (*processor, input);
    processor->setParameterValue (erMode, 2.0f, nullptr, false);
    processor->waitForUpdates();   // every block of the run below is filtered with the learned curve
    auto const output = run (*processor, input);

    auto allFinite = [] (Signal32 const& s)
    {
        for (int c = 0; c < s.getNumOfChannels(); ++c)
            for (int i = 0; i < s.getNumOfSamples(); ++i)
                if (! std::isfinite (s.getReadPointer (c)[i]))
                    return false;
        return true;
    };

    auto const curve = processor->getEarlyReflectionMagnitudes();
    ASSERT_FALSE (curve.isEmpty());
    EXPECT_TRUE (allFinite (curve));
    EXPECT_TRUE (allFinite (processor->getImpulseResponseEstimate (false)));
    EXPECT_TRUE (allFinite (processor->getImpulseResponseEstimate (true)));
    EXPECT_TRUE (allFinite (output));

    // The preset keeps finite values, and loads back as the same curve.
    auto const preset = processor->createPresetXml ("Half silent");
    auto restored = makeProcessor (48000.0, 2);
    ASSERT_TRUE (restored->loadPresetXml (preset.get()));
    EXPECT_TRUE (sameSignal (restored->getEarlyReflectionMagnitudes(), curve));
}

// A two-channel curve of values near the float limit, loaded into a processor with more channels,
// must stay finite when its channels are averaged.
TEST (NerovaProcessorTest, CurveOfHugeValuesIsAveragedOverChannelsWithoutOverflow)
{
    auto processor = makeProcessor (48000.0, 14);
    processor->setParameterValue (erMode, 2.0f, nullptr, false);
    processor->setCustomDataElements ({ makeElement ("EarlyReflectionMagnitudes", { 2, 2049 }, 2 * 2049, 3.0e38f) });

    auto const curve = processor->getEarlyReflectionMagnitudes();
    ASSERT_EQ (curve.getNumOfChannels(), 14);
    for (int c = 0; c < curve.getNumOfChannels(); ++c)
        for (int k = 0; k < curve.getNumOfSamples(); ++k)
            ASSERT_TRUE (std::isfinite (curve.getReadPointer (c)[k])) << c << " " << k;

    auto const output = run (*processor, makeReverberantNoise (14, 8192, 3));
    for (int c = 0; c < output.getNumOfChannels(); ++c)
        for (int i = 0; i < output.getNumOfSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getReadPointer (c)[i])) << c << " " << i;
}

TEST (NerovaProcessorTest, RestoringTheCurrentStateKeepsTheLearningAndTheEstimate)
{
    // Undo, A/B, a preset and a host restore of the values the processor already has must not
    // count as a change of "ER mode" or "Estimate reverb time": the curve being learned and the
    // reverb-time estimate carry on.
    using velmo::test::Burst;
    using velmo::test::BurstKind;
    constexpr double rate = 48000.0;
    auto const dry = velmo::test::makeDrySignal ({ { BurstKind::noise, 0.1, 0.6 }, { BurstKind::noise, 1.6, 0.6 },
                                                   { BurstKind::noise, 3.1, 0.6 } }, 4.5, rate);
    auto const wet = velmo::test::convolve (dry.samples, velmo::test::makeRoomResponse (1.0, 0.0, rate));

    struct Restore
    {
        char const* name;
        void (*apply) (NerovaProcessor&);
    };

    Restore const restores[] = {
        { "host state", [] (NerovaProcessor& p)
          {
              auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
              ASSERT_TRUE (p.saveState (stream));
              stream->setPosition (0);
              ASSERT_TRUE (p.loadState (stream));
          } },
        { "undo", [] (NerovaProcessor& p) { p.storeUndoState(); ASSERT_TRUE (p.undo()); } },
        { "A/B", [] (NerovaProcessor& p) { p.copyToAlternateSettings(); ASSERT_TRUE (p.switchToAlternateSettings()); } },
        { "preset", [] (NerovaProcessor& p)
          {
              auto const preset = p.createPresetXml ("Same");
              ASSERT_TRUE (p.loadPresetXml (preset.get()));
          } },
    };

    for (auto const& restore : restores)
    {
        auto processor = makeProcessor (rate, 1);
        processor->setParameterValue (erMode, 1.0f, nullptr, false);
        processor->setParameterValue (NerovaProcessor::estimateReverbTimeIndex, 1.0f, nullptr, false);

        Signal32 input (1, (int) wet.size());
        std::copy (wet.begin(), wet.end(), input.getWritePointer (0));
        run (*processor, input);

        auto const weight = processor->getLearnedWeight();
        auto const estimate = processor->getParameterValue (NerovaProcessor::reverbTimeIndex);
        ASSERT_GT (weight, 0.0) << restore.name;
        ASSERT_GT (estimate, 0.5f) << restore.name;

        restore.apply (*processor);
        run (*processor, input.extractSection (0, 8 * blockSize));

        // An emptied curve would start again from one frame's weight; a reset estimator from 0.1 s.
        EXPECT_GT (processor->getLearnedWeight(), weight) << restore.name;
        EXPECT_FALSE (processor->getEarlyReflectionMagnitudes().isEmpty()) << restore.name;
        EXPECT_NEAR (processor->getParameterValue (NerovaProcessor::reverbTimeIndex), estimate, 0.05f) << restore.name;
    }
}

namespace
{
constexpr double dipHz = 1000.0;

/** A curve with a dip of 14 dB around dipHz, over the bins of a long frame at sampleRate. */
Signal32 curveWithDip (int numChannels, int numBins, double sampleRate)
{
    Signal32 curve (numChannels, numBins);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < numBins; ++k)
        {
            auto const f = (double) k * sampleRate / (2.0 * (numBins - 1));
            curve.getWritePointer (c)[k] = (float) (1.0 - 0.8 * std::exp (-std::pow ((f - dipHz) / 60.0, 2.0)));
        }
    return curve;
}

/** The frequency of the curve's deepest bin at the processor's rate. */
double dipFrequency (NerovaProcessor& processor, double sampleRate)
{
    auto const curve = processor.getEarlyReflectionMagnitudes();
    if (curve.isEmpty())
        return 0.0;
    auto const* values = curve.getReadPointer (0);
    auto const deepest = std::min_element (values, values + curve.getNumOfSamples()) - values;
    return (double) deepest * sampleRate / (double) processor.getLongFrameSize();
}

/** The gain in dB of the early-reflection filter the processor applies, at one frequency. */
double filterGainDb (NerovaProcessor& processor, double sampleRate, double frequency)
{
    auto const response = processor.getImpulseResponseEstimate (true);
    std::complex<double> sum = 0.0;
    for (int j = 0; j < response.getNumOfSamples(); ++j)
        sum += (double) response.getReadPointer (0)[j] * std::polar (1.0, -2.0 * 3.14159265358979323846 * frequency * j / sampleRate);
    return 20.0 * std::log10 (std::abs (sum));
}

/** The host's state of a processor whose only custom data is the given curve block. */
std::shared_ptr<velmo::files::MemoryStream> stateWithCurveBlock (NerovaProcessor& processor, velmo::files::MemoryStream& block)
{
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    processor.saveState (stream);
    stream->setPosition (4 + 8 * 27);                   // the marker and the blocks follow the values
    stream->writeUInt64 (NerovaProcessor::customDataMarker);
    stream->writeInt32 (1);
    stream->writeString (NerovaProcessor::earlyReflectionMagnitudesName);
    stream->writeInt32 ((int) block.getLength());
    stream->write (block.getData(), (int) block.getLength());
    stream->setPosition (0);
    return stream;
}
} // namespace

TEST (NerovaProcessorTest, LearnedCurveKeepsItsFrequenciesThroughAChangeOfSampleRate)
{
    struct RateChange { double from, to; };
    for (auto const& change : { RateChange { 48000.0, 96000.0 }, RateChange { 96000.0, 48000.0 },
                                RateChange { 48000.0, 44100.0 }, RateChange { 44100.0, 192000.0 } })
    {
        SCOPED_TRACE (testing::Message() << change.from << " Hz to " << change.to << " Hz");
        auto running = makeProcessor (change.from, 2);
        running->setParameterValue (erMode, 2.0f, nullptr, false);
        running->loadEarlyReflectionMagnitudes (curveWithDip (2, running->getLongFrameSize() / 2 + 1, change.from));
        ASSERT_NEAR (dipFrequency (*running, change.from), dipHz, change.from / running->getLongFrameSize());
        auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
        ASSERT_TRUE (running->saveState (stream));

        // The running instance is prepared at the new rate (as a host does); another one restores
        // the state saved at the old rate.
        auto const format = makeFormat (change.to, 2);
        ASSERT_TRUE (running->setFormat (format, format));
        auto restored = makeProcessor (change.to, 2);
        stream->setPosition (0);
        ASSERT_TRUE (restored->loadState (stream));

        for (auto* processor : { running.get(), restored.get() })
        {
            auto const binSpacing = change.to / processor->getLongFrameSize();
            EXPECT_NEAR (dipFrequency (*processor, change.to), dipHz, binSpacing);

            // The filter lifts the dip where it is, and leaves the octaves around it alone.
            EXPECT_GT (filterGainDb (*processor, change.to, dipHz), 10.0);
            EXPECT_NEAR (filterGainDb (*processor, change.to, 2.0 * dipHz), 0.0, 0.5);
            EXPECT_NEAR (filterGainDb (*processor, change.to, 0.5 * dipHz), 0.0, 0.5);

            // Above what the old rate covered the curve neither boosts nor cuts.
            auto const curve = processor->getEarlyReflectionMagnitudes();
            for (int k = 0; k < curve.getNumOfSamples(); ++k)
            {
                if ((double) k * binSpacing > change.from / 2.0 + binSpacing)
                {
                    ASSERT_EQ (curve.getReadPointer (1)[k], 1.0f) << "bin " << k;
                }
            }
        }
    }
}

TEST (NerovaProcessorTest, StoredCurveWithoutItsRateIsPlacedWithinItsBinCountsFamilyOfRates)
{
    // A state saved before the rate was kept with the curve: at a rate that gives its bin count it
    // counts as made at that rate (a session reopened as it was saved); at another, 4097 values
    // (which 44.1 and 48 kHz both give) count as made at 48 kHz, 8193 at 96 kHz, 2049 at 24 kHz.
    struct Row { int bins; double madeAt; double restoredAt; };
    for (auto const& row : { Row { 4097, 44100.0, 44100.0 }, Row { 4097, 48000.0, 48000.0 }, Row { 4097, 48000.0, 96000.0 },
                             Row { 4097, 48000.0, 192000.0 }, Row { 8193, 96000.0, 48000.0 }, Row { 2049, 24000.0, 48000.0 } })
    {
        SCOPED_TRACE (testing::Message() << row.bins << " values restored at " << row.restoredAt << " Hz");
        auto const curve = curveWithDip (1, row.bins, row.madeAt);
        velmo::files::MemoryStream block (1024);
        block.writeInt32 (1);
        block.writeInt32 (row.bins);
        block.write (curve.getReadPointer (0), row.bins * 4);

        auto processor = makeProcessor (row.restoredAt, 2);
        processor->setParameterValue (erMode, 2.0f, nullptr, false);
        ASSERT_TRUE (processor->loadState (stateWithCurveBlock (*processor, block)));
        EXPECT_NEAR (dipFrequency (*processor, row.restoredAt), dipHz, row.restoredAt / processor->getLongFrameSize());
        EXPECT_GT (filterGainDb (*processor, row.restoredAt, dipHz), 10.0);
    }
}

TEST (NerovaProcessorTest, StoredRateThatIsNoRateRefusesTheState)
{
    auto processor = makeProcessor (48000.0, 2);
    processor->setParameterValue (erMode, 2.0f, nullptr, false);
    processor->loadEarlyReflectionMagnitudes (curveWithDip (2, 4097, 48000.0));
    auto const before = processor->getEarlyReflectionMagnitudes();

    for (float rate : { 0.0f, -48000.0f, 50.0f, 2.0e6f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (rate);
        velmo::files::MemoryStream block (1024);
        block.writeInt32 (1);
        block.writeInt32 (4097);
        for (int k = 0; k < 4097; ++k)
            block.writeFloat (2.0f);
        block.writeFloat (rate);
        EXPECT_FALSE (processor->loadState (stateWithCurveBlock (*processor, block)));
        EXPECT_TRUE (sameSignal (processor->getEarlyReflectionMagnitudes(), before));
    }
}
