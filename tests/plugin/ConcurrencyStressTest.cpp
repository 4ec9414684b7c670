// Many threads on one plug-in instance at once, as a busy host and an open editor would have
// them: the audio thread plays blocks while a host thread automates parameters, the message
// thread loads presets and programs, switches A/B, undoes, redoes, pastes and restores state, a
// host thread saves the state, and the editor's timer reads the display spectra, while the open
// editor takes the processor's changes and paints itself into an image on the message thread.
// Runs for a bounded time; meant to be run under ThreadSanitizer too.

#include "TestWrapper.h"

#include "editor/NerovaUI.h"
#include "engine/NerovaProcessor.h"
#include "framework/state/MemoryStream.h"
#include "support/HeadlessGui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::NerovaProcessor;
using Clock = std::chrono::steady_clock;

constexpr auto runTime = std::chrono::milliseconds (2500);
constexpr int blockSize = 256;

bool allFinite (velmo::audio::Signal32 const& signal)
{
    for (int c = 0; c < signal.getNumOfChannels(); ++c)
        for (int i = 0; i < signal.getNumOfSamples(); ++i)
            if (! std::isfinite (signal.getReadPointer (c)[i]))
                return false;
    return true;
}

/** Writes a few distinct presets (one with a learned curve) into folder. */
void writePresets (juce::File const& folder)
{
    folder.createDirectory();
    NerovaProcessor p;
    p.setParameterValue (Dereverberation::reverbTimeIndex, 0.4f, nullptr, false);
    p.exportToPresetFile (folder.getChildFile ("Small room.xml"));
    p.setParameterValue (Dereverberation::reverbTimeIndex, 3.0f, nullptr, false);
    p.setParameterValue (Dereverberation::enableEmphasisIndex, 1.0f, nullptr, false);
    p.setParameterValue (Dereverberation::spectralSmoothingIndex, 1.0f, nullptr, false);
    p.exportToPresetFile (folder.getChildFile ("Church.xml"));

    auto const format = [] { velmo::audio::AudioFormat f; f.speakers = { velmo::audio::SpeakerId (2), velmo::audio::SpeakerId (3) }; f.sampleRate = 48000.0; return f; }();
    p.setFormat (format, format);
    auto const numValues = p.getLongFrameSize() / 2 + 1;
    velmo::files::MemoryStream block (1024);
    std::int32_t const header[2] = { 2, numValues };
    block.write (header, sizeof (header));
    for (int i = 0; i < 2 * numValues; ++i)
    {
        auto const v = 1.0f + 0.4f * std::sin (0.03f * (float) i);
        block.write (&v, 4);
    }
    p.setCustomDataElements ({ velmo::audio::ProcessorDataElement (NerovaProcessor::earlyReflectionMagnitudesName, block.getData(), (int) block.getLength()) });
    p.setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled, nullptr, false);
    folder.getChildFile ("Learned").createDirectory();
    p.exportToPresetFile (folder.getChildFile ("Learned/Learned hall.xml"));
}
} // namespace

TEST (ConcurrencyStress, AudioKeepsFlowingWhileEveryOtherThreadWorksTheInstance)
{
    auto const presets = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("stress-presets");
    writePresets (presets.getChildFile ("factory"));

    auto processor = std::make_shared<NerovaProcessor>();
    processor->initialiseSettings (presets.getChildFile ("factory"), presets.getChildFile ("user"));
    auto wrapper = makeWrapper (processor);
    wrapper->prepareToPlay (48000.0, blockSize);
    auto const latency = wrapper->getLatencySamples();
    ASSERT_GT (latency, 0);
    ASSERT_GE (wrapper->getNumPrograms(), 4);

    juce::MemoryBlock restorable;
    wrapper->getStateInformation (restorable);

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 }, automations { 0 }, editorCommands { 0 }, saves { 0 }, displayReads { 0 };
    std::atomic<int> nonFiniteOutputs { 0 }, latencyChanges { 0 }, emptyChunks { 0 }, nonFiniteDisplays { 0 };

    std::thread audio ([&]
    {
        auto const noise = makeNoise (2, 48000, 11);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int start = 0;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise, c, start, blockSize);
            start = (start + blockSize) % (48000 - blockSize);

            if (audioBlocks.load() % 16 == 15)
                wrapper->processBlockBypassed (buffer, midi);
            else
                wrapper->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFiniteOutputs;
            if (wrapper->getLatencySamples() != latency)
                ++latencyChanges;
            ++audioBlocks;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (5);
        auto const& parameters = wrapper->getParameters();
        while (! stop.load())
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
            ++automations;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread messageThread ([&]
    {
        juce::Random random (9);
        while (! stop.load())
        {
            switch (editorCommands.load() % 9)
            {
                case 0: wrapper->now += 1000; wrapper->setCurrentProgram (random.nextInt (wrapper->getNumPrograms())); break;
                case 1: processor->switchToAlternateSettings(); break;
                case 2: processor->copyToAlternateSettings(); break;
                case 3: processor->storeUndoState(); processor->setParameterValueAndNotifyAsGesture (Dereverberation::reverbTimeIndex, 0.2f + 4.0f * random.nextFloat()); break;
                case 4: processor->undo(); break;
                case 5: processor->redo(); break;
                case 6: processor->loadPresetXmlText (processor->createPresetXmlText ("Pasted")); break;
                case 7: wrapper->setStateInformation (restorable.getData(), (int) restorable.getSize()); break;
                case 8: processor->setParameterValueAndNotifyAsGesture (Dereverberation::erModeIndex, (float) random.nextInt (3)); break;
                default: break;
            }
            ++editorCommands;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread saver ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            wrapper->getStateInformation (chunk);
            if (chunk.getSize() < 16)
                ++emptyChunks;
            ++saves;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::thread display ([&]
    {
        while (! stop.load())
        {
            for (auto const& spectrum : { processor->getInputMagnitudes(), processor->getOutputMagnitudes(),
                                          processor->getReverbMagnitudes(), processor->getEarlyReflectionMagnitudes(),
                                          processor->getImpulseResponseEstimate (false) })
                if (! allFinite (spectrum))
                    ++nonFiniteDisplays;
            ++displayReads;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The product's editor lives on the message thread (this one): it is told about changes from
    // every thread above, picks them up here, reads the engine's display data from its timer and
    // paints.
    NerovaUI::installAsEditorFactory();
    std::unique_ptr<juce::AudioProcessorEditor> editor (wrapper->createEditor());
    ASSERT_NE (editor, nullptr);
    int editorPaints = 0;

    // Every thread must have had its turns, however slow a loaded or instrumented machine makes
    // them: the run goes on past its time until each has (within a generous cap, after which the
    // checks below say which one starved).
    auto const everyThreadHadItsTurns = [&]
    {
        return audioBlocks.load() > 20 && automations.load() > 20 && editorCommands.load() > 9 && saves.load() > 5
            && displayReads.load() > 5 && editorPaints > 5;
    };
    auto const started = Clock::now();
    while ((Clock::now() - started < runTime || ! everyThreadHadItsTurns()) && Clock::now() - started < 20 * runTime)
    {
        velmo::test::pumpMessages (5);
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        ++editorPaints;
    }
    stop = true;
    for (auto* thread : { &audio, &automation, &messageThread, &saver, &display })
        thread->join();
    editor.reset();
    velmo::audio::NerovaProcessor::setUserInterfaceFactory (nullptr);
    auto const seconds = std::chrono::duration<double> (Clock::now() - started).count();

    RecordProperty ("audioBlocks", audioBlocks.load());
    std::cout << "stress: " << seconds << " s, " << audioBlocks.load() << " audio blocks, " << automations.load()
              << " automations, " << editorCommands.load() << " editor commands, " << saves.load() << " saves, "
              << displayReads.load() << " display reads, " << editorPaints << " editor paints\n";

    EXPECT_GT (audioBlocks.load(), 20);
    EXPECT_GT (automations.load(), 20);
    EXPECT_GT (editorCommands.load(), 9);
    EXPECT_GT (saves.load(), 5);
    EXPECT_GT (displayReads.load(), 5);
    EXPECT_GT (editorPaints, 5);
    EXPECT_EQ (nonFiniteOutputs.load(), 0);
    EXPECT_EQ (latencyChanges.load(), 0);
    EXPECT_EQ (emptyChunks.load(), 0);
    EXPECT_EQ (nonFiniteDisplays.load(), 0);

    // The instance is still whole: every value in range, and its state restores elsewhere.
    for (int i = 0; i < processor->getNumOfParameters(); ++i)
    {
        float min = 0.0f, max = 0.0f;
        processor->getParameterRange (i, min, max);
        auto const value = processor->getParameterValue (i);
        EXPECT_TRUE (std::isfinite (value) && value >= min && value <= max) << i;
    }
    juce::MemoryBlock chunk;
    wrapper->getStateInformation (chunk);
    auto copy = std::make_shared<NerovaProcessor>();
    copy->initialiseSettings ({}, {});
    auto other = makeWrapper (copy);
    other->prepareToPlay (48000.0, blockSize);   // a learned curve is kept for the format it is used in
    other->setStateInformation (chunk.getData(), (int) chunk.getSize());
    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_EQ (again, chunk);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

TEST (ConcurrencyStress, WholeInstancesAreCreatedAndDestroyedOnFourThreadsAtOnce)
{
    // Hosts scan and create plug-ins on worker threads: every instance reads and writes the
    // process-wide properties (the language), the shared look, the translations and the
    // settings file while the others do the same.
    constexpr int numThreads = 4;
    constexpr int instancesPerThread = 6;
    std::atomic<int> ready { 0 }, created { 0 };

    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&]
        {
            ++ready;
            while (ready.load() < numThreads)
                std::this_thread::yield();

            for (int i = 0; i < instancesPerThread; ++i)
            {
                std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
                if (instance != nullptr && instance->getParameters().size() == 27)
                    ++created;
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (created.load(), numThreads * instancesPerThread);
}
