// Soak run of the plug-in with its editor open: a thread plays decaying noise bursts through the
// host-facing processor in real time (512-sample blocks at 48 kHz stereo, under the callback lock,
// as a host's audio thread does) while the editor is shown in a window and its display timer runs.
// Every minute the host automates a view change (spectrum view, emphasis bands, learning, the
// learned filter with its curve), so every display path keeps running. The resident memory is
// sampled every 10 seconds; the run prints the samples and the growth after the first round of views.
//
// Needs an X display: run it with tools/run-editor-soak.sh, which starts a private Xvfb.
// Usage: editor-soak [seconds, default 600] [--no-editor]
// With --no-editor the same audio and automation run without an editor: the baseline that tells
// the editor's share of any growth from the engine's.

#include "editor/NerovaUI.h"
#include "plugin/ParameterWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplePeriodSeconds = 10;
constexpr int viewPeriodSeconds = 60;

/** Resident set size of this process in KiB, from /proc/self/statm. */
long residentKiB()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (long) (sysconf (_SC_PAGESIZE) / 1024);
}

/** Sets a processor parameter as a host's automation does: through its wrapper, normalised. */
void automate (juce::AudioProcessor& plugin, int index, float processorValue)
{
    if (auto* parameter = dynamic_cast<velmo::ParameterWrapper*> (plugin.getParameters()[index]))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->toNormalised (processorValue));
        parameter->endChangeGesture();
    }
}

/** The view of minute m: spectrum, emphasis bands, learning, the learned filter with its curve. */
void showView (juce::AudioProcessor& plugin, int minute)
{
    switch (minute % 4)
    {
        case 0: automate (plugin, 4, 0.0f); automate (plugin, 22, 0.0f); automate (plugin, 21, 0.0f); break;
        case 1: automate (plugin, 4, 1.0f); break;
        case 2: automate (plugin, 21, 1.0f); break;
        default: automate (plugin, 21, 2.0f); automate (plugin, 22, 1.0f); break;
    }
}
} // namespace

int main (int argc, char* argv[])
{
    auto const seconds = argc > 1 ? std::max (10.0, std::atof (argv[1])) : 600.0;
    auto const withEditor = ! (argc > 2 && juce::String (argv[2]) == "--no-editor");

    juce::ScopedJuceInitialiser_GUI gui;
    NerovaUI::installAsEditorFactory();

    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
    if (withEditor)
    {
        editor = plugin->createEditorIfNeeded();
        if (editor == nullptr)
        {
            std::fprintf (stderr, "the plug-in made no editor\n");
            return 1;
        }

        window = std::make_unique<juce::DocumentWindow> ("Nerova 2 soak", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor, true);
        window->setVisible (true);
    }

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::mt19937 random (5);
        std::normal_distribution<float> gaussian (0.0f, 0.1f);
        long position = 0;
        auto const burst = (long) (0.08 * sampleRate);
        auto const period = (long) (0.4 * sampleRate);
        auto next = std::chrono::steady_clock::now();
        auto const blockDuration = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSize / sampleRate));

        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    auto const t = (position + i) % period;
                    auto const envelope = t < burst ? 1.0f : std::exp (-6.91f * (float) (t - burst) / (0.6f * (float) sampleRate));
                    buffer.setSample (c, i, gaussian (random) * envelope);
                }
            position += blockSize;

            {
                juce::ScopedLock lock (plugin->getCallbackLock());
                plugin->processBlock (buffer, midi);
            }
            ++blocks;

            next += blockDuration;
            std::this_thread::sleep_until (next);
        }
    });

    std::vector<long> samples;
    auto const start = juce::Time::getMillisecondCounterHiRes();
    int nextSample = 0;
    int nextView = 0;

    for (;;)
    {
        auto const elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (elapsed >= (double) nextView)
        {
            showView (*plugin, nextView / viewPeriodSeconds);
            nextView += viewPeriodSeconds;
        }

        if (elapsed >= (double) nextSample)
        {
            samples.push_back (residentKiB());
            std::printf ("t=%4d s  rss=%ld KiB  blocks=%ld\n", nextSample, samples.back(), blocks.load());
            std::fflush (stdout);
            nextSample += samplePeriodSeconds;
        }

        if (elapsed >= seconds)
            break;

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (2);
    }

    running = false;
    audio.join();

    if (window != nullptr)
        window->setContentNonOwned (nullptr, false);
    window.reset();
    delete editor;   // tells the plug-in itself
    plugin->releaseResources();

    // Growth once every view has been shown (the first round of four minutes makes the view's
    // filters, curves and caches), and over the whole run.
    auto const settledIndex = std::min (samples.size() - 1, (size_t) (4 * viewPeriodSeconds / samplePeriodSeconds));
    auto const settled = samples[settledIndex];
    auto const last = samples.back();
    auto const highest = *std::max_element (samples.begin() + (std::ptrdiff_t) settledIndex, samples.end());
    std::printf ("summary: %zu samples over %.0f s, %ld audio blocks; rss at the start %ld KiB, after the first round "
                 "of views (%d s) %ld KiB, at the end %ld KiB (%+ld KiB since the first round), highest since %ld KiB\n",
                 samples.size(), seconds, blocks.load(), samples.front(), (int) settledIndex * samplePeriodSeconds,
                 settled, last, last - settled, highest);
    return 0;
}
