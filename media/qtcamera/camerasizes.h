// What a call's capture asks of a camera, apart from Qt: the picture sizes it offers (those of its
// candidates that one of the camera's own formats can give, scaled down), the choice of a size for a
// request, the conversion of a camera's frame in its own layout and strides into I420, and the dropping
// of a frame that repeats its predecessor's capture time. Plain functions, used on the camera's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media {

struct CameraSize {
    int width = 0;
    int height = 0;
    bool operator==(const CameraSize&) const = default;
};

// The capture presets a call chooses among, in the order they are tried. A preset's size depends on the
// camera's class and on whether it faces the user; some presets have none (0x0) on a lesser camera.
enum class CameraPreset { Size352x288, Low, Medium, High, Size640x480, Size1280x720, Size1920x1080 };
const std::vector<CameraPreset>& cameraPresets();
// The camera's class from the largest picture it gives: 5 for full HD, else 3.
int cameraClass(const std::vector<CameraSize>& formats);
CameraSize presetSize(CameraPreset preset, int cameraClass, bool front);
// The sizes of the presets that a camera with these formats supports (a size, and one of its formats at
// least as large), in the presets' order: the camera's capabilities.
std::vector<CameraSize> supportedSizes(const std::vector<CameraSize>& formats, bool front = false);
// The index in `sizes` to capture at for a request: an exact match, else the largest size smaller than
// the request in both dimensions; -1 when none is. Each size looked at, and each one found, is told to
// `log` ("check preset", "found preset", "found possible size").
int chooseSize(const std::vector<CameraSize>& sizes, int width, int height,
               const std::function<void(const std::string&)>& log = {});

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

// The frame as NV12 (luma, then interleaved U and V), the pixel format a camera's frames are delivered
// in, scaled to outWidth x outHeight.
bool convertToNV12(PixelLayout layout, int width, int height, const Plane planes[3], int outWidth,
                   int outHeight, std::vector<uint8_t>& out);
// A delivered NV12 frame as I420; false unless `length` is what an NV12 frame of that size takes.
bool nv12ToI420(const uint8_t* data, size_t length, int width, int height, std::vector<uint8_t>& out);

// The frame rate a camera is measured to give: each frame's time joins the times of the last second, and
// the rate moves halfway from what it was to their count.
class FrameRateMeter {
public:
    void add(int64_t timeUs);
    double videoFrameRate() const { return rate_; }
    // Rounded: a rate that nears 15 from below is 15, not 14.
    int frameRate() const { return int(rate_ + 0.5); }

private:
    std::vector<int64_t> times_;
    double rate_ = 0;
};

// How a frame's picture is turned from the camera's; a camera's frames start at 90 degrees, and only a
// device that knows its orientation changes that. The conversion does not rotate.
enum class DeviceOrientation {
    Unknown,
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    FaceUp,
    FaceDown
};
inline constexpr int kStartRotation = 90;
int rotationFor(DeviceOrientation orientation, int current);

// What comes with each delivered frame.
struct CameraFrameInfo {
    int width = 0, height = 0;
    int frameRate = 0; // measured
    int rotation = kStartRotation;
};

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
