// Shows that a call does not wait for a core thread: the thread is held in a task while the call runs
// on a helper thread. Test thread only.
#pragma once

#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <chrono>
#include <future>
#include <optional>

namespace tivra::test {

// Keeps `thread` busy in a task of the test's from construction until release() or destruction.
class HeldThread {
public:
    explicit HeldThread(QMEmbeddedThread* thread) : released_(release_.get_future().share()) {
        std::promise<void> held;
        thread->post([&held, released = released_] {
            held.set_value();
            released.wait();
        });
        held.get_future().wait();
    }
    ~HeldThread() { release(); }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;
    void release() {
        if (!done_) {
            done_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    bool done_ = false;
};

// What `call` returned while `thread` was busy with a task of the test's; empty when it did not return
// within ten seconds (it waited for the thread), in which case it finishes once the thread is let go.
template <typename Call>
auto answerWhileHeld(QMEmbeddedThread* thread, Call call) -> std::optional<decltype(call())> {
    HeldThread hold(thread);
    auto answer = std::async(std::launch::async, std::move(call));
    const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    hold.release();
    auto value = answer.get();
    return answered ? std::optional(std::move(value)) : std::nullopt;
}

} // namespace tivra::test
