// Helpers of the call transport's tests.
#pragma once

#include "voip/base/thread.h"

#include <future>

namespace voiptest {

// Returns once everything that is due on `thread` has run: a task posted now queues behind every
// message whose time has come (a synchronous Invoke would jump ahead of them).
inline void drain(talk_base::Thread& thread) {
    std::promise<void> done;
    thread.PostTask([&done] { done.set_value(); });
    done.get_future().wait();
}

} // namespace voiptest
