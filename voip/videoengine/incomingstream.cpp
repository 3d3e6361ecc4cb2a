/*
 * Holds decoded frames until their render time and delivers them through one callback. AddFrame
 * sorts frames into renderList_; deliverDue, run by the thread or by the owner, takes out what is
 * due, shows the newest and moves the used nodes to freeList_, from which AddFrame draws its next
 * slot. streamLock_ serialises Start and Stop, while bufferLock_ guards the lists, flags and
 * callback and is never held during the render callback.
 */
#include "voip/videoengine/incomingstream.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>

namespace vie {

IncomingVideoStreamBuf::IncomingVideoStreamBuf(Clock clock) : clock_(std::move(clock)) {}

IncomingVideoStreamBuf::~IncomingVideoStreamBuf() {
    Stop();
}

int64_t IncomingVideoStreamBuf::now() const {
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A delivery already under way keeps its own copy, so the previous callback may still run once
// after this returns.
void IncomingVideoStreamBuf::SetRenderCallback(RenderCallback callback) {
    std::lock_guard g(bufferLock_);
    callback_ = std::move(callback);
}

int IncomingVideoStreamBuf::Start(bool ownThread) {
    std::lock_guard s(streamLock_);
    if (running_)
        return 0;
    {
        std::lock_guard g(bufferLock_);
        stopping_ = false;
        running_ = true;
    }
    if (!ownThread)
        return 0;
    try {
        thread_ = std::thread([this] {
            // Linux limits thread names to 15 characters, which this one uses fully; a longer name
            // would be refused.
            pthread_setname_np(pthread_self(), "VideoStream_Inc");
            std::unique_lock lock(bufferLock_);
            while (!stopping_) {
                // deliverDue takes bufferLock_ itself, and the mutex is not recursive.
                lock.unlock();
                const int64_t next = deliverDue();
                lock.lock();
                // Checked again because Stop may have signalled while this thread was delivering;
                // that wake-up is lost, and the wait would delay the join.
                if (stopping_)
                    break;
                wake_.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(next, 1, kMaxSleepMs)));
            }
        });
    } catch (const std::system_error&) {
        std::lock_guard g(bufferLock_);
        // Undone so that a later Start can try again instead of returning 0 at once.
        running_ = false;
        return -1;
    }
    return 0;
}

// Must not be called from the render callback on the stream's own thread, since a thread cannot
// join itself.
int IncomingVideoStreamBuf::Stop() {
    std::lock_guard s(streamLock_);
    {
        std::lock_guard g(bufferLock_);
        if (!running_)
            return 0;
        running_ = false;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // The lists are cleared only after the join, because a delivery in progress still puts its
    // frame back into freeList_. The lock is free during the join, as the thread needs it to see
    // stopping_.
    std::lock_guard g(bufferLock_);
    renderList_.clear();
    freeList_.clear();
    return 0;
}

bool IncomingVideoStreamBuf::AddFrame(RenderFrame& frame) {
    std::lock_guard g(bufferLock_);
    if (!running_)
        return false;
    const int64_t t = now();
    // Both limits are inclusive: at t = 50000, times from 48000 to 60000 are accepted. Refusals
    // come before the swap, so a refused frame keeps its buffer.
    if (frame.renderTimeMs < t - kMaxPastMs || frame.renderTimeMs > t + kMaxFutureMs)
        return false;
    RenderFrame slot;
    if (!freeList_.empty()) {
        slot = std::move(freeList_.front());
        freeList_.pop_front();
    } else if (renderList_.size() > kMaxWaiting) {
        return false;
    }
    // Swap, not copy: the caller gets the spare buffer back.
    std::swap(slot.buffer, frame.buffer);
    slot.width = frame.width;
    slot.height = frame.height;
    slot.timestamp = frame.timestamp;
    slot.renderTimeMs = frame.renderTimeMs;
    // upper_bound places a frame behind others with the same render time, so the one added last
    // counts as the newest.
    auto at = std::upper_bound(renderList_.begin(), renderList_.end(), slot.renderTimeMs,
                               [](int64_t t, const RenderFrame& f) { return t < f.renderTimeMs; });
    renderList_.insert(at, std::move(slot));
    // With an empty list the thread may sleep for up to 100 ms, so the first frame has to wake it.
    if (renderList_.size() == 1)
        wake_.notify_all();
    return true;
}

// At t = 1000 with frames for 990, 1005 and 1040, the first two are due (up to 1010): 990 is
// recycled, 1005 is shown, and the result is 1040 - 10 - 1000 = 30.
int64_t IncomingVideoStreamBuf::deliverDue() {
    std::list<RenderFrame> due;
    RenderCallback callback;
    int64_t next = kMaxSleepMs;
    {
        std::lock_guard g(bufferLock_);
        const int64_t t = now();
        while (!renderList_.empty() && renderList_.front().renderTimeMs <= t + kEarlyMs)
            due.splice(due.end(), renderList_, renderList_.begin());
        // Only the newest due frame is shown; the overtaken ones are recycled.
        while (due.size() > 1)
            freeList_.splice(freeList_.end(), due, due.begin());
        if (!renderList_.empty())
            next = std::min(kMaxSleepMs, renderList_.front().renderTimeMs - kEarlyMs - t);
        callback = callback_;
    }
    if (!due.empty()) {
        // Called without the lock, so decoding can keep adding frames. The frame is valid only
        // during the call, as its buffer is recycled right after.
        if (callback)
            callback(due.front());
        std::lock_guard g(bufferLock_);
        freeList_.splice(freeList_.end(), due);
    }
    return next;
}

size_t IncomingVideoStreamBuf::waiting() {
    std::lock_guard g(bufferLock_);
    return renderList_.size();
}

size_t IncomingVideoStreamBuf::spare() {
    std::lock_guard g(bufferLock_);
    return freeList_.size();
}

} // namespace vie
