#include "framework/model/PropertyContainer.h"

#include <algorithm>

namespace velmo
{

void PropertyContainer::setProperty (int id, Variant const& value, bool notify)
{
    properties[id] = value;
    onPropertyChanged (id, value);

    if (notify)
        tellListeners (id, value);
}

Variant PropertyContainer::getProperty (int id) const
{
    auto const found = properties.find (id);
    return found != properties.end() ? found->second : Variant();
}

bool PropertyContainer::hasProperty (int id) const
{
    return properties.find (id) != properties.end();
}

void PropertyContainer::notifyPropertyChange (int id)
{
    auto const found = properties.find (id);

    if (found == properties.end())
        return;

    auto const value = found->second;
    onPropertyChanged (id, value);
    tellListeners (id, value);
}

void PropertyContainer::tellListeners (int id, Variant const& value)
{
    // A listener may add or remove listeners while it is called: walk a copy, and skip the
    // ones that were removed meanwhile.
    auto const snapshot = listeners;

    for (auto* listener : snapshot)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->propertyChanged (id, value);
}

void PropertyContainer::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.push_back (listener);
}

void PropertyContainer::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

} // namespace velmo
