#include "framework/model/ConcurrentListenerList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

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
