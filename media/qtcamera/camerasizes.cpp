/*
 * Works out which picture sizes a camera can offer, picks one for a request, and turns raw frames
 * into tightly packed I420 or NV12. The size side runs from the camera's formats through a class
 * to one size per preset, keeping those that some format covers; a caller's wanted size is then
 * matched against a list of sizes. The pixel side goes through I420: a frame is converted at its
 * own size first and scaled after, and NV12 output is made from that result. Apart from the frame
 * rate meter, which keeps its recent timestamps, the functions hold no state between calls.
 */
#include "media/qtcamera/camerasizes.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstdio>

namespace media {

// The order here is the order of supportedSizes' result, so changing it shifts the indexes of that
// list.
const std::vector<CameraPreset>& cameraPresets() {
    using P = CameraPreset;
    static const std::vector<CameraPreset> presets = {
        P::Size352x288, P::Low, P::Medium, P::High, P::Size640x480, P::Size1280x720, P::Size1920x1080};
    return presets;
}

// One format must reach both limits by itself: 1600x1200 is too narrow and leaves the class at 3,
// as does an empty list.
int cameraClass(const std::vector<CameraSize>& formats) {
    for (const CameraSize& f : formats)
        if (f.width >= 1920 && f.height >= 1080)
            return 5;
    return 3;
}

// An empty size means the class does not offer the preset. A front camera's High stays at 640x480
// whatever the class.
CameraSize presetSize(CameraPreset preset, int cameraClass, bool front) {
    const bool hd = cameraClass >= 3;
    switch (preset) {
    case CameraPreset::High:
        if (front)
            return {640, 480};
        return cameraClass == 5   ? CameraSize{1920, 1080}
               : cameraClass == 3 ? CameraSize{1280, 720}
                                  : CameraSize{640, 480};
    case CameraPreset::Medium:
        return {480, 360};
    case CameraPreset::Low:
        return {192, 144};
    case CameraPreset::Size640x480:
        return {640, 480};
    case CameraPreset::Size1280x720:
        return hd ? CameraSize{1280, 720} : CameraSize{};
    case CameraPreset::Size1920x1080:
        return hd ? CameraSize{1920, 1080} : CameraSize{};
    case CameraPreset::Size352x288:
        return hd ? CameraSize{352, 288} : CameraSize{};
    }
    return {};
}

// Different presets can give the same size, and both entries stay: a class 3 back camera with a
// 1280x720 format lists 1280x720 for High and again for Size1280x720.
std::vector<CameraSize> supportedSizes(const std::vector<CameraSize>& formats, bool front) {
    const int c = cameraClass(formats);
    std::vector<CameraSize> out;
    for (CameraPreset p : cameraPresets()) {
        const CameraSize s = presetSize(p, c, front);
        // An empty size would pass the test below against every format and be listed as 0x0.
        if (s.width == 0)
            continue;
        // A format only has to cover the size, not equal it: 1280x720 is enough for 640x480. The
        // break keeps a preset from being added once per format.
        for (const CameraSize& f : formats)
            if (f.width >= s.width && f.height >= s.height) {
                out.push_back(s);
                break;
            }
    }
    return out;
}

void FrameRateMeter::add(int64_t timeUs) {
    times_.push_back(timeUs);
    // Drops stamps more than a second older than the new one. The search stops at the first recent
    // stamp, so it relies on times arriving in order; the new stamp itself always ends it.
    times_.erase(times_.begin(), std::find_if(times_.begin(), times_.end(),
                                              [&](int64_t t) { return t >= timeUs - 1000000; }));
    // Averaging with the previous rate smooths jumps: a rate of 20 with 30 stamps in the window
    // becomes 25.
    rate_ = (rate_ + double(times_.size())) / 2;
}

int rotationFor(DeviceOrientation orientation, int current) {
    switch (orientation) {
    case DeviceOrientation::Portrait:
        return 90;
    case DeviceOrientation::PortraitUpsideDown:
        return 270;
    case DeviceOrientation::LandscapeLeft:
        return 180;
    case DeviceOrientation::LandscapeRight:
        return 0;
    // Any other orientation gives no new angle, so the picture keeps the rotation it had.
    default:
        return current;
    }
}

bool convertToNV12(PixelLayout layout, int width, int height, const Plane planes[3], int outWidth,
                   int outHeight, std::vector<uint8_t>& out) {
    std::vector<uint8_t> i420;
    if (!convertToI420(layout, width, height, planes, outWidth, outHeight, i420))
        return false;
    // Chroma halves round up, so an odd width of 5 has 3 chroma samples and an interleaved row of
    // 6 bytes.
    const int cw = (outWidth + 1) / 2, ch = (outHeight + 1) / 2;
    const size_t luma = size_t(outWidth) * size_t(outHeight), chroma = size_t(cw) * size_t(ch);
    out.resize(luma + 2 * chroma);
    return libyuv::I420ToNV12(i420.data(), outWidth, i420.data() + luma, cw, i420.data() + luma + chroma, cw,
                              out.data(), outWidth, out.data() + luma, 2 * cw, outWidth, outHeight) == 0;
}

bool nv12ToI420(const uint8_t* data, size_t length, int width, int height, std::vector<uint8_t>& out) {
    if (!data || width <= 0 || height <= 0)
        return false;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const size_t luma = size_t(width) * size_t(height), chroma = size_t(cw) * size_t(ch);
    // Rows must be packed without padding, since the strides below come from the width alone. For
    // 640x480 the length must be 307200 + 2 * 76800 = 460800.
    if (length != luma + 2 * chroma)
        return false;
    out.resize(luma + 2 * chroma);
    return libyuv::NV12ToI420(data, width, data + luma, 2 * cw, out.data(), width, out.data() + luma, cw,
                              out.data() + luma + chroma, cw, width, height) == 0;
}

// Returns the index of the first exact match, else of a size smaller in both directions, else -1.
// For 1000x600 over 352x288, 192x144, 480x360, 1280x720, 640x480 the best moves from index 0 to 2
// to 4.
int chooseSize(const std::vector<CameraSize>& sizes, int width, int height,
               const std::function<void(const std::string&)>& log) {
    const auto tell = [&](const char* what, const CameraSize& s) {
        if (!log)
            return;
        char line[96];
        std::snprintf(line, sizeof line, "%s %f x %f", what, double(s.width), double(s.height));
        log(line);
    };
    int best = -1;
    for (int i = 0; i < int(sizes.size()); ++i) {
        const CameraSize& s = sizes[size_t(i)];
        tell("check preset", s);
        if (s.width == width && s.height == height) {
            tell("found preset", s);
            return i;
        }
        // Both comparisons are strict: for 640x480, a 640x360 entry is passed over. A candidate
        // replaces the best only when it is larger both ways.
        if (s.width < width && s.height < height &&
            (best < 0 || (s.width > sizes[size_t(best)].width && s.height > sizes[size_t(best)].height))) {
            best = i;
            tell("found possible size", s);
        }
    }
    return best;
}

bool convertToI420(PixelLayout layout, int width, int height, const Plane planes[3], int outWidth,
                   int outHeight, std::vector<uint8_t>& out) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || !planes[0].data)
        return false;
    const int planar = layout == PixelLayout::I420 || layout == PixelLayout::YV12   ? 3
                       : layout == PixelLayout::NV12 || layout == PixelLayout::NV21 ? 2
                                                                                    : 1;
    // Only the planes the layout uses are checked, so packed layouts may leave the others empty.
    // Negative strides, as in bottom-up pictures, are refused.
    for (int i = 0; i < planar; ++i)
        if (!planes[i].data || planes[i].stride <= 0)
            return false;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> full(size_t(width) * size_t(height) + 2 * size_t(cw) * size_t(ch));
    uint8_t* y = full.data();
    uint8_t* u = y + size_t(width) * size_t(height);
    uint8_t* v = u + size_t(cw) * size_t(ch);
    // A layout value that matches no case leaves this at -1 and so fails.
    int r = -1;
    const Plane* p = planes;
    switch (layout) {
    case PixelLayout::I420:
        r = libyuv::I420Copy(p[0].data, p[0].stride, p[1].data, p[1].stride, p[2].data, p[2].stride, y, width,
                             u, cw, v, cw, width, height);
        break;
    case PixelLayout::YV12:
        // YV12 stores V before U, so planes 1 and 2 change places.
        r = libyuv::I420Copy(p[0].data, p[0].stride, p[2].data, p[2].stride, p[1].data, p[1].stride, y, width,
                             u, cw, v, cw, width, height);
        break;
    case PixelLayout::NV12:
        r = libyuv::NV12ToI420(p[0].data, p[0].stride, p[1].data, p[1].stride, y, width, u, cw, v, cw, width,
                               height);
        break;
    case PixelLayout::NV21:
        r = libyuv::NV21ToI420(p[0].data, p[0].stride, p[1].data, p[1].stride, y, width, u, cw, v, cw, width,
                               height);
        break;
    case PixelLayout::YUYV:
        r = libyuv::YUY2ToI420(p[0].data, p[0].stride, y, width, u, cw, v, cw, width, height);
        break;
    case PixelLayout::UYVY:
        r = libyuv::UYVYToI420(p[0].data, p[0].stride, y, width, u, cw, v, cw, width, height);
        break;
    // libyuv names packed RGB by the little-endian word: its "ARGB" lies in memory as B, G, R, A.
    case PixelLayout::BGRA:
        r = libyuv::ARGBToI420(p[0].data, p[0].stride, y, width, u, cw, v, cw, width, height);
        break;
    case PixelLayout::ARGB:
        r = libyuv::BGRAToI420(p[0].data, p[0].stride, y, width, u, cw, v, cw, width, height);
        break;
    case PixelLayout::RGBA:
        r = libyuv::ABGRToI420(p[0].data, p[0].stride, y, width, u, cw, v, cw, width, height);
        break;
    case PixelLayout::ABGR:
        r = libyuv::RGBAToI420(p[0].data, p[0].stride, y, width, u, cw, v, cw, width, height);
        break;
    }
    if (r != 0)
        return false;
    // Without scaling the buffer is moved, not copied. Up to here a failure leaves the caller's
    // buffer untouched; a failed scale below has already resized it.
    if (outWidth == width && outHeight == height) {
        out = std::move(full);
        return true;
    }
    const int ocw = (outWidth + 1) / 2, och = (outHeight + 1) / 2;
    out.resize(size_t(outWidth) * size_t(outHeight) + 2 * size_t(ocw) * size_t(och));
    uint8_t* oy = out.data();
    uint8_t* ou = oy + size_t(outWidth) * size_t(outHeight);
    uint8_t* ov = ou + size_t(ocw) * size_t(och);
    // Width and height scale independently, with no cropping, so a different aspect ratio
    // stretches the picture.
    return libyuv::I420Scale(y, width, u, cw, v, cw, width, height, oy, outWidth, ou, ocw, ov, ocw, outWidth,
                             outHeight, libyuv::kFilterBox) == 0;
}

} // namespace media
