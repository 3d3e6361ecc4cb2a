/*
 * Portable sample routines for H.264 reconstruction: residual decoding, inter and intra
 * prediction, and deblocking. Coefficients arrive as a packed byte stream that coeff_unpack_4x4
 * expands; the DC transforms produce scaled DC values, which residual_add_4x4_c then puts into
 * each block before the inverse transform adds it to the prediction. The luma and chroma DC steps
 * must therefore run before the blocks that use their output. Apart from constant tables nothing
 * is shared between calls, and dsp_fill_table_portable publishes the routines through a function
 * table.
 */
#include "media/h264/decoder/dsp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace h264 {

// Dequantisation factors: the row is qp % 6 and the column is the coefficient's position class.
// The factor doubles for every 6 steps of qp, which callers apply as a left shift by qp / 6.
const uint8_t kNormAdjust[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                   {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Maps a luma-scale qp index, 0 to 51, to the chroma qp. Values up to 29 map to themselves and
// higher ones are compressed: 30 gives 29 and 51 gives 39.
const uint8_t kChromaQp[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                               34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
namespace {

inline uint8_t clip1(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int clip3(int lo, int hi, int v) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

void block_clear(void* p, size_t bytes) {
    std::memset(p, 0, bytes);
}

// Builds one row of a reference block that may reach past the picture edge by repeating the border
// samples. With src 5 6 7 and counts 2, 3, 1 the row becomes 5 5 5 6 7 7. The right fill takes
// src[copyCount - 1], the last copied sample.
void ref_row_fill(const uint8_t* src, uint8_t* dst, int leftCount, int copyCount, int rightCount) {
    if (leftCount > 0)
        std::memset(dst, src[0], static_cast<size_t>(leftCount));
    dst += leftCount;
    if (copyCount > 0)
        std::memcpy(dst, src, static_cast<size_t>(copyCount));
    dst += copyCount;
    if (rightCount > 0)
        std::memset(dst, src[copyCount - 1], static_cast<size_t>(rightCount));
}

// The macroblock buffer holds 256 luma bytes in rows of 16, then Cb at 256 and Cr at 320 in rows
// of 8. The plane strides come from the picture width in macroblocks, so the planes must have no
// row padding.
void mb_write_back(const PicturePosition* pos, const uint8_t* mb) {
    const int ls = static_cast<int>(pos->widthMbs) * 16, cs = ls / 2;
    for (int r = 0; r < 16; ++r)
        std::memcpy(pos->luma + r * ls, mb + r * 16, 16);
    for (int r = 0; r < 8; ++r) {
        std::memcpy(pos->cb + r * cs, mb + 256 + r * 8, 8);
        std::memcpy(pos->cr + r * cs, mb + 320 + r * 8, 8);
    }
}

// Expands one block and moves *stream past it. In a record header the low four bits are the
// position, 0x10 marks a two-byte little-endian value and 0x20 marks the last record. The bytes
// 0x23 0xFE put -2 at position 3 and end the block. At least one record is always read, so this
// must not be called for a block without coefficients.
void coeff_unpack_4x4(const uint8_t** stream, int16_t* block) {
    std::memset(block, 0, 16 * sizeof(int16_t));
    const uint8_t* p = *stream;
    for (;;) {
        const uint8_t h = *p++;
        int16_t v;
        if (h & 0x10) {
            v = static_cast<int16_t>(p[0] | (p[1] << 8));
            p += 2;
        } else {
            v = static_cast<int8_t>(*p++);
        }
        block[h & 15] = v;
        if (h & 0x20)
            break;
    }
    *stream = p;
}

// ---------------------------------------------------------------------------------------------
// Residual

void idct4x4_add(const int16_t* c, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride) {
    int t[16];
    // First pass, over rows. Results stay in int without rounding; the only rounding is the +32 >>
    // 6 at the end of the column pass, and the order of the passes matters because the >> 1 terms
    // drop bits.
    for (int i = 0; i < 4; ++i) {
        const int d0 = c[i * 4], d1 = c[i * 4 + 1], d2 = c[i * 4 + 2], d3 = c[i * 4 + 3];
        const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
        t[i * 4] = e + h;
        t[i * 4 + 1] = f + g;
        t[i * 4 + 2] = f - g;
        t[i * 4 + 3] = e - h;
    }
    for (int i = 0; i < 4; ++i) {
        const int d0 = t[i], d1 = t[4 + i], d2 = t[8 + i], d3 = t[12 + i];
        const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
        const int r[4] = {e + h, f + g, f - g, e - h};
        // Each predicted sample is read just before its own output is written, so pred and dst may
        // be the same block with the same stride.
        for (int y = 0; y < 4; ++y)
            dst[y * dstStride + i] = clip1(pred[y * predStride + i] + ((r[y] + 32) >> 6));
    }
}

// Adds one 4x4 residual to the prediction. With count 0 nothing is read from the stream and dc
// must be non-null; otherwise dc may be null, and the block then keeps its own coefficient at
// position 0.
int residual_add_4x4_c(const uint8_t** stream, const uint8_t* pred, const int16_t* dc, uint8_t* dst,
                       int predStride, int dstStride, int qp, int count) {
    if (count == 0) {
        // A block with DC alone gives the same residual everywhere, so the full transform can be
        // skipped with an identical result. A dc of 64 adds (64 + 32) >> 6 = 1 to each sample.
        const int r = (*dc + 32) >> 6;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                dst[y * dstStride + x] = clip1(pred[y * predStride + x] + r);
        return 0;
    }
    int16_t c[16];
    coeff_unpack_4x4(stream, c);
    const int sh = qp / 6;
    const uint8_t* v = kNormAdjust[qp % 6];
    // For qp 28 the shift is 4 and the row is 4, so the scales are 16, 25 and 20 times 16: 256,
    // 400 and 320.
    const int scale[3] = {v[0] << sh, v[1] << sh, v[2] << sh};
    for (int i = 0; i < 16; ++i)
        c[i] = static_cast<int16_t>(c[i] * scale[kPositionClass[i]]);
    // The supplied DC was already scaled by its own transform, so it must replace position 0 after
    // the loop above; earlier, it would be scaled twice.
    if (dc)
        c[0] = *dc;
    idct4x4_add(c, pred, predStride, dst, dstStride);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// DC transforms

int chroma_dc_transform_c(const uint8_t** stream, int16_t* dc, int qp) {
    int16_t c[16];
    coeff_unpack_4x4(stream, c); // chroma positions are 0 to 3
    const int c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
    // 2x2 Hadamard transform over the four chroma DC values, taken in raster order. The unpack
    // cleared the block, so absent values count as zero.
    const int f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
    const int s = kNormAdjust[qp % 6][0] << (qp / 6);
    // At qp 0 the scale is 10, so a lone first coefficient of 1 gives (1 * 10) >> 1 = 5 in all
    // four outputs. These are final values, used by residual_add_4x4_c without further scaling.
    for (int i = 0; i < 4; ++i)
        dc[i] = static_cast<int16_t>((static_cast<int16_t>(f[i]) * s) >> 1);
    return 0;
}

// Transforms the 16 luma DC values in place, rows first and then columns, and scales them. The
// input must be in raster order, and so is the output.
void luma_dc_hadamard_scale(int16_t* dc, int qp) {
    int t[16];
    for (int r = 0; r < 4; ++r) {
        const int x0 = dc[r * 4], x1 = dc[r * 4 + 1], x2 = dc[r * 4 + 2], x3 = dc[r * 4 + 3];
        const int s0 = x0 + x1, s1 = x2 + x3, d0 = x0 - x1, d1 = x2 - x3;
        t[r * 4] = s0 + s1;
        t[r * 4 + 1] = s0 - s1;
        t[r * 4 + 2] = d0 - d1;
        t[r * 4 + 3] = d0 + d1;
    }
    const int s = kNormAdjust[qp % 6][0] << (qp / 6);
    for (int c = 0; c < 4; ++c) {
        const int x0 = t[c], x1 = t[4 + c], x2 = t[8 + c], x3 = t[12 + c];
        const int s0 = x0 + x1, s1 = x2 + x3, d0 = x0 - x1, d1 = x2 - x3;
        const int o[4] = {s0 + s1, s0 - s1, d0 - d1, d0 + d1};
        // The +2 rounds only at low qp. A transformed value of 3 at qp 0 gives (30 + 2) >> 2 = 8.
        // From qp 12 the scale is a multiple of 4 and the rounding term has no effect.
        for (int r = 0; r < 4; ++r)
            dc[r * 4 + c] = static_cast<int16_t>((static_cast<int16_t>(o[r]) * s + 2) >> 2);
    }
}

// Unpacks straight into dc, which needs room for 16 values even if the stream holds fewer.
int luma_dc_transform_c(const uint8_t** stream, int16_t* dc, int qp) {
    coeff_unpack_4x4(stream, dc);
    luma_dc_hadamard_scale(dc, qp);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Motion compensation

int chroma_mc_c(const uint8_t* ref, int rs, uint8_t* dst, int ds, int w, int h, int xf, int yf) {
    // xf and yf are eighths of a sample, 0 to 7. The whole-sample case is a plain copy and touches
    // just w by h samples; the weighted path below also reads one extra column and one extra row,
    // even where their weight is zero.
    if (!xf && !yf) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * ds, ref + y * rs, static_cast<size_t>(w));
        return 0;
    }
    // The bilinear weights always add up to 64, which the >> 6 divides out. For xf 2 and yf 4 they
    // are 24, 8, 24 and 8.
    const int a = (8 - xf) * (8 - yf), b = xf * (8 - yf), c = (8 - xf) * yf, d = xf * yf;
    for (int y = 0; y < h; ++y) {
        const uint8_t* r0 = ref + y * rs;
        const uint8_t* r1 = r0 + rs;
        for (int x = 0; x < w; ++x)
            dst[y * ds + x] =
                static_cast<uint8_t>((a * r0[x] + b * r0[x + 1] + c * r1[x] + d * r1[x + 1] + 32) >> 6);
    }
    return 0;
}

namespace {

// Six-tap half-sample filter for the point between p[0] and p[step]. It reads two samples before p
// and three after it. The taps sum to 32, so a single pass is normalised by +16 >> 5.
inline int tap6(const uint8_t* p, int step) {
    return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

// Horizontal half samples b at each position.
void halfH(const uint8_t* src, int ss, uint8_t* dst, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * 16 + x] = clip1((tap6(src + y * ss + x, 1) + 16) >> 5);
}
// Vertical half samples, taken between each row and the next. Like the other helpers here, it
// writes rows 16 bytes apart, so w must not exceed 16.
void halfV(const uint8_t* src, int ss, uint8_t* dst, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * 16 + x] = clip1((tap6(src + y * ss + x, ss) + 16) >> 5);
}
// Centre half samples, filtered horizontally and then vertically. The first pass covers two rows
// above and three below the block, hence 21 rows for h up to 16.
void halfC(const uint8_t* src, int ss, uint8_t* dst, int w, int h) {
    int tmp[21 * 16];
    for (int y = -2; y < h + 3; ++y)
        for (int x = 0; x < w; ++x)
            tmp[(y + 2) * 16 + x] = tap6(src + y * ss + x, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int* t = tmp + (y + 2) * 16 + x;
            const int v = t[-32] - 5 * t[-16] + 20 * t[0] + 20 * t[16] - 5 * t[32] + t[48];
            // Both passes together scale by 32 * 32 = 1024, and rounding happens just once, here.
            // A flat area of 100 gives 102400, and (102400 + 512) >> 10 is 100 again. Clipping the
            // first pass would change the result.
            dst[y * 16 + x] = clip1((v + 512) >> 10);
        }
}
void copyBlock(const uint8_t* src, int ss, uint8_t* dst, int w, int h) {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + y * 16, src + y * ss, static_cast<size_t>(w));
}
void average(const uint8_t* a, int as, const uint8_t* b, int bs, uint8_t* dst, int ds, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[y * ds + x] = static_cast<uint8_t>((a[y * as + x] + b[y * bs + x] + 1) >> 1);
}

} // namespace

// Luma prediction at quarter-sample positions, with xf and yf from 0 to 3. Half positions come
// from one filter; quarter positions average the two nearest whole or half samples, rounding up.
// The reference must be readable two samples before the block and three after it in each filtered
// direction. The pure half positions leave their result in t2 and break to the copy at the end;
// the others write dst directly and return.
int luma_mc_c(const uint8_t* ref, int rs, uint8_t* dst, int ds, int xf, int yf, int w, int h) {
    alignas(16) uint8_t t1[16 * 16], t2[16 * 16];
    switch (xf + 4 * yf) {
    case 0:
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * ds, ref + y * rs, static_cast<size_t>(w));
        return 0;
    case 1: // a
        halfH(ref, rs, t1, w, h);
        average(ref, rs, t1, 16, dst, ds, w, h);
        return 0;
    case 2: // b
        halfH(ref, rs, t1, w, h);
        copyBlock(t1, 16, t2, w, h);
        break;
    case 3: // c
        halfH(ref, rs, t1, w, h);
        // Three quarters to the right lies closer to the next whole sample, so the average uses
        // ref + 1 where case 1 uses ref.
        average(ref + 1, rs, t1, 16, dst, ds, w, h);
        return 0;
    case 4: // d
        halfV(ref, rs, t1, w, h);
        average(ref, rs, t1, 16, dst, ds, w, h);
        return 0;
    case 5: // e
        halfH(ref, rs, t1, w, h);
        halfV(ref, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    case 6: // f
        halfH(ref, rs, t1, w, h);
        halfC(ref, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    case 7: // g
        halfH(ref, rs, t1, w, h);
        // Diagonal quarter positions average a horizontal and a vertical half sample. ref + 1
        // picks the vertical one on the right side and ref + rs the horizontal one below,
        // whichever is nearest to the wanted point.
        halfV(ref + 1, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    case 8: // h
        halfV(ref, rs, t2, w, h);
        break;
    case 9: // i
        halfV(ref, rs, t1, w, h);
        halfC(ref, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    case 10: // j
        halfC(ref, rs, t2, w, h);
        break;
    case 11: // k
        halfV(ref + 1, rs, t1, w, h);
        halfC(ref, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    case 12: // n
        halfV(ref, rs, t1, w, h);
        average(ref + rs, rs, t1, 16, dst, ds, w, h);
        return 0;
    case 13: // p
        halfV(ref, rs, t1, w, h);
        halfH(ref + rs, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    case 14: // q
        halfH(ref + rs, rs, t1, w, h);
        halfC(ref, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    default: // r
        halfV(ref + 1, rs, t1, w, h);
        halfH(ref + rs, rs, t2, w, h);
        average(t1, 16, t2, 16, dst, ds, w, h);
        return 0;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + y * ds, t2 + y * 16, static_cast<size_t>(w));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Intra prediction

int intra_pred_16x16_c(const uint8_t* L, const uint8_t* T, const uint8_t* C, uint8_t* dst, int ls, int ds,
                       int mode, int avail) {
    // L is the left column, read with stride ls, T the row above and C the corner sample. Just the
    // DC mode looks at avail; for the other modes the caller must make sure that the neighbours
    // they read exist.
    switch (mode) {
    case 0:
        for (int y = 0; y < 16; ++y)
            std::memcpy(dst + y * ds, T, 16);
        break;
    case 1:
        for (int y = 0; y < 16; ++y)
            std::memset(dst + y * ds, L[y * ls], 16);
        break;
    case 2: {
        int s = 0, v = 128;
        const bool a = avail & AVAIL_ABOVE, l = avail & AVAIL_LEFT;
        if (a)
            for (int i = 0; i < 16; ++i)
                s += T[i];
        if (l)
            for (int i = 0; i < 16; ++i)
                s += L[i * ls];
        // With both sides the sum covers 32 samples, with one side 16, and with neither the block
        // becomes mid-grey 128.
        if (a && l)
            v = (s + 16) >> 5;
        else if (a || l)
            v = (s + 8) >> 4;
        for (int y = 0; y < 16; ++y)
            std::memset(dst + y * ds, v, 16);
        break;
    }
    default: {
        // Index -1 stands for the corner, which the gradient sums reach at i = 8.
        auto t = [&](int i) { return i < 0 ? *C : T[i]; };
        auto l = [&](int i) { return i < 0 ? *C : L[i * ls]; };
        int H = 0, V = 0;
        for (int i = 1; i <= 8; ++i) {
            H += i * (t(7 + i) - t(7 - i));
            V += i * (l(7 + i) - l(7 - i));
        }
        // Gradients are in 1/32 of a sample. A top row rising by 1 per sample gives H = 408 and b
        // = (2040 + 32) >> 6 = 32, exactly one level per column after the >> 5.
        const int a = 16 * (l(15) + t(15)), b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                dst[y * ds + x] = clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
        break;
    }
    }
    return 0;
}

// Predicts one 4x4 block. The directional modes first copy the neighbours they need into t, l and
// C, then choose a two- or three-tap average for each sample. Neighbours that a mode does not use
// are never read, so their pointers need not be valid.
int intra_pred_4x4_c(const uint8_t* L, const uint8_t* T, const uint8_t* Cp, uint8_t* dst, int ls, int ds,
                     int mode, int avail) {
    auto F = [](int a, int b, int c) { return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2); };
    auto G = [](int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); };
    int t[8] = {0}, l[4] = {0}, C = 0;
    auto out = [&](int x, int y, uint8_t v) { dst[y * ds + x] = v; };
    switch (mode) {
    case 0:
        for (int y = 0; y < 4; ++y)
            std::memcpy(dst + y * ds, T, 4);
        return 0;
    case 1:
        for (int y = 0; y < 4; ++y)
            std::memset(dst + y * ds, L[y * ls], 4);
        return 0;
    case 2: {
        int s = 0, v = 128;
        const bool a = avail & AVAIL_ABOVE, lf = avail & AVAIL_LEFT;
        if (a)
            s += T[0] + T[1] + T[2] + T[3];
        if (lf)
            s += L[0] + L[ls] + L[2 * ls] + L[3 * ls];
        if (a && lf)
            v = (s + 4) >> 3;
        else if (a || lf)
            v = (s + 2) >> 2;
        for (int y = 0; y < 4; ++y)
            std::memset(dst + y * ds, v, 4);
        return 0;
    }
    case 3:
    case 7:
        for (int i = 0; i < 4; ++i)
            t[i] = T[i];
        // If the block above right is not available, the last sample above is repeated in its
        // place. Modes 3 and 7 alone need these four samples.
        for (int i = 4; i < 8; ++i)
            t[i] = (avail & AVAIL_ABOVE_RIGHT) ? T[i] : T[3];
        break;
    case 8:
        for (int i = 0; i < 4; ++i)
            l[i] = L[i * ls];
        break;
    // Modes 4, 5 and 6 run down and to the right, so they need the row above, the left column and
    // the corner together.
    default:
        for (int i = 0; i < 4; ++i)
            t[i] = T[i], l[i] = L[i * ls];
        C = *Cp;
        break;
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t v = 0;
            switch (mode) {
            case 3:
                // The last sample would need t[8], which does not exist, so t[7] is used twice.
                v = (x == 3 && y == 3) ? static_cast<uint8_t>((t[6] + 3 * t[7] + 2) >> 2)
                                       : F(t[x + y], t[x + y + 1], t[x + y + 2]);
                break;
            case 4: {
                // The left column, the corner and the top row form one continuous edge, and index
                // -1 on either side is the corner. Sample (1, 0) thus becomes F(C, t[0], t[1]).
                auto tv = [&](int i) { return i < 0 ? C : t[i]; };
                auto lv = [&](int i) { return i < 0 ? C : l[i]; };
                if (x > y)
                    v = F(tv(x - y - 2), tv(x - y - 1), tv(x - y));
                else if (x < y)
                    v = F(lv(y - x - 2), lv(y - x - 1), lv(y - x));
                else
                    v = F(l[0], C, t[0]);
                break;
            }
            case 5: {
                // z tells where the sample's direction meets the edge: even values fall between
                // two top samples, odd ones on a top sample, -1 on the corner and lower ones on
                // the left column. For x 1 and y 2, z is 0 and the result is G(C, t[0]).
                const int z = 2 * x - y;
                auto tv = [&](int i) { return i < 0 ? C : t[i]; };
                auto lv = [&](int i) { return i < 0 ? C : l[i]; };
                if (z >= 0 && !(z & 1))
                    v = G(tv(x - (y >> 1) - 1), tv(x - (y >> 1)));
                else if (z >= 0)
                    v = F(tv(x - (y >> 1) - 2), tv(x - (y >> 1) - 1), tv(x - (y >> 1)));
                else if (z == -1)
                    v = F(lv(0), C, tv(0));
                else
                    v = F(lv(y - 1), lv(y - 2), lv(y - 3));
                break;
            }
            case 6: {
                // Mirror image of mode 5 with x and y, and left and top, exchanged.
                const int z = 2 * y - x;
                auto tv = [&](int i) { return i < 0 ? C : t[i]; };
                auto lv = [&](int i) { return i < 0 ? C : l[i]; };
                if (z >= 0 && !(z & 1))
                    v = G(lv(y - (x >> 1) - 1), lv(y - (x >> 1)));
                else if (z >= 0)
                    v = F(lv(y - (x >> 1) - 2), lv(y - (x >> 1) - 1), lv(y - (x >> 1)));
                else if (z == -1)
                    v = F(lv(0), C, tv(0));
                else
                    v = F(tv(x - 1), tv(x - 2), tv(x - 3));
                break;
            }
            case 7:
                if (!(y & 1))
                    v = G(t[x + (y >> 1)], t[x + (y >> 1) + 1]);
                else
                    v = F(t[x + (y >> 1)], t[x + (y >> 1) + 1], t[x + (y >> 1) + 2]);
                break;
            default: { // 8, horizontal up
                // The direction runs off the bottom of the left column. From z = 5 on there are
                // too few samples left, so l[3] is repeated; for x 1 and y 1, z is 3 and the
                // result is still F(l[1], l[2], l[3]).
                const int z = x + 2 * y;
                if (z > 5)
                    v = static_cast<uint8_t>(l[3]);
                else if (z == 5)
                    v = F(l[2], l[3], l[3]);
                else if (!(z & 1))
                    v = G(l[y + (x >> 1)], l[y + (x >> 1) + 1]);
                else
                    v = F(l[y + (x >> 1)], l[y + (x >> 1) + 1], l[y + (x >> 1) + 2]);
                break;
            }
            }
            out(x, y, v);
        }
    return 0;
}

// Predicts one 8x8 chroma plane, so it is called separately for Cb and Cr. The mode numbers differ
// from the 16x16 luma ones: here 0 is DC, 1 horizontal, 2 vertical and the rest plane.
int intra_pred_chroma_c(const uint8_t* L, const uint8_t* T, const uint8_t* C, uint8_t* dst, int ls, int ds,
                        int mode, int avail) {
    switch (mode) {
    case 0: {
        const bool a = avail & AVAIL_ABOVE, l = avail & AVAIL_LEFT;
        int sT[2] = {0, 0}, sL[2] = {0, 0};
        if (a)
            for (int i = 0; i < 8; ++i)
                sT[i >> 2] += T[i];
        if (l)
            for (int i = 0; i < 8; ++i)
                sL[i >> 2] += L[i * ls];
        for (int q = 0; q < 4; ++q) {
            const int qx = q & 1, qy = q >> 1;
            int v = 128;
            if (a && l) {
                // Each 4x4 quadrant gets its own DC. With both neighbours present, the two
                // quadrants on the main diagonal average both sides, while the top right one uses
                // only the row above and the bottom left one only the left column, the edges they
                // touch.
                if (qx == qy)
                    v = (sT[qx] + sL[qy] + 4) >> 3;
                else if (qx == 1)
                    v = (sT[1] + 2) >> 2;
                else
                    v = (sL[1] + 2) >> 2;
            } else if (l) {
                v = (sL[qy] + 2) >> 2;
            } else if (a) {
                v = (sT[qx] + 2) >> 2;
            }
            for (int y = 0; y < 4; ++y)
                std::memset(dst + (qy * 4 + y) * ds + qx * 4, v, 4);
        }
        break;
    }
    case 1:
        for (int y = 0; y < 8; ++y)
            std::memset(dst + y * ds, L[y * ls], 8);
        break;
    case 2:
        for (int y = 0; y < 8; ++y)
            std::memcpy(dst + y * ds, T, 8);
        break;
    default: {
        auto t = [&](int i) { return i < 0 ? *C : T[i]; };
        auto l = [&](int i) { return i < 0 ? *C : L[i * ls]; };
        int H = 0, V = 0;
        for (int i = 0; i < 4; ++i) {
            H += (i + 1) * (t(4 + i) - t(2 - i));
            V += (i + 1) * (l(4 + i) - l(2 - i));
        }
        // The factor 34 fits the shorter 8-sample edge: a slope of 1 per sample gives H = 60 and b
        // = (2040 + 32) >> 6 = 32, as in the 16x16 case.
        const int a = 16 * (l(7) + t(7)), b = (34 * H + 32) >> 6, c = (34 * V + 32) >> 6;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                dst[y * ds + x] = clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
        break;
    }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Deblocking

namespace {

// One line of samples across an edge; step is the distance between p0 and p1 etc.
inline void filterLumaLine(uint8_t* q, int step, int alpha, int beta, int bs, int tc0) {
    // q points at the first sample behind the edge; p samples lie at negative steps. All inputs
    // are read before the first write, so each output depends on unfiltered values of this line.
    const int p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
    const int q0 = q[0], q1 = q[step], q2 = q[2 * step];
    // A step of alpha or more across the edge, or of beta or more beside it, is taken as real
    // picture detail and left alone. A threshold of 0 turns the filter off.
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta)
        return;
    const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
    if (bs < 4) {
        // Normal filter. With p samples 60, q samples 68, beta 4 and tc0 1, tc is 3 and the
        // unclipped delta (32 - 8 + 4) >> 3 is 3, so p0 becomes 63 and q0 65. p1 and q1 may move
        // by at most tc0, here to 61 and 67.
        const int tc = tc0 + (ap < beta) + (aq < beta);
        const int d = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
        q[-step] = clip1(p0 + d);
        q[0] = clip1(q0 - d);
        if (ap < beta)
            q[-2 * step] =
                static_cast<uint8_t>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
        if (aq < beta)
            q[step] =
                static_cast<uint8_t>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
        return;
    }
    const int p3 = q[-4 * step], q3 = q[3 * step];
    // At strength 4 the three-sample smoothing applies only to a small step: alpha 40 requires a
    // difference below 12. Each side is decided on its own, and a side that is not flat has just
    // its nearest sample changed.
    const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
    if (ap < beta && small) {
        q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq < beta && small) {
        q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// Chroma uses the same thresholds but reads two samples on each side and changes only the nearest
// one. The clipping range is always tc0 + 1, as there is no flatness test to widen it.
inline void filterChromaLine(uint8_t* q, int step, int alpha, int beta, int bs, int tc0) {
    const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta)
        return;
    if (bs < 4) {
        const int tc = tc0 + 1;
        const int d = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
        q[-step] = clip1(p0 + d);
        q[0] = clip1(q0 - d);
    } else {
        q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// across: distance between samples across the edge; along: distance along the edge; edgeStep: between edges.
void deblockLuma(uint8_t* pix, int across, int along, const uint8_t* alpha, const uint8_t* beta,
                 const uint8_t* tc0, const uint8_t* bs) {
    // Edges must be filtered in this order: edge 0 can change the first three samples behind it,
    // and edge 1 reads them as its p samples.
    for (int e = 0; e < 4; ++e) {
        // Entry 0 holds the threshold for the macroblock's outer edge, entry 1 that for the three
        // inner edges.
        const int a = alpha[e ? 1 : 0], b = beta[e ? 1 : 0];
        for (int k = 0; k < 4; ++k) {
            // One strength covers four lines along the edge, giving 16 strengths in edge order; 0
            // means no filtering.
            const int s = bs[e * 4 + k];
            if (!s)
                continue;
            for (int i = 0; i < 4; ++i)
                filterLumaLine(pix + e * 4 * across + (k * 4 + i) * along, across, a, b, s, tc0[e * 4 + k]);
        }
    }
}

void deblockChroma(uint8_t* pix, int across, int along, const uint8_t* alpha, const uint8_t* beta,
                   const uint8_t* tc0, const uint8_t* bs) {
    for (int ce = 0; ce < 2; ++ce) {
        // Chroma has edges at samples 0 and 4, which match luma edges 0 and 2. The strengths are
        // therefore read from the 16-entry luma layout through e, whereas tc0 is packed with just
        // 8 entries and indexed through ce.
        const int e = ce * 2;
        const int a = alpha[ce], b = beta[ce];
        for (int k = 0; k < 4; ++k) {
            const int s = bs[e * 4 + k];
            if (!s)
                continue;
            // Chroma is half as large as luma, so each strength covers two lines instead of four.
            for (int i = 0; i < 2; ++i)
                filterChromaLine(pix + ce * 4 * across + (k * 2 + i) * along, across, a, b, s,
                                 tc0[ce * 4 + k]);
        }
    }
}

} // namespace

// Vertical edges: samples across the edge are adjacent and lines are one stride apart. The first
// edge reads and changes samples left of pix, which belong to the neighbouring macroblock.
int deblock_luma_vertical_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                            const uint8_t* tc0, const uint8_t* bs) {
    deblockLuma(pix, 1, stride, alpha, beta, tc0, bs);
    return 0;
}
// Horizontal edges swap the two distances, so the first edge reaches into the rows above pix.
int deblock_luma_horizontal_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                              const uint8_t* tc0, const uint8_t* bs) {
    deblockLuma(pix, stride, 1, alpha, beta, tc0, bs);
    return 0;
}
int deblock_chroma_vertical_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                              const uint8_t* tc0, const uint8_t* bs) {
    deblockChroma(pix, 1, stride, alpha, beta, tc0, bs);
    return 0;
}
int deblock_chroma_horizontal_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                                const uint8_t* tc0, const uint8_t* bs) {
    deblockChroma(pix, stride, 1, alpha, beta, tc0, bs);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Table

void dsp_fill_table_portable(dsp_routine_table* t) {
    // Sets each entry to its plain C++ version. These routines return 0 on every path, so the
    // result carries no error information.
    t->chroma_mc = chroma_mc_c;
    t->residual_add_4x4 = residual_add_4x4_c;
    t->deblock_chroma_horizontal = deblock_chroma_horizontal_c;
    t->deblock_chroma_vertical = deblock_chroma_vertical_c;
    t->deblock_luma_horizontal = deblock_luma_horizontal_c;
    t->deblock_luma_vertical = deblock_luma_vertical_c;
    t->luma_mc = luma_mc_c;
    t->intra_pred_16x16 = intra_pred_16x16_c;
    t->intra_pred_4x4 = intra_pred_4x4_c;
    t->intra_pred_chroma = intra_pred_chroma_c;
    t->chroma_dc_transform = chroma_dc_transform_c;
    t->luma_dc_transform = luma_dc_transform_c;
}

} // namespace h264
