// Shows that a call does not wait for a core thread: the thread is held in a task while the call runs
// on a helper thread. Test thread only.
#pragma once

#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <chrono>
#include <future>
#include <optional>

namespace tivra::test {

// What `call` returned while `thread` was busy with a task of the test's; empty when it did not return
// within ten seconds (it waited for the thread), in which case it finishes once the thread is let go.
template <typename Call>
auto answerWhileHeld(QMEmbeddedThread* thread, Call call) -> std::optional<decltype(call())> {
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    thread->post([&held, released] {
        held.set_value();
        released.wait();
    });
    held.get_future().wait();
    auto answer = std::async(std::launch::async, std::move(call));
    const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    auto value = answer.get();
    return answered ? std::optional(std::move(value)) : std::nullopt;
}

} // namespace tivra::test
