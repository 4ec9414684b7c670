// The audio callback as hosts drive it: every host event (parameter automation, mode switches,
// program changes, state restores, undo and A/B from another thread, reset, a new prepareToPlay,
// blocks larger than prepared) at every block size and in a small and a large format. On the
// audio thread no block may allocate, free, plan an FFT or wait for a thread that holds a lock it
// needs for more than a swap (checked by what the other threads do while they hold such a lock).

#include "realtime/AudioThreadMonitor.h"

#include "plugin/TestWrapper.h"

#include "engine/NerovaProcessor.h"
#include "framework/state/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::NerovaProcessor;
using velmo::test::AudioThreadCounts;
using velmo::test::AudioThreadMonitor;
using velmo::test::SharedLockCounts;
using velmo::test::SharedLockWatch;

struct Format
{
    char const* name;
    double sampleRate;
    juce::AudioChannelSet channels;
};

std::vector<Format> const formats {
    { "Stereo44k", 44100.0, juce::AudioChannelSet::stereo() },
    { "Channels14At192k", 192000.0, juce::AudioChannelSet::create7point1point6() },
    { "Stereo48k", 48000.0, juce::AudioChannelSet::stereo() },
};

/** The formats every event runs in, unless it names its own. */
std::vector<std::string> const usualFormats { "Stereo44k", "Channels14At192k" };

/** Block sizes: one size throughout, or a size that changes every block (0). */
std::vector<int> const blockSizes { 1, 64, 512, 4096, 0 };

/** The changing sizes, in turn: powers of two and others, up to the largest a host sends. */
int changingBlockSize (int block)
{
    static int const sizes[] = { 512, 256, 4096, 1, 700, 64, 129, 2048, 3, 1024, 4095, 128 };
    return sizes[block % (int) std::size (sizes)];
}

/** What a host does around the blocks: once before playing, and before every block. */
struct Event
{
    char const* name;
    /** Runs on the audio thread before block b (not counted), e.g. automation. */
    std::function<void (TestWrapper&, NerovaProcessor&, int block, int played)> beforeBlock;
    /** Runs on another thread for as long as the blocks play (e.g. state restores). */
    std::function<void (TestWrapper&, NerovaProcessor&, int round)> elsewhere;
    /** Plays a block bypassed. */
    std::function<bool (int block)> bypassed;
    /** The block size the host announces in prepareToPlay, when not the one it plays. */
    int announcedBlockSize = 0;
    /** Prepares twice (the second time with another announced size) before playing. */
    bool preparesAgain = false;
    /** The other thread's pause between two rounds, in microseconds. */
    int pauseMicroseconds = 300;
    /** The samples the blocks must have played between two rounds of the other thread. */
    int samplesBetweenRounds = 0;
    /** The other thread takes no lock that the audio thread takes (it hands its work over). */
    bool elsewhereTakesNoSharedLock = false;
    /** A fresh instance, only prepared: nothing learned, loaded or switched on before the blocks. */
    bool freshInstance = false;
    /** Runs once on the test's thread after the preparation, before the blocks (e.g. a restore). */
    std::function<void (TestWrapper&, NerovaProcessor&, Format const&)> beforePlaying {};
    /** The formats the event runs in (by name); empty: usualFormats. */
    std::vector<std::string> formatNames {};
    /** Whether it runs with blocks of a size that changes every block too. */
    bool changingBlocks = true;
    /** Whether the blocks learn a curve (checked at the end). */
    bool learns = false;
    /** Whether the early-reflection filter runs at the end (checked). */
    bool endsWithFilter = false;
};

/** A host's state of a fresh instance saved in "ER mode" "Enabled": nothing learned, so its curve
    is empty (0 channels). */
juce::MemoryBlock stateSavedEnabledWithNothingLearned (Format const& format)
{
    auto processor = std::make_shared<NerovaProcessor>();
    processor->initialiseSettings ({}, {});
    auto wrapper = makeWrapper (processor, velmo::ProcessorWrapper::BusesProperties()
                                               .withInput ("Input", format.channels, true)
                                               .withOutput ("Output", format.channels, true));
    processor->setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled, nullptr, false);
    juce::MemoryBlock state;
    wrapper->getStateInformation (state);
    return state;
}

/** Two values of parameter p, far enough apart to change what it controls. */
float automationValue (NerovaProcessor& processor, int p, int block)
{
    float min = 0.0f, max = 1.0f;
    processor.getParameterRange (p, min, max);

    if (p == Dereverberation::erModeIndex)
        return (float) (block / 4 % 3);   // every mode in turn, a few blocks each

    // A new value in nearly every block, in an order that frames (a hop apart) see both of.
    auto const flip = ((unsigned) block * 2654435761u >> 13) & 1u;
    return min + (max - min) * (flip == 0 ? 0.3f : 0.7f);
}

std::vector<Event> makeEvents()
{
    std::vector<Event> events;
    events.push_back ({ "SteadyState", {}, {}, {} });

    // Every parameter automated every block.
    static std::vector<std::string> names;
    NerovaProcessor probe;
    names.clear();
    for (int p = 0; p < Dereverberation::numParameters; ++p)
    {
        auto const name = probe.getParameterDescription (p).name;
        std::string id = "Automated";
        for (auto ch : name)
            if (std::isalnum ((unsigned char) ch))
                id += ch;
        names.push_back (id);
    }

    for (int p = 0; p < Dereverberation::numParameters; ++p)
        events.push_back ({ names[(size_t) p].c_str(),
                            [p] (TestWrapper&, NerovaProcessor& processor, int block, int)
                            { processor.setParameterValue (p, automationValue (processor, p, block), nullptr, false); },
                            {}, {} });

    // Mode switches, now and then (the early-reflection stage learns between them).
    events.push_back ({ "EarlyReflectionModeSwitches",
                        [] (TestWrapper&, NerovaProcessor& processor, int block, int)
                        {
                            static int const order[] = { 1, 2, 0, 2, 1, 0 };
                            if (block % 97 == 0)
                                processor.setParameterValue (Dereverberation::erModeIndex, (float) order[(block / 97) % 6], nullptr, false);
                        },
                        {}, {} });
    events.push_back ({ "BypassSwitches", {}, {}, [] (int block) { return block % 7 < 3; } });

    // The early-reflection filter switched on and off (never to "Estimate", so the learned curve
    // stays) while its gain moves: crossfades in and out, turned round before they end, and from one
    // response to the next.
    events.push_back ({ "EarlyReflectionFilterOnAndOffWhileItsGainMoves",
                        [] (TestWrapper&, NerovaProcessor& processor, int, int played)
                        {
                            static int const modes[] = { 2, 2, 2, 2, 0, 2, 0, 0, 0, 0, 2, 0 };
                            processor.setParameterValue (Dereverberation::erModeIndex, (float) modes[(played / 300) % 12], nullptr, false);
                            processor.setParameterValue (Dereverberation::erFilterGainIndex, (played / 150) % 2 == 0 ? 0.0f : -8.0f, nullptr, false);
                        },
                        {}, {} });

    // The first switch of "ER mode" to "Estimate" on a fresh instance: the learning starts with no
    // curve ever made or loaded.
    Event firstEstimate { "FirstSwitchToEstimateOnAFreshInstance",
                          [] (TestWrapper&, NerovaProcessor& processor, int block, int)
                          {
                              if (block == 3)
                                  processor.setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEstimate, nullptr, false);
                          },
                          {}, {} };
    firstEstimate.freshInstance = true;
    events.push_back (firstEstimate);

    // A session saved in "Enabled" before anything was learned is restored (its curve is empty),
    // then the learning starts.
    Event estimateAfterEmptyRestore { "EstimateAfterARestoreSavedEnabledWithNothingLearned",
                                      [] (TestWrapper&, NerovaProcessor& processor, int block, int)
                                      {
                                          if (block == 3)
                                              processor.setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEstimate, nullptr, false);
                                      },
                                      {}, {} };
    estimateAfterEmptyRestore.beforePlaying = [] (TestWrapper& wrapper, NerovaProcessor& processor, Format const& format)
    {
        auto const state = stateSavedEnabledWithNothingLearned (format);
        wrapper.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (processor.getEarlyReflectionMagnitudes().isEmpty());
    };
    estimateAfterEmptyRestore.formatNames = { "Stereo48k", "Channels14At192k" };
    estimateAfterEmptyRestore.changingBlocks = false;
    estimateAfterEmptyRestore.learns = true;
    events.push_back (estimateAfterEmptyRestore);

    // The filter dropped by an empty curve (what a restore of a session saved in "Enabled" with
    // nothing learned loads), "Disabled", a curve loaded, "Enabled" again: the filter made for the
    // new curve takes the place of the dropped one.
    Event filterAfterEmptyCurve { "FilterAgainAfterAnEmptyCurveDroppedIt",
                                  [] (TestWrapper& wrapper, NerovaProcessor& processor, int, int played)
                                  {
                                      static int step = 0;
                                      // The first step comes with the first block, so that even at
                                      // blocks of 4096 two blocks follow the last one.
                                      auto const due = 1 + (int) (played / (0.08 * processor.getInputFormat().sampleRate));
                                      if (played == 0)
                                          step = 0;
                                      // Once "Enabled" again, each block waits (uncounted) for the
                                      // worker until the new filter runs, however busy the machine.
                                      if (step >= 4 && ! processor.hasErFilter())
                                          processor.waitForUpdates();
                                      if (due <= step || step >= 4)
                                          return;
                                      ++step;
                                      if (step == 1)
                                      {
                                          processor.loadEarlyReflectionMagnitudes ({});
                                      }
                                      else if (step == 2)
                                      {
                                          processor.setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erDisabled, nullptr, false);
                                      }
                                      else if (step == 3)
                                      {
                                          auto const numChannels = wrapper.getTotalNumInputChannels();
                                          velmo::audio::Signal32 curve (numChannels, processor.getLongFrameSize() / 2 + 1);
                                          for (int c = 0; c < numChannels; ++c)
                                              for (int k = 0; k < curve.getNumOfSamples(); ++k)
                                                  curve.getWritePointer (c)[k] = 1.0f + 0.3f * std::cos (0.02f * (float) k + (float) c);
                                          processor.loadEarlyReflectionMagnitudes (curve);
                                      }
                                      else
                                      {
                                          processor.setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled, nullptr, false);
                                      }
                                  },
                                  {}, {} };
    filterAfterEmptyCurve.formatNames = { "Stereo48k", "Channels14At192k" };
    filterAfterEmptyCurve.changingBlocks = false;
    filterAfterEmptyCurve.endsWithFilter = true;
    events.push_back (filterAfterEmptyCurve);

    // From another thread while the blocks play.
    events.push_back ({ "ProgramChanges", {},
                        [] (TestWrapper& wrapper, NerovaProcessor&, int round)
                        {
                            wrapper.now += 1000;
                            wrapper.setCurrentProgram (round % wrapper.getNumPrograms());
                        },
                        {} });
    events.push_back ({ "StateRestores", {},
                        [] (TestWrapper& wrapper, NerovaProcessor& processor, int round)
                        {
                            static thread_local juce::MemoryBlock state;
                            if (round == 0)
                            {
                                processor.setParameterValue (Dereverberation::erModeIndex, 2.0f, nullptr, false);
                                wrapper.getStateInformation (state);
                            }
                            wrapper.setStateInformation (state.getData(), (int) state.getSize());
                        },
                        {} });
    events.push_back ({ "UndoRedoAndAlternateSettings", {},
                        [] (TestWrapper&, NerovaProcessor& processor, int round)
                        {
                            switch (round % 4)
                            {
                                case 0: processor.storeUndoState(); processor.setParameterValueAndNotifyAsGesture (Dereverberation::erHighCutIndex, 3000.0f + 100.0f * (float) (round % 50)); break;
                                case 1: processor.undo(); break;
                                case 2: processor.switchToAlternateSettings(); break;
                                default: processor.redo(); break;
                            }
                        },
                        {} });
    // Resets far enough apart for audio to come out between them (more than the latency).
    // The audio thread never waits for them: the other thread hands them over without a lock.
    Event resets { "ResetsFromAnotherThread", {}, [] (TestWrapper& wrapper, NerovaProcessor&, int) { wrapper.reset(); }, {} };
    resets.samplesBetweenRounds = 20000;
    resets.elsewhereTakesNoSharedLock = true;
    events.push_back (resets);
    events.push_back ({ "ResetsOnTheAudioThread",
                        [] (TestWrapper& wrapper, NerovaProcessor&, int block, int played)
                        {
                            // A few resets in the first blocks, then one every 30000 samples.
                            static int before = 0;
                            if ((block > 0 && block % 53 == 0 && block < 400) || (block > 0 && played / 30000 != before / 30000))
                                wrapper.reset();
                            before = played;
                        },
                        {}, {} });

    Event again { "PrepareToPlayAgain", {}, {}, {} };
    again.preparesAgain = true;
    events.push_back (again);

    Event larger { "BlocksLargerThanPrepared", {}, {}, {} };
    larger.announcedBlockSize = 32;
    events.push_back (larger);

    return events;
}

std::vector<Event> const& getEvents()
{
    static auto const events = makeEvents();
    return events;
}

/** The folder of this process's presets: made afresh (test processes run side by side, and a
    process number may come again), removed when the tests end. */
juce::File const& getPresetRoot()
{
    static juce::File const root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getNonexistentChildFile ("velmo-host-event-presets-" + juce::String ((int) ::getpid()), "", false);
    return root;
}

/** A preset folder with a few presets, one of them with a learned curve. */
juce::File writePresets (double sampleRate, int numChannels)
{
    auto const folder = getPresetRoot().getChildFile (juce::String (sampleRate) + "-" + juce::String (numChannels));
    if (folder.isDirectory())
        return folder;

    folder.createDirectory();
    NerovaProcessor p;
    p.setParameterValue (Dereverberation::reverbTimeIndex, 0.4f, nullptr, false);
    p.exportToPresetFile (folder.getChildFile ("Small room.xml"));
    p.setParameterValue (Dereverberation::reverbTimeIndex, 3.0f, nullptr, false);
    p.setParameterValue (Dereverberation::enableEmphasisIndex, 1.0f, nullptr, false);
    p.setParameterValue (Dereverberation::spectralSmoothingIndex, 60.0f, nullptr, false);
    p.exportToPresetFile (folder.getChildFile ("Church.xml"));

    velmo::audio::AudioFormat format;
    format.sampleRate = sampleRate;
    for (int c = 0; c < numChannels; ++c)
        format.speakers.push_back (velmo::audio::SpeakerId (c % 2 == 0 ? 2 : 3));
    p.setFormat (format, format);
    velmo::audio::Signal32 curve (numChannels, p.getLongFrameSize() / 2 + 1);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < curve.getNumOfSamples(); ++k)
            curve.getWritePointer (c)[k] = 1.0f + 0.4f * std::sin (0.03f * (float) k + (float) c);
    p.loadEarlyReflectionMagnitudes (curve);
    p.setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled, nullptr, false);
    p.exportToPresetFile (folder.getChildFile ("Learned hall.xml"));
    return folder;
}

struct Cell
{
    size_t format;
    int blockSize;
    size_t event;
};

void PrintTo (Cell const& cell, std::ostream* os)
{
    *os << formats[cell.format].name << "/" << cell.blockSize << "/" << getEvents()[cell.event].name;
}

std::string cellName (testing::TestParamInfo<Cell> const& info)
{
    auto const& cell = info.param;
    return std::string (formats[cell.format].name) + "_"
           + (cell.blockSize > 0 ? "Blocks" + std::to_string (cell.blockSize) : std::string ("ChangingBlocks")) + "_"
           + getEvents()[cell.event].name;
}

std::vector<Cell> allCells()
{
    std::vector<Cell> cells;
    for (size_t f = 0; f < formats.size(); ++f)
        for (auto size : blockSizes)
            for (size_t e = 0; e < getEvents().size(); ++e)
            {
                auto const& event = getEvents()[e];
                auto const& names = event.formatNames.empty() ? usualFormats : event.formatNames;
                if (std::find (names.begin(), names.end(), formats[f].name) == names.end() || (size == 0 && ! event.changingBlocks))
                    continue;
                cells.push_back ({ f, size, e });
            }
    return cells;
}

class HostEvents : public testing::TestWithParam<Cell>
{
public:
    static void SetUpTestSuite()
    {
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        getPresetRoot().deleteRecursively();
        juceInitialiser.reset();
    }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> HostEvents::juceInitialiser;

TEST_P (HostEvents, AudioThreadNeitherAllocatesNorPlansNorWaits)
{
    auto const& cell = GetParam();
    auto const& format = formats[cell.format];
    auto const& event = getEvents()[cell.event];
    auto const numChannels = format.channels.size();

    auto const presets = writePresets (format.sampleRate, numChannels);
    auto processor = std::make_shared<NerovaProcessor>();
    processor->initialiseSettings (presets, presets.getChildFile ("user"));
    auto wrapper = makeWrapper (processor, velmo::ProcessorWrapper::BusesProperties()
                                               .withInput ("Input", format.channels, true)
                                               .withOutput ("Output", format.channels, true));
    ASSERT_EQ (wrapper->getTotalNumInputChannels(), numChannels);

    // Everything in use: emphasis, smoothing and the early-reflection filter with a learned curve.
    auto const playedSize = [&] (int block) { return cell.blockSize > 0 ? cell.blockSize : changingBlockSize (block); };
    auto const announced = event.announcedBlockSize > 0 ? event.announcedBlockSize : (cell.blockSize > 0 ? cell.blockSize : 4096);
    wrapper->prepareToPlay (format.sampleRate, announced);
    if (! event.freshInstance)
    {
        int learned = -1;
        for (int i = 0; i < processor->getPresets().size(); ++i)
            if (processor->getPresets()[i].name == "Learned hall")
                learned = i;
        wrapper->now += 1000;
        wrapper->setCurrentProgram (learned);
        processor->setParameterValue (Dereverberation::spectralSmoothingIndex, 40.0f, nullptr, false);
        processor->setParameterValue (Dereverberation::enableEmphasisIndex, 1.0f, nullptr, false);
        ASSERT_FALSE (processor->getEarlyReflectionMagnitudes().isEmpty());
    }

    if (event.beforePlaying)
        event.beforePlaying (*wrapper, *processor, format);

    if (event.preparesAgain)
    {
        // A block, then the host stops and prepares again with another announced size.
        juce::AudioBuffer<float> first (numChannels, 256);
        juce::MidiBuffer midi;
        first.clear();
        wrapper->processBlock (first, midi);
        wrapper->prepareToPlay (format.sampleRate, announced == 4096 ? 1024 : 4096);
    }

    // Half a second of noise bursts, counted from the very first block.
    auto const totalSamples = (int) (0.5 * format.sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, 4096);
    juce::MidiBuffer midi;
    juce::Random random (17);

    std::atomic<bool> running { true };
    std::atomic<int> rounds { 0 };
    std::atomic<int> playedSoFar { 0 };
    std::atomic<long long> sharedLocksElsewhere { 0 };
    std::thread other;
    if (event.elsewhere)
        other = std::thread ([&]
        {
            int playedAtLastRound = 0;
            while (running.load())
            {
                if (playedSoFar.load() - playedAtLastRound < event.samplesBetweenRounds)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    continue;
                }
                playedAtLastRound = playedSoFar.load();
                auto const locksBefore = SharedLockWatch::getSharedLocksTakenOnThisThread();
                event.elsewhere (*wrapper, *processor, rounds.load());
                sharedLocksElsewhere += SharedLockWatch::getSharedLocksTakenOnThisThread() - locksBefore;
                ++rounds;
                std::this_thread::sleep_for (std::chrono::microseconds (event.pauseMicroseconds));
            }
        });

    AudioThreadCounts counts;
    SharedLockCounts others;
    float peak = 0.0f;
    int block = 0;

    {
        SharedLockWatch watch;
        // With another thread at work, the blocks go on until it has done its work a few times.
        auto const playing = [&] (int played) { return played < totalSamples || (event.elsewhere && rounds.load() < 10); };
        for (int played = 0; playing (played); ++block)
        {
            auto const n = playedSize (block);
            if (event.beforeBlock)
                event.beforeBlock (*wrapper, *processor, block, played);

            buffer.setSize (numChannels, n, false, false, true);
            auto const level = (played / (int) (0.1 * format.sampleRate)) % 2 == 0 ? 0.2f : 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));

            auto const bypassed = event.bypassed && event.bypassed (block);
            {
                AudioThreadMonitor monitor;
                if (bypassed)
                    wrapper->processBlockBypassed (buffer, midi);
                else
                    wrapper->processBlock (buffer, midi);
                counts.add (monitor.stop());
            }

            peak = std::max (peak, buffer.getMagnitude (0, n));
            played += n;
            playedSoFar = played;
        }

        running = false;
        if (other.joinable())
            other.join();
        others = watch.getCounts();
    }

    EXPECT_GT (peak, 0.0f) << "nothing came out";
    if (event.elsewhere)
    {
        EXPECT_GT (rounds.load(), 0);
    }

    EXPECT_EQ (counts.allocations, 0) << "allocations on the audio thread in " << block << " blocks";
    EXPECT_EQ (counts.frees, 0) << "frees on the audio thread in " << block << " blocks";
    EXPECT_EQ (counts.plannerCalls, 0) << "FFT plans on the audio thread";
    EXPECT_EQ (others.allocations, 0) << "another thread allocated while holding a lock the audio thread takes";
    EXPECT_EQ (others.plannerCalls, 0) << "another thread planned while holding a lock the audio thread takes";
    if (event.elsewhereTakesNoSharedLock)
    {
        EXPECT_EQ (sharedLocksElsewhere.load(), 0) << "the other thread took a lock the audio thread takes";
    }
    if (event.endsWithFilter)
    {
        EXPECT_TRUE (processor->hasErFilter()) << "the filter is not running at the end";
    }
    if (event.freshInstance || event.learns)
    {
        EXPECT_GT (processor->getLearnedWeight(), 0.0) << "nothing was learned";
    }
    RecordProperty ("contendedLocks", (int) counts.contendedLocks);
    RecordProperty ("longestWaitUs", (int) (counts.longestWaitNs / 1000));
}

INSTANTIATE_TEST_SUITE_P (Plugin, HostEvents, testing::ValuesIn (allCells()), cellName);

} // namespace
