// A host's automation value reaches the processor on the audio thread through the parameter's
// setValue, which notifies the processor's listeners there (the host parameters themselves, an
// open editor). That call must neither allocate nor ask for a lock that another thread may hold,
// also while another thread opens and closes an editor (adds and removes a listener) or drags a
// knob (sets a value with notification) at the same time.

#include "realtime/AudioThreadMonitor.h"
#include "support/PrivateHome.h"

#include "framework/model/BaseAudioProcessor.h"
#include "plugin/ProcessorWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
/** A listener as an editor has one: it only counts the values it is told. */
struct CountingListener : velmo::audio::BaseAudioProcessor::Listener
{
    std::atomic<long long> changes { 0 };
    void parameterChanged (int, float, void*) override { changes.fetch_add (1, std::memory_order_relaxed); }
};

class AutomationNotification : public testing::Test
{
public:
    // The plug-in makes its settings and preset folders when created: in a home of the test's own.
    static void SetUpTestSuite()
    {
        home = std::make_unique<juce::File> (velmo::test::usePrivateHome ("velmo-realtime-automation-tests"));
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        juceInitialiser.reset();
        home->deleteRecursively();
        home.reset();
    }

protected:
    void SetUp() override
    {
        plugin.reset (createPluginFilter());
        ASSERT_NE (plugin, nullptr);
        auto* wrapper = dynamic_cast<velmo::ProcessorWrapper*> (plugin.get());
        ASSERT_NE (wrapper, nullptr);
        processor = wrapper->getProcessor();
        plugin->prepareToPlay (48000.0, 64);
        reverbTime = plugin->getParameters()[0];
        ASSERT_NE (reverbTime, nullptr);
    }

    void TearDown() override
    {
        processor.reset();
        plugin.reset();
    }

    /** Sets the reverb time as a host's automation does, `calls` times, on a watched thread. */
    velmo::test::AudioThreadCounts automate (int calls)
    {
        velmo::test::AudioThreadMonitor monitor;
        for (int i = 0; i < calls; ++i)
            reverbTime->setValue (i % 2 == 0 ? 0.25f : 0.75f);
        return monitor.stop();
    }

    static std::unique_ptr<juce::File> home;
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    std::unique_ptr<juce::AudioProcessor> plugin;
    std::shared_ptr<velmo::audio::BaseAudioProcessor> processor;
    juce::AudioProcessorParameter* reverbTime = nullptr;
};

std::unique_ptr<juce::File> AutomationNotification::home;
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> AutomationNotification::juceInitialiser;
} // namespace

// With an editor's listener beside the host parameters, every automation value notifies them all
// and asks for no lock at all.
TEST_F (AutomationNotification, NotifiesWithoutAllocatingOrAskingForALock)
{
    CountingListener editor;
    processor->addListener (&editor);

    auto const counts = automate (1000);
    processor->removeListener (&editor);

    EXPECT_EQ (editor.changes.load(), 1000);
    EXPECT_EQ (counts.allocations, 0);
    if (velmo::test::AudioThreadMonitor::hooksMallocAndLocks())
    {
        EXPECT_EQ (counts.blockingLocks, 0) << "the automation call asked for a lock";
    }
}

// Another thread adds and removes a listener, and a third sets another value with notification,
// in a loop while the automation runs: the automation call still asks for no lock and allocates
// nothing, and the listener that stays is told every value.
TEST_F (AutomationNotification, NeitherWaitsNorAllocatesWhileOtherThreadsChangeListenersAndValues)
{
    CountingListener editor;
    processor->addListener (&editor);

    std::atomic<bool> running { true };
    std::atomic<long long> listenerChanges { 0 }, drags { 0 };
    std::thread opener ([&]
    {
        CountingListener another;
        while (running.load())
        {
            processor->addListener (&another);
            processor->removeListener (&another);
            listenerChanges.fetch_add (1);
        }
    });
    std::thread dragger ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            processor->setParameterValue (1, i % 2 == 0 ? -6.0f : -3.0f, nullptr, true);
            drags.fetch_add (1);
        }
    });

    // Both threads at work before the count starts, and for a good while during it.
    while (listenerChanges.load() < 100 || drags.load() < 100)
        std::this_thread::yield();
    auto const changesBefore = listenerChanges.load();

    velmo::test::AudioThreadCounts counts;
    auto const automationChangesBefore = editor.changes.load();
    int calls = 0;
    while (calls < 20000 || listenerChanges.load() < changesBefore + 1000)
    {
        counts.add (automate (100));
        calls += 100;
    }
    running = false;
    opener.join();
    dragger.join();
    processor->removeListener (&editor);

    EXPECT_GE (editor.changes.load() - automationChangesBefore, calls);   // the drags are told too
    EXPECT_EQ (counts.allocations, 0);
    if (velmo::test::AudioThreadMonitor::hooksMallocAndLocks())
    {
        EXPECT_EQ (counts.blockingLocks, 0) << "the automation call asked for a lock";
        EXPECT_EQ (counts.contendedLocks, 0) << "the automation call waited " << counts.longestWaitNs << " ns for a lock";
    }
}
