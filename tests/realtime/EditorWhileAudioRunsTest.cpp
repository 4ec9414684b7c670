// The product editor opens, shows every view, learns and closes while a host's audio thread runs the plug-in:
// the audio thread must not allocate, plan an FFT or wait on a lock because of it, and the editor
// must not allocate or plan while it holds a lock the audio thread takes.

#include "editor/NerovaUI.h"
#include "plugin/ParameterWrapper.h"
#include "plugin/ProcessorEditorWrapper.h"
#include "realtime/AudioThreadMonitor.h"
#include "support/PrivateHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
/** Runs the message loop on this (the message) thread for about the given time. */
void pumpMessages (int milliseconds)
{
    auto const end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    }
    while (juce::Time::getMillisecondCounterHiRes() < end);
}

/** A host's automation of one parameter, through its wrapper, as one gesture. */
void automate (juce::AudioProcessor& plugin, int index, float processorValue)
{
    auto* parameter = dynamic_cast<velmo::ParameterWrapper*> (plugin.getParameters()[index]);
    ASSERT_NE (nullptr, parameter);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->toNormalised (processorValue));
    parameter->endChangeGesture();
}

class EditorWhileAudioRuns : public testing::Test
{
protected:
    // The plug-in makes its settings and preset folders when created: in a home of the test's own.
    void SetUp() override
    {
        home = velmo::test::usePrivateHome ("velmo-editor-realtime-tests");
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juceInitialiser.reset();
        home.deleteRecursively();
    }

    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};
} // namespace

TEST_F (EditorWhileAudioRuns, OpeningShowingAndClosingTheEditorAddsNothingToTheAudioThread)
{
    NerovaUI::installAsEditorFactory();
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    ASSERT_TRUE (plugin->hasEditor());

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    // The audio thread runs without pause. Each view is set up first and the audio given time to
    // take it (a change of "ER mode" rebuilds the engine's filters, which is the engine's own
    // business); only then is the audio thread watched while an editor opens, runs its display
    // timer, paints and closes.
    std::atomic<bool> running { true };
    std::atomic<int> watchRequest { 0 };   // 1: start watching, 2: stop watching
    std::atomic<int> watchState { 0 };     // 1: watching, 2: stopped
    std::atomic<long> watchedBlocks { 0 };
    velmo::test::AudioThreadCounts counts;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (11);
        long position = 0;
        std::unique_ptr<velmo::test::AudioThreadMonitor> monitor;

        while (running.load())
        {
            // Bursts of noise, 80 ms in every 400 ms, each followed by a fast decay.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    auto const t = (position + i) % 19200;
                    auto const level = t < 3840 ? 0.1f : 0.1f * std::exp (-(float) (t - 3840) / 2400.0f);
                    block.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
                }
            position += blockSize;

            {
                juce::ScopedLock lock (plugin->getCallbackLock());
                plugin->processBlock (block, midi);
            }

            if (monitor != nullptr)
                ++watchedBlocks;

            if (watchRequest.load() == 1 && monitor == nullptr)
            {
                monitor = std::make_unique<velmo::test::AudioThreadMonitor>();
                watchState = 1;
            }
            else if (watchRequest.load() == 2 && monitor != nullptr)
            {
                counts.add (monitor->stop());
                monitor.reset();
                watchState = 2;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    auto const waitFor = [&watchState] (int state)
    {
        while (watchState.load() != state)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    struct View
    {
        int index;
        float value;
        bool clickLearn;   // the editor's Learn button is clicked while the audio thread is watched
    };
    View const views[] = { { 21, 0.0f, false },   // spectrum view
                           { 21, 1.0f, true },    // learning view; Learn keeps the curve and enables the filter
                           { 22, 1.0f, false },   // the filter's curve and handles shown
                           { 4, 1.0f, false },    // emphasis bands
                           { 21, 2.0f, true } };  // Learn empties the curve and learns afresh

    velmo::test::SharedLockCounts shared;

    for (auto const& view : views)
    {
        automate (*plugin, view.index, view.value);
        pumpMessages (1500);   // the audio takes the change; learning gets far enough to show

        watchRequest = 1;
        waitFor (1);
        {
            velmo::test::SharedLockWatch watch;
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (nullptr, editor);
            pumpMessages (200);   // the display timer runs several times

            if (view.clickLearn)
            {
                auto* wrapper = dynamic_cast<velmo::ProcessorEditorWrapper*> (editor.get());
                ASSERT_NE (nullptr, wrapper);
                auto* ui = dynamic_cast<NerovaUI*> (wrapper->getUI());
                ASSERT_NE (nullptr, ui);
                ui->learnButton->triggerClick();
                pumpMessages (200);
            }

            // Paint it as the window would.
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);

            editor.reset();
            pumpMessages (20);
            auto const counted = watch.getCounts();
            shared.allocations += counted.allocations;
            shared.plannerCalls += counted.plannerCalls;
        }
        watchRequest = 2;
        waitFor (2);
        watchRequest = 0;
    }

    running = false;
    audio.join();
    plugin->releaseResources();

    EXPECT_GT (watchedBlocks.load(), 100);
    EXPECT_EQ (0, counts.allocations);
    EXPECT_EQ (0, counts.plannerCalls);
    // JUCE swaps the active-editor pointer under the callback lock when an editor opens and
    // closes: at most a wait of that length.
    EXPECT_LT (counts.longestWaitNs, 1000000) << counts.contendedLocks << " contended locks";

    // Nor does the editor allocate or plan while it holds a lock the audio thread waits for (its
    // Learn button takes the processing lock; the display lock, which the audio thread only tries,
    // does not count).
    EXPECT_EQ (0, shared.allocations) << "the editor allocated while holding a lock the audio thread takes";
    EXPECT_EQ (0, shared.plannerCalls);
}
