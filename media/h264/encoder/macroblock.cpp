// Macroblock decisions, motion search, residual coding, reconstruction and macroblock syntax.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "media/h264/cavlc_tables.h"
#include "media/h264/encoder/state.h"
#include "media/h264/encoder/tables.h"
#include "media/h264/encoder/vector.h"
#include "media/h264/standard_tables.h"

namespace h264::enc {

namespace {

// Maps a 4x4 block's [row][column] to its place in coding order, 8x8 quarter by quarter. motionAt
// and intra4x4Search compare these numbers to tell whether a block inside the macroblock is
// already coded: row 1, column 1 is 3, so the block above and to its right, number 4, comes later.
constexpr uint8_t kZOrder[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
// kBlkX and kBlkY are the inverse of kZOrder: they give column and row of the n-th block in coding
// order, so n = 6 is column 2, row 1.
constexpr uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
constexpr uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
// Marks a cost that has not been measured. Being the largest int, it also loses any "is it
// cheaper" comparison, which walk relies on for neighbours outside the window.
constexpr int kUnset = INT_MAX;

// A luma motion vector in quarter samples, so 4 is one whole sample and 64 is one macroblock.
struct Mv {
    int x, y;
    bool operator==(const Mv& o) const { return x == o.x && y == o.y; }
};

enum class MbKind { Skip, Inter, Intra16, Intra4 };

int median(int a, int b, int c) {
    // Clamps c between the smaller and the larger of a and b. For 4, -2, 10 this is max(-2, min(4,
    // 10)) = 4.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Coefficients of one coded macroblock, ready for the syntax writer.
struct Coded {
    // First index is the raster block number (row * 4 + column), not the coding order that writeMb
    // walks.
    int16_t lumaLevels[16][16]; // zig-zag, per block in raster order
    int16_t dcLevels[16];       // Intra 16x16 DC, zig-zag
    int16_t chromaDc[2][4];
    int16_t chromaAc[2][4][16]; // zig-zag
    // cbpLuma holds one bit per 8x8 quarter, and cbpChroma is 0 for nothing, 1 for DC only and 2
    // for DC with AC. The level arrays have no initial value, so they may be read only where these
    // patterns say something was coded.
    int cbpLuma = 0, cbpChroma = 0;
    // Intra 16x16 signals luma AC for the whole macroblock or not at all, so one flag is enough.
    bool anyAc16 = false;
};

// Codes macroblocks one at a time through code(), which loads the source, weighs skip, inter and
// intra candidates by distortion plus weighted bit cost, codes the residual of the winner, stores
// the reconstruction and writes the syntax. Calls must follow raster order, because prediction
// reads the records and unfiltered samples that earlier calls left in the Encoder. The src_,
// i4modes_ and i4pred_ members are scratch that is refilled for the current macroblock.
class MbCoder {
public:
    MbCoder(Encoder& e) : e_(e) {}
    void code(int addr);

private:
    // Neighbourhood.
    const MbInfo* nb(int dx, int dy) const {
        const int x = mbx_ + dx, y = mby_ + dy;
        if (x < 0 || y < 0 || x >= e_.cols || y >= e_.rows)
            return nullptr;
        const MbInfo* m = &e_.mb[y * e_.cols + x];
        if (y * e_.cols + x >= addr_ || m->slice != e_.slice)
            return nullptr;
        return m;
    }
    // An unavailable neighbour and an intra one both have ref -1 and a zero vector, but differ in
    // avail. predict needs the difference, because only unavailable neighbours are replaced by
    // others.
    struct Nb {
        bool avail;
        int ref;
        Mv mv;
    };
    Nb motionAt(int x4, int y4, int curZ, const int16_t (*cur)[2]) const;
    Mv predict(int x4, int y4, int w4, int shape, const int16_t (*cur)[2]) const;
    // Price of sending v when p is predicted, in the same units as a SAD. The weight counts in
    // sixteenths: a weight of 32 and 10 bits add 20.
    int mvCost(Mv v, Mv p) const { return (kMvWeight[qi()] * (seBits(v.x - p.x) + seBits(v.y - p.y))) >> 4; }
    // Index into the tables that depend on the quantiser. They begin at QP 10, so a lower e_.qp
    // would index before their start.
    int qi() const { return e_.qp - 10; }
    bool inSearch(Mv v) const {
        // Turns the vector into an absolute position in quarter samples, as the window limits are
        // kept per picture. Macroblock column 3 with v.x = -20 gives 192 - 20 = 172.
        const int ax = 64 * mbx_ + v.x, ay = 64 * mby_ + v.y;
        return ax >= e_.swMin && ax <= e_.swMaxX && ay >= e_.swMin && ay <= e_.swMaxY;
    }
    // Same test as inSearch against the second set of limits, which is applied before fractional
    // positions are read.
    bool inRefine(Mv v) const {
        const int ax = 64 * mbx_ + v.x, ay = 64 * mby_ + v.y;
        return ax >= e_.rwMin && ax <= e_.rwMaxX && ay >= e_.rwMin && ay <= e_.rwMaxY;
    }
    const uint8_t* refAt(int x4, int y4, Mv v) const {
        // Drops the fraction with an arithmetic shift, which rounds down for negative vectors too:
        // -5 becomes sample -2 and leaves a fraction of 3. The caller must have range-checked the
        // vector, since nothing is clamped here.
        return e_.ref.y + (mby_ * 16 + y4 * 4 + (v.y >> 2)) * e_.ls + mbx_ * 16 + x4 * 4 + (v.x >> 2);
    }
    // Quarter-sample luma prediction from the reference's half-sample planes (the same integers as
    // interpolating the block).
    void predictLuma(uint8_t* dst, int x4, int y4, int w, int h, Mv v) const {
        const uint8_t* a;
        const uint8_t* b;
        const int ls = e_.ls;
        if (!samplePair(x4, y4, v, a, b)) {
            h264enc_copy_block(a, ls, dst + y4 * 4 * 16 + x4 * 4, blockSize(w, h));
            return;
        }
        h264enc_avg(a, b, ls, dst + y4 * 4 * 16 + x4 * 4, blockSize(w, h));
    }
    // The one or two planes whose average is the prediction; false when a alone is it.
    bool samplePair(int x4, int y4, Mv v, const uint8_t*& a, const uint8_t*& b) const {
        // The full-sample plane and the three half-sample planes share one stride and layout, so a
        // single offset addresses the same position in all four.
        const ptrdiff_t off = refAt(x4, y4, v) - e_.ref.y;
        return quarterSamplePair(v.x, v.y, e_.ref.y + off, e_.halfH + off, e_.halfV + off, e_.halfC + off,
                                 e_.ls, a, b);
    }
    void predictChroma(uint8_t* dstU, uint8_t* dstV, int x4, int y4, int w, int h, Mv v) const;
    int blockSad(int x4, int y4, int w, int h, Mv v) const;
    int blockSadSub(int x4, int y4, int w, int h, Mv v);
    Mv walk(int x4, int y4, int w, int h, Mv start, int& cost, Mv p, int xmin, int xmax, int ymin, int ymax,
            bool subpel);
    int searchPartition(int mode, Mv best16, int best16Cost, Mv* mvs);

    void loadSource();
    void intra16Direction(int& dir);
    int intra4x4Search(Coded& c, uint8_t* recon);
    void codeLumaInter(const uint8_t* pred, Coded& c, uint8_t* recon);
    void codeLuma16(const uint8_t* pred, Coded& c, uint8_t* recon);
    void codeChroma(const uint8_t* predU, const uint8_t* predV, Coded& c, uint8_t* recU, uint8_t* recV);
    void writeMb(MbKind kind, const Coded& c, int partMode, const Mv* mvs, int dir16, bool writeQp);
    int lumaNc(int bx, int by) const;
    int chromaNc(int plane, int bx, int by) const;
    void storeRecon(const uint8_t* y, const uint8_t* u, const uint8_t* v);

    Encoder& e_;
    int addr_ = 0, mbx_ = 0, mby_ = 0;
    MbInfo* m_ = nullptr;
    alignas(16) uint8_t src_[256];
    alignas(16) uint8_t srcU_[128], srcV_[128]; // 8x8 at stride 16
    int i4modes_[16];
    int i4pred_[16];
};

// Finds the motion of the 4x4 block at (x4, y4), counted from this macroblock's corner and allowed
// to lie one block outside it. Outside blocks come from the neighbours' records, inside ones from
// cur, the vectors chosen so far. curZ is the coding position of the partition being predicted.
MbCoder::Nb MbCoder::motionAt(int x4, int y4, int curZ, const int16_t (*cur)[2]) const {
    const MbInfo* n;
    int bx = x4, by = y4;
    if (y4 < 0) {
        by = 3;
        if (x4 < 0) {
            n = nb(-1, -1);
            bx = 3;
        } else if (x4 >= 4) {
            // Past the right end of the row above lies the above-right macroblock, whose
            // bottom-left block is the adjoining one.
            n = nb(1, -1);
            bx = 0;
        } else {
            n = nb(0, -1);
        }
    } else if (x4 < 0) {
        n = nb(-1, 0);
        bx = 3;
    } else if (x4 >= 4) {
        // The macroblock to the right is coded later, so below the top row there is nothing to use
        // on that side.
        return {false, -1, {0, 0}};
    } else {
        // A block at or after the current partition in coding order has no vector yet. The decoder
        // cannot know it either, so it must count as unavailable even though cur holds zeros
        // there.
        if (kZOrder[y4][x4] >= curZ)
            return {false, -1, {0, 0}};
        const int b = y4 * 4 + x4;
        return {true, 0, {cur[b][0], cur[b][1]}};
    }
    if (!n)
        return {false, -1, {0, 0}};
    // Intra neighbours are available but have no reference; their zero vector still takes part in
    // the median.
    if (n->intra)
        return {true, -1, {0, 0}};
    const int b = by * 4 + bx;
    return {true, 0, {n->mv[b][0], n->mv[b][1]}};
}

// Predicts a partition's vector from the blocks to its left (a), above (b) and above right (c).
// shape is 0 for no direction, 1 and 2 for the upper and lower 16x8, and 3 and 4 for the left and
// right 8x16. searchPartition and writeMb must pass the same arguments, or the costs would not
// match the differences that are sent.
Mv MbCoder::predict(int x4, int y4, int w4, int shape, const int16_t (*cur)[2]) const {
    const int curZ = kZOrder[y4][x4];
    Nb a = motionAt(x4 - 1, y4, curZ, cur);
    Nb b = motionAt(x4, y4 - 1, curZ, cur);
    Nb c = motionAt(x4 + w4, y4 - 1, curZ, cur);
    // The above-left block stands in for c. The lower-right 8x8 always takes this path: its c
    // would lie at column 4, row 1, in the macroblock to the right.
    if (!c.avail)
        c = motionAt(x4 - 1, y4 - 1, curZ, cur);
    // The directional shapes take the neighbour on their own side outright: above for the upper
    // 16x8, left for the lower 16x8 and the left 8x16, above right for the right 8x16. If that
    // neighbour has no reference, the general rule below applies.
    if (shape == 1 && b.ref == 0)
        return b.mv;
    if (shape == 2 && a.ref == 0)
        return a.mv;
    if (shape == 3 && a.ref == 0)
        return a.mv;
    if (shape == 4 && c.ref == 0)
        return c.mv;
    // With only the left neighbour available, as in the top row of a slice, copying it makes the
    // median equal to its vector instead of pulling it towards zero.
    if (!b.avail && !c.avail && a.avail)
        b = c = a;
    // When exactly one neighbour is inter coded its vector is used directly, as a median with two
    // zero vectors would mostly lose it.
    const int matches = (a.ref == 0) + (b.ref == 0) + (c.ref == 0);
    if (matches == 1)
        return a.ref == 0 ? a.mv : (b.ref == 0 ? b.mv : c.mv);
    return {median(a.mv.x, b.mv.x, c.mv.x), median(a.mv.y, b.mv.y, c.mv.y)};
}

void MbCoder::predictChroma(uint8_t* dstU, uint8_t* dstV, int x4, int y4, int w, int h, Mv v) const {
    // Chroma has half the luma resolution, so a luma quarter sample is an eighth of a chroma
    // sample and the vector needs no scaling. v.x = 13 gives one whole sample and a fraction of
    // 5/8.
    const int cx = mbx_ * 8 + x4 * 2 + (v.x >> 3), cy = mby_ * 8 + y4 * 2 + (v.y >> 3);
    const int off = y4 * 2 * 16 + x4 * 2;
    const uint32_t size = blockSize(w / 2, h / 2);
    h264enc_chroma_mc(e_.ref.u + cy * e_.cs + cx, e_.cs, dstU + off, size, v.x & 7, v.y & 7);
    h264enc_chroma_mc(e_.ref.v + cy * e_.cs + cx, e_.cs, dstV + off, size, v.x & 7, v.y & 7);
}

// Ignores the fraction of v, so it gives a true cost only for whole-sample vectors; blockSadSub is
// the one for fractional positions.
int MbCoder::blockSad(int x4, int y4, int w, int h, Mv v) const {
    return h264enc_sad(refAt(x4, y4, v), e_.ls, src_ + y4 * 4 * 16 + x4 * 4, blockSize(w, h));
}

int MbCoder::blockSadSub(int x4, int y4, int w, int h, Mv v) {
    const uint8_t* a;
    const uint8_t* b;
    const uint8_t* src = src_ + y4 * 4 * 16 + x4 * 4;
    if (!samplePair(x4, y4, v, a, b))
        return h264enc_sad(a, e_.ls, src, blockSize(w, h));
    return h264enc_sad_avg(src, a, b, e_.ls, blockSize(w, h));
}

// Descends from c to a local minimum in whole-sample steps, then optionally tries seven fractional
// positions around it. centre enters as the cost of the start vector and leaves as the cost of the
// returned one, so it must have been computed with the same block and the same predictor p.
Mv MbCoder::walk(int x4, int y4, int w, int h, Mv c, int& centre, Mv p, int xmin, int xmax, int ymin,
                 int ymax, bool subpel) {
    // Directions are paired so that d ^ 1 is the opposite of d: right and left are 0 and 1, down
    // and up are 2 and 3. The cache handling below depends on this.
    static constexpr int kOff[4][2] = {{4, 0}, {-4, 0}, {0, 4}, {0, -4}};
    // cache holds the costs of the four neighbours of the current centre, and cache2 those of the
    // centre before it, so that positions seen from two centres are not measured twice.
    int cache[4], cache2[4];
    std::fill(cache, cache + 4, kUnset);
    std::fill(cache2, cache2 + 4, kUnset);
    int last = -1, first = 0;
    auto inside = [&](Mv v) { return v.x >= xmin && v.x <= xmax && v.y >= ymin && v.y <= ymax; };
    auto cost = [&](Mv v) { return blockSad(x4, y4, w, h, v) + mvCost(v, p); };
    for (int guard = 0; guard < 4096; ++guard) {
        bool moved = false;
        for (int i = 0; i < 4 && !moved; ++i) {
            const int d = (first + i) & 3;
            // A cached neighbour was already found no better than a centre at least as costly as
            // this one, so it can be passed over.
            if (cache[d] != kUnset)
                continue;
            const Mv n{c.x + kOff[d][0], c.y + kOff[d][1]};
            if (!inside(n))
                continue;
            const int k = cost(n);
            cache[d] = k;
            if (k < centre) {
                int prev2[4];
                std::copy(cache2, cache2 + 4, prev2);
                std::copy(cache, cache + 4, cache2);
                std::fill(cache, cache + 4, kUnset);
                // The neighbour of the new centre opposite to the last step is also the previous
                // centre's neighbour in direction d. After a step right and then one down, the
                // position left of the new centre lies directly below the first one, and
                // cache2[down] has its cost.
                if (last >= 0)
                    cache[last ^ 1] = prev2[d];
                // The new centre's neighbour behind it is the old centre. This has to come after
                // the line above: on two steps in the same direction both write the same slot, and
                // this value is the right one.
                cache[d ^ 1] = centre;
                c = n;
                centre = k;
                last = d;
                // Continue in the direction that just paid off before trying the others.
                first = d;
                moved = true;
            }
        }
        if (moved)
            continue;
        // No straight step helps, so try the diagonal between the cheaper horizontal and the
        // cheaper vertical neighbour. Ties, including two unmeasured sides, go right and down.
        const int hd = cache[1] < cache[0] ? 1 : 0, vd = cache[3] < cache[2] ? 3 : 2;
        const Mv n{c.x + kOff[hd][0] + kOff[vd][0], c.y + kOff[hd][1] + kOff[vd][1]};
        if (inside(n)) {
            const int k = cost(n);
            if (k < centre) {
                c = n;
                centre = k;
                // After a diagonal step the cached costs no longer belong to neighbours at known
                // slots, so both caches start again.
                std::fill(cache, cache + 4, kUnset);
                std::fill(cache2, cache2 + 4, kUnset);
                last = -1;
                first = 0;
                continue;
            }
        }
        break;
    }
    if (!subpel || !inRefine(c))
        return c;
    // The cheaper whole-sample neighbour on each axis tells on which side the fractional minimum
    // probably lies, so just that quadrant is examined.
    const int sh = cache[1] < cache[0] ? -1 : 1, sv = cache[3] < cache[2] ? -1 : 1;
    const int hb = std::min(cache[0], cache[1]), vb = std::min(cache[2], cache[3]);
    Mv s1{sh, 0}, s2{0, sv};
    if (!(hb < vb))
        std::swap(s1, s2);
    // Offsets stay relative to the whole-sample centre c even after a candidate has won. s1 is the
    // axis with the cheaper neighbour; with s1 = (1, 0) and s2 = (0, -1) the list is (2,0), (1,0),
    // (0,-2), (0,-1), (1,-1), (2,-2), (2,-1).
    const Mv cand[7] = {{c.x + 2 * s1.x, c.y + 2 * s1.y},
                        {c.x + s1.x, c.y + s1.y},
                        {c.x + 2 * s2.x, c.y + 2 * s2.y},
                        {c.x + s2.x, c.y + s2.y},
                        {c.x + s1.x + s2.x, c.y + s1.y + s2.y},
                        {c.x + 2 * s1.x + 2 * s2.x, c.y + 2 * s1.y + 2 * s2.y},
                        {c.x + 2 * s1.x + s2.x, c.y + 2 * s1.y + s2.y}};
    Mv best = c;
    for (const Mv& v : cand) {
        if (!inRefine(v))
            continue;
        const int k = blockSadSub(x4, y4, w, h, v) + mvCost(v, p);
        if (k < centre) {
            centre = k;
            best = v;
        }
    }
    return best;
}

// Searches one partition mode; returns its total cost and fills the 16 4x4 vectors' partition values.
int MbCoder::searchPartition(int mode, Mv best16, int best16Cost, Mv* mvs) {
    static constexpr int kPartWeight[4] = {1, 4, 4, 12};
    // Starts from the price of signalling the mode, again in sixteenths: weight 16 costs 1 for
    // mode 0 and 12 for mode 3.
    int total = (kModeWeight[qi()] * kPartWeight[mode]) >> 4;
    // Vectors chosen so far in this mode. Later partitions are predicted from earlier ones, so it
    // is filled after each search.
    int16_t cur[16][2] = {};
    const int n = mode == 0 ? 1 : (mode == 3 ? 4 : 2);
    const bool subpel = e_.fp.effort <= 8;
    for (int b = 0; b < n; ++b) {
        int x4 = 0, y4 = 0, w4 = 4, h4 = 4, shape = 0;
        if (mode == 1) {
            y4 = 2 * b;
            h4 = 2;
            shape = 1 + b;
        } else if (mode == 2) {
            x4 = 2 * b;
            w4 = 2;
            shape = 3 + b;
        } else if (mode == 3) {
            x4 = (b & 1) * 2;
            y4 = (b >> 1) * 2;
            w4 = h4 = 2;
        }
        const Mv p = mode == 0 ? predict(0, 0, 4, 0, cur) : predict(x4, y4, w4, shape, cur);
        Mv start;
        int cost;
        if (mode == 0) {
            start = best16;
            cost = best16Cost;
        } else {
            // Rounds the prediction to whole samples, as walk needs: a remainder of 3 goes up and
            // 1 or 2 go down, so 7 becomes 8 and 6 becomes 4.
            start = {(p.x + 1) & ~3, (p.y + 1) & ~3};
            cost = kUnset;
        }
        // The search stays within 32 samples of its start and inside the picture's window.
        // Vertically the vector itself is also held to 63 samples either way.
        int xmin = std::max(start.x - 128, e_.swMin - 64 * mbx_),
            xmax = std::min(start.x + 128, e_.swMaxX - 64 * mbx_);
        int ymin = std::max({start.y - 128, e_.swMin - 64 * mby_, -252}),
            ymax = std::min({start.y + 128, e_.swMaxY - 64 * mby_, 252});
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        const Mv clamped{std::clamp(start.x, xmin, std::max(xmin, xmax)),
                         std::clamp(start.y, ymin, std::max(ymin, ymax))};
        // The caller's cost holds for the unclamped start only, so a moved start is measured
        // again, as is a partition that came without a cost.
        if (!(clamped == start) || cost == kUnset) {
            start = clamped;
            cost = blockSad(x4, y4, w4 * 4, h4 * 4, start) + mvCost(start, p);
        }
        const Mv v = walk(x4, y4, w4 * 4, h4 * 4, start, cost, p, xmin, xmax, ymin, ymax, subpel);
        total += cost;
        for (int y = y4; y < y4 + h4; ++y)
            for (int x = x4; x < x4 + w4; ++x) {
                cur[y * 4 + x][0] = static_cast<int16_t>(v.x);
                cur[y * 4 + x][1] = static_cast<int16_t>(v.y);
            }
        mvs[b] = v;
    }
    return total;
}

void MbCoder::loadSource() {
    const int w = e_.p.width, h = e_.p.height;
    // The fast path may be used only when all 16x16 samples exist in the source picture.
    if (mbx_ * 16 + 16 <= w && mby_ * 16 + 16 <= h) {
        const uint8_t* y = e_.srcY + mby_ * 16 * e_.srcYs + mbx_ * 16;
        h264enc_copy_block(y, e_.srcYs, src_, blockSize(16, 16));
        h264enc_copy_block(e_.srcU + mby_ * 8 * e_.srcUs + mbx_ * 8, e_.srcUs, srcU_, blockSize(8, 8));
        h264enc_copy_block(e_.srcV + mby_ * 8 * e_.srcVs + mbx_ * 8, e_.srcVs, srcV_, blockSize(8, 8));
        return;
    }
    // A macroblock that sticks out of the picture repeats its last column and row.
    for (int y = 0; y < 16; ++y) {
        const int sy = std::min(mby_ * 16 + y, h - 1);
        for (int x = 0; x < 16; ++x)
            src_[y * 16 + x] = e_.srcY[sy * e_.srcYs + std::min(mbx_ * 16 + x, w - 1)];
    }
    for (int y = 0; y < 8; ++y) {
        const int sy = std::min(mby_ * 8 + y, h / 2 - 1);
        for (int x = 0; x < 8; ++x) {
            const int sx = std::min(mbx_ * 8 + x, w / 2 - 1);
            srcU_[y * 16 + x] = e_.srcU[sy * e_.srcUs + sx];
            srcV_[y * 16 + x] = e_.srcV[sy * e_.srcVs + sx];
        }
    }
}

// Guesses the Intra 16x16 direction from eight source samples on the border and mid lines instead
// of testing each mode: 0 is vertical, 1 horizontal and 2 DC.
void MbCoder::intra16Direction(int& dir) {
    auto s = [&](int r, int c) { return static_cast<int>(src_[r * 16 + c]); };
    const int V =
        std::abs(s(0, 0) - s(15, 0)) + std::abs(s(0, 15) - s(15, 15)) + std::abs(s(0, 8) - s(15, 8));
    const int H =
        std::abs(s(0, 0) - s(0, 15)) + std::abs(s(15, 0) - s(15, 15)) + std::abs(s(8, 0) - s(8, 15));
    const bool top = nb(0, -1) != nullptr, left = nb(-1, 0) != nullptr;
    // Strong change along rows with little down columns suggests vertical prediction. With V = 10,
    // H must exceed 60. Without the needed neighbour the choice falls back to DC, which can be
    // formed without any.
    if (H > 3 * V + 30 && V < 150 - e_.qp && top)
        dir = 0;
    else if (V > 3 * H + 30 && H < 150 - e_.qp)
        dir = left ? 1 : 2;
    else
        dir = 2;
}

// Reconstructs one 4x4 block into a 16-stride block: the prediction alone when nothing was coded in it
// (no level and no DC value), else the inverse transform of its dequantised values added to it.
void reconBlock(const int16_t* deq, const uint8_t* pred, int ps, uint8_t* dst16, bool any) {
    // The DC test matters for Intra 16x16 and chroma, where the DC value is put into deq
    // separately and is not counted in any.
    if (!any && deq[0] == 0)
        h264enc_copy_block(pred, ps, dst16, blockSize(4, 4));
    else
        h264enc_recon(deq, pred, ps, dst16, 16);
}

void MbCoder::codeLumaInter(const uint8_t* pred, Coded& cd, uint8_t* recon) {
    int16_t deq[16][16];
    const uint32_t coded =
        h264enc_residual(Residual::InterLuma, src_, 16, pred, 16, e_.qLuma, cd.lumaLevels, deq, nullptr);
    m_->nz = 0;
    cd.cbpLuma = 0;
    for (int b = 0; b < 16; ++b) {
        const int bx = b & 3, by = b >> 2;
        const bool any = (coded >> b) & 1;
        if (any) {
            m_->nz |= static_cast<uint16_t>(1 << b);
            // Maps the raster block to its 8x8 quarter: block 6 is column 2, row 1, hence bit 1.
            cd.cbpLuma |= 1 << ((by >> 1) * 2 + (bx >> 1));
        }
        reconBlock(deq[b], pred + by * 64 + bx * 4, 16, recon + by * 64 + bx * 4, any);
    }
}

void MbCoder::codeLuma16(const uint8_t* pred, Coded& cd, uint8_t* recon) {
    int16_t deq[16][16];
    const QuantBlock& q = e_.qLuma;
    int16_t dc[16];
    const uint32_t coded = h264enc_residual(Residual::Intra16, src_, 16, pred, 16, q, cd.lumaLevels, deq, dc);
    cd.anyAc16 = coded != 0;
    // DC: Hadamard, quantise, then reconstruct like the decoder.
    h264enc_luma_dc(dc, q.mf[0], kNormAdjustEnc[e_.qp % 6][0] << (e_.qp / 6), cd.dcLevels, deq);
    // No coefficient bits are kept for Intra 16x16; deblockMb settles intra strengths before it
    // looks at nz.
    m_->nz = 0;
    for (int b = 0; b < 16; ++b) {
        const int bx = b & 3, by = b >> 2;
        reconBlock(deq[b], pred + by * 64 + bx * 4, 16, recon + by * 64 + bx * 4, (coded >> b) & 1);
    }
    if (!cd.anyAc16)
        for (auto& l : cd.lumaLevels)
            std::memset(l, 0, sizeof l);
    cd.cbpLuma = cd.anyAc16 ? 15 : 0;
}

void MbCoder::codeChroma(const uint8_t* predU, const uint8_t* predV, Coded& cd, uint8_t* recU,
                         uint8_t* recV) {
    const QuantBlock& q = e_.qChroma;
    const int cqp = kChromaQpEnc[e_.qp];
    int pattern = 0;
    for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* src = plane ? srcV_ : srcU_;
        const uint8_t* pred = plane ? predV : predU;
        uint8_t* rec = plane ? recV : recU;
        int16_t deq[4][16], dc[4];
        const uint32_t coded =
            h264enc_residual(Residual::Chroma, src, 16, pred, 16, q, cd.chromaAc[plane], deq, dc);
        const bool anyAc = coded != 0;
        // DC is quantised apart from AC and its result lands in deq, so this has to precede
        // reconstruction. The chroma QP splits into table row and shift: 29 gives row 5 and shift
        // 4.
        const bool anyDc =
            h264enc_chroma_dc(dc, q.mf[0], kNormAdjustEnc[cqp % 6][0] << (cqp / 6), cd.chromaDc[plane], deq);
        for (int b = 0; b < 4; ++b) {
            const int bx = b & 1, by = b >> 1;
            reconBlock(deq[b], pred + by * 64 + bx * 4, 16, rec + by * 64 + bx * 4, (coded >> b) & 1);
        }
        // One pattern serves both planes, so the greater need wins: DC only in U and AC in V gives
        // 2, and writeMb then sends AC blocks for both.
        pattern = std::max(pattern, anyAc ? 2 : (anyDc ? 1 : 0));
    }
    cd.cbpChroma = pattern;
}

// Chooses a mode for the sixteen blocks in coding order and returns the total cost. Each block is
// coded and reconstructed at once, since the following ones predict from its samples. It
// overwrites m_->nz, i4modes_ and i4pred_ as it goes, so a caller that rejects the result must
// restore what it needs.
int MbCoder::intra4x4Search(Coded& cd, uint8_t* recon) {
    const QuantBlock& q = e_.qLuma;
    const int mw = kModeWeight[qi()];
    int total = kIntra4Base[qi()];
    const int thr = intra4ResidualThreshold(e_.qp);
    const uint8_t* pic = e_.recY + mby_ * 16 * e_.recYs + mbx_ * 16;
    const int ps = e_.recYs;
    const MbInfo* left = nb(-1, 0);
    const MbInfo* top = nb(0, -1);
    const MbInfo* topLeft = nb(-1, -1);
    const MbInfo* topRight = nb(1, -1);
    cd.cbpLuma = 0;
    m_->nz = 0;
    alignas(16) uint8_t best[16];
    for (int n = 0; n < 16; ++n) {
        const int bx = kBlkX[n], by = kBlkY[n];
        const bool hasTop = by > 0 || top, hasLeft = bx > 0 || left;
        bool hasTopLeft;
        if (bx > 0 && by > 0)
            hasTopLeft = true;
        else if (bx > 0)
            hasTopLeft = top != nullptr;
        else if (by > 0)
            hasTopLeft = left != nullptr;
        else
            hasTopLeft = topLeft != nullptr;
        bool hasTopRight;
        if (by == 0)
            hasTopRight = bx < 3 ? top != nullptr : topRight != nullptr;
        else
            hasTopRight = bx < 3 && kZOrder[by - 1][bx + 1] < kZOrder[by][bx];
        // Most probable mode.
        int predMode;
        // A missing neighbour gives -1, which forces the prediction to DC (2). A neighbour that is
        // present but not Intra 4x4 counts as DC and takes part in the minimum.
        const int ma =
            bx > 0 ? i4modes_[by * 4 + bx - 1] : (left ? (left->intra == 2 ? left->i4[by * 4 + 3] : 2) : -1);
        const int mb =
            by > 0 ? i4modes_[(by - 1) * 4 + bx] : (top ? (top->intra == 2 ? top->i4[12 + bx] : 2) : -1);
        predMode = (ma < 0 || mb < 0) ? 2 : std::min(ma, mb);
        uint8_t* dst = recon + by * 64 + bx * 4;
        // Border samples come from the picture at the macroblock's edges and from recon inside it,
        // because this macroblock is not stored yet. The left column therefore needs its own
        // stride.
        const uint8_t* L = bx == 0 ? pic + by * 4 * ps - 1 : dst - 1;
        const int lstride = bx == 0 ? ps : 16;
        const uint8_t* T = by == 0 ? pic + bx * 4 - ps : dst - 16;
        const uint8_t* C = by == 0 ? T - 1 : (bx == 0 ? pic + (by * 4 - 1) * ps - 1 : dst - 17);
        const int avail = (hasTop ? kAvailTop : 0) | (hasLeft ? kAvailLeft : 0) |
                          (hasTopLeft ? kAvailTopLeft : 0) | (hasTopRight ? kAvailTopRight : 0);
        const uint8_t* s = src_ + by * 64 + bx * 4;
        const int searched =
            h264enc_intra4x4_search(s, L, lstride, T, C, avail, predMode, (3 * mw) >> 4, best);
        // The search packs cost and mode into one int: 322 is cost 20 and mode 2.
        const int bestCost = searched >> 4, bestMode = searched & 15;
        total += bestCost;
        i4modes_[by * 4 + bx] = bestMode;
        i4pred_[n] = predMode;
        const int rb = by * 4 + bx;
        // Zeroed because the residual step may be skipped below, and reconBlock still reads the DC
        // position.
        int16_t deq[16] = {};
        bool any = false;
        if (bestCost > thr)
            any = h264enc_residual(Residual::Intra4x4, s, 16, best, 4, q, &cd.lumaLevels[rb], &deq,
                                   nullptr) != 0;
        else
            std::memset(cd.lumaLevels[rb], 0, sizeof cd.lumaLevels[rb]);
        reconBlock(deq, best, 4, dst, any);
        if (any) {
            m_->nz |= static_cast<uint16_t>(1 << rb);
            cd.cbpLuma |= 1 << ((by >> 1) * 2 + (bx >> 1));
        }
    }
    return total;
}

int MbCoder::lumaNc(int bx, int by) const {
    // 64 stands for a missing neighbour. Counts are at most 16, so two present ones sum to at most
    // 32 and are averaged: 3 and 4 give 4. With one missing, 64 + 5 leaves 5 modulo 32, and with
    // both missing 128 leaves 0.
    int l = 64, t = 64;
    if (bx > 0)
        l = m_->tc[by * 4 + bx - 1];
    else if (const MbInfo* n = nb(-1, 0))
        l = n->tc[by * 4 + 3];
    if (by > 0)
        t = m_->tc[(by - 1) * 4 + bx];
    else if (const MbInfo* n = nb(0, -1))
        t = n->tc[12 + bx];
    const int s = l + t;
    return s <= 34 ? (s + 1) >> 1 : s % 32;
}

int MbCoder::chromaNc(int plane, int bx, int by) const {
    // tc holds 16 luma counts, then four for each chroma plane in raster order.
    const int base = 16 + plane * 4;
    int l = 64, t = 64;
    if (bx > 0)
        l = m_->tc[base + by * 2];
    else if (const MbInfo* n = nb(-1, 0))
        l = n->tc[base + by * 2 + 1];
    if (by > 0)
        t = m_->tc[base + bx];
    else if (const MbInfo* n = nb(0, -1))
        t = n->tc[base + 2 + bx];
    const int s = l + t;
    return s <= 34 ? (s + 1) >> 1 : s % 32;
}

int countLevels(const int16_t* l, int n) {
    int c = 0;
    for (int i = 0; i < n; ++i)
        c += l[i] != 0;
    return c;
}

void MbCoder::writeMb(MbKind kind, const Coded& cd, int partMode, const Mv* mvs, int dir16, bool writeQp) {
    BitWriter& b = e_.bw;
    const bool pslice = !e_.idrPicture;
    if (pslice) {
        // In P pictures each coded macroblock is preceded by the number of skipped ones before it,
        // even when that is zero.
        b.ue(static_cast<uint32_t>(e_.skipRun));
        e_.skipRun = 0;
    }
    // Chroma numbers its modes differently: vertical is 2, horizontal 1 and DC 0. code() predicts
    // chroma with the same mapping, and the two must agree.
    const int chromaMode = dir16 == 0 ? 2 : (dir16 == 1 ? 1 : 0);
    if (kind == MbKind::Inter) {
        b.ue(static_cast<uint32_t>(partMode));
        if (partMode == 3)
            for (int i = 0; i < 4; ++i)
                b.ue(0);
        int16_t cur[16][2] = {};
        const int n = partMode == 0 ? 1 : (partMode == 3 ? 4 : 2);
        for (int k = 0; k < n; ++k) {
            int x4 = 0, y4 = 0, w4 = 4, h4 = 4, shape = 0;
            if (partMode == 1) {
                y4 = 2 * k, h4 = 2, shape = 1 + k;
            } else if (partMode == 2) {
                x4 = 2 * k, w4 = 2, shape = 3 + k;
            } else if (partMode == 3) {
                x4 = (k & 1) * 2, y4 = (k >> 1) * 2, w4 = h4 = 2;
            }
            // Repeats the prediction as the decoder will make it, filling cur partition by
            // partition just as the search did.
            const Mv p = predict(x4, y4, w4, shape, cur);
            b.se(mvs[k].x - p.x);
            b.se(mvs[k].y - p.y);
            for (int y = y4; y < y4 + h4; ++y)
                for (int x = x4; x < x4 + w4; ++x) {
                    cur[y * 4 + x][0] = static_cast<int16_t>(mvs[k].x);
                    cur[y * 4 + x][1] = static_cast<int16_t>(mvs[k].y);
                }
        }
    } else if (kind == MbKind::Intra4) {
        // Intra types follow the five inter types in P slices, hence the offset of 5 here and
        // below.
        b.ue(pslice ? 5 : 0);
        for (int n = 0; n < 16; ++n) {
            const int mode = i4modes_[kBlkY[n] * 4 + kBlkX[n]], pm = i4pred_[n];
            if (mode == pm) {
                b.put(1, 1);
            } else {
                b.put(1, 0);
                // The mode equal to the predicted one is already ruled out, so larger modes move
                // down by one to fit three bits. With pm = 2, mode 5 is sent as 4 and mode 1 as 1.
                b.put(3, static_cast<uint32_t>(mode < pm ? mode : mode - 1));
            }
        }
        b.ue(static_cast<uint32_t>(chromaMode));
    } else {
        // Intra 16x16 carries its coded pattern in the type. Direction 2, chroma pattern 1 and
        // luma AC give 1 + 2 + 4 + 12 = 19, or 24 in a P slice.
        const int t = 1 + dir16 + 4 * cd.cbpChroma + (cd.anyAc16 ? 12 : 0);
        b.ue(static_cast<uint32_t>(t + (pslice ? 5 : 0)));
        b.ue(static_cast<uint32_t>(chromaMode));
    }
    if (kind != MbKind::Intra16) {
        const int cbp = cd.cbpLuma | (cd.cbpChroma << 4);
        const uint8_t* table = kind == MbKind::Inter ? kCbpInter : kCbpIntra;
        int code = 0;
        // Finds the code number by inverse lookup. The loop has no bound, so the table must
        // contain the pattern, which ranges from 0 to 47.
        while (table[code] != cbp)
            ++code;
        b.ue(static_cast<uint32_t>(code));
    }
    // Sent as a difference from the last QP that was written, not from the previous macroblock's
    // target.
    if (writeQp)
        b.se(e_.qp - e_.lastQpSent);
    // Residual.
    std::memset(m_->tc, 0, sizeof m_->tc);
    if (kind == MbKind::Intra16) {
        // The DC block borrows the context of block 0, and its own count is not stored in tc.
        h264enc_cavlc_block(b, cd.dcLevels, 16, lumaNc(0, 0));
    }
    // Coding order matters twice here: the decoder expects it, and lumaNc reads the counts of the
    // left and upper blocks stored by earlier rounds. Blocks of an uncoded 8x8 keep the count 0.
    for (int n = 0; n < 16; ++n) {
        const int bx = kBlkX[n], by = kBlkY[n], rb = by * 4 + bx;
        if (!(cd.cbpLuma & (1 << ((by >> 1) * 2 + (bx >> 1)))))
            continue;
        const int nc = lumaNc(bx, by);
        if (kind == MbKind::Intra16) {
            // Position 0 went out with the DC block, so 15 levels starting at the second are sent
            // and counted.
            h264enc_cavlc_block(b, cd.lumaLevels[rb] + 1, 15, nc);
            m_->tc[rb] = static_cast<uint8_t>(countLevels(cd.lumaLevels[rb] + 1, 15));
        } else {
            h264enc_cavlc_block(b, cd.lumaLevels[rb], 16, nc);
            m_->tc[rb] = static_cast<uint8_t>(countLevels(cd.lumaLevels[rb], 16));
        }
    }
    if (cd.cbpChroma)
        for (int c = 0; c < 2; ++c)
            h264enc_cavlc_block(b, cd.chromaDc[c], 4, 17);
    if (cd.cbpChroma == 2)
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k) {
                h264enc_cavlc_block(b, cd.chromaAc[c][k] + 1, 15, chromaNc(c, k & 1, k >> 1));
                m_->tc[16 + c * 4 + k] = static_cast<uint8_t>(countLevels(cd.chromaAc[c][k] + 1, 15));
            }
}

void MbCoder::storeRecon(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    h264enc_store16x16(y, e_.recY + mby_ * 16 * e_.recYs + mbx_ * 16, e_.recYs);
    h264enc_store8x8(u, e_.recU + mby_ * 8 * e_.recUs + mbx_ * 8, e_.recUs);
    h264enc_store8x8(v, e_.recV + mby_ * 8 * e_.recVs + mbx_ * 8, e_.recVs);
}

// Codes the macroblock at addr. A cheap skip test comes first, then the inter search, then the
// intra candidates, each replacing the best so far only if strictly cheaper. The decision is
// recorded in e_.mb for later neighbours and the loop filter even when nothing is written.
void MbCoder::code(int addr) {
    addr_ = addr;
    mbx_ = addr % e_.cols;
    mby_ = addr / e_.cols;
    m_ = &e_.mb[addr];
    // Must be set for skipped macroblocks too, because nb() uses it to decide whether later ones
    // may refer to this one.
    m_->slice = static_cast<int16_t>(e_.slice);
    std::memset(m_->tc, 0, sizeof m_->tc);
    for (auto& v : m_->i4)
        v = -1;
    loadSource();
    const bool pslice = !e_.idrPicture;
    alignas(16) uint8_t predY[256], predU[128], predV[128], recY[256], recU[128], recV[128];
    Coded cd;
    MbKind kind = MbKind::Intra16;
    int partMode = 0;
    Mv mvs[4] = {};
    int bestCost = INT_MAX;
    Mv skipMv{0, 0};
    bool skipped = false;
    int16_t zero[16][2] = {};

    if (pslice) {
        const Mv p16 = predict(0, 0, 4, 0, zero);
        const Nb a = motionAt(-1, 0, 0, zero), bb = motionAt(0, -1, 0, zero);
        // The skip vector is the 16x16 prediction, except that it is zero when the left or upper
        // neighbour is missing or is inter coded with a zero vector. The decoder derives it by the
        // same rule, as no vector is sent.
        if (a.avail && bb.avail && !(a.ref == 0 && a.mv == Mv{0, 0}) && !(bb.ref == 0 && bb.mv == Mv{0, 0}))
            skipMv = p16;
        bool hasSkipCost = false;
        int skipCost = 0;
        int quad[4] = {0, 0, 0, 0};
        if (inRefine(skipMv)) {
            predictLuma(predY, 0, 0, 16, 16, skipMv);
            skipCost = h264enc_sad16_quad(predY, 16, src_, quad);
            hasSkipCost = true;
            const int thr = kSkipThreshold[qi()];
            // All four quadrants must pass, so a local change in one corner cannot hide in a low
            // total. Both chroma planes have to pass as well before the search is left out.
            if (std::max({quad[0], quad[1], quad[2], quad[3]}) < thr) {
                predictChroma(predU, predV, 0, 0, 16, 16, skipMv);
                if (h264enc_sad(predU, 16, srcU_, blockSize(8, 8)) < thr &&
                    h264enc_sad(predV, 16, srcV_, blockSize(8, 8)) < thr)
                    skipped = true;
            }
        }
        if (!skipped) {
            bool enable[4] = {true, false, false, false};
            auto analyse = [&](const int* s) {
                const int e = s[0] + s[1] + s[2] + s[3];
                // Compares top against bottom and left against right error. Quadrants 400, 400,
                // 100, 100 give 600 - 0, above a sixteenth of the total 1000, so the split into
                // two 16x8 is enabled. A clearly negative value enables 8x16, and a diagonal
                // imbalance enables 8x8.
                const int a2 =
                    std::abs((s[0] + s[1]) - (s[2] + s[3])) - std::abs((s[0] + s[2]) - (s[1] + s[3]));
                const int c2 = std::abs(s[3] - s[0]) - std::abs(s[2] - s[1]);
                if (a2 > (e >> 4))
                    enable[1] = true;
                if (a2 < -(e >> 4))
                    enable[2] = true;
                if (c2 > (e >> 3) && std::abs(a2) <= (e >> 4))
                    enable[3] = true;
            };
            const bool partitions = e_.fp.effort <= 0;
            if (partitions && hasSkipCost)
                analyse(quad);
            // Candidates.
            Mv cand[12];
            int nc = 0;
            auto add = [&](Mv v) {
                // Candidates are rounded to whole samples and duplicates dropped, so close
                // neighbours don't cost a second SAD.
                const Mv r{(v.x + 1) & ~3, (v.y + 1) & ~3};
                for (int i = 0; i < nc; ++i)
                    if (cand[i] == r)
                        return;
                cand[nc++] = r;
            };
            if (inRefine(skipMv))
                add(skipMv);
            add(p16);
            add({0, 0});
            for (int k = 0; k < 3; ++k) {
                const MbInfo* n = k == 0 ? nb(-1, 0) : (k == 1 ? nb(0, -1) : nb(1, -1));
                if (n && !n->intra) {
                    const int blk = k == 0 ? 3 : (k == 1 ? 12 : 12);
                    add({n->mv[blk][0], n->mv[blk][1]});
                }
            }
            // In the first column there is no left neighbour to offer a vector, so one of 8
            // samples to the right is tried; the first row does likewise downwards.
            if (mbx_ == 0)
                add({32, 0});
            if (mby_ == 0)
                add({0, 32});
            add({e_.typical[0][0], e_.typical[0][1]});
            add({e_.typical[1][0], e_.typical[1][1]});
            Mv best16{0, 0};
            int best16Cost = kUnset;
            const bool skipFull = (skipMv.x & 3) == 0 && (skipMv.y & 3) == 0;
            for (int i = 0; i < nc; ++i) {
                const Mv v = cand[i];
                if (!inSearch(v))
                    continue;
                int cost;
                int q4[4];
                // A whole-sample skip vector survives the rounding unchanged, and its SAD is
                // already known from the skip test.
                if (hasSkipCost && skipFull && v == skipMv) {
                    cost = skipCost + mvCost(v, p16);
                } else {
                    const int sad = partitions ? h264enc_sad16_quad(refAt(0, 0, v), e_.ls, src_, q4)
                                               : h264enc_sad(refAt(0, 0, v), e_.ls, src_, blockSize(16, 16));
                    if (partitions)
                        analyse(q4);
                    cost = sad + mvCost(v, p16);
                }
                if (cost < best16Cost) {
                    best16Cost = cost;
                    best16 = v;
                }
            }
            // Every candidate may lie outside the window; the zero vector then serves as the
            // start.
            if (best16Cost == kUnset) {
                best16 = {0, 0};
                best16Cost = blockSad(0, 0, 16, 16, best16) + mvCost(best16, p16);
            }
            int bestTotal = 16777215;
            for (int mode = 0; mode < 4; ++mode) {
                if (!enable[mode])
                    continue;
                Mv v[4];
                const int t = searchPartition(mode, best16, best16Cost, v);
                if (t < bestTotal) {
                    bestTotal = t;
                    partMode = mode;
                    std::copy(v, v + 4, mvs);
                }
            }
            kind = MbKind::Inter;
            bestCost = bestTotal;
            // The search found nothing better than the skip prediction, so its vector is taken.
            // The cost of 0 keeps intra from winning unless its own cost is negative. If no levels
            // remain, the macroblock becomes a skip further down.
            if (hasSkipCost && skipCost < bestTotal) {
                partMode = 0;
                mvs[0] = skipMv;
                bestCost = 0;
            }
        }
    }
    int dir16 = 2;
    if (!skipped) {
        intra16Direction(dir16);
        const uint8_t* pic = e_.recY + mby_ * 16 * e_.recYs + mbx_ * 16;
        const int avail = (nb(0, -1) ? kAvailTop : 0) | (nb(-1, 0) ? kAvailLeft : 0);
        alignas(16) uint8_t p16buf[256];
        h264enc_pred16(pic - 1, e_.recYs, pic - e_.recYs, p16buf, dir16, avail);
        const int cost = h264enc_sad(p16buf, 16, src_, blockSize(16, 16)) + kIntra16Offset[qi()] +
                         ((kModeWeight[qi()] * ueBits(static_cast<uint32_t>(dir16 + 1))) >> 4);
        if (cost < bestCost) {
            bestCost = cost;
            kind = MbKind::Intra16;
            // codeLuma16 later reads predY, which may still hold the skip prediction.
            h264enc_copy_bytes(predY, p16buf, 256);
        }
        // Intra 4x4 is the costly test, so P pictures run it at the lower effort values only; IDR
        // pictures always do.
        if (e_.fp.effort < 2 || !pslice) {
            Coded c4;
            alignas(16) uint8_t rec4[256];
            uint16_t nz = m_->nz;
            const int cost4 = intra4x4Search(c4, rec4);
            if (cost4 < bestCost) {
                kind = MbKind::Intra4;
                // Only the luma results move over. Chroma is coded below, after the mode is
                // settled.
                std::memcpy(cd.lumaLevels, c4.lumaLevels, sizeof cd.lumaLevels);
                cd.cbpLuma = c4.cbpLuma;
                h264enc_copy_bytes(recY, rec4, 256);
            } else {
                m_->nz = nz;
            }
        }
    }

    // Prediction and residual of the chosen mode.
    if (skipped) {
        kind = MbKind::Skip;
        partMode = 0;
        mvs[0] = skipMv;
        predictLuma(predY, 0, 0, 16, 16, skipMv);
        predictChroma(predU, predV, 0, 0, 16, 16, skipMv);
        h264enc_copy_bytes(recY, predY, 256);
        h264enc_copy_bytes(recU, predU, 128);
        h264enc_copy_bytes(recV, predV, 128);
        m_->nz = 0;
    } else if (kind == MbKind::Inter) {
        const int n = partMode == 0 ? 1 : (partMode == 3 ? 4 : 2);
        for (int k = 0; k < n; ++k) {
            int x4 = 0, y4 = 0, w = 16, h = 16;
            if (partMode == 1)
                y4 = 2 * k, h = 8;
            else if (partMode == 2)
                x4 = 2 * k, w = 8;
            else if (partMode == 3)
                x4 = (k & 1) * 2, y4 = (k >> 1) * 2, w = h = 8;
            predictLuma(predY, x4, y4, w, h, mvs[k]);
            predictChroma(predU, predV, x4, y4, w, h, mvs[k]);
        }
        codeLumaInter(predY, cd, recY);
        codeChroma(predU, predV, cd, recU, recV);
    } else {
        if (kind == MbKind::Intra16)
            codeLuma16(predY, cd, recY);
        const uint8_t* pu = e_.recU + mby_ * 8 * e_.recUs + mbx_ * 8;
        const uint8_t* pv = e_.recV + mby_ * 8 * e_.recVs + mbx_ * 8;
        const int avail = (nb(0, -1) ? kAvailTop : 0) | (nb(-1, 0) ? kAvailLeft : 0);
        // dir16 also steers chroma for Intra 4x4 macroblocks, not just for 16x16 ones.
        const int cm = dir16 == 0 ? 2 : (dir16 == 1 ? 1 : 0);
        h264enc_pred_chroma(pu - 1, e_.recUs, pu - e_.recUs, predU, cm, avail);
        h264enc_pred_chroma(pv - 1, e_.recVs, pv - e_.recVs, predV, cm, avail);
        codeChroma(predU, predV, cd, recU, recV);
    }
    // A 16x16 macroblock without levels at the skip vector is sent as skipped.
    if (kind == MbKind::Inter && partMode == 0 && mvs[0] == skipMv && cd.cbpLuma == 0 && cd.cbpChroma == 0)
        kind = MbKind::Skip;

    // Motion record.
    m_->intra = kind == MbKind::Intra16 ? 1 : (kind == MbKind::Intra4 ? 2 : 0);
    // All 16 entries are written whatever the partitioning, so neighbours and the loop filter can
    // look up any block directly. Intra macroblocks store zero vectors.
    for (int b = 0; b < 16; ++b) {
        Mv v{0, 0};
        if (kind == MbKind::Skip) {
            v = skipMv;
        } else if (kind == MbKind::Inter) {
            const int bx = b & 3, by = b >> 2;
            const int k = partMode == 0   ? 0
                          : partMode == 1 ? (by >> 1)
                          : partMode == 2 ? (bx >> 1)
                                          : ((by >> 1) * 2 + (bx >> 1));
            v = mvs[k];
        }
        m_->mv[b][0] = static_cast<int16_t>(v.x);
        m_->mv[b][1] = static_cast<int16_t>(v.y);
    }
    if (kind == MbKind::Intra4)
        for (int b = 0; b < 16; ++b)
            m_->i4[b] = static_cast<int8_t>(i4modes_[b]);
    // Promises deblockMb one vector for the whole macroblock and no intra coding, which allows its
    // shorter path.
    m_->uniform = kind == MbKind::Skip || (kind == MbKind::Inter && partMode == 0);
    if (kind == MbKind::Skip || kind == MbKind::Inter) {
        // Typical vectors.
        const Mv v = mvs[0];
        const int64_t lv = int64_t{v.x} * v.x + int64_t{v.y} * v.y;
        auto len = [&](int i) {
            return int64_t{e_.typical[i][0]} * e_.typical[i][0] +
                   int64_t{e_.typical[i][1]} * e_.typical[i][1];
        };
        // Taken before typical[0] changes, so both tests compare against the old averages.
        const int64_t oldFirst = len(0);
        // Keeps two running averages, one drawn to shorter vectors and one to longer ones, as
        // candidates for later macroblocks. A new vector has weight 1/64: from 0, a component of
        // 64 gives (64 + 32) >> 6 = 1. One vector may update both.
        if (lv < len(1))
            for (int c = 0; c < 2; ++c)
                e_.typical[0][c] = (63 * e_.typical[0][c] + (c ? v.y : v.x) + 32) >> 6;
        if (oldFirst <= lv)
            for (int c = 0; c < 2; ++c)
                e_.typical[1][c] = (63 * e_.typical[1][c] + (c ? v.y : v.x) + 32) >> 6;
    }

    // Needed for skipped macroblocks too, as later intra prediction reads these samples.
    storeRecon(recY, recU, recV);
    if (kind == MbKind::Skip) {
        // No QP is sent with a skip, so the decoder keeps the last one, and the loop filter has to
        // use that value.
        m_->qp = static_cast<uint8_t>(e_.lastQpSent);
        m_->nz = 0;
        std::memset(m_->tc, 0, sizeof m_->tc);
        ++e_.skipRun;
        return;
    }
    // Without any residual there is no QP field for inter or Intra 4x4, while Intra 16x16 always
    // has one. lastQpSent may change only when the field was written.
    const bool writeQp = kind == MbKind::Intra16 || cd.cbpLuma || cd.cbpChroma;
    writeMb(kind, cd, partMode, mvs, dir16, writeQp);
    if (writeQp)
        e_.lastQpSent = e_.qp;
    m_->qp = static_cast<uint8_t>(e_.lastQpSent);
}

// Loop filter strengths and filtering of one macroblock after the whole picture is coded; the
// result equals filtering each macroblock right after its reconstruction in raster order.
void deblockMb(Encoder& e, int mx, int my) {
    const MbInfo& m = e.mb[my * e.cols + mx];
    for (int dir = 0; dir < 2; ++dir) {
        // The neighbour is limited by the picture border alone, so edges between slices are
        // filtered too, unlike prediction through nb().
        const MbInfo* n = dir == 0 ? (mx > 0 ? &e.mb[my * e.cols + mx - 1] : nullptr)
                                   : (my > 0 ? &e.mb[(my - 1) * e.cols + mx] : nullptr);
        uint8_t bs[16];
        if (m.uniform && (!n || (n->uniform && !n->intra))) {
            // Single-vector macroblocks on both sides: coefficients, then one vector comparison.
            const bool moved =
                n && (std::abs(m.mv[0][0] - n->mv[0][0]) >= 4 || std::abs(m.mv[0][1] - n->mv[0][1]) >= 4);
            for (int edge = 0; edge < 4; ++edge)
                for (int k = 0; k < 4; ++k) {
                    const int bq = dir == 0 ? k * 4 + edge : edge * 4 + k;
                    int s;
                    if (edge == 0) {
                        const int bp = dir == 0 ? k * 4 + 3 : 12 + k;
                        s = !n ? 0 : ((((m.nz >> bq) | (n->nz >> bp)) & 1) ? 2 : (moved ? 1 : 0));
                    } else {
                        const int bp = dir == 0 ? bq - 1 : bq - 4;
                        // Both sides of an inner edge share one vector here, so only coefficients
                        // can give it a strength.
                        s = (((m.nz >> bq) | (m.nz >> bp)) & 1) ? 2 : 0;
                    }
                    bs[edge * 4 + k] = static_cast<uint8_t>(s);
                }
        } else
            for (int edge = 0; edge < 4; ++edge)
                for (int k = 0; k < 4; ++k) {
                    const int bq = dir == 0 ? k * 4 + edge : edge * 4 + k;
                    const MbInfo* p = &m;
                    int bp;
                    if (edge == 0) {
                        if (!n) {
                            bs[k] = 0;
                            continue;
                        }
                        p = n;
                        bp = dir == 0 ? k * 4 + 3 : 12 + k;
                    } else {
                        bp = dir == 0 ? bq - 1 : bq - 4;
                    }
                    int s;
                    if (m.intra || p->intra)
                        s = edge == 0 ? 4 : 3;
                    else if (((m.nz >> bq) & 1) || ((p->nz >> bp) & 1))
                        s = 2;
                    else if (std::abs(m.mv[bq][0] - p->mv[bp][0]) >= 4 ||
                             std::abs(m.mv[bq][1] - p->mv[bp][1]) >= 4)
                        s = 1;
                    else
                        s = 0;
                    bs[edge * 4 + k] = static_cast<uint8_t>(s);
                }
        bool any = false;
        for (uint8_t b : bs)
            any |= b != 0;
        if (!any)
            continue;
        // The outer edge uses the rounded mean of both QPs: 30 and 33 give 32. For chroma, each QP
        // is mapped first and the mapped values are averaged, which can differ from mapping the
        // average.
        const int qIn = m.qp, qEd = n ? (n->qp + m.qp + 1) >> 1 : m.qp;
        const int cIn = kChromaQpEnc[m.qp], cEd = n ? (kChromaQpEnc[n->qp] + cIn + 1) >> 1 : cIn;
        DeblockEdges luma, chroma;
        for (int edge = 0; edge < 4; ++edge) {
            const int q = edge == 0 ? qEd : qIn, cq = edge == 0 ? cEd : cIn;
            luma.alpha[edge] = kAlpha[q];
            luma.beta[edge] = kBeta[q];
            chroma.alpha[edge] = kAlpha[cq];
            chroma.beta[edge] = kBeta[cq];
            for (int k = 0; k < 4; ++k) {
                const int b = bs[edge * 4 + k];
                luma.bs[edge][k] = chroma.bs[edge][k] = static_cast<uint8_t>(b);
                // The table has entries for strengths 1 to 3 only; 0 means no filtering and 4 uses
                // no tc0 limit.
                luma.tc0[edge][k] = b && b < 4 ? kTc0[q][b - 1] : 0;
                chroma.tc0[edge][k] = b && b < 4 ? kTc0[cq][b - 1] : 0;
            }
        }
        const bool vertical = dir == 0;
        // Vertical edges (dir 0) are filtered before horizontal ones, which work on the already
        // filtered samples.
        h264enc_deblock_luma_mb(e.recY + my * 16 * e.recYs + mx * 16, e.recYs, luma, vertical);
        h264enc_deblock_chroma_mb(e.recU + my * 8 * e.recUs + mx * 8, e.recUs, chroma, vertical);
        h264enc_deblock_chroma_mb(e.recV + my * 8 * e.recVs + mx * 8, e.recVs, chroma, vertical);
    }
}

} // namespace

// Runs after encodeSliceData, because intra prediction needs unfiltered neighbours. Raster order
// matters: each macroblock also changes samples of its left and upper neighbours.
void deblockPicture(Encoder& e) {
    for (int y = 0; y < e.rows; ++y)
        for (int x = 0; x < e.cols; ++x)
            deblockMb(e, x, y);
}

// Codes the picture's macroblocks in raster order and starts a new slice when the current one
// grows past the limit. The encoder must have its source, reference and reconstruction planes set
// beforehand.
void encodeSliceData(Encoder& e) {
    MbCoder coder(e);
    e.slice = 0;
    e.skipRun = 0;
    e.sliceBytesBefore = e.outLen - e.pictureStart;
    writeSliceHeader(e, 0);
    for (int addr = 0; addr < e.mbCount; ++addr) {
        // A limit of 0 means a single slice. The size is checked before a macroblock is coded, so
        // a slice can pass the limit by the last macroblock it took in.
        if (e.fp.max_slice_bytes && addr > 0 && e.bw.bits() > 8 * size_t{e.fp.max_slice_bytes}) {
            // Skips still pending belong to the slice being closed and must be written before it
            // ends.
            if (e.skipRun)
                e.bw.ue(static_cast<uint32_t>(e.skipRun));
            e.skipRun = 0;
            endNal(e);
            // The new number makes nb() reject macroblocks of the previous slice, so this one can
            // be decoded alone.
            ++e.slice;
            e.sliceBytesBefore = e.outLen - e.pictureStart;
            writeSliceHeader(e, addr);
        }
        coder.code(addr);
        if (e.p.mb_rate_control)
            macroblockWalk(e, addr + 1);
        // Stops at once with the slice left open, so the caller has to check the overflow flags
        // before using the output.
        if (e.outOverflow || e.bw.overflow())
            return;
    }
    // Keeps the count of skips that end the picture, which no later macroblock will write.
    e.finalSkipRun = e.skipRun;
    if (e.skipRun)
        e.bw.ue(static_cast<uint32_t>(e.skipRun));
    endNal(e);
}

} // namespace h264::enc
