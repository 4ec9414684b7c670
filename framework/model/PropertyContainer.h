#pragma once

#include "framework/model/Variant.h"

#include <list>
#include <map>
#include <mutex>

namespace velmo
{

/** A map from integer property id to Variant that tells its listeners about every change.

    Processors, processor editors and the process-wide global container are property containers.
    A stored Variant shares its value with the one that was passed in.

    Threading: the map and the listener list are guarded by a lock of the container, held only
    while they are read or changed, so containers may be used from several threads at once (the
    process-wide container is, by instances created and destroyed on hosts' worker threads).
    onPropertyChanged and the listeners run outside the lock, on the thread that changes the
    property. A value changed in place (Variant::fromString) is not guarded: that is done by the
    thread that owns the container.
*/
class PropertyContainer
{
public:
    /** Told about changes of a container's properties. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A property was set (with notification) or announced again. */
        virtual void propertyChanged (int id, Variant const& value) = 0;

        /** A property was removed. Nothing in this program removes properties. */
        virtual void propertyRemoved (int id) {}
    };

    PropertyContainer() = default;

    /** Frees the properties and the listener list; tells nobody. */
    virtual ~PropertyContainer() = default;

    PropertyContainer (PropertyContainer const&) = delete;
    PropertyContainer& operator= (PropertyContainer const&) = delete;

    /** Called on the container itself for every stored or announced value, whatever the
        notify flag. Empty here.
    */
    virtual void onPropertyChanged (int id, Variant const& value) {}

    /** Stores the value under the id (inserting or replacing), then calls onPropertyChanged,
        then, only when notify is true, propertyChanged on every listener in registration order.
        The value is not compared with the old one: every call notifies.
    */
    void setProperty (int id, Variant const& value, bool notify);

    /** Wraps the value in a new Variant of type T and stores it as above. */
    template <typename T>
    void setProperty (int id, T const& value, bool notify)
    {
        setProperty (id, Variant (value), notify);
    }

    /** The stored value when the id is present and holds a T; otherwise defaultValue (for a
        missing id, an empty Variant or another type). Never throws.
    */
    template <typename T>
    T getProperty (int id, T defaultValue) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto const found = properties.find (id);

        if (found == properties.end() || ! found->second.holds<T>())
            return defaultValue;

        return found->second.get<T>();
    }

    /** The stored Variant (sharing its value), or an empty Variant when the id is missing. */
    Variant getProperty (int id) const;

    /** True when a value is stored under the id. */
    bool hasProperty (int id) const;

    /** Announces the stored value again: onPropertyChanged, then every listener, in order.
        Used after the stored value was changed in place. Does nothing for a missing id.
    */
    void notifyPropertyChange (int id);

    /** Appends a listener; a listener added twice is called twice. Not owned. */
    void addListener (Listener* listener);

    /** Removes every occurrence of the listener. A listener removes itself before it dies. */
    void removeListener (Listener* listener);

private:
    void tellListeners (int id, Variant const& value);

    bool isListening (Listener* listener) const;

    mutable std::mutex lock;
    std::list<Listener*> listeners;
    std::map<int, Variant> properties;
};

} // namespace velmo
