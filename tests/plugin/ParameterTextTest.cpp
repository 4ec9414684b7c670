// What a host hands back to the product's parameters: the texts the plug-in shows (choices by their
// labels, numbers with their units) in English and in German, what a user types in their place, and
// texts and values that are no value at all. Every parameter of the product's processor is tried.

#include "TestWrapper.h"
#include "engine/NerovaProcessor.h"
#include "framework/model/Localization.h"
#include "plugin/ParameterWrapper.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
juce::File germanFile()
{
    return juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/localization/Nerova2_de.loc");
}

/** JUCE's translations and the translator hook as the plug-in sets them up when it is loaded with
    the German file; the processor's labels are made in German when it is built inside this scope.
*/
class ScopedGerman
{
public:
    ScopedGerman() : savedTranslator (velmo::localization::g_translator)
    {
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (germanFile(), false));
        velmo::localization::g_translator = [] (std::string const& text)
        {
            auto const source = juce::String::fromUTF8 (text.c_str());
            return juce::translate (source, source).toStdString();
        };
    }

    ~ScopedGerman()
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        velmo::localization::g_translator = savedTranslator;
    }

private:
    std::function<std::string (std::string const&)> savedTranslator;
};

/** The process in a German locale, as GTK and Qt hosts put theirs with setlocale (LC_ALL, ""):
    printf then writes a decimal comma. The locale is made with localedef into a folder of the
    test's own (a Debian machine may have none installed); the locale and the environment before
    come back at the end. `failure` says why no German locale could be had.
*/
class ScopedGermanLocale
{
public:
    ScopedGermanLocale() : folder (velmo::test::uniqueTempFolder ("velmo-locale")), before (std::setlocale (LC_ALL, nullptr))
    {
        auto const made = folder.getChildFile ("de_DE.UTF-8");
        juce::ChildProcess localedef;
        if (! folder.createDirectory()
            || ! localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", made.getFullPathName() }, 0)
            || ! localedef.waitForProcessToFinish (120000) || ! made.isDirectory())
        {
            failure = "localedef could not make a German locale (it needs Debian's package locales)";
            return;
        }

        for (auto const* name : { "LOCPATH", "LC_ALL" })
            if (auto const* value = std::getenv (name))
                environment.emplace_back (name, value);
            else
                environment.emplace_back (name, std::nullopt);

        ::setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("LC_ALL", "de_DE.UTF-8", 1);
        if (std::setlocale (LC_ALL, "") == nullptr)
            failure = "the German locale made with localedef could not be set";
    }

    ~ScopedGermanLocale()
    {
        std::setlocale (LC_ALL, before.c_str());
        for (auto const& [name, value] : environment)
            if (value)
                ::setenv (name, value->c_str(), 1);
            else
                ::unsetenv (name);
        folder.deleteRecursively();
    }

    std::string failure;

private:
    juce::File folder;
    std::string before;
    std::vector<std::pair<char const*, std::optional<std::string>>> environment;
};

/** The product's processor with one wrapper per parameter, as the host-facing processor makes them. */
struct Parameters
{
    Parameters()
    {
        for (int index = 0; index < processor->getNumOfParameters(); ++index)
            wrappers.push_back (std::make_unique<velmo::ParameterWrapper> (processor, index));
    }

    velmo::ParameterWrapper& byName (juce::String const& name)
    {
        for (auto& w : wrappers)
            if (w->getName (100) == name)
                return *w;
        ADD_FAILURE() << "no parameter " << name;
        return *wrappers.front();
    }

    std::shared_ptr<velmo::audio::NerovaProcessor> processor = std::make_shared<velmo::audio::NerovaProcessor>();
    std::vector<std::unique_ptr<velmo::ParameterWrapper>> wrappers;
};

/** The processor values a parameter is tried at: every whole value of a choice; the ends, the
    default and points between of a continuous parameter.
*/
std::vector<float> probeValues (velmo::ParameterWrapper const& w)
{
    auto const& range = w.getNormalisableRange();
    std::vector<float> values;

    if (w.isDiscrete())
    {
        for (auto v = range.start; v <= range.end; v += 1.0f)
            values.push_back (v);
        return values;
    }

    values.push_back (w.fromNormalised (w.getDefaultValue()));
    for (int k = 0; k <= 20; ++k)
        values.push_back (w.fromNormalised ((float) k / 20.0f));
    return values;
}

/** Every shown text reads back to its value, and so does the number alone, without the unit. */
void expectTextsReadBack (Parameters& p)
{
    for (auto& wrapper : p.wrappers)
    {
        auto& w = *wrapper;
        auto const description = p.processor->getParameterDescription (w.getParameterIndex());
        auto const halfStep = 0.5 * std::pow (10.0, -description.numDecimalPlaces);
        SCOPED_TRACE (w.getName (100));

        // Start from another value, so that a text read as nothing (the current value) shows.
        w.setValue (0.37f);

        for (auto const value : probeValues (w))
        {
            auto const text = w.getText (w.toNormalised (value), 0);
            auto const back = w.getValueForText (text);
            ASSERT_TRUE (back >= 0.0f && back <= 1.0f) << text << " gives " << back;

            // The same text, and a value within half a unit of the last decimal shown.
            EXPECT_EQ (w.getText (back, 0), text);
            EXPECT_NEAR (w.fromNormalised (back), value, halfStep + 1e-5 * std::abs (value)) << text;

            if (! w.isDiscrete())
            {
                auto const number = text.upToLastOccurrenceOf (" ", false, false);
                ASSERT_TRUE (number.isNotEmpty()) << text;
                EXPECT_EQ (w.getText (w.getValueForText (number), 0), text) << number;
                EXPECT_EQ (w.getText (w.getValueForText (number + w.getLabel()), 0), text) << number << w.getLabel();
            }
        }
    }
}
} // namespace

TEST (ParameterText, EveryShownTextReadsBackInEnglish)
{
    Parameters p;
    ASSERT_EQ (p.wrappers.size(), 27u);
    EXPECT_EQ (p.byName ("Enable dry signal").getText (1.0f, 0), "On");
    expectTextsReadBack (p);
}

TEST (ParameterText, EveryShownTextReadsBackInGerman)
{
    ScopedGerman german;
    Parameters p;
    EXPECT_EQ (p.byName ("Enable dry signal").getText (1.0f, 0), "Ein");
    EXPECT_EQ (p.byName ("ER mode").getText (0.5f, 0), "Lernen");
    expectTextsReadBack (p);
}

TEST (ParameterText, UnderADecimalCommaLocaleTextsAndStoredValuesReadBack)
{
    ScopedGermanLocale locale;
    if (! locale.failure.empty())
        GTEST_SKIP() << locale.failure;

    char probe[16];
    std::snprintf (probe, sizeof (probe), "%.2f", 1.65);
    ASSERT_STREQ (probe, "1,65") << "the locale is not in effect";

    {
        Parameters p;
        auto& time = p.byName ("Reverb time");
        EXPECT_EQ (time.getText (time.toNormalised (1.65f), 0), "1.65 s");
        EXPECT_EQ (time.getText (time.toNormalised (4.0f), 0), "4.00 s");
        EXPECT_EQ (p.byName ("ER mode").getText (0.0f, 0), "Disabled");
        expectTextsReadBack (p);
    }
    {
        ScopedGerman german;
        Parameters p;
        expectTextsReadBack (p);
    }

    // What the host stores reads back to the same values.
    auto const source = makeWrapper (std::make_shared<velmo::audio::NerovaProcessor>());
    auto const target = makeWrapper (std::make_shared<velmo::audio::NerovaProcessor>());
    auto const& parameters = source->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (! parameters[i]->isDiscrete())
            parameters[i]->setValueNotifyingHost (0.3f + 0.01f * (float) i);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    target->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (target->getParameters().size(), parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (target->getParameters()[i]->getText (target->getParameters()[i]->getValue(), 0),
                   parameters[i]->getText (parameters[i]->getValue(), 0)) << parameters[i]->getName (100);
}

TEST (ParameterText, NumbersWithADecimalCommaOrPointRead)
{
    Parameters p;
    struct Case { char const* parameter; char const* text; float value; };
    Case const cases[] = {
        { "Reverb time", "1,5", 1.5f }, { "Reverb time", "1,5 s", 1.5f }, { "Reverb time", "1.5", 1.5f },
        { "Reverb time", ",5", 0.5f }, { "Reverb time", "+2,25", 2.25f }, { "Input reverb level", "-6,5 dB", -6.5f },
        { "Low shelf frequency", "1234,5 Hz", 1234.5f }, { "Low mid bandwidth", "0,75", 0.75f },
    };

    for (auto const& c : cases)
    {
        auto& w = p.byName (c.parameter);
        w.setValue (0.9f);
        EXPECT_NEAR (w.fromNormalised (w.getValueForText (c.text)), c.value, 1e-3f * std::max (1.0f, std::abs (c.value)))
            << c.parameter << ": \"" << c.text << "\"";
    }
}

TEST (ParameterText, AValueThatRoundsToZeroShowsNoMinusSign)
{
    Parameters p;
    struct Case { char const* parameter; float value; char const* text; };
    Case const cases[] = {
        { "ER filter gain", -0.04f, "0.0 dB" }, { "ER filter gain", -0.05f, "-0.1 dB" }, { "ER filter gain", 0.0f, "0.0 dB" },
        { "Low shelf gain", -0.01f, "0.0 dB" }, { "Low shelf gain", -1.26f, "-1.3 dB" }, { "Output dry level", -0.001f, "0.0 dB" },
    };

    for (auto const& c : cases)
    {
        auto& w = p.byName (c.parameter);
        EXPECT_EQ (w.getText (w.toNormalised (c.value), 0), c.text) << c.parameter << " at " << c.value;
    }
}

TEST (ParameterText, ChoicesReadTheirLabels)
{
    struct Case { char const* parameter; char const* text; float expected; };
    Case const english[] = {
        { "Enable emphasis filter", "On", 1.0f }, { "Enable dry signal", "On", 1.0f }, { "Enable reverb signal", "On", 1.0f },
        { "Residual mode", "On", 1.0f }, { "Enable ER curve", "On", 1.0f }, { "Estimate reverb time", "On", 1.0f },
        { "Enable dry signal", "Off", 0.0f }, { "Residual mode", " on ", 1.0f }, { "Residual mode", "1", 1.0f },
        { "ER mode", "Disabled", 0.0f }, { "ER mode", "Estimate", 0.5f }, { "ER mode", "Enabled", 1.0f },
        { "ER mode", "2", 1.0f }, { "ER mode", "1", 0.5f },
    };
    Case const german[] = {
        { "Enable emphasis filter", "Ein", 1.0f }, { "Estimate reverb time", "Aus", 0.0f },
        { "ER mode", "Aus", 0.0f }, { "ER mode", "Lernen", 0.5f }, { "ER mode", "Ein", 1.0f },
        // English labels typed while the plug-in shows German ones.
        { "Residual mode", "On", 1.0f }, { "ER mode", "Estimate", 0.5f }, { "ER mode", "Enabled", 1.0f },
    };

    auto const check = [] (Parameters& p, Case const& c)
    {
        auto& w = p.byName (c.parameter);
        w.setValue (c.expected > 0.5f ? 0.0f : 1.0f);   // the other end, so that no answer is right by chance
        EXPECT_EQ (w.getValueForText (c.text), c.expected) << c.parameter << ": \"" << c.text << "\"";
    };

    {
        Parameters p;
        for (auto const& c : english)
            check (p, c);
    }
    {
        ScopedGerman scope;
        Parameters p;
        for (auto const& c : german)
            check (p, c);
    }
}

TEST (ParameterText, NumbersAreClampedToTheRange)
{
    Parameters p;
    struct Case { char const* parameter; char const* text; float expected; };
    Case const cases[] = {
        { "Low shelf frequency", "0", 0.0f }, { "Low shelf frequency", "-5", 0.0f }, { "Low shelf frequency", "0 Hz", 0.0f },
        { "Low shelf frequency", "99999 Hz", 1.0f }, { "Low shelf frequency", "20000", 1.0f },
        { "Reverb time", "1e9", 1.0f }, { "Reverb time", "1e999", 1.0f }, { "Reverb time", "-1e999", 0.0f },
        { "Reverb time", "-5", 0.0f }, { "Reverb time", "12 s", 1.0f }, { "Reverb time", "12s", 1.0f },
        { "Reverb time", "+12", 1.0f }, { "Reverb time", "0.1", 0.0f },
        { "Spectral smoothing", "150 %", 1.0f }, { "Spectral smoothing", "50", 0.5f },
        { "Enable dry signal", "-5", 0.0f }, { "Enable dry signal", "7", 1.0f },
        { "ER mode", "-1", 0.0f }, { "ER mode", "9", 1.0f }, { "ER mode", "0.6", 0.5f },
    };

    for (auto const& c : cases)
    {
        auto& w = p.byName (c.parameter);
        w.setValue (0.5f);
        EXPECT_NEAR (w.getValueForText (c.text), c.expected, 1e-6f) << c.parameter << ": \"" << c.text << "\"";
    }

    EXPECT_NEAR (p.byName ("Reverb time").getValueForText ("6.05"), 0.5f, 1e-6f);
    EXPECT_NEAR (p.byName ("Low shelf frequency").getValueForText ("2000 Hz"), (3.30103f - 1.30103f) / 3.0f, 1e-5f);
}

TEST (ParameterText, TextsThatAreNoValueLeaveTheCurrentOne)
{
    Parameters p;
    char const* const texts[] = { "nan", "NaN", "inf", "-inf", "infinity", "", "   ", "abc", "Invalid", "-", ".", "e5", "s", "On",
                                  "Estimate" };

    for (auto& wrapper : p.wrappers)
    {
        auto& w = *wrapper;
        SCOPED_TRACE (w.getName (100));
        w.setValue (w.isDiscrete() ? 1.0f : 0.3f);
        auto const current = w.getValue();

        for (auto const* text : texts)
        {
            if (w.isDiscrete() && (juce::String (text) == "On" || juce::String (text) == "Estimate"))
                continue;   // labels of choices, read above

            auto const value = w.getValueForText (text);
            EXPECT_TRUE (std::isfinite (value)) << "\"" << text << "\"";
            EXPECT_EQ (value, current) << "\"" << text << "\"";
        }
    }
}

TEST (ParameterText, SetValueTakesOnlyTheRange)
{
    Parameters p;
    auto& dry = p.byName ("Enable dry signal");
    auto& frequency = p.byName ("Low shelf frequency");
    auto& time = p.byName ("Reverb time");

    dry.setValue (1.0f);
    dry.setValue (-5.0f);   // a negative number turned the switch on
    EXPECT_EQ (dry.getValue(), 0.0f);
    dry.setValue (5.0f);
    EXPECT_EQ (dry.getValue(), 1.0f);

    frequency.setValue (-1.0f);
    EXPECT_NEAR (p.processor->getParameterValue (frequency.getParameterIndex()), 20.0f, 1e-3f);
    time.setValue (1e9f);
    EXPECT_EQ (p.processor->getParameterValue (time.getParameterIndex()), 12.0f);

    // Values that are no number change nothing.
    time.setValue (0.5f);
    for (auto const bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        auto const before = time.getValue();
        time.setValue (bad);
        auto const after = time.getValue();
        EXPECT_TRUE (std::isfinite (after));
        EXPECT_TRUE (after >= 0.0f && after <= 1.0f) << after;
        if (std::isnan (bad))
        {
            EXPECT_EQ (after, before);
        }
    }
}
