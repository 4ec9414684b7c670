/*
 * Checks PropertyContainer, which stores Variant values by integer id, and how a change reaches
 * observers. setProperty always calls the container's own onPropertyChanged, and when notify is
 * true it also calls every registered Listener in registration order. Stored Variants share their
 * value with the caller, so a value changed in place is announced afterwards through
 * notifyPropertyChange. The fixture registers one recording listener before each test.
 */
#include "framework/model/PropertyContainer.h"

#include <gtest/gtest.h>

using velmo::PropertyContainer;
using velmo::editing::UILanguage;

namespace
{
// Records onPropertyChanged calls of the container itself.
struct RecordingContainer : PropertyContainer
{
    // The ids passed to onPropertyChanged, in call order.
    std::vector<int> ownCalls;
    void onPropertyChanged (int id, Variant const&) override { ownCalls.push_back (id); }
};

struct RecordingListener : PropertyContainer::Listener
{
    std::vector<std::pair<int, std::string>> calls;
    // Keeps each id together with the value's text form, so a test can check what was announced.
    void propertyChanged (int id, Variant const& value) override { calls.emplace_back (id, value.toString()); }
};

class PropertyContainerFixture : public ::testing::Test
{
protected:
    void SetUp() override { container.addListener (&listener); }

    RecordingContainer container;
    RecordingListener listener;
};
} // namespace

TEST_F (PropertyContainerFixture, EveryCallNotifiesEvenWhenUnchanged)
{
    container.setProperty (1, 5, true);
    // An unchanged value still counts as a change: both calls reach the container and the
    // listener.
    container.setProperty (1, 5, true);

    EXPECT_EQ (container.ownCalls, (std::vector<int> { 1, 1 }));
    EXPECT_EQ (listener.calls.size(), 2u);
}

TEST_F (PropertyContainerFixture, NotifyFalseTellsOnlyTheContainer)
{
    // With notify false, onPropertyChanged is still called but listeners are skipped. The value is
    // stored either way.
    container.setProperty (2, std::string ("x"), false);

    EXPECT_EQ (container.ownCalls, (std::vector<int> { 2 }));
    EXPECT_TRUE (listener.calls.empty());
    EXPECT_EQ (container.getProperty (2).get<std::string>(), "x");
}

TEST_F (PropertyContainerFixture, ListenerAddedTwiceIsCalledTwiceAndRemovedCompletely)
{
    RecordingListener other;
    container.addListener (&other);
    // listener is now registered twice, once here and once by SetUp, so it gets two calls per
    // change. A single removeListener takes out both registrations.
    container.addListener (&listener);

    container.setProperty (3, true, true);
    EXPECT_EQ (listener.calls.size(), 2u);
    EXPECT_EQ (other.calls.size(), 1u);

    container.removeListener (&listener);
    container.setProperty (3, false, true);
    EXPECT_EQ (listener.calls.size(), 2u);
    EXPECT_EQ (other.calls.size(), 2u);
    container.removeListener (&other);
}

TEST_F (PropertyContainerFixture, ListenersAreCalledInRegistrationOrder)
{
    std::vector<int> order;

    struct Tagged : PropertyContainer::Listener
    {
        std::vector<int>* order;
        int tag;
        Tagged (std::vector<int>* o, int t) : order (o), tag (t) {}
        void propertyChanged (int, Variant const&) override { order->push_back (tag); }
    };

    // The recording listener is removed so that only the tagged ones write into order.
    container.removeListener (&listener);
    Tagged a (&order, 1), b (&order, 2), c (&order, 3);
    container.addListener (&b);
    container.addListener (&a);
    container.addListener (&c);
    container.setProperty (0, 1, true);
    // b, a and c were added in that order, so their tags come back as 2, 1, 3, whatever order they
    // were declared in.
    EXPECT_EQ (order, (std::vector<int> { 2, 1, 3 }));
}

TEST_F (PropertyContainerFixture, GetPropertyFallsBackToTheDefault)
{
    container.setProperty (5, true, false);
    container.setProperty (6, Variant(), false);
    container.setProperty (7, UILanguage::german, false);

    // getProperty<T> returns the default when the id is missing, holds an empty Variant, or holds
    // another type. Only a matching type yields the stored value.
    EXPECT_EQ (container.getProperty<int> (5, -1), -1);       // holds a bool
    EXPECT_EQ (container.getProperty<int> (99, -2), -2);      // missing
    EXPECT_EQ (container.getProperty<int> (6, -3), -3);       // empty Variant
    EXPECT_TRUE (container.getProperty<bool> (5, false));
    EXPECT_EQ (container.getProperty<UILanguage> (7, UILanguage::english), UILanguage::german);
    EXPECT_EQ (container.getProperty<UILanguage> (5, UILanguage::english), UILanguage::english);
    // Without a default, a missing id gives an empty Variant. hasProperty is true even for an id
    // whose stored Variant is empty.
    EXPECT_TRUE (container.getProperty (99).isEmpty());
    EXPECT_TRUE (container.hasProperty (6));
    EXPECT_FALSE (container.hasProperty (99));
}

TEST_F (PropertyContainerFixture, StoredValueSharesItsHolderWithTheCaller)
{
    Variant value (10);
    // The container keeps a Variant that shares value's holder, so parsing "11" into value changes
    // what the container returns.
    container.setProperty (8, value, false);
    value.fromString ("11");
    EXPECT_EQ (container.getProperty<int> (8, 0), 11);

    // The settings file parses into the stored value in place, then announces it.
    container.getProperty (8).fromString ("12");
    // Changing the value in place announces nothing. notifyPropertyChange then sends the current
    // value to both the container and the listeners, which gives the second 8 in ownCalls and the
    // listener's only call.
    container.notifyPropertyChange (8);
    EXPECT_EQ (container.ownCalls, (std::vector<int> { 8, 8 }));
    ASSERT_EQ (listener.calls.size(), 1u);
    EXPECT_EQ (listener.calls[0], std::make_pair (8, std::string ("12")));
}

TEST_F (PropertyContainerFixture, NotifyOfAMissingIdCallsNothing)
{
    container.notifyPropertyChange (42);
    EXPECT_TRUE (container.ownCalls.empty());
    EXPECT_TRUE (listener.calls.empty());
}

TEST_F (PropertyContainerFixture, ListenerMayRemoveAnotherWhileCalled)
{
    struct Remover : PropertyContainer::Listener
    {
        PropertyContainer* container;
        PropertyContainer::Listener* victim;
        // Removes the listener registered after itself, during the same notification.
        void propertyChanged (int, Variant const&) override { container->removeListener (victim); }
    };

    container.removeListener (&listener);
    RecordingListener victim;
    Remover remover;
    remover.container = &container;
    remover.victim = &victim;
    container.addListener (&remover);
    container.addListener (&victim);

    container.setProperty (1, 1, true);
    // victim was removed before its turn in this pass came, so it is never called.
    EXPECT_TRUE (victim.calls.empty());
}
