// The vector routines give exactly the integers of the portable ones; spot checks of the
// arithmetic that the standard fixes.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "media/h264/decoder/dsp.h"
#include "tests/media/h264/h264_test_util.h"

namespace {

using namespace h264;

using h264test::noise;

TEST(Dsp, VectorLumaInterpolationMatchesPortable) {
    const int stride = 48;
    auto ref = noise(size_t(stride) * 48, 3);
    // Steep edges exercise the clipping of the six-tap filter.
    for (size_t i = 0; i < ref.size(); i += 7)
        ref[i] = (i / 7) & 1 ? 255 : 0;
    // Eight samples of margin on the left and above, and more on the other sides, leave room for
    // the six-tap filter, which reaches two samples before the block and three after it.
    const uint8_t* origin = ref.data() + 8 * stride + 8;
    for (int w : {4, 8, 16})
        for (int h : {4, 8, 16})
            for (int f = 0; f < 16; ++f) {
                // Both buffers start at zero and are compared in full, so a write outside the w x
                // h block is noticed as well.
                uint8_t a[256] = {}, b[256] = {};
                luma_mc_c(origin, stride, a, 16, f & 3, f >> 2, w, h);
                // f packs both quarter-sample fractions, the first in the low two bits: f = 6
                // gives 2 and 1.
                luma_mc_simd(origin, stride, b, 16, f & 3, f >> 2, w, h);
                ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << w << "x" << h << " fraction " << f;
            }
}

TEST(Dsp, VectorChromaInterpolationMatchesPortable) {
    dsp_routine_table fast{};
    dsp_fill_table(&fast);
    const auto ref = noise(24 * 24, 9);
    for (int w : {2, 4, 8})
        for (int h : {2, 4, 8})
            for (int f = 0; f < 64; ++f) {
                uint8_t a[8 * 16] = {}, b[8 * 16] = {};
                // Offset 30 is row 1, column 6 of the 24-wide picture. f covers all 64 pairs of
                // eighth-sample fractions.
                chroma_mc_c(ref.data() + 30, 24, a, 16, w, h, f & 7, f >> 3);
                fast.chroma_mc(ref.data() + 30, 24, b, 16, w, h, f & 7, f >> 3);
                ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << w << "x" << h << " fraction " << f;
            }
}

TEST(Dsp, VectorDeblockingMatchesPortable) {
    dsp_routine_table fast{}, portable{};
    dsp_fill_table(&fast);
    dsp_fill_table_portable(&portable);
    for (uint32_t seed = 1; seed < 60; ++seed) {
        // Smooth content with a step, so that the filters engage.
        auto pic = noise(48 * 48, seed);
        // Values stay between 100 and 145, so nothing wraps. The steps at column and row 20 fall
        // on an inner block edge of the macroblock that starts at 16,16.
        for (size_t i = 0; i < pic.size(); ++i)
            pic[i] = uint8_t(100 + (pic[i] & 7) + ((i % 48) >= 20 ? int(seed % 30) : 0) +
                             ((i / 48) >= 20 ? 9 : 0));
        auto copy = pic;
        uint8_t bs[16], tc0[16];
        const auto rnd = noise(32, seed * 7);
        const bool strong = seed % 3 == 0;
        for (int i = 0; i < 16; ++i) {
            // Strength 4 is given only to the first four entries, the macroblock's own edge, and
            // to all of them together; elsewhere it is 0 to 3.
            bs[i] = strong && i < 4 ? 4 : uint8_t(rnd[i] % 4);
            tc0[i] = uint8_t(rnd[16 + i] % 8);
        }
        // The two alpha entries differ for every seed used, so picking the wrong one can change
        // the result.
        const uint8_t alpha[2] = {uint8_t(20 + seed % 40), uint8_t(15 + seed % 30)};
        const uint8_t beta[2] = {uint8_t(4 + seed % 10), uint8_t(3 + seed % 8)};
        uint8_t* p = pic.data() + 16 * 48 + 16;
        uint8_t* q = copy.data() + 16 * 48 + 16;
        fast.deblock_luma_vertical(p, 48, alpha, beta, tc0, bs);
        portable.deblock_luma_vertical(q, 48, alpha, beta, tc0, bs);
        // The second pass works on what the first one left, as in real decoding, so a difference
        // in either pass reaches the comparison.
        fast.deblock_luma_horizontal(p, 48, alpha, beta, tc0, bs);
        portable.deblock_luma_horizontal(q, 48, alpha, beta, tc0, bs);
        ASSERT_EQ(pic, copy) << "seed " << seed;
    }
}

TEST(Dsp, StrongLumaFilterFollowsTheStandard) {
    // p3..p0 = 80, q0..q3 = 90 across a vertical edge with beta 5.
    struct Case {
        uint8_t alpha;
        uint8_t expect[8];
    };
    // The step across the edge is 10. The long filter needs it below alpha / 4 + 2. For alpha 40
    // that limit is 12, so p0 = (80 + 160 + 160 + 180 + 90 + 4) >> 3 = 84. For alpha 20 it is 7,
    // so only p0 and q0 change: p0 = (160 + 80 + 90 + 2) >> 2 = 83.
    const Case cases[] = {{40, {80, 81, 83, 84, 86, 88, 89, 90}}, {20, {80, 80, 80, 83, 88, 90, 90, 90}}};
    for (const Case& c : cases)
        for (int which = 0; which < 2; ++which) {
            dsp_routine_table t{};
            which ? dsp_fill_table(&t) : dsp_fill_table_portable(&t);
            uint8_t pic[16 * 24];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    pic[y * 24 + x] = x < 8 ? 80 : 90;
            // Only the first edge has a strength; the zeros leave the inner edges unfiltered.
            uint8_t bs[16] = {4, 4, 4, 4}, tc0[16] = {};
            const uint8_t alpha[2] = {c.alpha, c.alpha}, beta[2] = {5, 5};
            // The edge lies between columns 7 and 8, and the check below covers columns 4 to 11,
            // four on each side.
            t.deblock_luma_vertical(pic + 8, 24, alpha, beta, tc0, bs);
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pic[5 * 24 + 4 + x], c.expect[x]) << "alpha " << int(c.alpha) << " column " << x;
        }
}

TEST(Dsp, RowFillReadsOnlyTheSamplesItRepeats) {
    // Exact-size buffers: a read beyond them is caught by the address sanitizer.
    std::vector<uint8_t> row = {7, 8, 9, 10};
    std::vector<uint8_t> out(8, 0);
    ref_row_fill(row.data(), out.data(), 8, 0, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 7));
    // The source points one past the end, so only the sample just before it may be read.
    ref_row_fill(row.data() + row.size(), out.data(), 0, 0, 8);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 10));
    // The three counts are left repeats, copied samples and right repeats: 2 + 4 + 2 fill the
    // eight outputs.
    ref_row_fill(row.data(), out.data(), 2, 4, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 7, 7, 8, 9, 10, 10, 10}));
}

TEST(Dsp, DcTransformsAndResidualScaling) {
    // Chroma DC: a single 1 at QP 0 gives 5 everywhere.
    const uint8_t one[] = {0x20, 0x01};
    const uint8_t* p = one;
    int16_t dc[4];
    chroma_dc_transform_c(&p, dc, 0);
    // At QP 0 the scale is 10 * 16 = 160, and 160 >> 5 = 5.
    for (int16_t v : dc)
        EXPECT_EQ(v, 5);
    EXPECT_EQ(p, one + 2);
    // Luma DC: a single 1 gives 3 at QP 0, 160 at QP 36 and 896 at QP 51.
    for (auto [qp, expect] : {std::pair{0, 3}, {36, 160}, {51, 896}}) {
        p = one;
        int16_t l[16];
        luma_dc_transform_c(&p, l, qp);
        for (int16_t v : l)
            EXPECT_EQ(v, expect) << "qp " << qp;
    }
    // Residual with only a DC value: (DC + 32) >> 6 on every sample, clipped.
    uint8_t block[16 * 4];
    std::memset(block, 250, sizeof block);
    const int16_t dcValue = 600;
    // (600 + 32) >> 6 = 9, and 250 + 9 = 259 is clipped to 255.
    residual_add_4x4_c(&p, block, &dcValue, block, 16, 16, 0, 0);
    EXPECT_EQ(block[0], 255);
    const uint8_t twoByte[] = {0x30, 0x12, 0xff};
    p = twoByte;
    int16_t c[16];
    coeff_unpack_4x4(&p, c);
    // The value's low byte comes first: 0x12 and 0xff form 0xff12, which is -238 as a signed
    // 16-bit number.
    EXPECT_EQ(c[0], -238);
}

} // namespace
