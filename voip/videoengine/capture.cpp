/*
 * Generates test frames on demand in place of a real camera. start stores the format and the
 * callback, and each step draws one picture, stamps it and passes it to that callback. A non-empty
 * callback is what marks the camera as running, so stop merely clears it. The frame counter
 * survives stop and start, so a restarted camera continues the sequence.
 */
#include "voip/videoengine/capture.h"

#include <algorithm>

namespace vie {

SyntheticCamera::SyntheticCamera(std::string id, std::vector<CaptureCapability> capabilities)
    : id_(std::move(id)), capabilities_(std::move(capabilities)) {}

bool SyntheticCamera::start(const CaptureCapability& capability, FrameCallback onFrame) {
    if (capability.width <= 0 || capability.height <= 0 || !onFrame)
        return false;
    std::lock_guard g(lock_);
    running_ = capability;
    onFrame_ = std::move(onFrame);
    return true;
}

void SyntheticCamera::stop() {
    std::lock_guard g(lock_);
    onFrame_ = nullptr;
}

bool SyntheticCamera::running() {
    std::lock_guard g(lock_);
    return bool(onFrame_);
}

void SyntheticCamera::step() {
    FrameCallback callback;
    VideoFrame frame;
    {
        std::lock_guard g(lock_);
        if (!onFrame_)
            return;
        // Copied so that it can be called after lock_ is released; a callback may then call stop
        // or start without deadlocking.
        callback = onFrame_;
        frame = picture(running_.width, running_.height, frame_);
        const int fps = running_.maxFps > 0 ? running_.maxFps : 30;
        // Ticks per frame in whole numbers: 30 fps gives 3000, so frame 10 is stamped 30000.
        frame.timestamp = uint32_t(frame_) * uint32_t(90000 / fps);
        ++frame_;
    }
    callback(frame);
}

VideoFrame SyntheticCamera::picture(int width, int height, int n) {
    VideoFrame f;
    f.width = width;
    f.height = height;
    const size_t luma = size_t(width) * size_t(height);
    // Chroma sizes round up for odd dimensions: 5x3 needs 15 luma bytes plus 2 * 3 * 2, together
    // 27.
    f.i420.resize(luma + 2 * size_t((width + 1) / 2) * size_t((height + 1) / 2));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.i420[size_t(y) * size_t(width) + size_t(x)] = uint8_t((x + y + 2 * n) & 0xFF);
    const int side = std::max(8, height / 5);
    const int left = (3 * n) % std::max(1, width - side);
    for (int y = height / 4; y < height / 4 + side && y < height; ++y)
        for (int x = left; x < left + side; ++x)
            f.i420[size_t(y) * size_t(width) + size_t(x)] = 235;
    // The two chroma planes are equal in size and follow the luma; each gets one constant value,
    // so only brightness changes between frames.
    const size_t chroma = (f.i420.size() - luma) / 2;
    std::fill_n(f.i420.begin() + long(luma), chroma, uint8_t(110));
    std::fill_n(f.i420.begin() + long(luma + chroma), chroma, uint8_t(140));
    return f;
}

} // namespace vie
