// The encoder's own sample-level routines: block costs, interpolation, prediction, transforms, residuals
// and reconstruction, the loop filter and block copies. Only the encoder calls them; the decoder has routines
// of its own. Each result is an exact integer function of its inputs; the hottest ones run as vector code
// chosen once for the processor. Stateless; any thread.
//
// Conventions: samples are unsigned 8-bit, strides signed byte distances between rows. Macroblock
// scratch blocks (source, predictions) have a stride of 16 bytes; an 8x8 chroma block takes 8 bytes of
// each 16-byte row. A block size is packed as width | height << 16 (blockSize()).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/h264/standard_tables.h"

namespace h264::enc {

constexpr uint32_t blockSize(int w, int h) {
    return static_cast<uint32_t>(w) | static_cast<uint32_t>(h) << 16;
}

// Neighbours a prediction may read.
enum : int { kAvailTop = 1, kAvailLeft = 2, kAvailTopLeft = 4, kAvailTopRight = 8 };

// --- costs ---
// SAD between a plane block and a 16-stride block; width and height 8 or 16 (4 is served too).
int h264enc_sad(const uint8_t* plane, int stride, const uint8_t* block16, uint32_t size);
// 16x16 SAD that also gives the four 8x8 sums (top-left, top-right, bottom-left, bottom-right).
int h264enc_sad16_quad(const uint8_t* plane, int stride, const uint8_t* block16, int quad[4]);
// SAD of a 16-stride block against the rounded average of two plane blocks that share a stride.
int h264enc_sad_avg(const uint8_t* block16, const uint8_t* a, const uint8_t* b, int stride, uint32_t size);

// --- interpolation ---
// The standard's six-tap half samples of a whole area [x0, x0 + w) x [y0, y0 + h) of a plane, into
// three planes of the same stride and layout: horizontal, vertical and centre. w is a multiple of 8; the
// plane holds 2 samples left and above and 3 right and below the area; ring holds 6 * w values.
// Quarter samples are the rounded averages of two of these (h264enc_avg), which gives the standard's
// luma interpolation of any block.
void h264enc_half_planes(const uint8_t* plane, int stride, uint8_t* h, uint8_t* v, uint8_t* c, int x0, int y0,
                         int w, int hgt, int16_t* ring);
// The one or two of the full-sample plane G and the half-sample planes H, V and C (each at the block's
// position, stride ls) whose rounded average is the standard's quarter sample at fraction (fx, fy); false
// when `a` alone is it.
inline bool quarterSamplePair(int fx, int fy, const uint8_t* G, const uint8_t* H, const uint8_t* V,
                              const uint8_t* C, int ls, const uint8_t*& a, const uint8_t*& b) {
    b = nullptr;
    switch ((fx & 3) + 4 * (fy & 3)) {
    case 0:
        a = G;
        return false;
    case 1:
        a = G, b = H;
        break;
    case 2:
        a = H;
        return false;
    case 3:
        a = G + 1, b = H;
        break;
    case 4:
        a = G, b = V;
        break;
    case 5:
        a = H, b = V;
        break;
    case 6:
        a = H, b = C;
        break;
    case 7:
        a = H, b = V + 1;
        break;
    case 8:
        a = V;
        return false;
    case 9:
        a = V, b = C;
        break;
    case 10:
        a = C;
        return false;
    case 11:
        a = V + 1, b = C;
        break;
    case 12:
        a = G + ls, b = V;
        break;
    case 13:
        a = V, b = H + ls;
        break;
    case 14:
        a = H + ls, b = C;
        break;
    default:
        a = V + 1, b = H + ls;
        break;
    }
    return true;
}
// The standard's luma interpolation of a 16x16, 16x8, 8x16 or 8x8 block whose full-sample position in
// a plane of positive stride is `ref`, at the quarter-sample fraction `fraction` (horizontal in bits 0-1,
// vertical in bits 16-17), into a 16-stride block. The plane holds 2 samples left of and above the
// block, 11 right of it and 4 below. The encoder predicts from the picture's half-sample planes made
// once (h264enc_half_planes); this makes them for the one block.
void h264enc_luma_interp(const uint8_t* ref, int stride, uint8_t* dst16, uint32_t size, uint32_t fraction);
// (a + b + 1) >> 1 of two plane blocks into a 16-stride block; width 4, 8 or 16.
void h264enc_avg(const uint8_t* a, const uint8_t* b, int stride, uint8_t* dst16, uint32_t size);
// The standard's chroma interpolation at eighth-sample fraction (dx, dy) into a 16-stride block.
void h264enc_chroma_mc(const uint8_t* ref, int stride, uint8_t* dst16, uint32_t size, int dx, int dy);

// --- intra prediction ---
// 4x4 prediction in one of the standard's nine modes into a block of stride dstStride. left[i * leftStride]
// are the four samples on the left, top[0..7] the eight above (the four on the right are taken as
// top[3] without kAvailTopRight), *topLeft the one above left.
void h264enc_pred4x4(const uint8_t* left, int leftStride, const uint8_t* top, const uint8_t* topLeft,
                     uint8_t* dst, int dstStride, int mode, int avail);
// Predicts a 4x4 block of the 16-stride source in every mode its neighbours allow (DC; vertical, down
// left and vertical left with the samples above; horizontal and horizontal up with those on the left;
// down right, vertical right and horizontal down with all three), costs each as its SAD plus modeCost
// unless it is likelyMode, and keeps the cheapest (the first of equal ones, in that order) in best
// (stride 4). Returns the mode in bits 0-3 and its cost above them.
int h264enc_intra4x4_search(const uint8_t* src16, const uint8_t* left, int leftStride, const uint8_t* top,
                            const uint8_t* topLeft, int avail, int likelyMode, int modeCost, uint8_t* best);
// Intra 16x16: vertical (0), horizontal (1), DC (any other value); into a 16-stride block.
void h264enc_pred16(const uint8_t* left, int leftStride, const uint8_t* top, uint8_t* dst16, int mode,
                    int avail);
// Chroma 8x8: DC (0) with the standard's per-4x4 rules, horizontal (1), vertical (2); 16-stride output.
void h264enc_pred_chroma(const uint8_t* left, int leftStride, const uint8_t* top, uint8_t* dst16, int mode,
                         int avail);
// DC of four samples above and four on the left (null when absent): (sum + 4) >> 3 with both,
// (sum + 2) >> 2 with one, 128 with none.
int h264enc_dc4(const uint8_t* top, const uint8_t* left, int leftStride);

// --- transforms ---
// Forward core transform of the 4x4 blocks of src - pred over a cols x rows grid of blocks (cols 4 or 2:
// 4 x 4 for a 16x16 block, 2 x 2 for 8x8), blocks in raster order, coefficients raster within each; both
// blocks have 16 readable samples a row.
void h264enc_fdct4x4(const uint8_t* src, int srcStride, const uint8_t* pred, int predStride,
                     int16_t (*coef)[16], int cols, int rows);
// Forward core transform of one 4x4 block of src - pred, coefficients raster. (Inline: the 4x4 intra
// search's blocks come one at a time from a 4-stride prediction.)
inline void h264enc_fdct4x4(const uint8_t* s, int ss, const uint8_t* p, int ps, int16_t* out) {
    int d[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            d[y * 4 + x] = s[y * ss + x] - p[y * ps + x];
    int t[16];
    for (int y = 0; y < 4; ++y) {
        const int* r = d + y * 4;
        const int s03 = r[0] + r[3], d03 = r[0] - r[3], s12 = r[1] + r[2], d12 = r[1] - r[2];
        t[y * 4] = s03 + s12;
        t[y * 4 + 1] = 2 * d03 + d12;
        t[y * 4 + 2] = s03 - s12;
        t[y * 4 + 3] = d03 - 2 * d12;
    }
    for (int x = 0; x < 4; ++x) {
        const int s03 = t[x] + t[12 + x], d03 = t[x] - t[12 + x], s12 = t[4 + x] + t[8 + x],
                  d12 = t[4 + x] - t[8 + x];
        out[x] = static_cast<int16_t>(s03 + s12);
        out[4 + x] = static_cast<int16_t>(2 * d03 + d12);
        out[8 + x] = static_cast<int16_t>(s03 - s12);
        out[12 + x] = static_cast<int16_t>(d03 - 2 * d12);
    }
}
// Whether |c[i]| <= t[i] at all 16 positions (the zeroing and small-quadrant tests).
bool h264enc_within(const int16_t* c, const int16_t* t);
// Which blocks of a 16x16 luma residual (4x4 blocks in raster order) are coded as zero, bit b for block
// b: those within threshold set 1, and all four blocks of a quadrant when some are left and every block
// of it is within threshold set 2.
uint32_t h264enc_zero_decide(const int16_t (*coef)[16], const int16_t* t1, const int16_t* t2);
// Whether all coefficients of the four blocks `blocks` are within threshold set 2.
bool h264enc_quadrant_small(const int16_t (*coef)[16], const int* blocks, const int16_t* t2);
// The 4x4 Hadamard transform of 16 DC values (rows, then columns, of sums and differences), raster.
void h264enc_hadamard4x4(const int16_t* in, int* out);
// The 2x2 Hadamard transform of four chroma DC values.
void h264enc_hadamard2x2(const int* in, int* out);
// Levels are kept within +-2047.
constexpr int kMaxLevel = 2047;
// Quantises `count` DC values (16 of a luma macroblock, or the 4 of a chroma plane) as (h * mf + r) >> 18
// with r = round for h >= 0 and 2^18 - round below zero, levels within +-kMaxLevel, stored in the order
// they are coded (zig-zag for 16, as they stand for 4). Returns whether any level is non-zero.
bool h264enc_dc_quant(const int* h, int count, int mf, int round, int16_t* levels);
// Puts (values[b] * scale + round) >> shift (values taken as 16-bit, as a decoder holds them) into the DC
// position of each of the `count` blocks' dequantised values.
void h264enc_dc_dequant_put(const int* values, int count, int scale, int round, int shift,
                            int16_t (*deq)[16]);
// The Intra 16x16 DC path: the Hadamard of the 16 blocks' DC coefficients (blocks in raster order),
// quantised with rounding of a half into levels in zig-zag order, and what the decoder makes of them
// (inverse Hadamard, times scale, (x + 2) >> 2) put into each block's DC position.
void h264enc_luma_dc(const int16_t* dc, int mf, int scale, int16_t* levelsZigzag, int16_t (*deq)[16]);
// The chroma DC path of one plane: the 2x2 Hadamard of the four blocks' DC coefficients, quantised with
// rounding of a sixth away from zero, and dequantised back ((f * scale) >> 1) into each block's DC
// position. Returns whether any level is non-zero.
bool h264enc_chroma_dc(const int16_t* dc, int mf, int scale, int16_t* levels, int16_t (*deq)[16]);
// Inverse transform of one 4x4 block of dequantised raster coefficients, added to the prediction,
// clipped, stored.
void h264enc_recon(const int16_t* coef, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride);

// --- loop filter ---
// One direction of one macroblock's edges: four edges (vertical: left to right, horizontal: top to
// bottom), each with four strengths (one per four lines) and their tC0, and alpha and beta.
struct DeblockEdges {
    uint8_t bs[4][4];
    uint8_t tc0[4][4];
    uint8_t alpha[4];
    uint8_t beta[4];
};
// Luma: an edge whose first strength is 4 takes the strong filter, one with any other non-zero strength
// the normal one; an all-zero edge is left.
void h264enc_deblock_luma_mb(uint8_t* pix, int stride, const DeblockEdges& edges, bool vertical);
// One chroma plane: its two edges use the strengths of luma edges 0 and 2.
void h264enc_deblock_chroma_mb(uint8_t* pix, int stride, const DeblockEdges& edges, bool vertical);

// --- reference planes and the input ---
// Replicates the outermost samples of a w x h plane into a border of `border` samples on every side.
void h264enc_pad_plane(uint8_t* p, int stride, int w, int h, int border);
// The temporal pre-filter of one plane: each sample of the input c moves towards the history plane p
// where the two differ little and their neighbourhoods agree; p receives the result. The outermost
// samples pass unchanged.
void h264enc_prefilter_plane(const uint8_t* c, int cstride, uint8_t* p, int pstride, int w, int h);

// Quantises the blocks of a set not marked in `skip` (bit b for block b): levels in zig-zag order and
// dequantised values in raster order, by position class (mf, v) with rounding f (65535 - f below zero),
// levels within +-kMaxLevel; skipDc leaves position 0 out (level and value 0). Skipped blocks get zero
// levels and values. Returns the blocks with a non-zero level.
// (Inline: it runs for every block of every macroblock.)
inline uint32_t h264enc_quant_blocks(const int16_t (*coef)[16], int count, uint32_t skip, const int32_t* mf,
                                     const int32_t* v, int32_t f, bool skipDc, int16_t (*levels)[16],
                                     int16_t (*deq)[16]) {
    const int m[3] = {mf[0], mf[1], mf[2]}, w[3] = {v[0], v[1], v[2]};
    const int below = 65535 - f;
    // Position 0 comes first in the scan.
    const int first = skipDc ? 1 : 0;
    uint32_t coded = 0;
    for (int b = 0; b < count; ++b) {
        if ((skip >> b) & 1) {
            std::memset(levels[b], 0, sizeof levels[b]);
            std::memset(deq[b], 0, sizeof deq[b]);
            continue;
        }
        levels[b][0] = 0;
        deq[b][0] = 0;
        int nonZero = 0;
        for (int i = first; i < 16; ++i) {
            const int pos = kZigzag4x4[i], cls = kPositionClass[pos];
            const int c = coef[b][pos];
            const int l = std::clamp((c * m[cls] + (c >= 0 ? f : below)) >> 16, -kMaxLevel, kMaxLevel);
            levels[b][i] = static_cast<int16_t>(l);
            deq[b][pos] = static_cast<int16_t>(l * w[cls]);
            nonZero |= l;
        }
        coded |= static_cast<uint32_t>(nonZero != 0) << b;
    }
    return coded;
}

// The quantiser of one QP: multipliers and dequantisation factors by position class, the rounding offset,
// and the two zeroing threshold sets by class and by raster position.
struct QuantBlock {
    int32_t mf[3];
    int32_t v[3];
    int32_t f;
    int32_t t1[3], t2[3];
    int16_t t1pos[16], t2pos[16]; // the thresholds by raster position
    int16_t t1ac[16];             // t1pos with the DC position left out
};

// The block sets a residual is coded in.
enum class Residual {
    Intra16,   // 16 luma blocks, DC coefficients taken out; nothing zeroed
    InterLuma, // 16 luma blocks; blocks within set 1, then small quadrants, zeroed
    Intra4x4,  // one luma block; nothing zeroed
    Chroma,    // the 4 blocks of one chroma plane, DC coefficients taken out; blocks within set 1 zeroed
};

// The residual of a block set: the forward transform of src - pred block by block (4x4 blocks in raster
// order; a 16x16 area for luma, 8x8 for chroma, one 4x4 block for Intra4x4), the DC coefficients
// collected into dc where they are taken out, the zeroing the kind calls for, and the quantisation of the
// rest into levels (zig-zag) and dequantised values (raster; a taken-out DC position holds 0). Returns the
// blocks with a non-zero level. The 16-stride areas have 16 readable samples a row.
// (Inline, so that each kind is compiled for itself where it is coded.)
inline uint32_t h264enc_residual(Residual kind, const uint8_t* src, int srcStride, const uint8_t* pred,
                                 int predStride, const QuantBlock& q, int16_t (*levels)[16],
                                 int16_t (*deq)[16], int16_t* dc) {
    int16_t coef[16][16];
    const bool dcOut = kind == Residual::Intra16 || kind == Residual::Chroma;
    int count = 16;
    uint32_t zero = 0;
    switch (kind) {
    case Residual::Intra4x4:
        count = 1;
        h264enc_fdct4x4(src, srcStride, pred, predStride, coef[0]);
        break;
    case Residual::Chroma:
        count = 4;
        h264enc_fdct4x4(src, srcStride, pred, predStride, coef, 2, 2);
        for (int b = 0; b < 4; ++b)
            zero |= static_cast<uint32_t>(h264enc_within(coef[b], q.t1ac)) << b;
        break;
    case Residual::InterLuma:
        h264enc_fdct4x4(src, srcStride, pred, predStride, coef, 4, 4);
        zero = h264enc_zero_decide(coef, q.t1pos, q.t2pos);
        break;
    case Residual::Intra16:
        h264enc_fdct4x4(src, srcStride, pred, predStride, coef, 4, 4);
        break;
    }
    if (dcOut)
        for (int b = 0; b < count; ++b)
            dc[b] = coef[b][0];
    return h264enc_quant_blocks(coef, count, zero, q.mf, q.v, q.f, dcOut, levels, deq);
}

// --- copies ---
// A 4-, 8- or 16-wide block of a plane into a 16-stride block.
inline void h264enc_copy_block(const uint8_t* plane, int stride, uint8_t* dst16, uint32_t size) {
    const int w = static_cast<int>(size & 0xFFFF), h = static_cast<int>(size >> 16);
    const auto rows = [&](auto width) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst16 + y * 16, plane + y * stride, width);
    };
    if (w == 16)
        rows(std::integral_constant<size_t, 16>{});
    else if (w == 8)
        rows(std::integral_constant<size_t, 8>{});
    else
        rows(std::integral_constant<size_t, 4>{});
}
// A 16x16 block of the scratch into a plane.
inline void h264enc_store16x16(const uint8_t* src16, uint8_t* plane, int stride) {
    for (int y = 0; y < 16; ++y)
        std::memcpy(plane + y * stride, src16 + y * 16, 16);
}
// An 8x8 block of the scratch (8 bytes of each 16-byte row) into a plane.
inline void h264enc_store8x8(const uint8_t* src16, uint8_t* plane, int stride) {
    for (int y = 0; y < 8; ++y)
        std::memcpy(plane + y * stride, src16 + y * 16, 8);
}
// n bytes from src to dst, at any alignment; the two ranges do not overlap.
inline void h264enc_copy_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
    std::memcpy(dst, src, n);
}

} // namespace h264::enc
