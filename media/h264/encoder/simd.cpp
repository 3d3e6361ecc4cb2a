#include "media/h264/encoder/simd.h"

#include <cstdlib>

#include "media/h264/decoder/dsp.h"

namespace h264::enc {

int sadPlanePortable(const uint8_t* a, const uint8_t* b, int stride, int w, int h) {
    int s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s += std::abs(a[y * 16 + x] - b[y * stride + x]);
    return s;
}

int sadPlane(const uint8_t* a, const uint8_t* b, int stride, int w, int h) {
    return static_cast<int>(h264::sadSimd(a, 16, b, stride, w, h));
}

int sad16QuadPlane(const uint8_t* a, const uint8_t* b, int stride, int quad[4]) {
    quad[0] = sadPlane(a, b, stride, 8, 8);
    quad[1] = sadPlane(a + 8, b + 8, stride, 8, 8);
    quad[2] = sadPlane(a + 128, b + 8 * stride, stride, 8, 8);
    quad[3] = sadPlane(a + 136, b + 8 * stride + 8, stride, 8, 8);
    return quad[0] + quad[1] + quad[2] + quad[3];
}

int sad16Quad(const uint8_t* a, const uint8_t* b, int quad[4]) {
    return sad16QuadPlane(a, b, 16, quad);
}

} // namespace h264::enc
