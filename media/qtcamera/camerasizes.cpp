#include "media/qtcamera/camerasizes.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

namespace media {

const std::vector<CameraSize>& cameraCandidateSizes() {
    static const std::vector<CameraSize> sizes = {{352, 288}, {192, 144},  {480, 360},
                                                  {640, 480}, {1280, 720}, {1920, 1080}};
    return sizes;
}

std::vector<CameraSize> supportedSizes(const std::vector<CameraSize>& formats) {
    std::vector<CameraSize> out;
    for (const CameraSize& c : cameraCandidateSizes())
        for (const CameraSize& f : formats)
            if (f.width >= c.width && f.height >= c.height) {
                out.push_back(c);
                break;
            }
    return out;
}

int chooseSize(const std::vector<CameraSize>& sizes, int width, int height) {
    int best = -1;
    for (int i = 0; i < int(sizes.size()); ++i) {
        const CameraSize& s = sizes[size_t(i)];
        if (s.width == width && s.height == height)
            return i;
        if (s.width < width && s.height < height &&
            (best < 0 || (s.width > sizes[size_t(best)].width && s.height > sizes[size_t(best)].height)))
            best = i;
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
    for (int i = 0; i < planar; ++i)
        if (!planes[i].data || planes[i].stride <= 0)
            return false;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> full(size_t(width) * size_t(height) + 2 * size_t(cw) * size_t(ch));
    uint8_t* y = full.data();
    uint8_t* u = y + size_t(width) * size_t(height);
    uint8_t* v = u + size_t(cw) * size_t(ch);
    int r = -1;
    const Plane* p = planes;
    switch (layout) {
    case PixelLayout::I420:
        r = libyuv::I420Copy(p[0].data, p[0].stride, p[1].data, p[1].stride, p[2].data, p[2].stride, y, width,
                             u, cw, v, cw, width, height);
        break;
    case PixelLayout::YV12:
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
    if (outWidth == width && outHeight == height) {
        out = std::move(full);
        return true;
    }
    const int ocw = (outWidth + 1) / 2, och = (outHeight + 1) / 2;
    out.resize(size_t(outWidth) * size_t(outHeight) + 2 * size_t(ocw) * size_t(och));
    uint8_t* oy = out.data();
    uint8_t* ou = oy + size_t(outWidth) * size_t(outHeight);
    uint8_t* ov = ou + size_t(ocw) * size_t(och);
    return libyuv::I420Scale(y, width, u, cw, v, cw, width, height, oy, outWidth, ou, ocw, ov, ocw, outWidth,
                             outHeight, libyuv::kFilterBox) == 0;
}

} // namespace media
