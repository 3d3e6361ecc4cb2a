// What a call's capture asks of a camera, apart from Qt: the picture sizes it offers (those of its
// candidates that one of the camera's own formats can give, scaled down), the choice of a size for a
// request, the conversion of a camera's frame in its own layout and strides into I420, and the dropping
// of a frame that repeats its predecessor's capture time. Plain functions, used on the camera's thread.
#pragma once

#include <cstdint>
#include <vector>

namespace media {

struct CameraSize {
    int width = 0;
    int height = 0;
    bool operator==(const CameraSize&) const = default;
};

// The sizes a call may capture at, in the order they are offered: 352x288, 192x144, 480x360, 640x480,
// 1280x720, 1920x1080.
const std::vector<CameraSize>& cameraCandidateSizes();
// The candidates that a camera with these formats can give: each is no larger than one of them.
std::vector<CameraSize> supportedSizes(const std::vector<CameraSize>& formats);
// The index in `sizes` to capture at for a request: an exact match, else the largest size smaller than
// the request in both dimensions; -1 when none is.
int chooseSize(const std::vector<CameraSize>& sizes, int width, int height);

// How a camera lays out its pixels; the packed RGB kinds name their bytes in memory order.
enum class PixelLayout { I420, YV12, NV12, NV21, YUYV, UYVY, BGRA, ARGB, RGBA, ABGR };

struct Plane {
    const uint8_t* data = nullptr;
    int stride = 0; // bytes from one row to the next, padding included
};

// The frame as I420 without padding (luma, then the two chroma planes), scaled to outWidth x outHeight.
// false for a frame without the planes its layout needs.
bool convertToI420(PixelLayout layout, int width, int height, const Plane planes[3], int outWidth,
                   int outHeight, std::vector<uint8_t>& out);

// Drops a frame whose capture time equals the previous frame's.
class FrameTimeFilter {
public:
    bool accept(int64_t captureTime) {
        if (any_ && captureTime == last_)
            return false;
        any_ = true;
        last_ = captureTime;
        return true;
    }

private:
    bool any_ = false;
    int64_t last_ = 0;
};

} // namespace media
