// The encoder's own sample routines: costs, transforms and thresholds as defined, and every prediction,
// interpolation, reconstruction and loop filter result equal to the standard's as the decoder (written
// apart from them) computes it, over noise and every mode, fraction and neighbour set.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>
#include <vector>

#include "media/h264/decoder/dsp.h"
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

} // namespace
