#include "TestProcessor.h"

#include "plugin/ParameterWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using velmo::ParameterWrapper;

namespace
{
/** What the host hears from a parameter. */
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float newValue) override
    {
        ++changes;
        lastValue = newValue;
    }

    void parameterGestureChanged (int, bool starting) override { (starting ? starts : ends) += 1; }

    int changes = 0, starts = 0, ends = 0;
    float lastValue = -1.0f;
};

/** A wrapper registered with its processor the way the host-facing processor does it. */
struct Wrapped
{
    explicit Wrapped (int index)
        : wrapper (std::make_unique<ParameterWrapper> (processor, index))
    {
        processor->addListener (wrapper.get());
        wrapper->addListener (&host);
    }

    ~Wrapped() { wrapper->removeListener (&host); }

    std::shared_ptr<TestProcessor> processor = std::make_shared<TestProcessor>();
    std::unique_ptr<ParameterWrapper> wrapper;
    HostListener host;
};
} // namespace

TEST (ParameterWrapper, LogarithmicNormalisation)
{
    Wrapped p (1);   // Low shelf frequency, 20 ... 20000 Hz, logarithmic, default 100
    auto& w = *p.wrapper;

    p.processor->setParameterValue (1, 632.46f, nullptr, false);
    EXPECT_NEAR (w.getValue(), 0.5f, 1e-4f);

    w.setValue (0.5f);
    EXPECT_NEAR (p.processor->getParameterValue (1), 632.46f, 0.05f);

    EXPECT_NEAR (w.getDefaultValue(), (2.0 - std::log10 (20.0)) / 3.0, 1e-5);
    w.setValue (0.0f);
    EXPECT_NEAR (p.processor->getParameterValue (1), 20.0f, 1e-3f);
    w.setValue (1.0f);
    EXPECT_NEAR (p.processor->getParameterValue (1), 20000.0f, 0.5f);
}

TEST (ParameterWrapper, LinearNormalisation)
{
    Wrapped p (0);   // Reverb time, 0.1 ... 12 s
    auto& w = *p.wrapper;

    w.setValue (0.0f);
    EXPECT_FLOAT_EQ (p.processor->getParameterValue (0), 0.1f);
    w.setValue (1.0f);
    EXPECT_FLOAT_EQ (p.processor->getParameterValue (0), 12.0f);
    EXPECT_NEAR (w.getDefaultValue(), (1.0f - 0.1f) / 11.9f, 1e-6f);
    EXPECT_NEAR (w.getValue(), 1.0f, 1e-6f);
}

TEST (ParameterWrapper, DescriptionAnswers)
{
    Wrapped reverbTime (0), frequency (1), erMode (2), dry (3);

    EXPECT_EQ (reverbTime.wrapper->getName (100), "Reverb time");
    EXPECT_EQ (reverbTime.wrapper->getName (6), "Reverb");
    EXPECT_EQ (reverbTime.wrapper->getName (0), "");
    EXPECT_EQ (reverbTime.wrapper->getLabel(), "s");
    EXPECT_FALSE (reverbTime.wrapper->isDiscrete());
    EXPECT_EQ (reverbTime.wrapper->getNumSteps(), 0x7fffffff);
    EXPECT_TRUE (reverbTime.wrapper->isAutomatable());
    EXPECT_FALSE (reverbTime.wrapper->isMetaParameter());

    EXPECT_TRUE (erMode.wrapper->isDiscrete());
    EXPECT_EQ (erMode.wrapper->getNumSteps(), 3);
    EXPECT_EQ (dry.wrapper->getNumSteps(), 2);

    // Text of the processor's value, cut to the length asked for (whole when not positive).
    EXPECT_EQ (frequency.wrapper->getText (0.5f, 0), "632.5 Hz");
    EXPECT_EQ (frequency.wrapper->getText (0.5f, 4), "632.");
    EXPECT_EQ (erMode.wrapper->getText (1.0f, 0), "Enabled");
    EXPECT_EQ (dry.wrapper->getText (0.0f, 0), "Off");

    // The number at the start of a text; a text without one leaves the current value.
    EXPECT_NEAR (reverbTime.wrapper->getValueForText ("12 s"), 1.0f, 1e-6f);
    EXPECT_NEAR (reverbTime.wrapper->getValueForText ("fast"), (1.0f - 0.1f) / 11.9f, 1e-6f);
    EXPECT_NEAR (frequency.wrapper->getValueForText ("2000 Hz"), (3.30103f - 1.30103f) / 3.0f, 1e-5f);
}

TEST (ParameterWrapper, EchoRules)
{
    Wrapped p (0);
    auto& w = *p.wrapper;
    auto& processor = *p.processor;

    // The host's own change reaches the processor and is not sent back.
    w.setValue (0.5f);
    EXPECT_NEAR (processor.getParameterValue (0), 6.05f, 1e-4f);
    EXPECT_EQ (p.host.changes, 0);

    // An editor change inside a gesture reaches the host once, as the stored value.
    ASSERT_TRUE (processor.openParameterGesture (0));
    processor.setParameterValue (0, 2.0f, nullptr, true);
    processor.closeParameterGesture (0);
    EXPECT_EQ (p.host.starts, 1);
    EXPECT_EQ (p.host.ends, 1);
    EXPECT_EQ (p.host.changes, 1);
    EXPECT_NEAR (p.host.lastValue, (2.0f - 0.1f) / 11.9f, 1e-6f);

    // A preset-style gesture change reaches the host; another parameter's does not.
    processor.setParameterValueAndNotifyAsGesture (0, 3.0f);
    processor.setParameterValueAndNotifyAsGesture (1, 300.0f);
    EXPECT_EQ (p.host.changes, 2);

    // Outside a gesture, from the processor itself, or by restore without notification: nothing.
    processor.setParameterValue (0, 4.0f, nullptr, true);
    processor.openParameterGesture (0);
    processor.setParameterValue (0, 5.0f, &processor, true);
    processor.setParameterValue (0, 6.0f, nullptr, false);
    processor.setParameterValue (0, 7.0f, &w, true);
    processor.closeParameterGesture (0);
    EXPECT_EQ (p.host.changes, 2);
}

TEST (ParameterWrapper, FormatChangeReadsTheDescriptionAgain)
{
    Wrapped p (0);
    p.processor->reverbTime.maxValue = 24.0f;
    EXPECT_NEAR (p.wrapper->toNormalised (12.0f), 1.0f, 1e-6f);
    p.processor->setFormat (velmo::audio::AudioFormat (44100.0, { velmo::audio::SpeakerId::mono }),
                            velmo::audio::AudioFormat (44100.0, { velmo::audio::SpeakerId::mono }));
    EXPECT_NEAR (p.wrapper->toNormalised (12.0f), (12.0f - 0.1f) / 23.9f, 1e-6f);
    EXPECT_EQ (p.wrapper->getNormalisableRange().end, 24.0f);
    EXPECT_NEAR (p.wrapper->convertTo0to1 (12.0f), (12.0f - 0.1f) / 23.9f, 1e-6f);
}

// Every range handed out stays valid, and an update that gives the description and range of
// before (nothing changed, or a format used before) reuses what it made then, so that a host
// switching formats does not make the wrapper grow.
TEST (ParameterWrapper, UpdatesKeepEveryRangeAndReuseEqualOnes)
{
    Wrapped p (0);
    auto const* first = &p.wrapper->getNormalisableRange();
    for (int i = 0; i < 100; ++i)
        p.wrapper->update();
    EXPECT_EQ (&p.wrapper->getNormalisableRange(), first);

    p.processor->reverbTime.maxValue = 24.0f;
    p.wrapper->update();
    auto const* wider = &p.wrapper->getNormalisableRange();
    EXPECT_NE (wider, first);
    EXPECT_EQ (wider->end, 24.0f);
    EXPECT_EQ (first->end, 12.0f);   // still valid for a host that holds it

    p.processor->reverbTime.maxValue = 12.0f;
    p.wrapper->update();
    EXPECT_EQ (&p.wrapper->getNormalisableRange(), first);
    EXPECT_NEAR (p.wrapper->toNormalised (12.0f), 1.0f, 1e-6f);

    p.processor->reverbTime.maxValue = 24.0f;
    p.wrapper->update();
    EXPECT_EQ (&p.wrapper->getNormalisableRange(), wider);
    EXPECT_NEAR (p.wrapper->toNormalised (12.0f), (12.0f - 0.1f) / 23.9f, 1e-6f);
}

TEST (ParameterWrapper, DestructionLeavesTheListenerList)
{
    auto processor = std::make_shared<TestProcessor>();
    {
        auto wrapper = std::make_unique<ParameterWrapper> (processor, 0);
        processor->addListener (wrapper.get());
    }
    // Would call a destroyed listener if the wrapper had stayed in the list.
    processor->setParameterValueAndNotifyAsGesture (0, 2.0f);
    EXPECT_EQ (processor.use_count(), 1);
}

TEST (ParameterWrapper, TextsStayWholeWhileTheDescriptionIsReplaced)
{
    Wrapped p (0);
    std::atomic<bool> stop { false };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            auto const name = p.wrapper->getName (100);
            ASSERT_TRUE (name == "Reverb time") << name;
            ASSERT_EQ (p.wrapper->getLabel(), "s");
        }
    });

    for (int i = 0; i < 2000; ++i)
        p.wrapper->update();

    stop = true;
    reader.join();
}

TEST (ParameterWrapper, StableDistinctIdentifiers)
{
    Wrapped first (0), sixth (5);
    EXPECT_EQ (first.wrapper->getParameterID(), "p00");
    EXPECT_EQ (sixth.wrapper->getParameterID(), "p05");
}
