// The encoder's own sample routines: costs, transforms and thresholds as defined, and every prediction,
// interpolation, reconstruction and loop filter result equal to the standard's as the decoder (written
// apart from them) computes it, over noise and every mode, fraction and neighbour set.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>
#include <vector>

#include "media/h264/decoder/dsp.h"
#include "media/h264/encoder/state.h"
#include "media/h264/encoder/tables.h"
#include "media/h264/encoder/vector.h"
#include "media/h264/standard_tables.h"
#include "tests/media/h264/h264_test_util.h"

namespace {

using namespace h264;
using namespace h264::enc;

using h264test::noise;

// The decoder's availability bits for the encoder's.
int decoderAvail(int avail) {
    return (avail & kAvailTop ? AVAIL_ABOVE : 0) | (avail & kAvailLeft ? AVAIL_LEFT : 0) |
           (avail & kAvailTopLeft ? AVAIL_ABOVE_LEFT : 0) | (avail & kAvailTopRight ? AVAIL_ABOVE_RIGHT : 0);
}

TEST(EncoderVector, ForwardTransformIsTheCoreMatrixProduct) {
    const auto src = noise(16 * 16, 11), pred = noise(16 * 16, 12);
    int16_t coef[16][16];
    h264enc_fdct4x4(src.data(), 16, pred.data(), 16, coef, 4, 4);
    const int C[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
    for (int b = 0; b < 16; ++b) {
        const int bx = b & 3, by = b >> 2;
        for (int u = 0; u < 4; ++u)
            for (int v = 0; v < 4; ++v) {
                int sum = 0;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        const int at = (by * 4 + i) * 16 + bx * 4 + j;
                        sum += C[u][i] * (src[at] - pred[at]) * C[v][j];
                    }
                ASSERT_EQ(coef[b][u * 4 + v], sum) << "block " << b;
            }
    }
}

TEST(EncoderVector, CoefficientThresholdTest) {
    int16_t t[16], c[16] = {};
    for (int i = 0; i < 16; ++i)
        t[i] = int16_t(3 + i);
    EXPECT_TRUE(h264enc_within(c, t));
    for (int i = 0; i < 16; ++i) {
        c[i] = int16_t(-(3 + i));
        EXPECT_TRUE(h264enc_within(c, t)) << "equal to the threshold is within, at " << i;
        c[i] = int16_t(-(4 + i));
        EXPECT_FALSE(h264enc_within(c, t)) << "at " << i;
        c[i] = 0;
    }
}

// Blocks within set 1 are zero; a quadrant whose blocks are all within set 2 goes zero whole, unless
// nothing of it was left; one block beyond set 2 keeps its quadrant as set 1 left it.
TEST(EncoderVector, ZeroDecisionsByBlockAndQuadrant) {
    int16_t t1[16], t2[16];
    for (int i = 0; i < 16; ++i) {
        t1[i] = 2;
        t2[i] = 6;
    }
    int16_t coef[16][16] = {};
    const auto set = [&](int block, int16_t v) { coef[block][5] = v; };
    set(3, 4); // top-right quadrant (2 3 6 7): small, zeroed with its quadrant
    set(8, 9); // bottom-left quadrant (8 9 12 13): beyond set 2, the quadrant stays
    set(12, 4);
    set(15, 1); // bottom-right quadrant (10 11 14 15): within set 1 already
    EXPECT_EQ(h264enc_zero_decide(coef, t1, t2), 0xFFFFu & ~(1u << 8) & ~(1u << 12));
    const int topRight[4] = {2, 3, 6, 7}, bottomLeft[4] = {8, 9, 12, 13};
    EXPECT_TRUE(h264enc_quadrant_small(coef, topRight, t2));
    EXPECT_FALSE(h264enc_quadrant_small(coef, bottomLeft, t2));
}

// What the decoder will rebuild from the zig-zag levels is exactly the raster values the encoder keeps
// for its own reconstruction; skipped blocks and a left-out DC are zero; the mask names the coded blocks.
TEST(EncoderVector, QuantisedLevelsAndTheValuesKeptAgree) {
    const auto raw = noise(3 * 16 * 2, 21);
    int16_t coef[3][16];
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 16; ++i)
            coef[b][i] = int16_t((raw[(b * 16 + i) * 2] - 128) * (1 + raw[(b * 16 + i) * 2 + 1] % 40));
    coef[2][0] = 5000; // the only large value of block 2 is its DC
    for (int i = 1; i < 16; ++i)
        coef[2][i] = 0;
    const int32_t mf[3] = {13107, 5243, 8066}, v[3] = {10, 16, 13};
    for (const bool skipDc : {false, true}) {
        int16_t levels[3][16], deq[3][16];
        const uint32_t coded = h264enc_quant_blocks(coef, 3, 0b010, mf, v, 10922, skipDc, levels, deq);
        EXPECT_EQ(coded, skipDc ? 0b001u : 0b101u) << skipDc;
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < 16; ++i) {
                const int pos = kZigzag4x4[i];
                ASSERT_EQ(deq[b][pos], levels[b][i] * v[positionClass(pos)]) << b << " " << i;
                if (b == 1 || (skipDc && pos == 0)) {
                    ASSERT_EQ(levels[b][i], 0);
                }
                ASSERT_LE(std::abs(levels[b][i]), kMaxLevel);
            }
    }
}

TEST(EncoderVector, BlockCostsAreSumsOfAbsoluteDifferences) {
    const auto a = noise(16 * 16, 1), b = noise(40 * 40, 2);
    const auto slowSad = [&](const uint8_t* block16, const uint8_t* plane, int w, int h) {
        int s = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s += std::abs(block16[y * 16 + x] - plane[y * 40 + x]);
        return s;
    };
    for (int w : {4, 8, 16})
        for (int h : {8, 16})
            EXPECT_EQ(h264enc_sad(b.data() + 41, 40, a.data(), blockSize(w, h)),
                      slowSad(a.data(), b.data() + 41, w, h))
                << w << "x" << h;
    int quad[4];
    const int total = h264enc_sad16_quad(b.data() + 3, 40, a.data(), quad);
    const int expect[4] = {slowSad(a.data(), b.data() + 3, 8, 8), slowSad(a.data() + 8, b.data() + 11, 8, 8),
                           slowSad(a.data() + 128, b.data() + 323, 8, 8),
                           slowSad(a.data() + 136, b.data() + 331, 8, 8)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(quad[i], expect[i]) << "quarter " << i;
    EXPECT_EQ(total, expect[0] + expect[1] + expect[2] + expect[3]);
    // Two identical blocks: nothing anywhere.
    EXPECT_EQ(h264enc_sad16_quad(a.data(), 16, a.data(), quad), 0);
    EXPECT_EQ(quad[0] | quad[1] | quad[2] | quad[3], 0);

    const auto c = noise(16 * 16, 5);
    std::vector<uint8_t> c40(40 * 8);
    for (int y = 0; y < 8; ++y)
        std::memcpy(c40.data() + y * 40, c.data() + y * 16, 16);
    for (int w : {8, 16}) {
        int slow = 0;
        uint8_t avg[16 * 8];
        h264enc_avg(b.data(), c40.data(), 40, avg, blockSize(w, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < w; ++x) {
                const int m = (b[y * 40 + x] + c[y * 16 + x] + 1) >> 1;
                ASSERT_EQ(avg[y * 16 + x], m);
                slow += std::abs(a[y * 16 + x] - m);
            }
        EXPECT_EQ(h264enc_sad_avg(a.data(), b.data(), c40.data(), 40, blockSize(w, 8)), slow) << w;
    }
}

TEST(EncoderVector, IntraPredictionsAreTheStandards) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // A picture area of 32 x 32 with the block at (8, 8).
        const auto pic = noise(32 * 32, seed);
        const uint8_t* at = pic.data() + 8 * 32 + 8;
        for (int avail = 0; avail < 16; ++avail) {
            const int t = avail & kAvailTop, l = avail & kAvailLeft;
            for (int mode = 0; mode < 9; ++mode) {
                // The modes the encoder offers with these neighbours.
                if (((mode == 0 || mode == 3 || mode == 7) && !t) || ((mode == 1 || mode == 8) && !l) ||
                    ((mode >= 4 && mode <= 6) && !(t && l && (avail & kAvailTopLeft))))
                    continue;
                uint8_t ours[16], theirs[16];
                h264enc_pred4x4(at - 1, 32, at - 32, at - 33, ours, 4, mode, avail);
                intra_pred_4x4_c(at - 1, at - 32, at - 33, theirs, 32, 4, mode, decoderAvail(avail));
                ASSERT_EQ(0, std::memcmp(ours, theirs, 16)) << "4x4 mode " << mode << " avail " << avail;
            }
            if (avail > 3)
                continue;
            for (int mode = 0; mode < 3; ++mode) {
                if ((mode == 0 && !t) || (mode == 1 && !l))
                    continue;
                uint8_t ours[256], theirs[256];
                h264enc_pred16(at - 1, 32, at - 32, ours, mode, avail);
                intra_pred_16x16_c(at - 1, at - 32, at - 33, theirs, 32, 16, mode, decoderAvail(avail));
                ASSERT_EQ(0, std::memcmp(ours, theirs, 256)) << "16x16 mode " << mode << " avail " << avail;
                const int chromaMode = mode == 0 ? 2 : (mode == 1 ? 1 : 0);
                std::memset(ours, 0, sizeof ours);
                std::memset(theirs, 0, sizeof theirs);
                h264enc_pred_chroma(at - 1, 32, at - 32, ours, chromaMode, avail);
                intra_pred_chroma_c(at - 1, at - 32, at - 33, theirs, 32, 16, chromaMode,
                                    decoderAvail(avail));
                ASSERT_EQ(0, std::memcmp(ours, theirs, 256))
                    << "chroma mode " << chromaMode << " avail " << avail;
            }
        }
    }
    // DC of four neighbours: none gives 128, one side alone its own mean.
    const uint8_t four[4] = {10, 20, 30, 41};
    EXPECT_EQ(h264enc_dc4(nullptr, nullptr, 0), 128);
    EXPECT_EQ(h264enc_dc4(four, nullptr, 0), (101 + 2) >> 2);
    EXPECT_EQ(h264enc_dc4(nullptr, four, 1), (101 + 2) >> 2);
    EXPECT_EQ(h264enc_dc4(four, four, 1), (202 + 4) >> 3);
}

// The 4x4 search keeps the mode whose prediction is the block, paying the mode's price unless it is the
// likely one; with nothing around, DC is all there is.
TEST(EncoderVector, TheFourByFourSearchKeepsTheCheapestMode) {
    const auto pic = noise(32 * 32, 3);
    const uint8_t* at = pic.data() + 8 * 32 + 8;
    const int all = kAvailTop | kAvailLeft | kAvailTopLeft | kAvailTopRight;
    for (const int mode : {0, 1, 4, 8}) {
        uint8_t src[64] = {}, pred[16], best[16];
        h264enc_pred4x4(at - 1, 32, at - 32, at - 33, pred, 4, mode, all);
        for (int y = 0; y < 4; ++y)
            std::memcpy(src + y * 16, pred + y * 4, 4);
        const int found = h264enc_intra4x4_search(src, at - 1, 32, at - 32, at - 33, all, 2, 7, best);
        EXPECT_EQ(found & 15, mode);
        EXPECT_EQ(found >> 4, 7) << "the price of a mode that is not the likely one";
        EXPECT_EQ(0, std::memcmp(best, pred, 16));
        EXPECT_EQ(h264enc_intra4x4_search(src, at - 1, 32, at - 32, at - 33, all, mode, 7, best), mode);
    }
    uint8_t flat[64], best[16];
    std::memset(flat, 128, sizeof flat);
    EXPECT_EQ(h264enc_intra4x4_search(flat, nullptr, 0, nullptr, nullptr, 0, 1, 7, best), 2 | 7 << 4);
}

TEST(EncoderVector, InterpolationAndReconstructionAreTheStandards) {
    const auto ref = noise(64 * 64, 7);
    const uint8_t* at = ref.data() + 16 * 64 + 16;
    // Chroma at every eighth-sample position and block shape.
    for (int dx = 0; dx < 8; ++dx)
        for (int dy = 0; dy < 8; ++dy)
            for (const auto& [w, h] : {std::pair{8, 8}, std::pair{4, 4}, std::pair{8, 4}, std::pair{4, 8}}) {
                uint8_t ours[16 * 8] = {}, theirs[16 * 8] = {};
                h264enc_chroma_mc(at, 64, ours, blockSize(w, h), dx, dy);
                chroma_mc_c(at, 64, theirs, 16, w, h, dx, dy);
                ASSERT_EQ(0, std::memcmp(ours, theirs, sizeof ours))
                    << dx << "," << dy << " " << w << "x" << h;
            }
    // The half-sample planes of an area are the standard's half samples at each of its positions.
    std::vector<uint8_t> hp(64 * 64), vp(64 * 64), cp(64 * 64);
    std::vector<int16_t> ring(6 * 24);
    h264enc_half_planes(ref.data(), 64, hp.data(), vp.data(), cp.data(), 8, 8, 24, 20, ring.data());
    for (const auto& [xf, yf, plane] : {std::tuple{2, 0, &hp}, std::tuple{0, 2, &vp}, std::tuple{2, 2, &cp}})
        for (int y = 8; y < 28; y += 4)
            for (int x = 8; x < 32; x += 4) {
                uint8_t expect[16];
                luma_mc_c(ref.data() + y * 64 + x, 64, expect, 4, xf, yf, 4, 4);
                for (int r = 0; r < 4; ++r)
                    ASSERT_EQ(0, std::memcmp(plane->data() + (y + r) * 64 + x, expect + r * 4, 4))
                        << xf << "," << yf << " at " << x << "," << y;
            }
    // The luma interpolation of a block, at every quarter-sample fraction and block shape.
    for (int xf = 0; xf < 4; ++xf)
        for (int yf = 0; yf < 4; ++yf)
            for (const auto& [w, h] :
                 {std::pair{16, 16}, std::pair{16, 8}, std::pair{8, 16}, std::pair{8, 8}}) {
                uint8_t ours[16 * 16], theirs[16 * 16];
                std::memset(ours, 0xAA, sizeof ours);
                std::memcpy(theirs, ours, sizeof theirs);
                h264enc_luma_interp(at, 64, ours, blockSize(w, h), uint32_t(xf) | uint32_t(yf) << 16);
                luma_mc_c(at, 64, theirs, 16, xf, yf, w, h);
                ASSERT_EQ(0, std::memcmp(ours, theirs, sizeof ours))
                    << xf << "," << yf << " " << w << "x" << h;
            }
    // The inverse transform with the prediction, over coefficients as dequantisation makes them.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const auto raw = noise(32, seed);
        int16_t coef[16];
        for (int i = 0; i < 16; ++i)
            coef[i] = int16_t((raw[2 * i] - 128) * (1 + raw[2 * i + 1] % 24));
        uint8_t ours[16], theirs[16];
        h264enc_recon(coef, at, 64, ours, 4);
        idct4x4_add(coef, at, 64, theirs, 4);
        ASSERT_EQ(0, std::memcmp(ours, theirs, 16)) << "seed " << seed;
    }
}

TEST(EncoderVector, TheLoopFilterIsTheStandards) {
    dsp_routine_table portable;
    dsp_fill_table_portable(&portable);
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // Smooth areas with steps, so that every filter decision goes both ways.
        auto pic = noise(48 * 48, seed);
        for (size_t i = 1; i < pic.size(); ++i)
            pic[i] = uint8_t((pic[i - 1] * 3 + pic[i]) / 4);
        const auto r = noise(64, seed + 1000);
        const bool intra = seed % 3 == 0;
        DeblockEdges e{};
        uint8_t bs[16], tc0[16], alpha[2], beta[2];
        for (int i = 0; i < 2; ++i) {
            const int q = 16 + r[40 + i] % 36;
            alpha[i] = kAlpha[q];
            beta[i] = kBeta[q];
        }
        for (int edge = 0; edge < 4; ++edge) {
            const int q = 16 + r[40 + (edge ? 1 : 0)] % 36;
            e.alpha[edge] = alpha[edge ? 1 : 0];
            e.beta[edge] = beta[edge ? 1 : 0];
            for (int k = 0; k < 4; ++k) {
                const int b = intra ? (edge == 0 ? 4 : 3) : r[edge * 4 + k] % 4;
                e.bs[edge][k] = bs[edge * 4 + k] = uint8_t(b);
                e.tc0[edge][k] = tc0[edge * 4 + k] = b && b < 4 ? kTc0[q][b - 1] : 0;
            }
        }
        for (const bool vertical : {true, false}) {
            auto ours = pic, theirs = pic;
            uint8_t* o = ours.data() + 16 * 48 + 16;
            uint8_t* t = theirs.data() + 16 * 48 + 16;
            h264enc_deblock_luma_mb(o, 48, e, vertical);
            (vertical ? portable.deblock_luma_vertical : portable.deblock_luma_horizontal)(t, 48, alpha, beta,
                                                                                           tc0, bs);
            ASSERT_EQ(ours, theirs) << "luma, seed " << seed << (vertical ? " vertical" : " horizontal");
            uint8_t ctc[8];
            for (int k = 0; k < 4; ++k) {
                ctc[k] = tc0[k];
                ctc[4 + k] = tc0[8 + k];
            }
            h264enc_deblock_chroma_mb(o, 48, e, vertical);
            (vertical ? portable.deblock_chroma_vertical : portable.deblock_chroma_horizontal)(t, 48, alpha,
                                                                                               beta, ctc, bs);
            ASSERT_EQ(ours, theirs) << "chroma, seed " << seed << (vertical ? " vertical" : " horizontal");
        }
    }
}

// The decoder's coefficient record of one block: every raster position, two-byte values.
std::vector<uint8_t> coefficientRecord(const int16_t* raster, int count) {
    std::vector<uint8_t> r;
    for (int pos = 0; pos < count; ++pos) {
        r.push_back(uint8_t(pos | 0x10 | (pos == count - 1 ? 0x20 : 0)));
        r.push_back(uint8_t(raster[pos] & 0xFF));
        r.push_back(uint8_t((raster[pos] >> 8) & 0xFF));
    }
    return r;
}

// DC levels are (h * mf + r) >> 18 with r below zero the complement to 2^18 (a half rounds up, a sixth
// rounds away from zero), in coding order, within the level bound; and what the two DC paths put into
// the blocks is what the decoder makes of their levels, at every QP.
TEST(EncoderVector, TheDcPathsQuantiseAsDefinedAndRebuildAsTheDecoderDoes) {
    struct Case {
        int h, mf, round, level;
    };
    for (const Case& c :
         {Case{128, 1024, 1 << 17, 1}, Case{127, 1024, 1 << 17, 0}, Case{-128, 1024, 1 << 17, 0},
          Case{-129, 1024, 1 << 17, -1}, Case{107, 2048, 43690, 1}, Case{106, 2048, 43690, 0},
          Case{-107, 2048, 43690, -1}, Case{-106, 2048, 43690, 0}, Case{5000, 1 << 18, 0, kMaxLevel},
          Case{-5000, 1 << 18, 0, -kMaxLevel}}) {
        const int h[4] = {c.h, 0, 0, 0};
        int16_t level[4];
        EXPECT_EQ(h264enc_dc_quant(h, 4, c.mf, c.round, level), c.level != 0) << c.h << " " << c.mf;
        EXPECT_EQ(level[0], c.level) << c.h << " " << c.mf;
    }
    int h[16];
    for (int i = 0; i < 16; ++i)
        h[i] = 10 * i - 70;
    int16_t levels[16];
    h264enc_dc_quant(h, 16, 1 << 18, 1 << 17, levels);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(levels[i], h[kZigzag4x4[i]]) << "16 values go in zig-zag order, at " << i;
    h264enc_dc_quant(h, 4, 1 << 18, 1 << 17, levels);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(levels[i], h[i]) << "4 go as they stand, at " << i;
    // Only the DC position of each block is written.
    int16_t deq[4][16];
    std::memset(deq, 0x55, sizeof deq);
    const int values[4] = {3, -3, 70000, 0};
    h264enc_dc_dequant_put(values, 4, 10, 2, 2, deq);
    EXPECT_EQ(deq[0][0], (3 * 10 + 2) >> 2);
    EXPECT_EQ(deq[1][0], (-3 * 10 + 2) >> 2);
    EXPECT_EQ(deq[2][0], (int16_t(70000) * 10 + 2) >> 2) << "taken as 16-bit";
    for (int b = 0; b < 4; ++b)
        for (int i = 1; i < 16; ++i)
            ASSERT_EQ(deq[b][i], 0x5555);

    // Every QP: below 10 (which the encoder does not use) the decoder's rounding of the luma DC shows.
    for (int qp = 0; qp <= 51; ++qp)
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            const auto raw = noise(32, seed * 100 + uint32_t(qp));
            // DC coefficients as a 4x4 transform of 8-bit differences makes them (|dc| <= 16 * 255).
            int16_t dc[16];
            for (int i = 0; i < 16; ++i)
                dc[i] = int16_t((raw[2 * i] - 128) * (1 + raw[2 * i + 1] % 32));
            const int mf = (2 * kMf[qp % 6][0]) >> (qp / 6), scale = kNormAdjustEnc[qp % 6][0] << (qp / 6);

            int16_t luma[16][16] = {}, zz[16], raster[16];
            h264enc_luma_dc(dc, mf, scale, zz, luma);
            for (int i = 0; i < 16; ++i)
                raster[kZigzag4x4[i]] = zz[i];
            const auto lumaRecord = coefficientRecord(raster, 16);
            const uint8_t* p = lumaRecord.data();
            int16_t theirs[16];
            luma_dc_transform_c(&p, theirs, qp);
            for (int b = 0; b < 16; ++b)
                ASSERT_EQ(luma[b][0], theirs[b]) << "luma, QP " << qp << " seed " << seed << " block " << b;

            int16_t chroma[4][16] = {}, cl[4];
            const bool any = h264enc_chroma_dc(dc, mf, scale, cl, chroma);
            EXPECT_EQ(any, cl[0] || cl[1] || cl[2] || cl[3]);
            const auto chromaRecord = coefficientRecord(cl, 4);
            p = chromaRecord.data();
            chroma_dc_transform_c(&p, theirs, qp);
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(chroma[b][0], theirs[b])
                    << "chroma, QP " << qp << " seed " << seed << " block " << b;
        }
}

// Each kind's levels are what the decoder rebuilds the kept values from, sample for sample; the collected
// DCs are the blocks' sums of differences; and zeroing by threshold takes inter luma and chroma blocks
// only, never intra ones.
TEST(EncoderVector, TheResidualOfEachKindIsWhatTheDecoderRebuilds) {
    struct Kind {
        Residual kind;
        int w, h, predStride;
    };
    const Kind kinds[] = {{Residual::Intra16, 16, 16, 16},
                          {Residual::InterLuma, 16, 16, 16},
                          {Residual::Chroma, 8, 8, 16},
                          {Residual::Intra4x4, 4, 4, 4}};
    for (const Kind& k : kinds)
        for (const int qp : {12, 28, 40})
            for (uint32_t seed = 1; seed <= 12; ++seed) {
                // Chroma is quantised at the chroma QP of the macroblock's QP.
                const int blockQp = k.kind == Residual::Chroma ? kChromaQpEnc[qp] : qp;
                QuantBlock q;
                buildQuantBlock(q, blockQp, seed & 1);
                // Differences from flat to strong, so that zeroed, small and large blocks all occur.
                const auto src = noise(256, seed), pred0 = noise(256, seed + 50);
                const int spread = int(seed % 4) * 40 + 3;
                uint8_t pred[256];
                for (int i = 0; i < 256; ++i)
                    pred[i] = uint8_t(std::clamp(src[i] + (pred0[i] % spread) - spread / 2, 0, 255));
                const int blocks = (k.w / 4) * (k.h / 4), cols = k.w / 4;
                const int predStride = k.predStride;
                int16_t levels[16][16], deq[16][16], dc[16] = {};
                const uint32_t coded =
                    h264enc_residual(k.kind, src.data(), 16, pred, predStride, q, levels, deq, dc);
                const bool dcOut = k.kind == Residual::Intra16 || k.kind == Residual::Chroma;
                for (int b = 0; b < blocks; ++b) {
                    const int bx = b % cols, by = b / cols;
                    const uint8_t* s = src.data() + by * 64 + bx * 4;
                    const uint8_t* pr = pred + by * 4 * predStride + bx * 4;
                    int sum = 0;
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x)
                            sum += s[y * 16 + x] - pr[y * predStride + x];
                    if (dcOut) {
                        ASSERT_EQ(dc[b], sum) << "block " << b;
                        ASSERT_EQ(deq[b][0], 0);
                    }
                    bool nonZero = false;
                    int16_t raster[16];
                    for (int i = 0; i < 16; ++i) {
                        raster[kZigzag4x4[i]] = levels[b][i];
                        nonZero |= levels[b][i] != 0;
                    }
                    ASSERT_EQ(bool((coded >> b) & 1), nonZero) << "block " << b;
                    const auto record = coefficientRecord(raster, 16);
                    const uint8_t* p = record.data();
                    const int16_t zeroDc = 0;
                    uint8_t ours[16], theirs[16];
                    h264enc_recon(deq[b], pr, predStride, ours, 4);
                    residual_add_4x4_c(&p, pr, dcOut ? &zeroDc : nullptr, theirs, predStride, 4, blockQp, 1);
                    ASSERT_EQ(0, std::memcmp(ours, theirs, 16))
                        << int(k.kind) << " QP " << qp << " seed " << seed << " block " << b;
                }
            }

    // One block whose coefficients are all within threshold set 1 and still quantise to a level: kept by
    // the intra kinds, zeroed by the others.
    QuantBlock q;
    buildQuantBlock(q, 28, true);
    uint8_t src[256], pred[256];
    std::memset(src, 100, sizeof src);
    std::memset(pred, 100, sizeof pred);
    bool found = false;
    for (uint32_t seed = 1; seed < 20000 && !found; ++seed) {
        const auto d = noise(16, seed);
        const int amplitude = 2 + int(seed % 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                src[y * 16 + x] = uint8_t(100 + d[y * 4 + x] % (2 * amplitude + 1) - amplitude);
        int16_t c[16];
        h264enc_fdct4x4(src, 16, pred, 16, c);
        int16_t l[1][16], v[1][16];
        found = h264enc_within(c, q.t1pos) && h264enc_quant_blocks(&c, 1, 0, q.mf, q.v, q.f, true, l, v) != 0;
    }
    ASSERT_TRUE(found);
    int16_t levels[16][16], deq[16][16], dc[16];
    EXPECT_EQ(h264enc_residual(Residual::Intra16, src, 16, pred, 16, q, levels, deq, dc) & 1, 1u);
    EXPECT_EQ(h264enc_residual(Residual::Intra4x4, src, 16, pred, 16, q, levels, deq, dc), 1u);
    EXPECT_EQ(h264enc_residual(Residual::InterLuma, src, 16, pred, 16, q, levels, deq, dc), 0u);
    EXPECT_EQ(h264enc_residual(Residual::Chroma, src, 16, pred, 16, q, levels, deq, dc), 0u);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(levels[0][i], 0) << "a zeroed block has no levels";
    // Raised by a constant, its DC is large: chroma, whose DC goes apart, still zeroes the rest; inter
    // luma codes the block.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src[y * 16 + x] = uint8_t(src[y * 16 + x] + 10);
    EXPECT_EQ(h264enc_residual(Residual::Chroma, src, 16, pred, 16, q, levels, deq, dc), 0u);
    EXPECT_EQ(h264enc_residual(Residual::InterLuma, src, 16, pred, 16, q, levels, deq, dc) & 1, 1u);
}

// Each copy moves its block and nothing beside it.
TEST(EncoderVector, CopiesMoveTheirBlockAndNothingElse) {
    const auto plane = noise(40 * 40, 9);
    for (const int w : {4, 8, 16})
        for (const int h : {4, 8, 16}) {
            uint8_t block[16 * 18];
            std::memset(block, 0xEE, sizeof block);
            h264enc_copy_block(plane.data() + 3 * 40 + 5, 40, block + 16, blockSize(w, h));
            for (int y = -1; y <= 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const bool inside = y >= 0 && y < h && x < w;
                    ASSERT_EQ(block[(y + 1) * 16 + x], inside ? plane[(3 + y) * 40 + 5 + x] : 0xEE)
                        << w << "x" << h << " at " << x << "," << y;
                }
        }
    for (const int n : {16, 8}) {
        std::vector<uint8_t> out(40 * 40, 0xEE);
        if (n == 16)
            h264enc_store16x16(plane.data(), out.data() + 2 * 40 + 3, 40);
        else
            h264enc_store8x8(plane.data(), out.data() + 2 * 40 + 3, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = y >= 2 && y < 2 + n && x >= 3 && x < 3 + n;
                ASSERT_EQ(out[y * 40 + x], inside ? plane[(y - 2) * 16 + x - 3] : 0xEE)
                    << n << " at " << x << "," << y;
            }
    }
    for (size_t from = 0; from < 8; ++from)
        for (size_t to = 0; to < 8; ++to)
            for (size_t n = 0; n <= 67; ++n) {
                std::vector<uint8_t> out(96, 0xEE);
                h264enc_copy_bytes(out.data() + to, plane.data() + from, n);
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ(out[i], i >= to && i < to + n ? plane[from + i - to] : 0xEE)
                        << from << " -> " << to << ", " << n << " bytes, at " << i;
            }
}

} // namespace
