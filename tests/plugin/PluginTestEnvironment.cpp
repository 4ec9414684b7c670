// Every host-bridge test runs with JUCE's message system up and with a temporary home, so that
// settings files and preset folders never touch the real user's.

#include "support/PrivateHome.h"
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
class PluginTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = velmo::test::usePrivateHome ("velmo-plugin-tests");
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juceInitialiser.reset();
        home.deleteRecursively();
    }

private:
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new PluginTestEnvironment());
} // namespace
