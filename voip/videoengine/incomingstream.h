// The render-time buffer of a video channel's received pictures: decoded frames wait, in render-time
// order, until 10 ms before they are due, and then the newest due frame is handed to the channel's
// render callback on the thread "VideoStream_Incoming" (earlier due ones are dropped, having been
// overtaken). Frame buffers are recycled, never copied. Frames are added on the decoding thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vie {

struct RenderFrame {
    int width = 0;
    int height = 0;
    uint32_t timestamp = 0;
    int64_t renderTimeMs = 0;
    std::vector<uint8_t> buffer;
};

class IncomingVideoStreamBuf {
public:
    using RenderCallback = std::function<void(const RenderFrame&)>;
    using Clock = std::function<int64_t()>; // milliseconds

    static constexpr int64_t kMaxPastMs = 2000;
    static constexpr int64_t kMaxFutureMs = 10000;
    static constexpr size_t kMaxWaiting = 300;
    static constexpr int64_t kEarlyMs = 10;
    static constexpr int64_t kMaxSleepMs = 100;

    // The clock is the steady clock unless given (tests).
    explicit IncomingVideoStreamBuf(Clock clock = nullptr);
    ~IncomingVideoStreamBuf();

    void SetRenderCallback(RenderCallback callback);
    // 0, or -1 when the thread cannot be made. Without its own thread (tests), deliverDue is called by
    // the owner.
    int Start(bool ownThread = true);
    int Stop();
    // Takes the frame's buffer (the caller gets a spare one back). False when refused: not running,
    // stamped over 2 s ago or over 10 s ahead, or 300 frames wait and no spare one is left.
    bool AddFrame(RenderFrame& frame);

    // One turn of the thread's work at `now`: delivers the newest due frame, recycles the others that
    // are due, and answers when to look again (milliseconds from now, at most 100).
    int64_t deliverDue();
    size_t waiting();
    size_t spare();

private:
    int64_t now() const;

    Clock clock_;
    std::mutex streamLock_; // Start and Stop
    std::mutex bufferLock_; // the lists and the wake-up
    std::condition_variable wake_;
    std::list<RenderFrame> renderList_;
    std::list<RenderFrame> freeList_;
    RenderCallback callback_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vie
