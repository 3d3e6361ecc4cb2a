// The encoder's scalar routines: intra prediction, the DC paths, the inverse transform, the border of
// the reference planes and the input's pre-filter. The vector ones are in vector_simd.cpp.
#include "media/h264/encoder/vector.h"

#include "media/h264/standard_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace h264::enc {

namespace {

inline uint8_t clip255(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

// --- intra prediction ---

// The neighbours of a 4x4 block in one row: e[0..3] the left samples from the bottom up, e[4] the one
// above left, e[5..12] the eight above. left(y) = e[3 - y], top(x) = e[5 + x] (x = -1 is the corner).
void h264enc_pred4x4(const uint8_t* left, int leftStride, const uint8_t* top, const uint8_t* topLeft,
                     uint8_t* dst, int dstStride, int mode, int avail) {
    // Missing neighbours stay zero, and only the DC branch adapts to them. The caller must
    // therefore pick a mode whose neighbours exist, as h264enc_intra4x4_search does.
    int e[13] = {};
    const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
    if (hasLeft)
        for (int y = 0; y < 4; ++y)
            e[3 - y] = left[y * leftStride];
    if (hasTop) {
        for (int x = 0; x < 4; ++x)
            e[5 + x] = top[x];
        // Without the block above right, its four samples repeat the last one above, so modes 3
        // and 7 need only the top row.
        for (int x = 4; x < 8; ++x)
            e[5 + x] = (avail & kAvailTopRight) ? top[x] : top[3];
    }
    if (avail & kAvailTopLeft)
        e[4] = *topLeft;
    const auto L = [&](int y) { return e[3 - y]; };
    const auto T = [&](int x) { return e[5 + x]; };
    const auto f3 = [](int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; };
    const auto f2 = [](int a, int b) { return (a + b + 1) >> 1; };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int p;
            // Mode numbers are those of the H.264 standard, as they end up in the bitstream; 2,
            // the DC mode, is handled by the default branch.
            switch (mode) {
            case 0:
                p = T(x);
                break;
            case 1:
                p = L(y);
                break;
            case 3:
                // The last sample would need T(8), which does not exist, so T(7) takes its place
                // and counts three times.
                p = x == 3 && y == 3 ? (T(6) + 3 * T(7) + 2) >> 2 : f3(T(x + y), T(x + y + 1), T(x + y + 2));
                break;
            case 4:
                // Down right: along the diagonal through the corner; e runs from the bottom left sample to
                // the top right, so the sample of (x, y) sits at e[4 + x - y].
                p = f3(e[3 + x - y], e[4 + x - y], e[5 + x - y]);
                break;
            case 5: {
                // z tells which edge the direction hits: even values fall between two top samples,
                // odd ones on a sample, -1 on the corner and lower ones on the left edge. (2, 1)
                // gives z = 3 and filters T(0), T(1), T(2). T(-1) and L(-1) both reach the corner
                // at e[4].
                const int z = 2 * x - y;
                if (z >= 0 && (z & 1) == 0)
                    p = f2(T(x - (y >> 1) - 1), T(x - (y >> 1)));
                else if (z >= 0)
                    p = f3(T(x - (y >> 1) - 2), T(x - (y >> 1) - 1), T(x - (y >> 1)));
                else if (z == -1)
                    p = f3(L(0), e[4], T(0));
                else
                    p = f3(L(y - 1), L(y - 2), L(y - 3));
                break;
            }
            case 6: {
                // Mode 5 mirrored about the diagonal: x and y, and the left and top edges, change
                // places.
                const int z = 2 * y - x;
                if (z >= 0 && (z & 1) == 0)
                    p = f2(L(y - (x >> 1) - 1), L(y - (x >> 1)));
                else if (z >= 0)
                    p = f3(L(y - (x >> 1) - 2), L(y - (x >> 1) - 1), L(y - (x >> 1)));
                else if (z == -1)
                    p = f3(L(0), e[4], T(0));
                else
                    p = f3(T(x - 1), T(x - 2), T(x - 3));
                break;
            }
            case 7:
                // The source moves right by one sample every two rows, reaching T(6) at most; odd
                // rows lie half a sample further and take the three-tap filter.
                p = (y & 1) ? f3(T(x + (y >> 1)), T(x + (y >> 1) + 1), T(x + (y >> 1) + 2))
                            : f2(T(x + (y >> 1)), T(x + (y >> 1) + 1));
                break;
            case 8: {
                // There is nothing below L(3), so positions past it repeat that sample, and z = 5
                // weights it three times.
                const int z = x + 2 * y;
                if (z > 5)
                    p = L(3);
                else if (z == 5)
                    p = (L(2) + 3 * L(3) + 2) >> 2;
                else if (z & 1)
                    p = f3(L(y + (x >> 1)), L(y + (x >> 1) + 1), L(y + (x >> 1) + 2));
                else
                    p = f2(L(y + (x >> 1)), L(y + (x >> 1) + 1));
                break;
            }
            default: {
                int s = 0;
                for (int i = 0; i < 4; ++i)
                    s += (hasTop ? T(i) : 0) + (hasLeft ? L(i) : 0);
                p = hasTop && hasLeft ? (s + 4) >> 3 : (hasTop || hasLeft ? (s + 2) >> 2 : 128);
                break;
            }
            }
            dst[y * dstStride + x] = static_cast<uint8_t>(p);
        }
}

int h264enc_intra4x4_search(const uint8_t* src16, const uint8_t* left, int leftStride, const uint8_t* top,
                            const uint8_t* topLeft, int avail, int likelyMode, int modeCost, uint8_t* best) {
    // Tries only modes whose neighbours are available and leaves the winner's prediction in best.
    // DC comes first because it works without neighbours, so best is always filled.
    const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
    int modes[9], count = 0;
    modes[count++] = 2;
    if (hasTop) {
        modes[count++] = 0;
        modes[count++] = 3;
        modes[count++] = 7;
    }
    if (hasLeft) {
        modes[count++] = 1;
        modes[count++] = 8;
    }
    // These three directions cross the corner, so they need all three neighbours.
    if (hasTop && hasLeft && (avail & kAvailTopLeft)) {
        modes[count++] = 4;
        modes[count++] = 5;
        modes[count++] = 6;
    }
    int bestCost = -1, bestMode = 2;
    uint8_t pred[16];
    for (int i = 0; i < count; ++i) {
        h264enc_pred4x4(left, leftStride, top, topLeft, pred, 4, modes[i], avail);
        // The mode the caller calls likely is free and the others pay modeCost on top of their
        // SAD.
        int cost = modes[i] == likelyMode ? 0 : modeCost;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                cost += std::abs(src16[y * 16 + x] - pred[y * 4 + x]);
        // The strict comparison lets the earlier candidate win a tie.
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            bestMode = modes[i];
            std::memcpy(best, pred, 16);
        }
    }
    // The mode sits in the low four bits and the cost above them: mode 3 at cost 100 returns 1603.
    return bestMode | bestCost << 4;
}

void h264enc_pred16(const uint8_t* left, int leftStride, const uint8_t* top, uint8_t* dst16, int mode,
                    int avail) {
    // Modes 0 and 1 read their neighbour without looking at avail, so the caller must have checked
    // it. Any mode other than these two gets the DC prediction.
    if (mode == 0) {
        for (int y = 0; y < 16; ++y)
            std::memcpy(dst16 + y * 16, top, 16);
        return;
    }
    if (mode == 1) {
        for (int y = 0; y < 16; ++y)
            std::memset(dst16 + y * 16, left[y * leftStride], 16);
        return;
    }
    const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
    int s = 0;
    for (int i = 0; i < 16; ++i)
        s += (hasTop ? top[i] : 0) + (hasLeft ? left[i * leftStride] : 0);
    const int dc = hasTop && hasLeft ? (s + 16) >> 5 : (hasTop || hasLeft ? (s + 8) >> 4 : 128);
    for (int y = 0; y < 16; ++y)
        std::memset(dst16 + y * 16, dc, 16);
}

// A null pointer marks a missing neighbour: the mean is then taken over the other four samples, or
// is 128 when both are missing.
int h264enc_dc4(const uint8_t* top, const uint8_t* left, int leftStride) {
    int s = 0;
    for (int i = 0; i < 4; ++i)
        s += (top ? top[i] : 0) + (left ? left[i * leftStride] : 0);
    return top && left ? (s + 4) >> 3 : (top || left ? (s + 2) >> 2 : 128);
}

void h264enc_pred_chroma(const uint8_t* left, int leftStride, const uint8_t* top, uint8_t* dst16, int mode,
                         int avail) {
    // Chroma numbers its modes differently from luma 16x16: here 2 is vertical, 1 horizontal, and
    // the rest falls to DC.
    if (mode == 2) {
        for (int y = 0; y < 8; ++y)
            std::memcpy(dst16 + y * 16, top, 8);
        return;
    }
    if (mode == 1) {
        for (int y = 0; y < 8; ++y)
            std::memset(dst16 + y * 16, left[y * leftStride], 8);
        return;
    }
    const uint8_t* t = (avail & kAvailTop) ? top : nullptr;
    const uint8_t* l = (avail & kAvailLeft) ? left : nullptr;
    // Keeps a missing edge null instead of offsetting it, since h264enc_dc4 tests the pointer for
    // availability.
    const auto tAt = [&](int x) { return t ? t + x : nullptr; };
    const auto lAt = [&](int y) { return l ? l + y * leftStride : nullptr; };
    // The corner blocks use both neighbours; the top right one prefers the samples above it, the
    // bottom left one those on its left.
    const int dc[4] = {
        h264enc_dc4(tAt(0), lAt(0), leftStride),
        t ? h264enc_dc4(tAt(4), nullptr, 0) : h264enc_dc4(nullptr, lAt(0), leftStride),
        l ? h264enc_dc4(nullptr, lAt(4), leftStride) : h264enc_dc4(tAt(0), nullptr, 0),
        h264enc_dc4(tAt(4), lAt(4), leftStride),
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst16[y * 16 + x] = static_cast<uint8_t>(dc[(y >> 2) * 2 + (x >> 2)]);
}

// --- reconstruction ---

uint32_t h264enc_zero_decide(const int16_t (*coef)[16], const int16_t* t1, const int16_t* t2) {
    // Bit b stands for block b in raster order. Blocks are first judged alone against t1; then a
    // quadrant that still has a nonzero block is cleared whole if all four of its blocks stay
    // within t2.
    uint32_t zero = 0;
    for (int b = 0; b < 16; ++b)
        zero |= static_cast<uint32_t>(h264enc_within(coef[b], t1)) << b;
    for (int quad = 0; quad < 4; ++quad) {
        // First block of the quadrant in raster order: 0, 2, 8 or 10. Quadrant 3 thus covers
        // blocks 10, 11, 14 and 15.
        const int b0 = (quad >> 1) * 8 + (quad & 1) * 2;
        const int blocks[4] = {b0, b0 + 1, b0 + 4, b0 + 5};
        const uint32_t mask = (1u << b0) | (1u << (b0 + 1)) | (1u << (b0 + 4)) | (1u << (b0 + 5));
        if ((zero & mask) != mask && h264enc_quadrant_small(coef, blocks, t2))
            zero |= mask;
    }
    return zero;
}

bool h264enc_quadrant_small(const int16_t (*coef)[16], const int* blocks, const int16_t* t2) {
    for (int k = 0; k < 4; ++k)
        if (!h264enc_within(coef[blocks[k]], t2))
            return false;
    return true;
}

// Serves as both forward and inverse transform, because the matrix is symmetric: applying it twice
// returns the input times 16, which the quantiser and dequantiser scales have to absorb.
void h264enc_hadamard4x4(const int16_t* in, int* out) {
    int t[16];
    const auto butterfly = [](int a, int b, int c, int d, int* o, int step) {
        const int s0 = a + b, s1 = c + d, d0 = a - b, d1 = c - d;
        o[0] = s0 + s1;
        o[step] = s0 - s1;
        o[2 * step] = d0 - d1;
        o[3 * step] = d0 + d1;
    };
    for (int r = 0; r < 4; ++r)
        butterfly(in[r * 4], in[r * 4 + 1], in[r * 4 + 2], in[r * 4 + 3], t + r * 4, 1);
    for (int c = 0; c < 4; ++c)
        butterfly(t[c], t[4 + c], t[8 + c], t[12 + c], out + c, 4);
}

// Also its own inverse, up to a factor of 4. in and out must not overlap, as every output reads
// all four inputs.
void h264enc_hadamard2x2(const int* in, int* out) {
    out[0] = in[0] + in[1] + in[2] + in[3];
    out[1] = in[0] - in[1] + in[2] - in[3];
    out[2] = in[0] + in[1] - in[2] - in[3];
    out[3] = in[0] - in[1] - in[2] + in[3];
}

bool h264enc_dc_quant(const int* h, int count, int mf, int round, int16_t* levels) {
    // The right shift rounds down, so negative products get this complementary offset to mirror
    // the positive ones. With round = 43690, products of 250000 and -250000 give 1 and -1, while
    // 200000 and -200000 both give 0.
    const int64_t below = (int64_t{1} << 18) - round;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        // 16 values are a 4x4 matrix coded in zig-zag order; a 2x2 one is coded as it stands.
        const int at = count == 16 ? kZigzag4x4[i] : i;
        // A 4x4 sum can reach 2^19 in magnitude, where an mf of 4096 would already overflow 32
        // bits.
        const int64_t m = int64_t{h[at]} * mf;
        const int l =
            std::clamp(static_cast<int>((m + (h[at] >= 0 ? round : below)) >> 18), -kMaxLevel, kMaxLevel);
        levels[i] = static_cast<int16_t>(l);
        any |= l != 0;
    }
    return any;
}

void h264enc_dc_dequant_put(const int* values, int count, int scale, int round, int shift,
                            int16_t (*deq)[16]) {
    // Writes just the DC position of each block and leaves its other 15 coefficients alone.
    for (int b = 0; b < count; ++b)
        deq[b][0] = static_cast<int16_t>((static_cast<int16_t>(values[b]) * scale + round) >> shift);
}

// Quantises the 16 luma DC values, then rebuilds them from the levels as a decoder would, so that
// both reconstruct the same picture. The offset 1 << 17 is half a step, which rounds to nearest.
void h264enc_luma_dc(const int16_t* dc, int mf, int scale, int16_t* levelsZigzag, int16_t (*deq)[16]) {
    int h[16];
    h264enc_hadamard4x4(dc, h);
    h264enc_dc_quant(h, 16, mf, 1 << 17, levelsZigzag);
    int16_t levels[16];
    // The levels were stored in coding order; the inverse transform needs them back in raster
    // order.
    for (int i = 0; i < 16; ++i)
        levels[kZigzag4x4[i]] = levelsZigzag[i];
    int inv[16];
    h264enc_hadamard4x4(levels, inv);
    h264enc_dc_dequant_put(inv, 16, scale, 2, 2, deq);
}

bool h264enc_chroma_dc(const int16_t* dc, int mf, int scale, int16_t* levels, int16_t (*deq)[16]) {
    const int in[4] = {dc[0], dc[1], dc[2], dc[3]};
    int h[4];
    h264enc_hadamard2x2(in, h);
    // The 2x2 transform has half the gain of the 4x4 one, hence the doubled mf. 43690 is a sixth
    // of 2^18, so a level turns nonzero only from about five sixths of a step.
    const bool any = h264enc_dc_quant(h, 4, 2 * mf, 43690, levels);
    const int lv[4] = {levels[0], levels[1], levels[2], levels[3]};
    int f[4];
    h264enc_hadamard2x2(lv, f);
    h264enc_dc_dequant_put(f, 4, scale, 0, 1, deq);
    return any;
}

// Expects dequantised coefficients in raster order with the DC already in place. Each prediction
// sample is read before its output is written, so pred and dst may be the same block at the same
// stride.
void h264enc_recon(const int16_t* coef, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride) {
    // The standard's inverse core transform: rows, then columns, then (x + 32) >> 6.
    int m[4][4];
    for (int r = 0; r < 4; ++r) {
        const int16_t* c = coef + r * 4;
        const int a = c[0] + c[2], b = c[0] - c[2];
        // The halving drops the lowest bit, so the order of the two passes affects the result and
        // has to match the decoder's.
        const int d = (c[1] >> 1) - c[3], g = c[1] + (c[3] >> 1);
        m[r][0] = a + g;
        m[r][1] = b + d;
        m[r][2] = b - d;
        m[r][3] = a - g;
    }
    for (int col = 0; col < 4; ++col) {
        const int a = m[0][col] + m[2][col], b = m[0][col] - m[2][col];
        const int d = (m[1][col] >> 1) - m[3][col], g = m[1][col] + (m[3][col] >> 1);
        const int out[4] = {a + g, b + d, b - d, a - g};
        for (int r = 0; r < 4; ++r)
            dst[r * dstStride + col] = clip255(pred[r * predStride + col] + ((out[r] + 32) >> 6));
    }
}

// --- reference planes and the input ---

void h264enc_pad_plane(uint8_t* p, int stride, int w, int h, int border) {
    // The sides come first: the rows copied above and below afterwards include them, which fills
    // the corners with the nearest corner sample. The plane needs border samples of allocated
    // memory on all four sides.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = p + y * stride;
        std::memset(row - border, row[0], static_cast<size_t>(border));
        std::memset(row + w, row[w - 1], static_cast<size_t>(border));
    }
    for (int y = 1; y <= border; ++y) {
        std::memcpy(p - y * stride - border, p - border, static_cast<size_t>(w + 2 * border));
        std::memcpy(p + (h - 1 + y) * stride - border, p + (h - 1) * stride - border,
                    static_cast<size_t>(w + 2 * border));
    }
}

// Temporal pre-filter of one plane against the history plane (which receives the result).
void h264enc_prefilter_plane(const uint8_t* c, int cstride, uint8_t* p, int pstride, int w, int h) {
    // Such a plane has no interior sample with four neighbours, so the input is taken over
    // unchanged.
    if (w <= 2 || h <= 2) {
        for (int y = 0; y < h; ++y)
            std::memcpy(p + y * pstride, c + y * cstride, static_cast<size_t>(w));
        return;
    }
    // Logarithm table built on first use: entry 0 is 0, entry 15 is 64 and entry 255 is 128.
    static const auto L = [] {
        std::array<int, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[static_cast<size_t>(v)] = static_cast<int>(std::floor(16.0 * std::log2(v + 1.0)));
        return t;
    }();
    // The filter reads the previous output around each sample while the new output replaces it
    // row by row: keep the old rows y - 1 and y aside (row y + 1 is still untouched).
    constexpr int kMaxWidth = 543 * 16;
    // The row copies limit w to 8688 samples.
    uint8_t above[kMaxWidth], here[kMaxWidth];
    std::memcpy(here, p, static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            std::memcpy(above, here, static_cast<size_t>(w));
            std::memcpy(here, p + y * pstride, static_cast<size_t>(w));
        }
        uint8_t* out = p + y * pstride;
        const uint8_t* below = y + 1 < h ? p + (y + 1) * pstride : nullptr;
        for (int x = 0; x < w; ++x) {
            const int cv = c[y * cstride + x];
            // Edge samples lack a neighbour and pass through unfiltered. This also keeps above
            // from being read in the first row and the null below in the last.
            if (y == 0 || x == 0 || y == h - 1 || x == w - 1) {
                out[x] = static_cast<uint8_t>(cv);
                continue;
            }
            const int pv = here[x];
            const int d = std::abs(cv - pv);
            const int sc = c[(y - 1) * cstride + x] + c[(y + 1) * cstride + x] + c[y * cstride + x - 1] +
                           c[y * cstride + x + 1];
            const int sp = above[x] + below[x] + here[x - 1] + here[x + 1];
            // Difference between the means of the four neighbours in the input and in the history,
            // so noise in single samples partly cancels out.
            const int s = std::abs(sc - sp) >> 2;
            const int wd = 255 - L[static_cast<size_t>(std::min(d, 255))];
            // Falls to 0 once s reaches 15, where 4 * 64 passes 255: a clear change in the
            // surroundings switches the filter off and the input sample is kept.
            const int ws = 255 - std::min(4 * L[static_cast<size_t>(std::min(s, 255))], 255);
            const int W = wd * ws;
            // W is the history's weight, at most 65025 of 65535. With cv = 100, pv = 104 and s =
            // 0, wd is 218 and W 55590, giving 103. Equal samples come out unchanged despite the
            // weights summing to 65535, thanks to the rounding term.
            out[x] = static_cast<uint8_t>((cv * (65535 - W) + pv * W + 32768) >> 16);
        }
    }
}

} // namespace h264::enc
