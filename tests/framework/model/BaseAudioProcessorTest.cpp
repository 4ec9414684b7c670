/*
 * Exercises BaseAudioProcessor's parameter table and listener notifications through a small
 * subclass whose five slots hold a one-decimal float, a two-decimal float, a switch, nothing, and
 * a three-way choice. A fixture registers a recording listener in SetUp and removes it in
 * TearDown, so each test can compare the exact sequence of start, change, end, settings and format
 * calls. Single-thread cases pin down clamping, rounding, change thresholds, gesture bracketing,
 * index errors, descriptions and format equality. The last test has two host threads notifying
 * while the main thread adds, removes and deletes listeners, and counts any call that reaches a
 * listener after its removal.
 */
#include "framework/model/BaseAudioProcessor.h"
#include "framework/model/BoolProcessorParameter.h"
#include "framework/model/Localization.h"
#include "framework/model/TypedProcessorParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace velmo::audio;

namespace
{
// The explicit values 0, 1 and 2 are what the choice stores as floats, and the tests compare
// against them directly, for example 2.0f for active.
enum class Mode : int
{
    off    = 0,
    learn  = 1,
    active = 2
};

// A processor with a float (one decimal, 0 … 10), a two-decimal float, a switch, an empty slot
// and a three-way choice, as a subclass would set them up.
class TestProcessor : public BaseAudioProcessor
{
public:
    TestProcessor()
    {
        // Going by what DescriptionsAndTexts reads back, the arguments are name, unit, minimum,
        // maximum, default and decimals: range 0 to 10, default 1, one decimal.
        level.initialize ("Level", "dB", 0.0f, 10.0f, 1.0f, 1);
        fine.initialize ("Fine", "%", 0.0f, 1.0f, 0.5f, 2);
        toggle.initialize ("Toggle", "", false);
        mode.initialize ("Mode", "", { "Off", "Learn", "Active" }, Mode::off);
        // The choice's bounds are set by hand after initialize, and the clamping cases for index 4
        // rely on 0 and 2 as its ends.
        mode.minValue = Mode::off;
        mode.maxValue = Mode::active;

        addParameter (0, level);
        addParameter (1, fine);
        addParameter (2, toggle);
        // With 4 as the highest slot, the table reports five entries, and index 3 is a hole that
        // every accessor must tolerate.
        addParameter (4, mode);   // slot 3 stays empty
    }

    using BaseAudioProcessor::addParameter;

    TypedProcessorParameter<float> level;
    TypedProcessorParameter<float> fine;
    BoolProcessorParameter toggle;
    TypedProcessorParameter<Mode> mode;
};

// Records every call as text, in order.
struct RecordingListener : BaseAudioProcessor::Listener
{
    // values and senders grow only in parameterChanged, so their positions match the change
    // entries in calls, not calls as a whole.
    std::vector<std::string> calls;
    std::vector<float> values;
    std::vector<void*> senders;

    void parameterChanged (int index, float value, void* sender) override
    {
        calls.push_back ("change " + std::to_string (index));
        values.push_back (value);
        senders.push_back (sender);
    }

    void parameterStartGesture (int index) override { calls.push_back ("start " + std::to_string (index)); }
    void parameterEndGesture (int index) override { calls.push_back ("end " + std::to_string (index)); }
    void settingsChanged() override { calls.push_back ("settings"); }

    // Only the channel counts are recorded, so format changes that differ just in sample rate show
    // up as identical entries.
    void formatChanged (AudioFormat const& in, AudioFormat const& out) override
    {
        calls.push_back ("format " + std::to_string (in.getNumOfChannels()) + " " + std::to_string (out.getNumOfChannels()));
    }
};

class ProcessorModel : public ::testing::Test
{
protected:
    // Tests that remove this listener add it back before they end, so TearDown still has it to
    // remove.
    void SetUp() override { processor.addListener (&listener); }
    void TearDown() override { processor.removeListener (&listener); }

    TestProcessor processor;
    RecordingListener listener;
};
} // namespace

TEST_F (ProcessorModel, TableHasEmptySlots)
{
    EXPECT_EQ (processor.getNumOfParameters(), 5);
    EXPECT_TRUE (processor.hasParameter (0));
    EXPECT_FALSE (processor.hasParameter (3));
    EXPECT_FALSE (processor.hasParameter (5));
    EXPECT_FALSE (processor.hasParameter (-1));
    // An empty slot reads as 0 instead of throwing, unlike an index outside the table.
    EXPECT_EQ (processor.getParameterValue (3), 0.0f);

    // The sentinels -7 and 7 show that getParameterRange leaves its outputs untouched for an empty
    // slot.
    float min = -7.0f, max = 7.0f;
    processor.getParameterRange (3, min, max);
    EXPECT_EQ (min, -7.0f);
    EXPECT_EQ (max, 7.0f);

    // Setting or resetting a hole must neither throw nor notify.
    processor.setParameterValue (3, 1.0f, nullptr, true);
    processor.resetParameterValue (3);
    EXPECT_TRUE (listener.calls.empty());
}

TEST_F (ProcessorModel, ChangeThresholdFollowsTheDecimals)
{
    struct Case
    {
        int index;
        float start, request;
        bool applied;
    };

    // A request 0.04 away from a one-decimal value is dropped and one 0.06 away is applied, so the
    // threshold lies at about half of 0.1; with two decimals it scales to about 0.005. A NaN
    // request is dropped and leaves both the value and the listener untouched.
    Case const cases[] = {
        { 0, 1.0f, 1.04f, false },   // one decimal: 0.04 is below half a unit
        { 0, 1.0f, 1.06f, true },
        { 1, 0.5f, 0.504f, false },  // two decimals
        { 1, 0.5f, 0.506f, true },
        { 0, 1.0f, std::numeric_limits<float>::quiet_NaN(), false },
    };

    for (auto const& c : cases)
    {
        processor.getParameter (c.index)->setFromFloatValue (c.start);
        // Clearing after setFromFloatValue leaves only the notification from setParameterValue to
        // be counted.
        listener.calls.clear();

        processor.setParameterValue (c.index, c.request, nullptr, true);

        // An applied request is stored exactly as given, so only the threshold test applies here
        // and no rounding to the decimals happens.
        EXPECT_EQ (processor.getParameterValue (c.index), c.applied ? c.request : c.start) << c.index << " " << c.request;
        EXPECT_EQ (listener.calls.size(), c.applied ? 1u : 0u) << c.index << " " << c.request;
    }
}

TEST_F (ProcessorModel, ListenersAreToldTheStoredValue)
{
    int sender = 0;

    processor.setParameterValue (0, 12.0f, &sender, true);          // clamped
    processor.setParameterValue (4, 2.5f, nullptr, true);           // rounded to even
    processor.setParameterValue (2, 0.7f, nullptr, true);           // switch

    EXPECT_EQ (processor.getParameterValue (0), 10.0f);
    EXPECT_EQ (processor.getParameterValue (4), 2.0f);
    EXPECT_EQ (processor.getParameterValue (2), 1.0f);
    // Listeners get the value after clamping and rounding, not the request: 12 arrives as 10, 2.5
    // as 2 and 0.7 as 1.
    EXPECT_EQ (listener.values, (std::vector<float> { 10.0f, 2.0f, 1.0f }));
    // The sender pointer reaches the listener unchanged.
    EXPECT_EQ (listener.senders.front(), &sender);
}

TEST_F (ProcessorModel, NotifyFalseChangesSilently)
{
    processor.setParameterValue (0, 5.0f, nullptr, false);
    EXPECT_EQ (processor.getParameterValue (0), 5.0f);
    // The parameter's changed flag is still raised even though no listener hears of the change.
    EXPECT_TRUE (processor.level.changed.load());
    EXPECT_TRUE (listener.calls.empty());
}

TEST_F (ProcessorModel, ClampingAndRoundingByType)
{
    struct Case
    {
        int index;
        float start, request, stored;
    };

    // Traced for the choice: 2.5 and 1.5 both round to the even 2, 0.5 rounds to 0, and 7 and -1
    // are clamped to 2 and 0.
    Case const cases[] = {
        { 0, 1.0f, -3.0f, 0.0f },    // float: clamped to the range
        { 0, 1.0f, 12.0f, 10.0f },
        { 4, 0.0f, 2.5f, 2.0f },     // choice: halves to even, then clamped
        { 4, 0.0f, 7.0f, 2.0f },
        { 4, 2.0f, -1.0f, 0.0f },
        { 4, 0.0f, 1.5f, 2.0f },
        { 4, 2.0f, 0.5f, 0.0f },
        { 2, 0.0f, 0.5f, 0.0f },     // switch: 0.5 is not above the threshold 0.5
        { 2, 0.0f, 0.6f, 1.0f },
        { 2, 1.0f, 0.4f, 0.0f },
    };

    for (auto const& c : cases)
    {
        // Each case forces its own start value, so its result does not depend on the case before
        // it.
        processor.getParameter (c.index)->setFromFloatValue (c.start);
        processor.setParameterValue (c.index, c.request, nullptr, true);
        EXPECT_EQ (processor.getParameterValue (c.index), c.stored) << c.index << " " << c.start << " -> " << c.request;
    }
}

TEST (ProcessorParameter, SwitchRoundsHalvesToEven)
{
    BoolProcessorParameter toggle;
    toggle.initialize ("T", "", true);

    struct Case
    {
        float input;
        bool stored;
    };

    // These cases fit rounding halves to even and then treating any nonzero result as on: 0.5
    // gives off, 1.5 and 2.5 give on, and -0.6 rounds to -1 and so also gives on.
    for (auto const& c : { Case { 0.5f, false }, Case { 1.5f, true }, Case { 0.4f, false }, Case { 2.5f, true },
                           Case { -0.6f, true }, Case { 0.51f, true } })
    {
        toggle.setFromFloatValue (c.input);
        EXPECT_EQ (toggle.getValue(), c.stored) << c.input;
    }
}

TEST (ProcessorParameter, ChoiceIgnoresNaNAndInfinities)
{
    TypedProcessorParameter<Mode> mode;
    mode.initialize ("Mode", "", { "Off", "Learn", "Active" }, Mode::learn);
    mode.minValue = Mode::off;
    mode.maxValue = Mode::active;

    // NaN is ignored outright: the value stays at learn and changed is not raised.
    mode.setFromFloatValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (mode.getValue(), Mode::learn);
    EXPECT_FALSE (mode.changed.load());

    // Infinities and huge values are not ignored but clamped to the ends of the range, and that
    // raises changed.
    mode.setFromFloatValue (std::numeric_limits<float>::infinity());
    EXPECT_EQ (mode.getValue(), Mode::active);
    mode.setFromFloatValue (-1.0e30f);
    EXPECT_EQ (mode.getValue(), Mode::off);
    EXPECT_TRUE (mode.changed.load());
}

TEST_F (ProcessorModel, GestureOrderStartChangeEnd)
{
    processor.setParameterValueAndNotifyAsGesture (0, 3.0f);
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "start 0", "change 0", "end 0" }));
    // A gesture call passes a null sender.
    EXPECT_EQ (listener.senders, (std::vector<void*> { nullptr }));

    listener.calls.clear();
    processor.setParameterValueAndNotifyAsGesture (0, 3.0f);   // unchanged: no change call
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "start 0", "end 0" }));

    listener.calls.clear();
    // resetParameterValue is also bracketed as a gesture, and it restores the default 1.0.
    processor.resetParameterValue (0);
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "start 0", "change 0", "end 0" }));
    EXPECT_EQ (processor.getParameterValue (0), 1.0f);
}

TEST_F (ProcessorModel, BadIndexThrowsWithoutOpeningAGesture)
{
    for (int index : { -1, 5, 27 })
    {
        // Each index-taking mutator or getter below must throw std::out_of_range with exactly the
        // message Parameter index for an index outside the table.
        auto expectIndexError = [] (auto call)
        {
            try
            {
                call();
                ADD_FAILURE() << "no exception";
            }
            catch (std::out_of_range const& error)
            {
                EXPECT_STREQ (error.what(), "Parameter index");
            }
        };

        float min = 0, max = 0;
        expectIndexError ([&] { processor.getParameterValue (index); });
        expectIndexError ([&] { processor.getParameterRange (index, min, max); });
        expectIndexError ([&] { processor.setParameterValue (index, 1.0f, nullptr, true); });
        expectIndexError ([&] { processor.resetParameterValue (index); });
        expectIndexError ([&] { processor.setParameterValueAndNotifyAsGesture (index, 1.0f); });

        // The query functions answer without throwing: an invalid description with two decimals
        // and automatable set, and an empty text.
        EXPECT_FALSE (processor.hasParameter (index));
        auto const description = processor.getParameterDescription (index);
        EXPECT_FALSE (description.valid);
        EXPECT_EQ (description.numDecimalPlaces, 2);
        EXPECT_TRUE (description.automatable);
        EXPECT_EQ (processor.formatParameterValue (index, 1.0f), "");
    }

    // The listener heard nothing, so none of the throwing calls opened a gesture first.
    EXPECT_TRUE (listener.calls.empty());
}

TEST_F (ProcessorModel, EditorGesturesOpenOnce)
{
    // openParameterGesture returns true only when it opens a new gesture on a filled slot, and a
    // second open is refused while one is open.
    EXPECT_TRUE (processor.openParameterGesture (1));
    EXPECT_FALSE (processor.openParameterGesture (1));   // already open
    EXPECT_FALSE (processor.openParameterGesture (3));   // empty slot
    EXPECT_FALSE (processor.openParameterGesture (9));   // outside the table
    // A change made while the editor's gesture is open is reported between its start and its end.
    processor.setParameterValue (1, 0.9f, nullptr, true);
    processor.closeParameterGesture (1);
    processor.closeParameterGesture (1);                 // not open: no second end
    processor.closeParameterGesture (3);
    processor.closeParameterGesture (9);

    EXPECT_EQ (listener.calls, (std::vector<std::string> { "start 1", "change 1", "end 1" }));
    // After closing, the parameter's gestureMark is clear.
    EXPECT_FALSE (processor.fine.gestureMark);
}

TEST_F (ProcessorModel, DescriptionsAndTexts)
{
    // The description mirrors the arguments given to initialize, and a float parameter is not
    // discrete.
    auto const level = processor.getParameterDescription (0);
    EXPECT_TRUE (level.valid);
    EXPECT_EQ (level.name, "Level");
    EXPECT_EQ (level.unit, "dB");
    EXPECT_EQ (level.minValue, 0.0f);
    EXPECT_EQ (level.maxValue, 10.0f);
    EXPECT_EQ (level.defaultValue, 1.0f);
    EXPECT_EQ (level.numDecimalPlaces, 1);
    EXPECT_FALSE (level.discrete);

    // A switch reports itself as discrete, with no decimals and a maximum of 1.
    auto const toggle = processor.getParameterDescription (2);
    EXPECT_TRUE (toggle.discrete);
    EXPECT_EQ (toggle.numDecimalPlaces, 0);
    EXPECT_EQ (toggle.maxValue, 1.0f);

    // Formatting does not clamp: 12.5 lies outside the 0 to 10 range yet prints as given, followed
    // by a blank and the unit.
    EXPECT_EQ (processor.formatParameterValue (0, 12.5f), "12.5 dB");
    EXPECT_EQ (processor.formatParameterValue (1, 3.14159f), "3.14 %");
    processor.level.unit.clear();
    // With one decimal, -0.25 prints as -0.2, and an empty unit still leaves the separating blank.
    EXPECT_EQ (processor.formatParameterValue (0, -0.25f), "-0.2 ");   // ends in the blank
    // A choice prints the label at the index instead of a number.
    EXPECT_EQ (processor.formatParameterValue (4, 1.0f), "Learn");
}

TEST (ProcessorParameter, ChoiceLabelsAreTranslatedWhenBuilt)
{
    // The hook is in place only while initialize builds the Off and On labels, so the translated
    // text seen later must have been stored at that point.
    velmo::localization::g_translator = [] (std::string const& text) { return "<" + text + ">"; };
    BoolProcessorParameter toggle;
    toggle.initialize ("T", "", false);
    velmo::localization::g_translator = nullptr;

    EXPECT_EQ (toggle.formatFloatValue (0.0f), "<Off>");
    EXPECT_EQ (toggle.formatFloatValue (1.0f), "<On>");
    EXPECT_EQ (toggle.formatFloatValue (2.0f), "Invalid");   // hook empty now
    // Indices outside the labels, NaN included, print Invalid.
    EXPECT_EQ (toggle.formatFloatValue (-1.0f), "Invalid");
    EXPECT_EQ (toggle.formatFloatValue (std::numeric_limits<float>::quiet_NaN()), "Invalid");
}

TEST_F (ProcessorModel, SetFormatNotifiesOnlyRealChanges)
{
    using velmo::audio::SpeakerId;
    AudioFormat const stereo (48000.0, { SpeakerId::left, SpeakerId::right });
    AudioFormat const mono (48000.0, { SpeakerId::mono });

    // setFormat returns true even when nothing changed, so only the listener calls tell a real
    // change apart.
    EXPECT_TRUE (processor.setFormat (stereo, stereo));
    EXPECT_TRUE (processor.setFormat (stereo, stereo));                 // equal: no-op

    auto described = stereo;
    described.updateSpeakerDescriptions();
    EXPECT_TRUE (processor.setFormat (described, stereo));              // descriptions take no part

    auto otherRate = stereo;
    otherRate.sampleRate = 44100.0;
    EXPECT_TRUE (processor.setFormat (stereo, otherRate));              // output rate only
    EXPECT_TRUE (processor.setFormat (mono, otherRate));

    // There are three real changes: the first call, the output rate change (still 2 and 2
    // channels) and the switch to mono input; the equal and description-only calls leave no entry.
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "format 2 2", "format 2 2", "format 1 2" }));
    EXPECT_EQ (processor.getOutputFormat().sampleRate, 44100.0);
    EXPECT_EQ (processor.getInputFormat(), mono);

    auto nanRate = mono;
    nanRate.sampleRate = std::numeric_limits<double>::quiet_NaN();
    listener.calls.clear();
    processor.setFormat (nanRate, otherRate);
    // A NaN rate makes the format unequal to itself, so each call counts as a change and notifies.
    processor.setFormat (nanRate, otherRate);                           // NaN never equals
    EXPECT_EQ (listener.calls.size(), 2u);
}

TEST_F (ProcessorModel, ListenersInRegistrationOrderAndRemovedCompletely)
{
    RecordingListener second;
    processor.addListener (&second);
    // A listener added twice receives each notification twice.
    processor.addListener (&listener);   // twice now

    processor.setParameterValue (0, 4.0f, nullptr, true);
    EXPECT_EQ (listener.calls.size(), 2u);
    EXPECT_EQ (second.calls.size(), 1u);

    // A single removal drops every registration of the listener, so it hears nothing more.
    processor.removeListener (&listener);
    processor.setParameterValue (0, 5.0f, nullptr, true);
    processor.notifySettingsChanged();
    EXPECT_EQ (listener.calls.size(), 2u);
    EXPECT_EQ (second.calls, (std::vector<std::string> { "change 0", "change 0", "settings" }));

    processor.removeListener (&second);
    processor.addListener (&listener);   // for TearDown
}

TEST_F (ProcessorModel, ListenerRemovedDuringANotificationIsSkipped)
{
    struct Remover : BaseAudioProcessor::Listener
    {
        BaseAudioProcessor* processor = nullptr;
        BaseAudioProcessor::Listener* victim = nullptr;

        // Removes the victim from inside a notification.
        void parameterChanged (int, float, void*) override { processor->removeListener (victim); }
    };

    RecordingListener victim;
    Remover remover;
    remover.processor = &processor;
    remover.victim = &victim;

    // The remover is registered first, so it runs before the victim in the same notification, and
    // the victim must then be skipped.
    processor.addListener (&remover);
    processor.addListener (&victim);
    processor.setParameterValue (0, 4.0f, nullptr, true);

    EXPECT_TRUE (victim.calls.empty());
    processor.removeListener (&remover);
}

TEST_F (ProcessorModel, DefaultsOfTheBase)
{
    EXPECT_EQ (processor.getProcessingInfo().latencySamples, 0);
    EXPECT_EQ (processor.getProcessingInfo().additionalLatency, 0);
    EXPECT_EQ (processor.getNumOfInputs(), 1);
    EXPECT_EQ (processor.getNumOfOutputs(), 1);
    EXPECT_FALSE (processor.allowChannelCountChange());
    EXPECT_EQ (processor.getName(), "");
    EXPECT_EQ (processor.getUniqueIdentifier(), velmo::stock_uuids::emptyUUID);
    EXPECT_FALSE (processor.hasUserInterface());
    EXPECT_EQ (processor.createUserInterface(), nullptr);
    // The block size starts at -1 and afterwards returns whatever setEstimatedBlockSize stored.
    EXPECT_EQ (processor.getEstimatedBlockSize(), -1);
    processor.setEstimatedBlockSize (512);
    EXPECT_EQ (processor.getEstimatedBlockSize(), 512);
}

TEST_F (ProcessorModel, ProcessPassesTheInputThrough)
{
    Signal32 input (2, 64, 0.5f);
    // With one input, the base process returns the input signal itself.
    auto const output = processor.process (input, false);

    EXPECT_EQ (output.getNumOfChannels(), 2);
    EXPECT_EQ (output.getNumOfSamples(), 64);
    EXPECT_EQ (output.getReadPointer (1), input.getReadPointer (1));   // shares the buffer
}

TEST_F (ProcessorModel, ProcessWithNoOutputsGivesAnEmptySignal)
{
    struct Silent : BaseAudioProcessor
    {
        // This override leaves no outputs, so the single-signal process overload must return an
        // empty signal.
        void process (std::vector<Signal32> const&, std::vector<Signal32>& outputs, bool) override { outputs.clear(); }
        using BaseAudioProcessor::process;
    };

    Silent silent;
    EXPECT_TRUE (silent.process (Signal32 (1, 16, 1.0f), false).isEmpty());
}

namespace
{
// A listener that counts its calls and notices any call made after it was removed.
// Two host threads may call it at once, so what the calls write is atomic; what they only read
// (alive) is written by the destructor, so a call racing with the destruction is a data race that
// ThreadSanitizer reports, and a call after it a use after free.
struct CheckedListener : BaseAudioProcessor::Listener
{
    explicit CheckedListener (std::atomic<int>& lateCallsToUse) : lateCalls (lateCallsToUse) {}
    ~CheckedListener() override { alive = 0; }

    void parameterChanged (int, float value, void*) override
    {
        check();
        lastValue = value;
    }

    void parameterStartGesture (int) override { check(); }
    void parameterEndGesture (int) override { check(); }

    void check()
    {
        // removed is set by the main thread only after removeListener returns, and alive drops in
        // the destructor, so either one counting here means a call reached the listener after its
        // removal.
        if (removed.load() || alive != 1)
            ++lateCalls;

        ++calls;
    }

    std::atomic<int>& lateCalls;
    std::atomic<bool> removed { false };
    std::atomic<long> calls { 0 };
    std::atomic<float> lastValue { 0.0f };
    int alive = 1;
};

// Adds itself when made and removes itself when destroyed, as editors and host wrappers do.
struct SelfRemovingListener : BaseAudioProcessor::Listener
{
    // Registration happens in the constructor, and removal in the destructor happens before alive
    // is cleared, so a call after removal adds zero.
    explicit SelfRemovingListener (BaseAudioProcessor& p) : processor (p) { processor.addListener (this); }

    ~SelfRemovingListener() override
    {
        processor.removeListener (this);
        alive = 0;
    }

    void parameterChanged (int, float, void*) override { calls += alive; }

    BaseAudioProcessor& processor;
    std::atomic<int> calls { 0 };
    int alive = 1;
};
} // namespace

TEST (ProcessorModelThreads, HostThreadsNotifyWhileListenersComeAndGo)
{
    TestProcessor processor;
    std::atomic<int> lateCalls { 0 };
    std::atomic<bool> stop { false };
    std::atomic<long> changesMade { 0 };
    std::atomic<long> iterations { 0 };

    // Two host threads: one sets values, one sets values as gestures.
    auto host = [&] (bool asGestures)
    {
        long n = 0;

        while (! stop.load())
        {
            // Writes alternate between slots 0 and 1, and the value switches between 0.1 and 0.9
            // every two iterations, so each slot flips each time it is written: n of 0, 2, 4
            // writes 0.1, 0.9, 0.1 to slot 0. Every write is therefore a real change that
            // notifies.
            auto const index = static_cast<int> (n % 2);
            auto const value = (n % 4 < 2) ? 0.1f : 0.9f;

            if (asGestures)
                processor.setParameterValueAndNotifyAsGesture (index, value);
            else
                processor.setParameterValue (index, value, nullptr, true);

            ++n;
            iterations.fetch_add (1, std::memory_order_relaxed);
        }

        // Each thread adds its count once, after it sees stop.
        changesMade += n;
    };

    std::thread setter (host, false);
    std::thread gestures (host, true);

    // The message thread: listeners join and leave, and are deleted right after leaving.
    CheckedListener permanent (lateCalls);
    processor.addListener (&permanent);
    // Taken right after permanent is registered, so the wait below ensures host work happens while
    // it listens.
    auto const iterationsBeforePermanent = iterations.load();

    for (int round = 0; round < 2000; ++round)
    {
        auto listener = std::make_unique<CheckedListener> (lateCalls);
        processor.addListener (listener.get());

        if (round % 3 == 0)
            processor.addListener (listener.get());   // registered twice, removed at once

        {
            // Lives only across a yield, so it is registered and removed while host threads may be
            // notifying.
            SelfRemovingListener scoped (processor);
            std::this_thread::yield();
        }

        // removed is set only after removeListener returns, so any call counted after that shows
        // that removal did not wait for notifications already under way.
        processor.removeListener (listener.get());
        listener->removed = true;
        // Deleting right away turns any late call into a use after free.
        listener.reset();
    }

    // On a loaded machine the host threads may barely have run yet: let them make real progress
    // while the permanent listener is registered before stopping them.
    while (iterations.load() < iterationsBeforePermanent + 200)
        std::this_thread::yield();

    stop = true;
    setter.join();
    gestures.join();
    processor.removeListener (&permanent);

    EXPECT_EQ (lateCalls.load(), 0);
    EXPECT_GT (changesMade.load(), 0);
    // At least one notification reached the permanent listener.
    EXPECT_GT (permanent.calls.load(), 0);

    // Every value the listener saw is one that was stored: inside the parameters' ranges.
    EXPECT_GE (permanent.lastValue.load(), 0.0f);
    // The values 0.1 and 0.9 lie inside both slots' ranges, so these bounds hold whichever slot
    // was written last.
    EXPECT_LE (permanent.lastValue.load(), 10.0f);
}
