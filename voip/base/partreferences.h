// The reference count of a part of an engine that clients fetch and give back (GetInterface and
// Release): one more per fetch, one fewer per release, and a release too many leaves none and says so.
// Any thread.
#pragma once

#include <mutex>

namespace talk_base {

class PartReferences {
public:
    void Add() {
        std::lock_guard g(lock_);
        ++count_;
    }
    // The references left, or -1 for a release too many (none are left then).
    int Release() {
        std::lock_guard g(lock_);
        if (count_ == 0)
            return -1;
        return --count_;
    }

private:
    std::mutex lock_;
    int count_ = 0;
};

} // namespace talk_base
