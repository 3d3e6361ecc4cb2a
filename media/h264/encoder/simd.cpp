/*
 * Computes sums of absolute differences for the encoder by passing them to the decoder's SIMD
 * routines, with the encoder's own block at a fixed stride of 16. The portable form gets the same
 * kind of sum with a plain loop over the same layout.
 */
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
    uint32_t q[4];
    const uint32_t total = h264::sad_16x16_quad(a, 16, b, stride, q);
    for (int i = 0; i < 4; ++i)
        quad[i] = static_cast<int>(q[i]);
    return static_cast<int>(total);
}

int sad16Quad(const uint8_t* a, const uint8_t* b, int quad[4]) {
    return sad16QuadPlane(a, b, 16, quad);
}

} // namespace h264::enc
