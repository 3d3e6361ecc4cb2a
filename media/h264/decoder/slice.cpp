// Slice data: macroblock parsing, intra and inter prediction, residual reconstruction, and the
// slice-group order of macroblocks.
#include <algorithm>
#include <cstring>

#include "media/h264/cavlc_tables.h"
#include "media/h264/decoder/cavlc.h"
#include "media/h264/decoder/dsp.h"
#include "media/h264/decoder/storage.h"

namespace h264 {

namespace {

// Decoding order index of the 4x4 block at (x, y) of a macroblock.
constexpr uint8_t kZOrder[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
// Block position (x, y) of decoding index n.
constexpr uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
// Inverts kZOrder together with kBlkX: n = 6 gives (2, 1), and kZOrder[1][2] is 6.
constexpr uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

// Motion of one neighbouring block, by value. Two cases look alike but differ: avail false means
// the block cannot be used, while avail true with ref -1 means an intra block, which matches no
// reference yet still counts as present when predictMv picks its candidates.
struct Motion {
    bool avail;
    int ref;
    int mvx, mvy;
};

// Middle value of three without sorting: median(3, -1, 7) takes max(min(3, -1), min(max(3, -1),
// 7)) = max(-1, 3) = 3.
int median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Decodes the macroblocks of one slice, one call to decodeSkip or decode per address. Prediction
// is built in buf_, the residual is added there, and writeBack copies the result to the picture
// last, so a macroblock that fails leaves the picture samples untouched. One object serves the
// whole slice because qp_ carries over from macroblock to macroblock.
class MbDecoder {
public:
    MbDecoder(Storage& s, BitReader& br, const SliceHeader& h, const std::vector<Picture*>& refs, int sliceId)
        : s_(s), br_(br), h_(h), refs_(refs), pps_(*s.activePps), sliceId_(sliceId), qp_(h.qp) {
        W_ = s.widthMbs * 16;
        H_ = s.heightMbs * 16;
        ls_ = W_;
        cs_ = W_ / 2;
        // The three planes lie back to back in one allocation. For a 176x144 picture U starts at
        // byte 25344 and V at 25344 + 88 * 72 = 31680.
        Y_ = s.current->data;
        U_ = Y_ + static_cast<size_t>(W_) * H_;
        V_ = U_ + static_cast<size_t>(cs_) * (H_ / 2);
    }

    bool decodeSkip(int addr);
    bool decode(int addr);

private:
    // Accepts null. The current macroblock fails this test during its own decoding, because
    // decodeSliceData raises decoded after success; code that may look inside the current
    // macroblock has to compare with m_ first.
    bool availableMb(const Macroblock* n) const { return n && n->sliceId == sliceId_ && n->decoded; }
    // With constrained intra prediction, inter neighbours are hidden from intra prediction even
    // when they are in the same slice and finished.
    bool intraAvail(const Macroblock* n) const {
        return availableMb(n) && (!pps_.constrainedIntra || n->isIntra());
    }
    void setup(int addr);
    Motion motionAt(int x4, int y4, int curZ) const;
    void predictMv(int x4, int y4, int w4, int h4, int ref, int shape, int& mvx, int& mvy) const;
    bool interPredict(int x4, int y4, int w4, int h4, int ref, int mvx, int mvy);
    void storeMotion(int x4, int y4, int w4, int h4, int ref, int mvx, int mvy);
    int lumaNc(int bx, int by) const;
    int chromaNc(int plane, int bx, int by) const;
    bool parseResidual(bool i16, int cbpLuma, int cbpChroma);
    bool intra4x4(const int* prevFlag, const int* remMode);
    bool intra16x16(int mode);
    bool intraChroma(int mode);
    void reconstructLuma(bool i16, bool i4);
    void reconstructChroma();
    void writeBack();
    uint8_t* picY() const { return Y_ + mbY_ * 16 * ls_ + mbX_ * 16; }
    uint8_t* picU() const { return U_ + mbY_ * 8 * cs_ + mbX_ * 8; }
    uint8_t* picV() const { return V_ + mbY_ * 8 * cs_ + mbX_ * 8; }

    Storage& s_;
    BitReader& br_;
    const SliceHeader& h_;
    const std::vector<Picture*>& refs_;
    const Pps& pps_;
    int sliceId_;

public:
    // Running luma quantiser: starts at the slice value, is changed by the delta read in decode,
    // and is used unchanged by skipped macroblocks.
    int qp_;

private:
    int W_, H_, ls_, cs_;
    uint8_t *Y_, *U_, *V_;
    int mbX_ = 0, mbY_ = 0;
    Macroblock* m_ = nullptr;
    // Macroblock samples: 256 luma bytes with stride 16, then 64 bytes of U at 256 and 64 bytes of
    // V at 320, both with stride 8.
    alignas(16) uint8_t buf_[384];
    // Parsed coefficients between parsing and reconstruction. parseResidual fills it through
    // write_, and the transforms consume it through read_, so both sides must visit the blocks in
    // the same order.
    alignas(16) uint8_t stream_[1536];
    uint8_t* write_ = nullptr;
    // DC counts are kept apart from Macroblock::totalCoeff, so they do not enter the contexts that
    // lumaNc and chromaNc derive for later blocks.
    uint8_t dcCount_ = 0;
    uint8_t chromaDcCount_[2] = {0, 0};
    int16_t lumaDc_[16];
    int16_t chromaDc_[8];
    const uint8_t* read_ = nullptr;
};

// Must run before anything else touches the macroblock, as it sets m_ and clears what a previous
// use left behind. The zeroed counts matter later: blocks that are never parsed, as in a skipped
// macroblock, then count as 0 in their neighbours' contexts. The neighbour pointers are not set
// here and have to be in place already.
void MbDecoder::setup(int addr) {
    m_ = &s_.mbs[static_cast<size_t>(addr)];
    mbX_ = addr % s_.widthMbs;
    mbY_ = addr / s_.widthMbs;
    m_->sliceId = sliceId_;
    m_->disableDeblock = static_cast<uint8_t>(h_.disableDeblock);
    m_->alphaOffset = static_cast<int8_t>(h_.alphaOffset);
    m_->betaOffset = static_cast<int8_t>(h_.betaOffset);
    m_->chromaQpOffset = static_cast<int8_t>(pps_.chromaQpOffset);
    std::memset(m_->totalCoeff, 0, sizeof m_->totalCoeff);
    std::memset(m_->mv, 0, sizeof m_->mv);
    for (int i = 0; i < 4; ++i) {
        m_->refIdx[i] = -1;
        m_->refPic[i] = nullptr;
    }
    // Mode 2 (DC) is the value used for macroblocks that carry no 4x4 modes of their own.
    for (auto& im : m_->intraModes)
        im = 2;
}

// Looks up motion at (x4, y4), in 4x4 units relative to the current macroblock; -1 and 4 reach
// into neighbours. curZ is the decoding index of the block being predicted and hides blocks of the
// same macroblock that come later.
Motion MbDecoder::motionAt(int x4, int y4, int curZ) const {
    const Macroblock* n;
    int bx = x4, by = y4;
    if (y4 < 0) {
        by = 3;
        if (x4 < 0) {
            n = m_->aboveLeft;
            bx = 3;
        } else if (x4 >= 4) {
            n = m_->aboveRight;
            bx = 0;
        } else {
            n = m_->above;
        }
    } else if (x4 < 0) {
        n = m_->left;
        bx = 3;
    } else if (x4 >= 4) {
        // The macroblock to the right is decoded later, so there is nothing to read at or below
        // row 0.
        return {false, -1, 0, 0};
    } else {
        // Example: block (1, 1) has index 3 and its above-right block (2, 0) has index 4, so that
        // one is not ready and predictMv falls back to the above-left block.
        if (kZOrder[y4][x4] >= curZ)
            return {false, -1, 0, 0};
        const int b = y4 * 4 + x4;
        return {true, m_->refIdx[(y4 >> 1) * 2 + (x4 >> 1)], m_->mv[b][0], m_->mv[b][1]};
    }
    if (!availableMb(n))
        return {false, -1, 0, 0};
    // Reported as available on purpose: an intra above-right neighbour must not trigger the
    // above-left fallback in predictMv.
    if (n->isIntra())
        return {true, -1, 0, 0};
    const int b = by * 4 + bx;
    // Vectors are stored per 4x4 block but references per 8x8 quadrant, so block (3, 1) reads
    // vector 7 and reference 1.
    return {true, n->refIdx[(by >> 1) * 2 + (bx >> 1)], n->mv[b][0], n->mv[b][1]};
}

// shape: 0 generic, 1 16x8 upper, 2 16x8 lower, 3 8x16 left, 4 8x16 right.
void MbDecoder::predictMv(int x4, int y4, int w4, int h4, int ref, int shape, int& mvx, int& mvy) const {
    (void)h4;
    // Index of the partition's top-left block; for motionAt, everything from there on is not yet
    // decoded.
    const int curZ = kZOrder[y4][x4];
    Motion a = motionAt(x4 - 1, y4, curZ);
    Motion b = motionAt(x4, y4 - 1, curZ);
    Motion c = motionAt(x4 + w4, y4 - 1, curZ);
    // The above-left block stands in for a missing above-right one. This has to precede the shape
    // tests, as the 8x16 right partition may take its vector from the substitute.
    if (!c.avail)
        c = motionAt(x4 - 1, y4 - 1, curZ);
    // The two halves of a 16x8 or 8x16 macroblock first try one preferred neighbour: above for the
    // upper half, left for the lower and the left half, above-right for the right half. If its
    // reference differs, the general rule below applies.
    if (shape == 1 && b.ref == ref) {
        mvx = b.mvx, mvy = b.mvy;
        return;
    }
    if (shape == 2 && a.ref == ref) {
        mvx = a.mvx, mvy = a.mvy;
        return;
    }
    if (shape == 3 && a.ref == ref) {
        mvx = a.mvx, mvy = a.mvy;
        return;
    }
    if (shape == 4 && c.ref == ref) {
        mvx = c.mvx, mvy = c.mvy;
        return;
    }
    // With just the left neighbour present, as in the first row of a slice, its motion is copied
    // to the others so the median returns it instead of being pulled to zero.
    if (!b.avail && !c.avail && a.avail)
        b = c = a;
    // A single neighbour with the same reference wins outright. For ref 0 and neighbour references
    // 1, 0, -1 the result is the above vector, with no median taken.
    const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (matches == 1) {
        const Motion& m = a.ref == ref ? a : (b.ref == ref ? b : c);
        mvx = m.mvx, mvy = m.mvy;
        return;
    }
    // Missing and intra neighbours take part with a zero vector: x components 8, 0 and 4 give 4.
    mvx = median(a.mvx, b.mvx, c.mvx);
    mvy = median(a.mvy, b.mvy, c.mvy);
}

// Records a partition's final motion. It must run before the next partition is predicted, because
// motionAt reads these entries, and later macroblocks read them as neighbours.
void MbDecoder::storeMotion(int x4, int y4, int w4, int h4, int ref, int mvx, int mvy) {
    for (int y = y4; y < y4 + h4; ++y)
        for (int x = x4; x < x4 + w4; ++x) {
            m_->mv[y * 4 + x][0] = static_cast<int16_t>(mvx);
            m_->mv[y * 4 + x][1] = static_cast<int16_t>(mvy);
        }
    // Converts 4x4 units to the quadrants touched. The right 8x16 half (x4 = 2, w4 = 2) covers
    // column 1 in rows 0 and 1, so entries 1 and 3 are set.
    for (int y = y4 >> 1; y <= (y4 + h4 - 1) >> 1; ++y)
        for (int x = x4 >> 1; x <= (x4 + w4 - 1) >> 1; ++x) {
            const int i = (y * 2 + x) & 3;
            m_->refIdx[i] = static_cast<int8_t>(ref);
            m_->refPic[i] = refs_[static_cast<size_t>(ref)];
        }
}

// Fetches a (w x h) window whose top-left is (x0, y0) of a plane, replicating edge samples.
const uint8_t* fetchWindow(const uint8_t* plane, int stride, int pw, int ph, int x0, int y0, int w, int h,
                           uint8_t* tmp, int tmpStride) {
    // A window fully inside the plane is returned in place without copying. Callers compare the
    // result with tmp to learn which stride applies.
    if (x0 >= 0 && y0 >= 0 && x0 + w <= pw && y0 + h <= ph)
        return plane + y0 * stride + x0;
    for (int r = 0; r < h; ++r) {
        // Rows above or below the plane repeat its first or last row.
        const int yy = std::clamp(y0 + r, 0, ph - 1);
        const uint8_t* row = plane + yy * stride;
        uint8_t* dst = tmp + r * tmpStride;
        // A window wholly to the right or left of the plane has no real samples, so the entire
        // width goes into one fill count. Without these cases the middle count computed below
        // would go negative.
        if (x0 >= pw) {
            ref_row_fill(row + pw, dst, 0, 0, w);
        } else if (x0 + w <= 0) {
            ref_row_fill(row, dst, w, 0, 0);
        } else {
            // The three counts add up to w. With x0 = -3, w = 9 and a wide plane, left is 3, right
            // is 0 and 6 samples come from the start of the row.
            const int left = std::max(0, -x0);
            const int right = std::max(0, x0 + w - pw);
            ref_row_fill(row + std::max(0, x0), dst, left, w - left - right, right);
        }
    }
    return tmp;
}

// Motion-compensates one partition into buf_ for all three planes. Vectors are in quarter luma
// samples, so the accepted range is -2048 to 2047.75 horizontally and -512 to 511.75 vertically;
// outside it, or without a usable reference picture, the macroblock fails.
bool MbDecoder::interPredict(int x4, int y4, int w4, int h4, int ref, int mvx, int mvy) {
    if (mvx < -8192 || mvx > 8191 || mvy < -2048 || mvy > 2047)
        return false;
    const Picture* p = refs_[static_cast<size_t>(ref)];
    if (!p || p->status == RefStatus::NonExisting || !p->data)
        return false;
    const dsp_routine_table& t = dsp_table();
    const int w = w4 * 4, h = h4 * 4;
    const int px = mbX_ * 16 + x4 * 4, py = mbY_ * 16 + y4 * 4;
    // The shift rounds down and the low two bits hold the remainder, which also works for negative
    // vectors: -5 gives -2 whole samples and 3 quarters, that is -1.25.
    const int fx = px + (mvx >> 2), fy = py + (mvy >> 2);
    // Room for the largest window: a 16x16 partition needs 21 rows of 21 samples, stored with
    // stride 32.
    alignas(16) uint8_t tmp[32 * 21];
    // The six-tap luma filter reads two samples before and three after each position, hence the
    // start at -2 and the extra 5 in both directions.
    const uint8_t* ref0 = fetchWindow(p->data, W_, W_, H_, fx - 2, fy - 2, w + 5, h + 5, tmp, 32);
    const int rs = ref0 == tmp ? 32 : W_;
    // Skips the two margin rows and columns to reach the partition's own first sample.
    t.luma_mc(ref0 + 2 * rs + 2, rs, buf_ + y4 * 4 * 16 + x4 * 4, 16, mvx & 3, mvy & 3, w, h);
    const uint8_t* pu = p->data + static_cast<size_t>(W_) * H_;
    const uint8_t* pv = pu + static_cast<size_t>(cs_) * (H_ / 2);
    const int cw = w / 2, ch = h / 2;
    // Chroma has half the resolution, so the same vector counts in eighths there: -5 gives -1
    // whole sample and 3 eighths, or -0.625, half of the luma offset.
    const int cx = px / 2 + (mvx >> 3), cy = py / 2 + (mvy >> 3);
    for (int plane = 0; plane < 2; ++plane) {
        // Bilinear chroma interpolation needs one more row and column than the block itself. tmp
        // can be reused because the luma prediction has already been written to buf_.
        const uint8_t* src = fetchWindow(plane ? pv : pu, cs_, cs_, H_ / 2, cx, cy, cw + 1, ch + 1, tmp, 32);
        const int srs = src == tmp ? 32 : cs_;
        // For the partition at (2, 2) the U offset is 256 + 32 + 4 = 292.
        t.chroma_mc(src, srs, buf_ + 256 + plane * 64 + y4 * 2 * 8 + x4 * 2, 8, cw, ch, mvx & 7, mvy & 7);
    }
    return true;
}

// Derives the coefficient-count context for a luma block from its left and upper neighbours; -1
// marks a missing one. Across a macroblock edge it reads the right column of the left macroblock
// or the bottom row (entries 12 to 15) of the one above.
int MbDecoder::lumaNc(int bx, int by) const {
    int na = -1, nb = -1;
    if (bx > 0)
        na = m_->totalCoeff[by * 4 + bx - 1];
    else if (availableMb(m_->left))
        na = m_->left->totalCoeff[by * 4 + 3];
    if (by > 0)
        nb = m_->totalCoeff[(by - 1) * 4 + bx];
    else if (availableMb(m_->above))
        nb = m_->above->totalCoeff[12 + bx];
    // The average rounds up, so counts 3 and 4 give 4. With one neighbour its count is used as it
    // is, and with none the context is 0.
    if (na >= 0 && nb >= 0)
        return (na + nb + 1) >> 1;
    if (na >= 0)
        return na;
    if (nb >= 0)
        return nb;
    return 0;
}

// Same rule as lumaNc on the 2x2 chroma blocks, whose counts sit at 16 to 19 for U and 20 to 23
// for V. For V block (0, 0) the left neighbour is read at 21 and the upper one at 22.
int MbDecoder::chromaNc(int plane, int bx, int by) const {
    const int base = 16 + plane * 4;
    int na = -1, nb = -1;
    if (bx > 0)
        na = m_->totalCoeff[base + by * 2];
    else if (availableMb(m_->left))
        na = m_->left->totalCoeff[base + by * 2 + 1];
    if (by > 0)
        nb = m_->totalCoeff[base + bx];
    else if (availableMb(m_->above))
        nb = m_->above->totalCoeff[base + 2 + bx];
    if (na >= 0 && nb >= 0)
        return (na + nb + 1) >> 1;
    if (na >= 0)
        return na;
    if (nb >= 0)
        return nb;
    return 0;
}

// Reads all coefficients of the macroblock in bitstream order: luma DC, luma blocks, chroma DC for
// U and V, then chroma AC. The counts land in totalCoeff and the DC counters, and tell the
// reconstruction which blocks to fetch from stream_.
bool MbDecoder::parseResidual(bool i16, int cbpLuma, int cbpChroma) {
    write_ = stream_;
    dcCount_ = 0;
    if (i16) {
        if (cavlc_read_residual_block(br_, &dcCount_, &write_, lumaNc(0, 0), 16) != 0)
            return false;
    }
    // Decoding order guarantees that the left and upper blocks inside this macroblock have their
    // counts set before lumaNc needs them.
    for (int n = 0; n < 16; ++n) {
        const int bx = kBlkX[n], by = kBlkY[n];
        uint8_t& cnt = m_->totalCoeff[by * 4 + bx];
        // One pattern bit covers the four blocks of a quadrant: n = 9 tests bit 2. An uncoded
        // block must hold count 0, since neighbours use it as context.
        if (!(cbpLuma & (1 << (n >> 2)))) {
            cnt = 0;
            continue;
        }
        // Intra 16x16 blocks hold 15 coefficients at most, as their DC value was sent in the
        // separate block above.
        if (cavlc_read_residual_block(br_, &cnt, &write_, lumaNc(bx, by), i16 ? 15 : 16) != 0)
            return false;
    }
    chromaDcCount_[0] = chromaDcCount_[1] = 0;
    // A chroma pattern of 1 brings DC only, while 2 brings DC and AC.
    if (cbpChroma) {
        for (int c = 0; c < 2; ++c)
            if (cavlc_read_residual_block(br_, &chromaDcCount_[c], &write_, kChromaDcSelector, 4) != 0)
                return false;
    }
    if (cbpChroma == 2) {
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 4; ++b) {
                const int bx = b & 1, by = b >> 1;
                uint8_t& cnt = m_->totalCoeff[16 + c * 4 + b];
                if (cavlc_read_residual_block(br_, &cnt, &write_, chromaNc(c, bx, by), 15) != 0)
                    return false;
            }
    }
    // Catches values that were read past the end of the data even though each block parsed without
    // error.
    return !br_.overrun();
}

// Adds the luma residual to a prediction that is already complete in buf_, for intra 16x16 and
// inter macroblocks. Intra 4x4 does this block by block inside intra4x4 instead.
void MbDecoder::reconstructLuma(bool i16, bool i4) {
    (void)i4;
    const dsp_routine_table& t = dsp_table();
    if (i16) {
        // Cleared first because the transform is skipped when no DC coefficient was coded, and the
        // loop reads the array either way.
        std::memset(lumaDc_, 0, sizeof lumaDc_);
        if (dcCount_)
            t.luma_dc_transform(&read_, lumaDc_, qp_);
    }
    for (int n = 0; n < 16; ++n) {
        const int bx = kBlkX[n], by = kBlkY[n];
        const int cnt = m_->totalCoeff[by * 4 + bx];
        uint8_t* p = buf_ + by * 4 * 16 + bx * 4;
        if (i16) {
            // A block without AC coefficients still needs the transform if its DC is nonzero.
            // Blocks skipped here do not move read_, which relies on a zero count taking no room
            // in the stream.
            const int16_t* dc = &lumaDc_[by * 4 + bx];
            if (cnt || *dc)
                t.residual_add_4x4(&read_, p, dc, p, 16, 16, qp_, cnt);
        } else if (cnt) {
            t.residual_add_4x4(&read_, p, nullptr, p, 16, 16, qp_, cnt);
        }
    }
}

// Must run after the luma residual is consumed, since read_ continues from there. Both DC blocks
// come before any AC block, as in parseResidual.
void MbDecoder::reconstructChroma() {
    const dsp_routine_table& t = dsp_table();
    // The offset can push the index out of the table, so it is clamped: quantiser 1 with offset -2
    // gives -1, which becomes 0.
    const int cqp = kChromaQp[std::clamp(qp_ + pps_.chromaQpOffset, 0, 51)];
    std::memset(chromaDc_, 0, sizeof chromaDc_);
    for (int c = 0; c < 2; ++c)
        if (chromaDcCount_[c])
            t.chroma_dc_transform(&read_, chromaDc_ + c * 4, cqp);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 4; ++b) {
            const int cnt = m_->totalCoeff[16 + c * 4 + b];
            const int16_t* dc = &chromaDc_[c * 4 + b];
            // Example: block 3 of V starts at 256 + 64 + 32 + 4 = 356.
            uint8_t* p = buf_ + 256 + c * 64 + (b >> 1) * 4 * 8 + (b & 1) * 4;
            if (cnt || *dc)
                t.residual_add_4x4(&read_, p, dc, p, 8, 8, cqp, cnt);
        }
}

// Later macroblocks take their intra edge samples from the picture, so this has to happen before
// the next macroblock is decoded.
void MbDecoder::writeBack() {
    PicturePosition pos{static_cast<uint32_t>(s_.widthMbs), picY(), picU(), picV()};
    mb_write_back(&pos, buf_);
}

bool MbDecoder::intra16x16(int mode) {
    const bool a = intraAvail(m_->above), l = intraAvail(m_->left), al = intraAvail(m_->aboveLeft);
    // Mode 0 (vertical) needs the row above, 1 (horizontal) the left column, and 3 (plane) both
    // plus the corner. Mode 2 (DC) works with whatever is present.
    if ((mode == 0 && !a) || (mode == 1 && !l) || (mode == 3 && !(a && l && al)))
        return false;
    uint8_t* p = picY();
    const int avail = (a ? AVAIL_ABOVE : 0) | (l ? AVAIL_LEFT : 0) | (al ? AVAIL_ABOVE_LEFT : 0);
    // Edge samples come from the picture with stride ls_, while the prediction goes to buf_ with
    // stride 16.
    dsp_table().intra_pred_16x16(p - 1, p - ls_, p - ls_ - 1, buf_, ls_, 16, mode, avail);
    return true;
}

bool MbDecoder::intraChroma(int mode) {
    const bool a = intraAvail(m_->above), l = intraAvail(m_->left), al = intraAvail(m_->aboveLeft);
    // Chroma numbers its modes differently from intra 16x16: 0 is DC, 1 horizontal, 2 vertical and
    // 3 plane.
    if ((mode == 1 && !l) || (mode == 2 && !a) || (mode == 3 && !(a && l && al)))
        return false;
    const int avail = (a ? AVAIL_ABOVE : 0) | (l ? AVAIL_LEFT : 0) | (al ? AVAIL_ABOVE_LEFT : 0);
    uint8_t* pu = picU();
    uint8_t* pv = picV();
    dsp_table().intra_pred_chroma(pu - 1, pu - cs_, pu - cs_ - 1, buf_ + 256, cs_, 8, mode, avail);
    dsp_table().intra_pred_chroma(pv - 1, pv - cs_, pv - cs_ - 1, buf_ + 320, cs_, 8, mode, avail);
    return true;
}

// Predicts and reconstructs the 16 luma blocks one after another. The two steps cannot be split
// into separate passes, because each block is predicted from the finished samples of the blocks
// before it.
bool MbDecoder::intra4x4(const int* prevFlag, const int* remMode) {
    const dsp_routine_table& t = dsp_table();
    uint8_t* pic = picY();
    for (int n = 0; n < 16; ++n) {
        const int bx = kBlkX[n], by = kBlkY[n];
        // Predicted mode from the left and upper blocks.
        const Macroblock* na = bx > 0 ? m_ : m_->left;
        const Macroblock* nb = by > 0 ? m_ : m_->above;
        // The comparison with m_ comes first because the current macroblock is not marked decoded
        // yet and availableMb would reject it.
        const bool aAvail = na == m_ || availableMb(na);
        const bool bAvail = nb == m_ || availableMb(nb);
        int pred;
        // If either neighbour is missing, or is inter coded under constrained intra prediction,
        // the predicted mode is DC regardless of the other neighbour.
        if (!aAvail || !bAvail || (na != m_ && na->isIntra() == false && pps_.constrainedIntra) ||
            (nb != m_ && nb->isIntra() == false && pps_.constrainedIntra)) {
            pred = 2;
        } else {
            // Adding 3 and masking steps back one column with wraparound: bx = 2 reads column 1 of
            // this macroblock, bx = 0 reads column 3 of the left one. Macroblocks other than type
            // 6 count as DC.
            const int ma = na->type == 6 ? na->intraModes[by * 4 + ((bx + 3) & 3)] : 2;
            const int mb = nb->type == 6 ? nb->intraModes[((by + 3) & 3) * 4 + bx] : 2;
            pred = std::min(ma, mb);
        }
        // The three-bit remainder names one of the eight modes other than pred, so values from
        // pred upwards move up by one. With pred = 2, remainder 1 stays 1, 2 becomes 3 and 7
        // becomes 8.
        const int mode = prevFlag[n] ? pred : (remMode[n] < pred ? remMode[n] : remMode[n] + 1);
        // Stored at once, since the next blocks predict their own mode from it.
        m_->intraModes[by * 4 + bx] = static_cast<int8_t>(mode);

        const bool top = by > 0 || intraAvail(m_->above);
        const bool left = bx > 0 || intraAvail(m_->left);
        bool topLeft;
        if (bx > 0 && by > 0)
            topLeft = true;
        else if (bx > 0)
            topLeft = intraAvail(m_->above);
        else if (by > 0)
            topLeft = intraAvail(m_->left);
        else
            topLeft = intraAvail(m_->aboveLeft);
        // Inside the macroblock the above-right block counts if it was decoded earlier. Block (2,
        // 1) has index 6 and (3, 0) has 5, so it is usable; for block (1, 1) the indices are 3 and
        // 4, so it is not.
        bool topRight;
        if (by == 0)
            topRight = bx < 3 ? intraAvail(m_->above) : intraAvail(m_->aboveRight);
        else
            topRight = bx < 3 && kZOrder[by - 1][bx + 1] < kZOrder[by][bx];
        // Rejects modes whose edge samples are missing. A missing above-right block is no error
        // for modes 3 and 7; its availability bit just stays clear.
        switch (mode) {
        case 0:
        case 3:
        case 7:
            if (!top)
                return false;
            break;
        case 1:
        case 8:
            if (!left)
                return false;
            break;
        case 4:
        case 5:
        case 6:
            if (!top || !left || !topLeft)
                return false;
            break;
        default:
            break;
        }
        const int avail = (top ? AVAIL_ABOVE : 0) | (left ? AVAIL_LEFT : 0) |
                          (topLeft ? AVAIL_ABOVE_LEFT : 0) | (topRight ? AVAIL_ABOVE_RIGHT : 0);
        uint8_t* dst = buf_ + by * 4 * 16 + bx * 4;
        // Edges on the macroblock border come from the picture, inner edges from buf_, where the
        // current macroblock's samples live until writeBack. The strides differ accordingly.
        const uint8_t* L;
        int lstride;
        if (bx == 0) {
            L = pic + by * 4 * ls_ - 1;
            lstride = ls_;
        } else {
            L = dst - 1;
            lstride = 16;
        }
        const uint8_t* T = by == 0 ? pic + bx * 4 - ls_ : dst - 16;
        const uint8_t* C;
        // The corner follows the same split. For block (0, 2) it is the picture sample in row 7 of
        // the column just left of the macroblock; for inner blocks it is one row and one column
        // back in buf_.
        if (by == 0)
            C = T - 1;
        else if (bx == 0)
            C = pic + (by * 4 - 1) * ls_ - 1;
        else
            C = dst - 17;
        t.intra_pred_4x4(L, T, C, dst, lstride, 16, mode, avail);
        // The residual goes in before the loop moves on, so the next block sees final samples and
        // read_ stays in step with the parsing order.
        const int cnt = m_->totalCoeff[by * 4 + bx];
        if (cnt)
            t.residual_add_4x4(&read_, dst, nullptr, dst, 16, 16, qp_, cnt);
    }
    return true;
}

// Decodes a macroblock that has no syntax of its own: one 16x16 partition from reference 0, a
// derived vector and no residual.
bool MbDecoder::decodeSkip(int addr) {
    setup(addr);
    m_->type = 0;
    m_->qp = static_cast<uint8_t>(qp_);
    if (refs_.empty() || !refs_[0])
        return false;
    const Motion a = motionAt(-1, 0, 0), b = motionAt(0, -1, 0);
    int mvx = 0, mvy = 0;
    // The vector stays zero if the left or upper neighbour is missing, or if either one uses
    // reference 0 with a zero vector. Otherwise it is the normal 16x16 prediction, with no
    // difference added.
    if (a.avail && b.avail && !(a.ref == 0 && a.mvx == 0 && a.mvy == 0) &&
        !(b.ref == 0 && b.mvx == 0 && b.mvy == 0))
        predictMv(0, 0, 4, 4, 0, 0, mvx, mvy);
    storeMotion(0, 0, 4, 4, 0, mvx, mvy);
    if (!interPredict(0, 0, 4, 4, 0, mvx, mvy))
        return false;
    m_->uniform = 1;
    m_->nz = 0;
    writeBack();
    return true;
}

// Parses and reconstructs one coded macroblock. All syntax is read first, in the fixed bitstream
// order, then prediction and residual are applied. On false the bit position and qp_ may already
// have moved, so the caller has to give up the slice.
bool MbDecoder::decode(int addr) {
    setup(addr);
    const uint32_t raw = br_.ue();
    const bool islice = h_.sliceType == 2;
    const uint32_t type = raw + (islice ? 6 : 1);
    if (type >= 32 || br_.overrun())
        return false;
    m_->type = static_cast<uint8_t>(type);
    m_->qp = static_cast<uint8_t>(qp_);
    if (type == 31) {
        // I_PCM: zero alignment bits, then the samples.
        while (!br_.byteAligned())
            if (br_.readFlag())
                return false;
        for (int i = 0; i < 384; ++i)
            buf_[i] = static_cast<uint8_t>(br_.read(8));
        if (br_.overrun())
            return false;
        // Raw samples count as full blocks in the contexts of neighbouring blocks.
        std::memset(m_->totalCoeff, 16, sizeof m_->totalCoeff);
        writeBack();
        return true;
    }
    const bool intra = type >= 6;
    const bool i16 = type >= 7;
    int prevFlag[16] = {}, remMode[16] = {};
    int chromaMode = 0;
    // Inter partitions.
    int subType[4] = {0, 0, 0, 0};
    int refIdx[4] = {0, 0, 0, 0};
    int mvd[16][2] = {};
    int numParts = 0;
    if (type == 6) {
        for (int n = 0; n < 16; ++n) {
            prevFlag[n] = br_.readFlag();
            if (!prevFlag[n])
                remMode[n] = static_cast<int>(br_.read(3));
        }
    }
    if (intra) {
        const uint32_t c = br_.ue();
        if (c > 3)
            return false;
        chromaMode = static_cast<int>(c);
    } else {
        const int nref = h_.numRefIdxActive;
        // Reads one reference index and fails if it is not below the active count. With a single
        // active reference nothing is sent and the index is 0.
        auto readRef = [&](int& out) {
            if (nref <= 1) {
                out = 0;
                return true;
            }
            // With two references the index is one inverted bit: 1 means index 0 and 0 means index
            // 1.
            const uint32_t v = nref == 2 ? (br_.readFlag() ? 0u : 1u) : br_.ue();
            if (v >= static_cast<uint32_t>(nref))
                return false;
            out = static_cast<int>(v);
            return true;
        };
        // The 8x8 types send all four sub types, then all references, then all vector differences,
        // so three separate loops are needed. Type 5 sends no references and uses 0 for each
        // quadrant.
        if (type == 4 || type == 5) {
            for (int i = 0; i < 4; ++i) {
                const uint32_t st = br_.ue();
                if (st > 3)
                    return false;
                subType[i] = static_cast<int>(st);
            }
            for (int i = 0; i < 4; ++i)
                if (type == 5)
                    refIdx[i] = 0;
                else if (!readRef(refIdx[i]))
                    return false;
            int k = 0;
            for (int i = 0; i < 4; ++i) {
                // Sub types 0 to 3 have 1, 2, 2 and 4 parts. k runs on across quadrants: sub types
                // 0, 3, 1, 0 use 8 differences, and quadrant 2 starts at index 5. The
                // reconstruction loop below has to count the same way.
                const int n = subType[i] == 0 ? 1 : (subType[i] == 3 ? 4 : 2);
                for (int j = 0; j < n; ++j, ++k) {
                    mvd[k][0] = br_.se();
                    mvd[k][1] = br_.se();
                }
            }
            numParts = k;
        } else {
            numParts = type == 1 ? 1 : 2;
            for (int i = 0; i < numParts; ++i)
                if (!readRef(refIdx[i]))
                    return false;
            for (int i = 0; i < numParts; ++i) {
                mvd[i][0] = br_.se();
                mvd[i][1] = br_.se();
            }
        }
    }
    int cbpLuma, cbpChroma;
    if (i16) {
        // The type itself carries the mode and both patterns. Type 24 gives t = 17: mode 17 % 4 =
        // 1, chroma pattern (17 / 4) % 3 = 1 and, because t is at least 12, luma pattern 15.
        const int t = static_cast<int>(type) - 7;
        cbpChroma = (t / 4) % 3;
        cbpLuma = t >= 12 ? 15 : 0;
    } else {
        const uint32_t code = br_.ue();
        if (code > 47)
            return false;
        // Low four bits are the luma quadrants and the rest is the chroma pattern: 47 splits into
        // 15 and 2.
        const int cbp = intra ? kCbpIntra[code] : kCbpInter[code];
        cbpLuma = cbp & 15;
        cbpChroma = cbp >> 4;
    }
    // The delta is present if something was coded, and in every intra 16x16 macroblock because its
    // luma DC block is sent regardless of the pattern.
    if (cbpLuma || cbpChroma || i16) {
        const int32_t d = br_.se();
        if (d < -26 || d > 25)
            return false;
        // Wraps within 0 to 51; adding 52 keeps the dividend from going negative. From 50 a delta
        // of 5 gives 107 % 52 = 3.
        qp_ = (qp_ + d + 52) % 52;
        m_->qp = static_cast<uint8_t>(qp_);
    }
    if (br_.overrun())
        return false;
    if (!parseResidual(i16, cbpLuma, cbpChroma))
        return false;
    // Rewinds to the start of the parsed coefficients; from here luma has to be consumed before
    // chroma.
    read_ = stream_;

    if (intra) {
        m_->chromaPredMode = static_cast<uint8_t>(chromaMode);
        if (i16) {
            if (!intra16x16((static_cast<int>(type) - 7) % 4))
                return false;
            reconstructLuma(true, false);
        } else if (!intra4x4(prevFlag, remMode)) {
            return false;
        }
        if (!intraChroma(chromaMode))
            return false;
        reconstructChroma();
        writeBack();
        return true;
    }

    // Motion vectors and prediction, partition by partition.
    if (type == 1) {
        int mx, my;
        predictMv(0, 0, 4, 4, refIdx[0], 0, mx, my);
        // The bitstream sends the difference from the predicted vector. The sum is what gets
        // stored, as neighbours predict from full vectors.
        mx += mvd[0][0], my += mvd[0][1];
        storeMotion(0, 0, 4, 4, refIdx[0], mx, my);
        if (!interPredict(0, 0, 4, 4, refIdx[0], mx, my))
            return false;
    } else if (type == 2 || type == 3) {
        for (int p = 0; p < 2; ++p) {
            // Type 2 stacks two 16x8 halves, so y4 is 0 then 2; type 3 puts two 8x16 halves side
            // by side, so x4 is 0 then 2.
            const int x4 = type == 3 ? p * 2 : 0, y4 = type == 2 ? p * 2 : 0;
            const int w4 = type == 3 ? 2 : 4, h4 = type == 2 ? 2 : 4;
            int mx, my;
            predictMv(x4, y4, w4, h4, refIdx[p], type == 2 ? 1 + p : 3 + p, mx, my);
            mx += mvd[p][0], my += mvd[p][1];
            // Has to happen inside the loop: the second half may predict from the first one
            // through motionAt.
            storeMotion(x4, y4, w4, h4, refIdx[p], mx, my);
            if (!interPredict(x4, y4, w4, h4, refIdx[p], mx, my))
                return false;
        }
    } else {
        int k = 0;
        for (int i = 0; i < 4; ++i) {
            const int bx = (i & 1) * 2, by = (i >> 1) * 2;
            const int st = subType[i];
            const int w4 = (st == 0 || st == 1) ? 2 : 1, h4 = (st == 0 || st == 2) ? 2 : 1;
            const int n = st == 0 ? 1 : (st == 3 ? 4 : 2);
            for (int j = 0; j < n; ++j, ++k) {
                // Sub type 3 walks its four blocks left to right, then down, so j = 2 lands at (0,
                // 1) in the quadrant. Sub type 1 steps down and sub type 2 steps right.
                const int x4 = bx + (st == 2 || st == 3 ? (j & 1) : 0);
                const int y4 = by + (st == 1 ? j : (st == 3 ? (j >> 1) : 0));
                int mx, my;
                predictMv(x4, y4, w4, h4, refIdx[i], 0, mx, my);
                mx += mvd[k][0], my += mvd[k][1];
                storeMotion(x4, y4, w4, h4, refIdx[i], mx, my);
                if (!interPredict(x4, y4, w4, h4, refIdx[i], mx, my))
                    return false;
            }
        }
    }
    // Safe to run once all partitions have filled buf_, since inter prediction does not depend on
    // samples of the same macroblock.
    reconstructLuma(false, false);
    reconstructChroma();
    // Set if all 16 vectors agree and the four quadrants use the same picture. Pictures are
    // compared rather than indices, so two indices naming one picture still count as equal.
    m_->uniform = 1;
    for (int i = 1; i < 16 && m_->uniform; ++i)
        m_->uniform = m_->mv[i][0] == m_->mv[0][0] && m_->mv[i][1] == m_->mv[0][1];
    for (int i = 1; i < 4 && m_->uniform; ++i)
        m_->uniform = m_->refPic[i] == m_->refPic[0];
    // Bit i stands for luma block i in raster order, so coefficients in block (1, 0) set bit 1.
    m_->nz = 0;
    for (int i = 0; i < 16; ++i)
        m_->nz |= static_cast<uint16_t>((m_->totalCoeff[i] != 0) << i);
    writeBack();
    return true;
}

} // namespace

// Next address after n in the same slice group, or picSizeInMbs if there is none. With map 0, 1,
// 0, 1, address 0 leads to 2 and 2 leads to 4, the end. n must be a valid address.
int nextMbAddr(const Storage& s, int n) {
    const int size = s.picSizeInMbs;
    const uint8_t g = s.sliceGroupMap[static_cast<size_t>(n)];
    ++n;
    while (n < size && s.sliceGroupMap[static_cast<size_t>(n)] != g)
        ++n;
    return n;
}

// Assigns each macroblock to a slice group; nextMbAddr relies on the result to walk a slice. With
// one group the map is all zero. An unknown map type returns false and leaves it all zero.
bool buildSliceGroupMap(Storage& s, const SliceHeader& h) {
    const Pps& p = *s.activePps;
    auto& map = s.sliceGroupMap;
    const int size = s.picSizeInMbs, w = s.widthMbs, hgt = s.heightMbs;
    const int num = p.numSliceGroups;
    std::fill(map.begin(), map.end(), 0);
    if (num <= 1)
        return true;
    switch (p.mapType) {
    case 0: {
        int i = 0;
        do {
            // Interleaved runs, repeated until the picture is full. Lengths 2 and 1 over 7
            // macroblocks give 0 0 1 0 0 1 0. The step adds the length of the group just filled
            // before moving to the next.
            for (int g = 0; g < num && i < size; i += static_cast<int>(p.runLength[static_cast<size_t>(g++)]))
                for (int j = 0; j < static_cast<int>(p.runLength[static_cast<size_t>(g)]) && i + j < size;
                     ++j)
                    map[static_cast<size_t>(i + j)] = static_cast<uint8_t>(g);
        } while (i < size);
        break;
    }
    case 1:
        // Dispersed pattern that shifts from row to row. With two groups and w = 4, row 0 is 0 1 0
        // 1 and row 1 is 1 0 1 0.
        for (int i = 0; i < size; ++i)
            map[static_cast<size_t>(i)] = static_cast<uint8_t>(((i % w) + (((i / w) * num) / 2)) % num);
        break;
    case 2:
        // Rectangles over a background, which is the last group. Going from high to low lets the
        // lower group number win where rectangles overlap. Corners are addresses: with w = 11, 12
        // is (1, 1) and 36 is (3, 3).
        std::fill(map.begin(), map.end(), static_cast<uint8_t>(num - 1));
        for (int g = num - 2; g >= 0; --g) {
            const int tl = static_cast<int>(p.topLeft[static_cast<size_t>(g)]);
            const int br = static_cast<int>(p.bottomRight[static_cast<size_t>(g)]);
            for (int y = tl / w; y <= br / w; ++y)
                for (int x = tl % w; x <= br % w; ++x)
                    map[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(g);
        }
        break;
    case 3: {
        const int dir = p.changeDirection ? 1 : 0;
        // Size of group 0, multiplied in 64 bits so that a large cycle cannot overflow before the
        // limit to the picture size.
        const int mu0 = static_cast<int>(std::min<uint64_t>(uint64_t{h.sliceGroupChangeCycle} * p.changeRate,
                                                            static_cast<uint64_t>(size)));
        std::fill(map.begin(), map.end(), 1);
        // Group 0 grows as a spiral from the centre, and leftB, topB, rightB and bottomB track the
        // box covered so far. In a 4x4 picture with dir 0 the walk starts (2, 2), (1, 2), (1, 1),
        // (2, 1), (3, 1).
        int x = (w - dir) / 2, y = (hgt - dir) / 2;
        int leftB = x, topB = y, rightB = x, bottomB = y;
        int xDir = dir - 1, yDir = dir;
        int guard = 0;
        // k counts newly claimed macroblocks, not steps: once the box touches a picture edge, the
        // walk passes over ones already taken. The guard bounds the number of steps.
        for (int k = 0; k < mu0 && guard < 8 * size + 16; ++guard) {
            const bool vacant = map[static_cast<size_t>(y * w + x)] == 1;
            if (vacant)
                map[static_cast<size_t>(y * w + x)] = 0;
            // On reaching a side of the box, that side moves out by one, limited to the picture,
            // and the walk turns. Otherwise it continues straight on.
            if (xDir == -1 && x == leftB) {
                leftB = std::max(leftB - 1, 0);
                x = leftB;
                xDir = 0;
                yDir = 2 * dir - 1;
            } else if (xDir == 1 && x == rightB) {
                rightB = std::min(rightB + 1, w - 1);
                x = rightB;
                xDir = 0;
                yDir = 1 - 2 * dir;
            } else if (yDir == -1 && y == topB) {
                topB = std::max(topB - 1, 0);
                y = topB;
                xDir = 1 - 2 * dir;
                yDir = 0;
            } else if (yDir == 1 && y == bottomB) {
                bottomB = std::min(bottomB + 1, hgt - 1);
                y = bottomB;
                xDir = 2 * dir - 1;
                yDir = 0;
            } else {
                x += xDir;
                y += yDir;
            }
            k += vacant ? 1 : 0;
        }
        break;
    }
    case 4:
    case 5: {
        const int dir = p.changeDirection ? 1 : 0;
        const int mu0 = static_cast<int>(std::min<uint64_t>(uint64_t{h.sliceGroupChangeCycle} * p.changeRate,
                                                            static_cast<uint64_t>(size)));
        // Group 0 has mu0 macroblocks in either direction. With 99 macroblocks and mu0 = 30, dir 0
        // puts it at 0 to 29, while dir 1 gives 0 to 68 to group 1 and the rest to group 0.
        const int upperLeft = dir ? size - mu0 : mu0;
        if (p.mapType == 4) {
            for (int i = 0; i < size; ++i)
                map[static_cast<size_t>(i)] = static_cast<uint8_t>(i < upperLeft ? dir : 1 - dir);
        } else {
            // Same split as type 4, but counted down the columns, so the border between the groups
            // is vertical.
            int k = 0;
            for (int j = 0; j < w; ++j)
                for (int i = 0; i < hgt; ++i)
                    map[static_cast<size_t>(i * w + j)] =
                        static_cast<uint8_t>(k++ < upperLeft ? dir : 1 - dir);
        }
        break;
    }
    case 6:
        // Explicit map, which needs one sliceGroupId entry per macroblock.
        for (int i = 0; i < size; ++i)
            map[static_cast<size_t>(i)] = static_cast<uint8_t>(p.sliceGroupId[static_cast<size_t>(i)]);
        break;
    default:
        return false;
    }
    return true;
}

// Decodes the macroblocks of one slice and keeps their decoded marks and mbsDecoded in step. The
// slice group map must be built beforehand. False means the slice failed, yet the start of an
// intra slice may stay marked as decoded.
bool decodeSliceData(Storage& s, BitReader& br, const SliceHeader& h, const std::vector<Picture*>& refs) {
    const int sliceId = ++s.sliceIdCounter;
    const int size = s.picSizeInMbs;
    int addr = static_cast<int>(h.firstMb);
    // A redundant slice is dropped as a success if its first macroblock already exists.
    if (h.redundantPicCnt > 0 && s.mbs[static_cast<size_t>(addr)].decoded)
        return true;
    MbDecoder dec(s, br, h, refs, sliceId);
    int lastDecoded = -1;
    bool ok = true;
    bool moreData = true;
    // A macroblock may be decoded once per picture; meeting one that is already done ends the
    // slice.
    auto take = [&](int a) -> bool {
        Macroblock& m = s.mbs[static_cast<size_t>(a)];
        if (m.decoded)
            return false;
        if (s.mbsDecoded >= size)
            return false;
        return true;
    };
    while (moreData) {
        if (addr >= size) {
            ok = false;
            break;
        }
        if (h.sliceType == 0) {
            // In P slices a count of skipped macroblocks precedes each coded one.
            const uint32_t run = br.ue();
            if (br.overrun() || run > static_cast<uint32_t>(size - s.mbsDecoded)) {
                ok = false;
                break;
            }
            bool failed = false;
            for (uint32_t i = 0; i < run; ++i) {
                if (addr >= size || !take(addr)) {
                    failed = true;
                    break;
                }
                if (!dec.decodeSkip(addr)) {
                    failed = true;
                    break;
                }
                // Marked after success, so availableMb never offers an unfinished macroblock to
                // its neighbours.
                s.mbs[static_cast<size_t>(addr)].decoded++;
                s.mbsDecoded++;
                lastDecoded = addr;
                addr = nextMbAddr(s, addr);
            }
            if (failed) {
                ok = false;
                break;
            }
            // A slice may end in a run of skips, so the end of data is checked here. After a run
            // of 0 a coded macroblock has to follow.
            if (run > 0) {
                moreData = br.moreRbspData();
                if (!moreData)
                    break;
            }
            if (addr >= size) {
                ok = false;
                break;
            }
        }
        // For a redundant slice, running into macroblocks that were already decoded is a normal
        // end; for others it is an error.
        if (!take(addr)) {
            ok = h.redundantPicCnt > 0 && s.mbs[static_cast<size_t>(addr)].decoded;
            break;
        }
        if (!dec.decode(addr)) {
            s.mbs[static_cast<size_t>(addr)].decoded = 0;
            ok = false;
            break;
        }
        s.mbs[static_cast<size_t>(addr)].decoded++;
        s.mbsDecoded++;
        lastDecoded = addr;
        moreData = br.moreRbspData();
        addr = nextMbAddr(s, addr);
    }
    if (ok)
        return true;
    // Return the failed slice's macroblocks to not decoded (keeping the earlier part of an intra slice).
    if (lastDecoded < 0)
        return false;
    int from = static_cast<int>(h.firstMb);
    if (h.sliceType == 2) {
        // Undoes at least the last row's worth of macroblocks of an intra slice, and no fewer than
        // 10, unless the slice is shorter.
        int back = std::max(10, s.widthMbs);
        int a = static_cast<int>(h.firstMb);
        std::vector<int> order;
        for (int n = a; n < size && n <= lastDecoded; n = nextMbAddr(s, n))
            order.push_back(n);
        // With 50 macroblocks decoded and a width of 11, idx is 50 - 1 - 11 = 38, so entries 38 to
        // 49 are undone and the first 38 stay. If idx is not positive, the whole slice is undone.
        const int idx = static_cast<int>(order.size()) - 1 - back;
        from = idx > 0 ? order[static_cast<size_t>(idx)] : static_cast<int>(h.firstMb);
    }
    for (int n = from; n < size && n <= lastDecoded; n = nextMbAddr(s, n)) {
        Macroblock& m = s.mbs[static_cast<size_t>(n)];
        // The slice id test protects macroblocks that belong to other slices, and the paired
        // decrements keep mbsDecoded equal to what is really marked.
        if (m.sliceId == sliceId && m.decoded) {
            m.decoded--;
            s.mbsDecoded--;
        }
    }
    return false;
}

} // namespace h264
