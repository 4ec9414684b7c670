#include "framework/model/ConcurrentListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
    struct ThrowingListener
    {
        void poke() { throw std::runtime_error ("listener failed"); }
    };
}

// A listener that throws must not leave its notification counted as running: the editor's
// removal of a listener (on the message thread) would then wait for it for ever.
TEST (ConcurrentListenerList, AListenerThatThrowsDoesNotBlockRemovalOnAnotherThread)
{
    // Left alive on failure: the remover thread may still be waiting inside it.
    auto* list = new velmo::ConcurrentListenerList<ThrowingListener>();
    ThrowingListener listener;
    list->add (&listener);

    std::thread host ([list]
    {
        EXPECT_THROW (list->call ([] (ThrowingListener& l) { l.poke(); }), std::runtime_error);
    });
    host.join();

    std::promise<void> removed;
    auto done = removed.get_future();
    std::thread ([list, l = &listener, r = std::move (removed)]() mutable
    {
        list->remove (l);
        r.set_value();
    }).detach();

    ASSERT_EQ (done.wait_for (std::chrono::seconds (5)), std::future_status::ready)
        << "remove() still waits for a notification that ended with an exception";
    EXPECT_FALSE (list->contains (&listener));
    delete list;
}

namespace
{
    struct RecordingListener
    {
        int id = 0;
        std::vector<int>* calls = nullptr;
        void poke() { calls->push_back (id); }
    };
}

// Listeners are called in registration order; one added twice is called twice, and a removal
// takes out every occurrence. Null is not added.
TEST (ConcurrentListenerList, CallsInRegistrationOrderAndRemovesEveryOccurrence)
{
    std::vector<int> calls;
    RecordingListener a { 1, &calls }, b { 2, &calls }, c { 3, &calls };
    velmo::ConcurrentListenerList<RecordingListener> list;
    list.add (&a);
    list.add (&b);
    list.add (nullptr);
    list.add (&c);
    list.add (&b);
    EXPECT_EQ (list.size(), 4);

    list.call ([] (RecordingListener& l) { l.poke(); });
    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 3, 2 }));

    calls.clear();
    list.remove (&b);
    EXPECT_FALSE (list.contains (&b));
    EXPECT_TRUE (list.contains (&a));
    EXPECT_EQ (list.size(), 2);
    list.call ([] (RecordingListener& l) { l.poke(); });
    EXPECT_EQ (calls, (std::vector<int> { 1, 3 }));

    list.remove (&b);   // not there: nothing happens
    EXPECT_EQ (list.size(), 2);
}

// A listener that removes another one (or itself) during a notification on the same thread: the
// removed one is not called for the rest of that notification, nor later; the removal does not
// wait for the notification it is made from. One added meanwhile is called from the next one on.
TEST (ConcurrentListenerList, ChangesMadeDuringANotificationOnItsOwnThread)
{
    struct Listener
    {
        std::function<void()> action;
        int calls = 0;
        void poke()
        {
            ++calls;
            if (action)
                action();
        }
    };

    velmo::ConcurrentListenerList<Listener> list;
    Listener first, second, third, late;
    first.action = [&] { list.remove (&second); list.add (&late); };
    third.action = [&] { list.remove (&third); };
    list.add (&first);
    list.add (&second);
    list.add (&third);

    list.call ([] (Listener& l) { l.poke(); });
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 0);
    EXPECT_EQ (third.calls, 1);
    EXPECT_EQ (late.calls, 0);

    first.action = nullptr;
    list.call ([] (Listener& l) { l.poke(); });
    EXPECT_EQ (first.calls, 2);
    EXPECT_EQ (second.calls, 0);
    EXPECT_EQ (third.calls, 1);
    EXPECT_EQ (late.calls, 1);
}

// remove() returns only when no other thread can still be calling the listener: while another
// thread is inside a callback of the listener, the removal waits, and it returns once that
// callback has returned.
TEST (ConcurrentListenerList, RemoveWaitsForACallbackRunningOnAnotherThread)
{
    struct Listener
    {
        std::atomic<bool> inside { false }, mayLeave { false };
        void poke()
        {
            inside = true;
            while (! mayLeave.load())
                std::this_thread::yield();
        }
    };

    velmo::ConcurrentListenerList<Listener> list;
    Listener listener;
    list.add (&listener);

    std::thread notifier ([&] { list.call ([] (Listener& l) { l.poke(); }); });
    while (! listener.inside.load())
        std::this_thread::yield();

    std::atomic<bool> removed { false };
    std::thread remover ([&]
    {
        list.remove (&listener);
        removed = true;
    });

    // Meanwhile a third thread notifies without waiting: it no longer sees the listener once the
    // removal has begun, and it is not held up by the one still inside.
    while (list.contains (&listener))
        std::this_thread::yield();
    auto done = std::async (std::launch::async, [&] { list.call ([] (Listener& l) { l.poke(); }); });
    EXPECT_EQ (done.wait_for (std::chrono::seconds (10)), std::future_status::ready);

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (removed.load()) << "remove() returned while another thread was still calling the listener";

    listener.mayLeave = true;
    notifier.join();
    remover.join();
    EXPECT_TRUE (removed.load());
}

// A listener may be removed twice: from inside its own callback (which does not wait for its own
// thread) and again by its owner on another thread, say in its destructor. The second removal
// finds it gone, yet the callback is still running: it too returns only once the callback has.
TEST (ConcurrentListenerList, ASecondRemovalWaitsForACallbackStillRunning)
{
    struct Listener
    {
        velmo::ConcurrentListenerList<Listener>* list = nullptr;
        std::atomic<bool> inside { false }, mayLeave { false };
        void poke()
        {
            list->remove (this);
            inside = true;
            while (! mayLeave.load())
                std::this_thread::yield();
        }
    };

    velmo::ConcurrentListenerList<Listener> list;
    Listener listener;
    listener.list = &list;
    list.add (&listener);

    std::thread notifier ([&] { list.call ([] (Listener& l) { l.poke(); }); });
    while (! listener.inside.load())
        std::this_thread::yield();
    ASSERT_FALSE (list.contains (&listener));

    std::atomic<bool> removed { false };
    std::thread remover ([&]
    {
        list.remove (&listener);
        removed = true;
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (removed.load()) << "the second remove() returned while another thread was still calling the listener";

    listener.mayLeave = true;
    notifier.join();
    remover.join();
    EXPECT_TRUE (removed.load());
}

// A removal waits for the notifications that may still call the removed listener and for no
// other: a notification that began after the removal, on a list that a later addition has
// replaced, does not hold it up. Here that later notification itself waits for the removal to
// return (up to ten seconds), so a removal that waited for it too would only return once that
// notification gave up.
TEST (ConcurrentListenerList, ChangesMadeAfterARemovalDoNotHoldItUp)
{
    struct Listener
    {
        std::function<void()> action;
        void poke() { action(); }
    };

    velmo::ConcurrentListenerList<Listener> list;
    std::atomic<bool> insideRemoved { false }, mayLeave { false }, removed { false };
    std::atomic<bool> insideLater { false }, laterSawTheRemoval { false };

    Listener removedListener, laterListener, another;
    removedListener.action = [&]
    {
        insideRemoved = true;
        while (! mayLeave.load())
            std::this_thread::yield();
    };
    laterListener.action = [&]
    {
        insideLater = true;
        auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! removed.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        laterSawTheRemoval = removed.load();
    };
    another.action = [] {};

    list.add (&removedListener);
    std::thread earlier ([&] { list.call ([] (Listener& l) { l.poke(); }); });
    while (! insideRemoved.load())
        std::this_thread::yield();

    std::thread remover ([&]
    {
        list.remove (&removedListener);
        removed = true;
    });
    while (list.contains (&removedListener))
        std::this_thread::yield();

    // Made after the removal: a notification of the new list, and an addition that replaces it
    // while that notification still runs.
    list.add (&laterListener);
    std::thread later ([&]
    {
        list.call ([&] (Listener& l)
        {
            if (&l == &laterListener)
                l.poke();
        });
    });
    while (! insideLater.load())
        std::this_thread::yield();
    list.add (&another);

    mayLeave = true;
    earlier.join();
    remover.join();
    later.join();
    EXPECT_TRUE (laterSawTheRemoval.load()) << "remove() waited for a notification that began after it";
    EXPECT_EQ (list.size(), 2);
}

// Several threads notify without pause while another one adds listeners and removes and deletes
// them, and a listener that stays is always there: no removed listener is called after its
// removal returned (it is deleted then, which the sanitizer builds would also catch), and the one
// that stays is told every notification.
TEST (ConcurrentListenerList, NotifiersNeverCallAListenerAfterItsRemovalReturned)
{
    struct Listener
    {
        std::atomic<bool> removed { false };
        std::atomic<long long> calls { 0 };
        std::atomic<long long>* lateCalls = nullptr;
        void poke()
        {
            if (removed.load())
                lateCalls->fetch_add (1);
            calls.fetch_add (1, std::memory_order_relaxed);
        }
    };

    velmo::ConcurrentListenerList<Listener> list;
    std::atomic<long long> lateCalls { 0 };
    Listener staying;
    staying.lateCalls = &lateCalls;
    list.add (&staying);

    std::atomic<bool> running { true };
    std::atomic<long long> notifications { 0 };
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 3; ++t)
        notifiers.emplace_back ([&]
        {
            while (running.load (std::memory_order_relaxed))
            {
                list.call ([] (Listener& l) { l.poke(); });
                notifications.fetch_add (1, std::memory_order_relaxed);
            }
        });

    long long changes = 0;
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);
    while (std::chrono::steady_clock::now() < end || changes < 200)
    {
        auto* a = new Listener();
        auto* b = new Listener();
        a->lateCalls = b->lateCalls = &lateCalls;
        list.add (a);
        list.add (b);
        list.add (a);
        list.remove (a);
        a->removed = true;
        std::this_thread::yield();
        list.remove (b);
        b->removed = true;
        delete a;
        delete b;
        ++changes;
    }
    running = false;
    for (auto& n : notifiers)
        n.join();

    EXPECT_EQ (lateCalls.load(), 0);
    EXPECT_EQ (staying.calls.load(), notifications.load());
    EXPECT_EQ (list.size(), 1);
}
