/*
 * Tests the wrapper that hands a velmo processor to a JUCE plug-in host: its fixed identity, bus
 * layouts accepted per host, latency reporting, and the streaming path that must come out as gain
 * × input delayed by exactly the reported latency. Each test builds a TestProcessor, wraps it with
 * makeWrapper, calls prepareToPlay, then feeds blocks through playThrough or processBlock and
 * compares sample by sample with expectDelayed. The processor's latency, hop, throwOnBlock and
 * outputChannels fields steer each case, and its counters (numResets, numBlocks, longestBlock)
 * show what reached it. Tests that swap the processor's format or latency mid-stream check that
 * the wrapper restarts cleanly.
 */
#include "TestWrapper.h"

#include "framework/model/EditingCore.h"
#include "plugin/ParameterWrapper.h"

#include <gtest/gtest.h>

using velmo::ProcessorWrapper;
using velmo::audio::SpeakerId;

namespace
{
// Sample rate passed to every prepareToPlay and format conversion in these tests.
constexpr double rate = 48000.0;

/** Expects output = gain × input delayed by delay samples on the given channels, silence before. */
void expectDelayed (juce::AudioBuffer<float> const& output, juce::AudioBuffer<float> const& input, int delay, float gain,
                    int fromSample = 0, int numChannels = -1)
{
    // A negative channel count means all of the output's channels; a count below that (1 or 0)
    // leaves the rest to be checked by the caller.
    numChannels = numChannels < 0 ? output.getNumChannels() : numChannels;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = fromSample; i < output.getNumSamples(); ++i)
        {
            // Exact equality is intended: the gains used are 0.5 and 1.0, so each expected sample
            // is exact. With delay 1536, samples 0 to 1535 must be 0 and sample 1536 must equal
            // gain × input sample 0.
            auto const expected = i >= delay ? gain * input.getSample (ch, i - delay) : 0.0f;
            ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
        }
}
} // namespace

TEST (ProcessorWrapper, Identity)
{
    auto processor = std::make_shared<TestProcessor>();
    auto wrapper = makeWrapper (processor);

    EXPECT_EQ (wrapper->getName(), "Velmo Nerova 2");
    EXPECT_EQ (wrapper->getShortName(), "Nerova 2");
    EXPECT_EQ (wrapper->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (wrapper->acceptsMidi());
    EXPECT_FALSE (wrapper->producesMidi());
    EXPECT_FALSE (wrapper->hasEditor());   // its processor offers no interface
    EXPECT_EQ (wrapper->getSettingsName(), "Nerova2");

    // The product name reaches the processor as property 6.
    EXPECT_EQ (processor->getProperty (6).get<std::string>(), "Nerova 2");

    // One host parameter per existing processor parameter; the empty slot 4 is skipped.
    auto const& parameters = wrapper->getParameters();
    // The wrapper's parameter list is dense while the processor's indices are not, so host index 4
    // maps back to processor index 5.
    ASSERT_EQ (parameters.size(), 5);
    EXPECT_EQ (dynamic_cast<velmo::ParameterWrapper*> (parameters[4])->getParameterIndex(), 5);
    EXPECT_EQ (parameters[4]->getName (100), "Spectral smoothing");

    // The one VST callback answered: hosts may tell the plug-in of channel-count changes.
    char wants[] = "wantsChannelCountNotifications", other[] = "sendVstEvents";
    // Only this one string gets 1; any other capability query answers 0, as does the
    // manufacturer-specific call.
    EXPECT_EQ (wrapper->handleVstPluginCanDo (0, 0, wants, 0.0f), 1);
    EXPECT_EQ (wrapper->handleVstPluginCanDo (0, 0, other, 0.0f), 0);
    EXPECT_EQ (wrapper->handleVstManufacturerSpecific (0, 0, nullptr, 0.0f), 0);
}

TEST (ProcessorWrapper, SettingsNameAndVersionPacking)
{
    // Each row pins the settings name makeSettingsName builds from a product name and major
    // version; spaces and colons do not reach the result.
    struct Row { char const* product; int major; char const* settingsName; };
    for (auto const& row : { Row { "Nerova 2", 2, "Nerova2" }, Row { "Nerova:", 2, "Nerova2" },
                             Row { "Nerova ", 3, "Nerova3" }, Row { "A: B", 2, "AB" } })
        EXPECT_EQ (ProcessorWrapper::makeSettingsName (row.product, row.major), row.settingsName) << row.product;

    // The packed values match major in bits 16 and up, minor from bit 8 and patch in the low byte,
    // summed: "2.256.0" gives 0x20000 + 256 × 0x100 = 0x30000. A missing patch counts as 0 and an
    // empty string gives 0.
    struct Version { char const* text; std::uint32_t packed; };
    for (auto const& row : { Version { "2.1.0", 0x00020100 }, Version { "2.1", 0x00020100 }, Version { "2.0.2", 0x00020002 },
                             Version { "2.256.0", 0x00030000 }, Version { "", 0 } })
        EXPECT_EQ (ProcessorWrapper::packVersion (row.text), row.packed) << row.text;
}

TEST (ProcessorWrapper, TrackPropertiesReachTheProcessor)
{
    auto processor = std::make_shared<TestProcessor>();
    auto wrapper = makeWrapper (processor);
    // Track name and colour go to the processor as properties 8 and 9; the colour arrives as its
    // 32-bit ARGB value.
    wrapper->updateTrackProperties ({ "Vocals", juce::Colour (0xff112233) });
    EXPECT_EQ (processor->getProperty (8).get<std::string>(), "Vocals");
    EXPECT_EQ (processor->getProperty (9).get<unsigned int>(), 0xff112233u);
}

TEST (ProcessorWrapper, BusLayouts)
{
    auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
    using Set = juce::AudioChannelSet;

    // Builds a layout with exactly one input and one output bus; the extra-bus and no-input rows
    // are built by hand below.
    auto const layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    struct Row { char const* what; juce::AudioProcessor::BusesLayout layout; char const* host; bool supported; };
    auto twoInputs = layout (Set::stereo(), Set::stereo());
    twoInputs.inputBuses.add (Set::stereo());
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());

    // Matching sets up to 14 channels are accepted and 16 are not; mismatched input and output,
    // extra or missing buses, discrete and ambisonic sets are refused for a processor that keeps
    // its channel count. The two EDIUS rows show that this host allows only stereo and that its
    // name is matched without regard to case.
    Row const rows[] = {
        { "stereo", layout (Set::stereo(), Set::stereo()), "Host", true },
        { "mono", layout (Set::mono(), Set::mono()), "Host", true },
        { "5.1", layout (Set::create5point1(), Set::create5point1()), "Host", true },
        { "14 channels", layout (Set::create7point1point6(), Set::create7point1point6()), "Host", true },
        { "16 channels", layout (Set::create9point1point6(), Set::create9point1point6()), "Host", false },
        { "mono in, stereo out", layout (Set::mono(), Set::stereo()), "Host", false },
        { "mono in, stereo out in Live", layout (Set::mono(), Set::stereo()), "Ableton Live 11", false },
        { "two input buses", twoInputs, "Host", false },
        { "no input bus", noInput, "Host", false },
        { "discrete channels only", layout (Set::discreteChannels (2), Set::discreteChannels (2)), "Host", false },
        { "ambisonic", layout (Set::ambisonic (1), Set::ambisonic (1)), "Host", false },
        { "3 channels in EDIUS", layout (Set::createLCR(), Set::createLCR()), "EDIUS", false },
        { "stereo in EDIUS", layout (Set::stereo(), Set::stereo()), "edius", true },
    };

    for (auto const& row : rows)
    {
        // isBusesLayoutSupported decides by the host's file, so each row sets it before asking.
        wrapper->hostFile = juce::File ("/opt/hosts").getChildFile (row.host);
        EXPECT_EQ (wrapper->isBusesLayoutSupported (row.layout), row.supported) << row.what;
    }

    // Premiere limits to stereo only when its path names one of the CS versions.
    auto const lcr = layout (Set::createLCR(), Set::createLCR());
    wrapper->hostFile = juce::File ("/Applications/Adobe Premiere Pro CS6/Adobe Premiere Pro.app");
    EXPECT_FALSE (wrapper->isBusesLayoutSupported (lcr));
    wrapper->hostFile = juce::File ("/Applications/Adobe Premiere Pro 2024/Adobe Premiere Pro.app");
    EXPECT_TRUE (wrapper->isBusesLayoutSupported (lcr));
}

TEST (ProcessorWrapper, DifferentInputAndOutputSetsNeedAProcessorThatAllowsThemAndNotLive)
{
    // Overriding allowChannelCountChange is all it takes to make mono in, stereo out acceptable,
    // except in Live.
    struct Adaptable : TestProcessor
    {
        bool allowChannelCountChange() override { return true; }
    };

    auto wrapper = makeWrapper (std::make_shared<Adaptable>());
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());

    struct Row { char const* host; bool supported; };
    // "LIVE" is refused like "Ableton Live 11", so the match on the host name ignores case.
    for (auto const& row : { Row { "Host", true }, Row { "Ableton Live 11", false }, Row { "LIVE", false } })
    {
        wrapper->hostFile = juce::File ("/opt/hosts").getChildFile (row.host);
        EXPECT_EQ (wrapper->isBusesLayoutSupported (monoToStereo), row.supported) << row.host;
    }
}

TEST (ProcessorWrapper, FormatFromChannelSet)
{
    auto const format = ProcessorWrapper::getFormatFromChannelSet (juce::AudioChannelSet::create5point1(), 44100.0);
    EXPECT_EQ (format.sampleRate, 44100.0);
    EXPECT_EQ (format.speakers, (std::vector<SpeakerId> { SpeakerId::left, SpeakerId::right, SpeakerId::centre, SpeakerId::lfe,
                                                         SpeakerId::leftSurround, SpeakerId::rightSurround }));
    EXPECT_EQ (format.speakerDescriptions.size(), 6u);

    // A JUCE mono set's one channel is the centre.
    EXPECT_EQ (ProcessorWrapper::getFormatFromChannelSet (juce::AudioChannelSet::mono(), rate).speakers,
               std::vector<SpeakerId> { SpeakerId::centre });

    // Channel types without a speaker of their own are undefined.
    auto const discrete = ProcessorWrapper::getFormatFromChannelSet (juce::AudioChannelSet::discreteChannels (12), rate);
    // One undefined entry per discrete channel, so the count still matches the set.
    EXPECT_EQ (discrete.speakers, std::vector<SpeakerId> (12, SpeakerId::undefined));
}

TEST (ProcessorWrapper, PrepareSetsFormatsResetsAndReportsLatency)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    processor->additionalLatency = 64;
    auto wrapper = makeWrapper (processor);

    wrapper->prepareToPlay (rate, 512);
    EXPECT_EQ (processor->getEstimatedBlockSize(), 512);
    EXPECT_EQ (processor->getInputFormat().getNumOfChannels(), 2);
    EXPECT_EQ (processor->getInputFormat().sampleRate, rate);
    EXPECT_EQ (processor->numResets, 1);
    // Both latency terms are summed: 1536 + 64 = 1600.
    EXPECT_EQ (wrapper->getLatencySamples(), 1536 + 64);   // the host hears of both terms
}

TEST (ProcessorWrapper, LatencyIsReportedFromConstruction)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1000;
    processor->additionalLatency = 24;
    auto wrapper = makeWrapper (processor);
    EXPECT_EQ (wrapper->getLatencySamples(), 1024);
    // Latency is known before any prepare, and construction alone triggers no reset.
    EXPECT_EQ (processor->numResets, 0);
}

TEST (ProcessorWrapper, PrepareWithoutInputChannelsGivesMonoAndNothingElse)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    auto wrapper = makeWrapper (processor, velmo::ProcessorWrapper::BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true));

    wrapper->prepareToPlay (rate, 512);
    // Without an input bus the processor is given mono in and out, is never reset, and the host is
    // told of no latency.
    EXPECT_EQ (processor->getInputFormat().speakers, std::vector<SpeakerId> { SpeakerId::mono });
    EXPECT_EQ (processor->getOutputFormat().speakers, std::vector<SpeakerId> { SpeakerId::mono });
    EXPECT_EQ (processor->getInputFormat().sampleRate, rate);
    EXPECT_EQ (processor->numResets, 0);
    EXPECT_EQ (wrapper->getLatencySamples(), 0);
}

TEST (ProcessorWrapper, OutputIsDelayedByExactlyTheLatencyForEveryBlockSize)
{
    // The extra 123 samples leave a partial last block for every block size below, and block size
    // 1 feeds one sample at a time.
    auto const input = makeNoise (2, 3 * 4096 + 123);

    for (auto const blockSize : { 1, 64, 512, 4096 })
    {
        auto processor = std::make_shared<TestProcessor>();
        processor->latency = 1536;
        processor->hop = 512;
        auto wrapper = makeWrapper (processor);
        wrapper->prepareToPlay (rate, blockSize);
        EXPECT_EQ (wrapper->getLatencySamples(), 1536);

        auto const output = playThrough (*wrapper, input, blockSize);
        SCOPED_TRACE (blockSize);
        // Gain 0.5 is what the TestProcessor applies; the delay must stay 1536 whatever the block
        // size.
        expectDelayed (output, input, 1536, 0.5f);
    }
}

TEST (ProcessorWrapper, BlocksLongerThanAnnouncedGoToTheProcessorInPiecesAndStayExact)
{
    // A host that announces 256 and sends 10000: the processor never sees more than 4096 samples at
    // once (its buffers are made for that), and the output is the same delayed stream.
    auto const input = makeNoise (2, 3 * 10000);
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    processor->hop = 512;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 256);

    // One call of 10000 samples, although 256 was announced at prepare.
    auto const output = playThrough (*wrapper, input, 10000);
    expectDelayed (output, input, 1536, 0.5f);
    EXPECT_LE (processor->longestBlock, 4096);
    EXPECT_GT (processor->longestBlock, 0);
}

TEST (ProcessorWrapper, BypassIsTheInputDelayedByTheLatency)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    processor->hop = 512;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 480);

    auto const input = makeNoise (2, 10000);
    // Passes true for bypass: the processor is still told of it, and the output is the input
    // unchanged (gain 1) but delayed by the same latency as the processed signal, so switching
    // bypass does not shift the timing.
    auto const output = playThrough (*wrapper, input, 480, true);
    EXPECT_TRUE (processor->lastBypassed);
    expectDelayed (output, input, 1536, 1.0f);
}

TEST (ProcessorWrapper, WithoutLatencyTheOutputPassesStraightThroughAndIsPadded)
{
    auto processor = std::make_shared<TestProcessor>();
    // With no latency the wrapper adds no delay, so the samples the processor does not hand back
    // show up as zero padding at the block's end.
    processor->hop = 100;   // hands back 500 of each 512
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 512);

    auto input = makeNoise (2, 512);
    auto output = playThrough (*wrapper, input, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (output.getSample (ch, i), i < 500 ? 0.5f * input.getSample (ch, i) : 0.0f);
}

TEST (ProcessorWrapper, EmptyBlockChangesNothing)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 512);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    wrapper->processBlock (empty, midi);
    // A block of zero samples reaches the processor neither as a block nor as a reset; the one
    // reset counted is prepareToPlay's.
    EXPECT_EQ (processor->numBlocks, 0);
    EXPECT_EQ (processor->numResets, 1);
}

TEST (ProcessorWrapper, LatencyChangeRestartsTheDelay)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    processor->hop = 256;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 512);

    auto const input = makeNoise (2, 20 * 512);
    juce::AudioBuffer<float> first (2, 10 * 512), second (2, 10 * 512);
    for (int ch = 0; ch < 2; ++ch)
    {
        first.copyFrom (ch, 0, input, ch, 0, 10 * 512);
        second.copyFrom (ch, 0, input, ch, 10 * 512, 10 * 512);
    }

    expectDelayed (playThrough (*wrapper, first, 512), first, 1536, 0.5f);
    // Changed between calls: the wrapper must notice it on the next block, report 1024 and restart
    // the delay line.
    processor->latency = 1024;
    auto const after = playThrough (*wrapper, second, 512);
    EXPECT_EQ (wrapper->getLatencySamples(), 1024);
    // Samples 0 to 1023 of the second run are silent, and from there on they are second's samples
    // delayed by the new latency, not the old one.
    expectDelayed (after, second, 1024, 0.5f);   // silence for the new delay, then exactly delayed
}

TEST (ProcessorWrapper, FailedBlockIsSilentAndTheDelayStaysAligned)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    processor->hop = 512;
    // The processor throws inside its sixth block, so five blocks of 512 come out exact first.
    processor->throwOnBlock = 6;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 512);

    auto const input = makeNoise (2, 20 * 512);
    auto const output = playThrough (*wrapper, input, 512);

    // Blocks before the failure are exact; the failed block is silent; after it the output
    // starts again from a reset and is exactly delayed once more.
    juce::AudioBuffer<float> before (2, 5 * 512);
    for (int ch = 0; ch < 2; ++ch)
        before.copyFrom (ch, 0, output, ch, 0, 5 * 512);
    expectDelayed (before, input, 1536, 0.5f);

    // Silent from the failed block's start to its end plus one latency: 5 × 512 = 2560 up to 6 ×
    // 512 + 1536 = 4608, since the reset after the failure empties the delay line.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 5 * 512; i < 6 * 512 + 1536; ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.0f) << i;

    // From 4608 on, output[i] equals 0.5 × input[i − 1536] again, so the timeline keeps its
    // original alignment across the failure.
    expectDelayed (output, input, 1536, 0.5f, 6 * 512 + 1536);
}

TEST (ProcessorWrapper, ChannelMismatchIsSilentAndNothingIsReadPastTheBuffer)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    processor->hop = 512;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 512);

    // A host buffer with fewer channels than the bus.
    juce::AudioBuffer<float> narrow (1, 512);
    narrow.clear();
    // A single non-zero sample, so a cleared buffer is distinguishable from one left untouched.
    narrow.setSample (0, 3, 1.0f);
    juce::MidiBuffer midi;
    wrapper->processBlock (narrow, midi);
    // The one-channel buffer against a stereo bus is cleared, and the processor is never called.
    EXPECT_EQ (narrow.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (processor->numBlocks, 0);

    // A processor whose input format differs from the bus.
    velmo::audio::AudioFormat mono (rate, { SpeakerId::mono });
    // Mono in and out against the stereo bus is refused the same way, giving silence.
    processor->setFormat (mono, mono);
    auto block = makeNoise (2, 512);
    wrapper->processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (processor->numBlocks, 0);

    // Back to a matching format: exactly delayed again from the restart on.
    velmo::audio::AudioFormat stereo (rate, { SpeakerId::left, SpeakerId::right });
    processor->setFormat (stereo, stereo);
    auto const input = makeNoise (2, 8 * 512);
    // Once the format matches the bus again, output is exact from the restart on.
    expectDelayed (playThrough (*wrapper, input, 512), input, 1536, 0.5f);
}

TEST (ProcessorWrapper, ResultWithFewerChannelsKeepsTheDelayAndSilencesTheRest)
{
    // The processor returns fewer channels than the bus carries: one, then none.
    for (auto const outputChannels : { 1, 0 })
    {
        auto processor = std::make_shared<TestProcessor>();
        processor->latency = 1536;
        processor->hop = 512;
        processor->outputChannels = outputChannels;
        auto wrapper = makeWrapper (processor);
        wrapper->prepareToPlay (rate, 256);

        auto const input = makeNoise (2, 6000);
        auto const output = playThrough (*wrapper, input, 256);
        SCOPED_TRACE (outputChannels);
        // Only the returned channels are compared; with 0 this compares nothing and the loop below
        // checks both channels are silent.
        expectDelayed (output, input, 1536, 0.5f, 0, outputChannels);
        for (int ch = outputChannels; ch < 2; ++ch)
            EXPECT_EQ (output.getMagnitude (ch, 0, output.getNumSamples()), 0.0f);
    }
}

TEST (ProcessorWrapper, CreationRecordsTheLanguage)
{
    auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
    // Making a wrapper stores a UILanguage value in the shared editing properties container.
    auto const language = velmo::editing::properties::_gPropertiesContainer.getProperty (velmo::editing::properties::uiLanguagePropertyId);
    EXPECT_TRUE (language.holds<velmo::editing::UILanguage>());
}

TEST (ProcessorWrapper, HostResetKeepsTheDelayExact)
{
    auto processor = std::make_shared<TestProcessor>();
    processor->latency = 1536;
    processor->hop = 512;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 300);

    // Blocks of 300 leave input inside the processor that it has not handed back yet; a reset
    // drops it, and the output must still be exactly delayed afterwards.
    auto const first = makeNoise (2, 7 * 300, 5);
    expectDelayed (playThrough (*wrapper, first, 300), first, 1536, 0.5f);
    // A host reset between runs must restart the delay line so the second run is exact from its
    // first sample.
    wrapper->reset();
    auto const second = makeNoise (2, 20 * 300, 6);
    expectDelayed (playThrough (*wrapper, second, 300), second, 1536, 0.5f);
}

#if defined (__SSE__)
TEST (ProcessorWrapper, FlushToZeroForTheCallOnlyAlsoWhenTheBlockFails)
{
    // The MXCSR bits for flush-to-zero and denormals-are-zero, tested as a pair.
    constexpr unsigned int flushToZeroAndDenormalsAreZero = 0x8040;

    auto processor = std::make_shared<TestProcessor>();
    processor->throwOnBlock = 2;
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (rate, 64);

    auto const saved = _mm_getcsr();
    // Clears both bits first so that seeing them set inside the block proves the wrapper set them.
    _mm_setcsr (saved & ~flushToZeroAndDenormalsAreZero);
    auto const before = _mm_getcsr();

    for (int block = 1; block <= 2; ++block)   // the second block throws inside the processor
    {
        auto buffer = makeNoise (2, 64);
        juce::MidiBuffer midi;
        wrapper->processBlock (buffer, midi);

        SCOPED_TRACE (block);
        // Both bits must be on while the processor runs, and the caller's MXCSR must be back as
        // before after the call, including after the block that throws.
        EXPECT_EQ (processor->floatingPointModeInBlock & flushToZeroAndDenormalsAreZero, flushToZeroAndDenormalsAreZero);
        EXPECT_EQ (_mm_getcsr(), before);
    }

    // Puts back the floating-point mode the test found, for the tests that follow.
    _mm_setcsr (saved);
}
#endif
