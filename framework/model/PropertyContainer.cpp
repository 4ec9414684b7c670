/*
 * Keeps properties in a map and listeners in a list, both behind one mutex, and passes each change
 * to onPropertyChanged and then to the listeners. Each method holds the lock only around the map
 * or list access and releases it before any callback. A callback may therefore call back into the
 * container without deadlocking on the non-recursive std::mutex.
 */
#include "framework/model/PropertyContainer.h"

#include <algorithm>

namespace velmo
{

void PropertyContainer::setProperty (int id, Variant const& value, bool notify)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        properties[id] = value;
    }

    // Runs even when notify is false; only the listener step below depends on the flag.
    onPropertyChanged (id, value);

    if (notify)
        tellListeners (id, value);
}

Variant PropertyContainer::getProperty (int id) const
{
    std::lock_guard<std::mutex> guard (lock);
    auto const found = properties.find (id);
    return found != properties.end() ? found->second : Variant();
}

bool PropertyContainer::hasProperty (int id) const
{
    std::lock_guard<std::mutex> guard (lock);
    return properties.find (id) != properties.end();
}

void PropertyContainer::notifyPropertyChange (int id)
{
    // Copied under the lock; the copy shares the stored holder, so callbacks see any in-place
    // change.
    Variant value;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto const found = properties.find (id);

        if (found == properties.end())
            return;

        value = found->second;
    }

    onPropertyChanged (id, value);
    tellListeners (id, value);
}

void PropertyContainer::tellListeners (int id, Variant const& value)
{
    // A listener may add or remove listeners while it is called: walk a copy, and skip the
    // ones that were removed meanwhile.
    std::list<Listener*> snapshot;
    {
        std::lock_guard<std::mutex> guard (lock);
        snapshot = listeners;
    }

    // A listener added during the walk waits for the next change; a listener registered twice is
    // called twice.
    for (auto* listener : snapshot)
        if (isListening (listener))
            listener->propertyChanged (id, value);
}

bool PropertyContainer::isListening (Listener* listener) const
{
    std::lock_guard<std::mutex> guard (lock);
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

void PropertyContainer::addListener (Listener* listener)
{
    std::lock_guard<std::mutex> guard (lock);
    // A null listener is ignored.
    if (listener != nullptr)
        listeners.push_back (listener);
}

void PropertyContainer::removeListener (Listener* listener)
{
    std::lock_guard<std::mutex> guard (lock);
    // Removing a listener that is not registered does nothing.
    listeners.remove (listener);
}

} // namespace velmo
