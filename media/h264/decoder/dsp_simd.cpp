// Vector forms of the hottest sample routines, compiled for several instruction sets and chosen
// at run time. Each gives exactly the integers of its portable form in dsp.cpp.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each enabled instruction set, so the code between
// HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is compiled several times, each time into its own
// HWY_NAMESPACE. The path must keep naming this same source, or the kernels would not be rebuilt
// for the other sets.
#define HWY_TARGET_INCLUDE "media/h264/decoder/dsp_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "media/h264/decoder/dsp.h"

HWY_BEFORE_NAMESPACE();
namespace h264 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Filters 16 lines across one luma edge. rows[0..7] point at p3, p2, p1, p0, q0, q1, q2, q3 (16
// samples each); bs and tc0 hold one value per line.
void LumaEdge16(uint8_t* const* rows, int alpha, int beta, const uint8_t* bs, const uint8_t* tc0,
                int strong) {
    // Sixteen-bit lanes hold the signed differences and the weighted sums, which go past 255. The
    // tag is capped at 16 lanes, so the loop below runs once with 256-bit vectors, twice with
    // 128-bit ones and 16 times with a single lane.
    const hn::CappedTag<int16_t, 16> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    const auto absDiff = [](auto a, auto b) { return hn::Abs(hn::Sub(a, b)); };
    const auto va = hn::Set(d, static_cast<int16_t>(alpha));
    const auto vb = hn::Set(d, static_cast<int16_t>(beta));
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1);
    const auto two = hn::Set(d, 2);
    const auto four = hn::Set(d, 4);
    const auto max = hn::Set(d, 255);
    for (size_t i = 0; i < 16; i += N) {
        const auto p3 = hn::PromoteTo(d, hn::LoadU(d8, rows[0] + i));
        const auto p2 = hn::PromoteTo(d, hn::LoadU(d8, rows[1] + i));
        const auto p1 = hn::PromoteTo(d, hn::LoadU(d8, rows[2] + i));
        const auto p0 = hn::PromoteTo(d, hn::LoadU(d8, rows[3] + i));
        const auto q0 = hn::PromoteTo(d, hn::LoadU(d8, rows[4] + i));
        const auto q1 = hn::PromoteTo(d, hn::LoadU(d8, rows[5] + i));
        const auto q2 = hn::PromoteTo(d, hn::LoadU(d8, rows[6] + i));
        const auto q3 = hn::PromoteTo(d, hn::LoadU(d8, rows[7] + i));
        const auto vbs = hn::PromoteTo(d, hn::LoadU(d8, bs + i));
        const auto apq = absDiff(p0, q0);
        // A line is filtered only where its strength is non-zero and the steps across the edge and
        // beside it are strictly below alpha and beta. Larger steps are taken as picture content
        // and stay, and an alpha or beta of 0 switches the filter off.
        auto mask = hn::And(hn::Gt(vbs, zero), hn::Lt(apq, va));
        mask = hn::And(mask, hn::And(hn::Lt(absDiff(p1, p0), vb), hn::Lt(absDiff(q1, q0), vb)));
        // Nothing is stored for this group, so the rows keep their samples as they are.
        if (hn::AllFalse(d, mask))
            continue;
        // These tell, for each side, whether the third sample is also close to the edge sample.
        // They widen the clip range in the normal filter and allow the longer filter in the strong
        // one.
        const auto ap = hn::Lt(absDiff(p2, p0), vb);
        const auto aq = hn::Lt(absDiff(q2, q0), vb);
        hn::Vec<decltype(d)> np0, np1, np2, nq0, nq1, nq2;
        if (!strong) {
            const auto vtc0 = hn::PromoteTo(d, hn::LoadU(d8, tc0 + i));
            // The limit for p0 and q0 grows by one for each smooth side: tc0 of 1 with both sides
            // smooth gives 3.
            const auto tc = hn::Add(vtc0, hn::Add(hn::IfThenElseZero(ap, one), hn::IfThenElseZero(aq, one)));
            // With 60 on the whole p side and 68 on the q side, delta is (4*8 - 8 + 4) >> 3 = 3. A
            // tc of 3 lets it through, so p0 becomes 63 and q0 becomes 65. The shift is
            // arithmetic, so negative deltas round downwards.
            auto delta =
                hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<2>(hn::Sub(q0, p0)), hn::Sub(p1, q1)), four));
            delta = hn::Min(hn::Max(delta, hn::Neg(tc)), tc);
            np0 = hn::Min(hn::Max(hn::Add(p0, delta), zero), max);
            nq0 = hn::Min(hn::Max(hn::Sub(q0, delta), zero), max);
            const auto avg = hn::ShiftRight<1>(hn::Add(hn::Add(p0, q0), one));
            // p1 moves towards the mean of p2 and the edge average, limited by tc0 and not by the
            // wider tc. In the same example avg is 64, dp is (60 + 64 - 120) >> 1 = 2, and tc0 of
            // 1 cuts it to 1, giving 61. The result lies between p1 and that mean, so it needs no
            // clamp to 0..255.
            auto dp = hn::ShiftRight<1>(hn::Sub(hn::Add(p2, avg), hn::ShiftLeft<1>(p1)));
            dp = hn::Min(hn::Max(dp, hn::Neg(vtc0)), vtc0);
            auto dq = hn::ShiftRight<1>(hn::Sub(hn::Add(q2, avg), hn::ShiftLeft<1>(q1)));
            dq = hn::Min(hn::Max(dq, hn::Neg(vtc0)), vtc0);
            np1 = hn::IfThenElse(ap, hn::Add(p1, dp), p1);
            nq1 = hn::IfThenElse(aq, hn::Add(q1, dq), q1);
            np2 = p2;
            nq2 = q2;
        } else {
            // The long filter also needs a small step at the edge itself: alpha of 40 gives a
            // limit of 12. Both sides share this test, but each adds its own smoothness test, so
            // one side may take the long filter while the other takes the short one.
            const auto small = hn::Lt(apq, hn::Add(hn::ShiftRight<2>(va), two));
            const auto sp = hn::And(ap, small);
            const auto sq = hn::And(aq, small);
            const auto pq0 = hn::Add(p0, q0);
            // All new samples are computed from the unfiltered ones. A step from 60 to 68 becomes
            // 61, 62, 63 on the p side and 65, 66, 67 on the q side. The weights add up to 8 or 4,
            // so a flat area keeps its value.
            const auto sP0 = hn::ShiftRight<3>(hn::Add(
                hn::Add(hn::Add(p2, hn::ShiftLeft<1>(p1)), hn::ShiftLeft<1>(pq0)), hn::Add(q1, four)));
            const auto sP1 = hn::ShiftRight<2>(hn::Add(hn::Add(p2, p1), hn::Add(pq0, two)));
            const auto sP2 =
                hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<1>(p3), hn::Add(hn::ShiftLeft<1>(p2), p2)),
                                          hn::Add(hn::Add(p1, pq0), four)));
            // This is the short form for a side that is not smooth enough: only the sample next to
            // the edge changes, and the other two are selected unchanged below.
            const auto wP0 = hn::ShiftRight<2>(hn::Add(hn::Add(hn::ShiftLeft<1>(p1), p0), hn::Add(q1, two)));
            const auto sQ0 = hn::ShiftRight<3>(hn::Add(
                hn::Add(hn::Add(q2, hn::ShiftLeft<1>(q1)), hn::ShiftLeft<1>(pq0)), hn::Add(p1, four)));
            const auto sQ1 = hn::ShiftRight<2>(hn::Add(hn::Add(q2, q1), hn::Add(pq0, two)));
            const auto sQ2 =
                hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<1>(q3), hn::Add(hn::ShiftLeft<1>(q2), q2)),
                                          hn::Add(hn::Add(q1, pq0), four)));
            const auto wQ0 = hn::ShiftRight<2>(hn::Add(hn::Add(hn::ShiftLeft<1>(q1), q0), hn::Add(p1, two)));
            np0 = hn::IfThenElse(sp, sP0, wP0);
            np1 = hn::IfThenElse(sp, sP1, p1);
            np2 = hn::IfThenElse(sp, sP2, p2);
            nq0 = hn::IfThenElse(sq, sQ0, wQ0);
            nq1 = hn::IfThenElse(sq, sQ1, q1);
            nq2 = hn::IfThenElse(sq, sQ2, q2);
        }
        // Lanes outside the mask get their old value back, so whole vectors can be written. The
        // outermost rows, p3 and q3, are read but never written.
        auto store = [&](uint8_t* row, hn::Vec<decltype(d)> nv, hn::Vec<decltype(d)> old) {
            hn::StoreU(hn::DemoteTo(d8, hn::IfThenElse(mask, nv, old)), d8, row + i);
        };
        store(rows[1], np2, p2);
        store(rows[2], np1, p1);
        store(rows[3], np0, p0);
        store(rows[4], nq0, q0);
        store(rows[5], nq1, q1);
        store(rows[6], nq2, q2);
    }
}

// Six-tap half samples of a block (w a multiple of 8): horizontal, vertical and centre.
void HalfH(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int h) {
    // At most 8 lanes are used, so stores stay inside a width that is a multiple of 8. The taps
    // reach further than the block: columns -2 to w + 2 of the source must be readable.
    const hn::CappedTag<int16_t, 8> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    const auto c5 = hn::Set(d, 5), c20 = hn::Set(d, 20), r = hn::Set(d, 16);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + y * ss;
        for (size_t x = 0; x < static_cast<size_t>(w); x += N) {
            auto ld = [&](int o) {
                return hn::PromoteTo(d, hn::LoadU(d8, s + static_cast<ptrdiff_t>(x) + o));
            };
            // The taps are 1, -5, 20, 20, -5, 1. For 8-bit input the sum stays between -2550 and
            // 10710, so 16 bits are enough.
            auto v = hn::Add(ld(-2), ld(3));
            v = hn::Sub(v, hn::Mul(hn::Add(ld(-1), ld(2)), c5));
            v = hn::Add(v, hn::Mul(hn::Add(ld(0), ld(1)), c20));
            // The taps add up to 32, hence the rounding 16 and the shift by 5; a flat 100 gives
            // (3200 + 16) >> 5 = 100. DemoteTo saturates to 0..255, which does the clipping:
            // samples 0, 0, 255, 255, 0, 0 give 319 and are stored as 255.
            v = hn::ShiftRight<5>(hn::Add(v, r));
            hn::StoreU(hn::DemoteTo(d8, v), d8, dst + y * ds + x);
        }
    }
}

// Runs the same six taps down the columns, loading whole vectors from six rows at once. Rows -2 to
// h + 2 of the source must be readable, and w must again be a multiple of 8.
void HalfV(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int h) {
    const hn::CappedTag<int16_t, 8> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    const auto c5 = hn::Set(d, 5), c20 = hn::Set(d, 20), r = hn::Set(d, 16);
    for (int y = 0; y < h; ++y) {
        for (size_t x = 0; x < static_cast<size_t>(w); x += N) {
            const uint8_t* s = src + y * ss + x;
            auto ld = [&](int o) { return hn::PromoteTo(d, hn::LoadU(d8, s + o * ss)); };
            auto v = hn::Add(ld(-2), ld(3));
            v = hn::Sub(v, hn::Mul(hn::Add(ld(-1), ld(2)), c5));
            v = hn::Add(v, hn::Mul(hn::Add(ld(0), ld(1)), c20));
            v = hn::ShiftRight<5>(hn::Add(v, r));
            hn::StoreU(hn::DemoteTo(d8, v), d8, dst + y * ds + x);
        }
    }
}

// Filters horizontally first and keeps the sums unrounded, then filters those sums vertically and
// rounds once at the end. Rounding after the first pass would change the result. Columns -2 to w +
// 2 and rows -2 to h + 2 of the source are read.
void HalfC(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int h) {
    const hn::CappedTag<int16_t, 8> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const hn::CappedTag<int32_t, 8> d32;
    const hn::Rebind<uint8_t, decltype(d32)> d8q;
    const hn::Rebind<int16_t, decltype(d32)> d16q;
    const size_t N = hn::Lanes(d);
    const size_t M = hn::Lanes(d32);
    // Holds up to 16 rows plus the five extra ones the vertical taps need, 16 columns each, so
    // neither w nor h may exceed 16. Source row y is kept at row y + 2.
    alignas(64) int16_t tmp[21 * 16];
    const auto c5 = hn::Set(d, 5), c20 = hn::Set(d, 20);
    for (int y = -2; y < h + 3; ++y) {
        const uint8_t* s = src + y * ss;
        for (size_t x = 0; x < static_cast<size_t>(w); x += N) {
            auto ld = [&](int o) {
                return hn::PromoteTo(d, hn::LoadU(d8, s + static_cast<ptrdiff_t>(x) + o));
            };
            auto v = hn::Add(ld(-2), ld(3));
            v = hn::Sub(v, hn::Mul(hn::Add(ld(-1), ld(2)), c5));
            v = hn::Add(v, hn::Mul(hn::Add(ld(0), ld(1)), c20));
            hn::Store(v, d, tmp + (y + 2) * 16 + x);
        }
    }
    // The second pass needs 32 bits, as its sums can reach about 475000. Both passes have a gain
    // of 32, so the total is 1024: rounding adds 512 and the shift is 10. A flat 100 becomes 3200,
    // then 102400, then 100 again.
    const auto k5 = hn::Set(d32, 5), k20 = hn::Set(d32, 20), r = hn::Set(d32, 512);
    const auto zero = hn::Zero(d32), max = hn::Set(d32, 255);
    for (int y = 0; y < h; ++y) {
        for (size_t x = 0; x < static_cast<size_t>(w); x += M) {
            const int16_t* t = tmp + (y + 2) * 16 + x;
            auto ld = [&](int o) { return hn::PromoteTo(d32, hn::LoadU(d16q, t + o * 16)); };
            auto v = hn::Add(ld(-2), ld(3));
            v = hn::Sub(v, hn::Mul(hn::Add(ld(-1), ld(2)), k5));
            v = hn::Add(v, hn::Mul(hn::Add(ld(0), ld(1)), k20));
            v = hn::ShiftRight<10>(hn::Add(v, r));
            v = hn::Min(hn::Max(v, zero), max);
            hn::StoreU(hn::DemoteTo(d8q, v), d8q, dst + y * ds + x);
        }
    }
}

// Averages two blocks with halves rounded up, so 10 and 13 give 12. dst may have its own stride,
// separate from those of both inputs.
void Average(const uint8_t* a, int as, const uint8_t* b, int bs, uint8_t* dst, int ds, int w, int h) {
    const hn::CappedTag<uint8_t, 16> d16;
    const hn::CappedTag<uint8_t, 8> d8;
    auto run = [&](auto d) {
        const size_t N = hn::Lanes(d);
        for (int y = 0; y < h; ++y)
            for (size_t x = 0; x < static_cast<size_t>(w); x += N)
                hn::StoreU(hn::AverageRound(hn::LoadU(d, a + y * as + x), hn::LoadU(d, b + y * bs + x)), d,
                           dst + y * ds + x);
    };
    // The widest vector that divides w exactly is taken, so no store goes past the block. With
    // full-size vectors a width of 16 uses the first form, 8 the second, and 4 the plain loop.
    if (w % static_cast<int>(hn::Lanes(d16)) == 0) {
        run(d16);
    } else if (w % static_cast<int>(hn::Lanes(d8)) == 0) {
        run(d8);
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dst[y * ds + x] = static_cast<uint8_t>((a[y * as + x] + b[y * bs + x] + 1) >> 1);
    }
}

// Filters a vertical luma edge over 16 rows: the 8 columns around it are transposed into rows,
// filtered as a horizontal edge and transposed back.
void LumaEdgeVertical16(uint8_t* edge, int stride, int alpha, int beta, const uint8_t* bs, const uint8_t* tc0,
                        int strong) {
#if HWY_TARGET == HWY_SCALAR
    // The single-lane target has no 16-byte vectors to shuffle, so the transpose is done sample by
    // sample. Row c of t holds column c - 4 relative to the edge.
    alignas(16) uint8_t t[8][16];
    for (int l = 0; l < 16; ++l)
        for (int c = 0; c < 8; ++c)
            t[c][l] = edge[l * stride + c - 4];
    uint8_t* rows[8] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
    LumaEdge16(rows, alpha, beta, bs, tc0, strong);
    // Columns 0 and 7 are p3 and q3, which the filter leaves alone, so only the six between them
    // are copied back.
    for (int l = 0; l < 16; ++l)
        for (int c = 1; c < 7; ++c)
            edge[l * stride + c - 4] = t[c][l];
#else
    const hn::FixedTag<uint8_t, 16> d8;
    const hn::FixedTag<uint8_t, 8> h8;
    const hn::Repartition<uint16_t, decltype(d8)> d16;
    const hn::Repartition<uint32_t, decltype(d8)> d32;
    const hn::Repartition<uint64_t, decltype(d8)> d64;
    auto il16 = [&](auto a, auto b) {
        return hn::BitCast(d8, hn::InterleaveLower(d16, hn::BitCast(d16, a), hn::BitCast(d16, b)));
    };
    auto iu16 = [&](auto a, auto b) {
        return hn::BitCast(d8, hn::InterleaveUpper(d16, hn::BitCast(d16, a), hn::BitCast(d16, b)));
    };
    auto il32 = [&](auto a, auto b) {
        return hn::BitCast(d8, hn::InterleaveLower(d32, hn::BitCast(d32, a), hn::BitCast(d32, b)));
    };
    auto iu32 = [&](auto a, auto b) {
        return hn::BitCast(d8, hn::InterleaveUpper(d32, hn::BitCast(d32, a), hn::BitCast(d32, b)));
    };
    auto il64 = [&](auto a, auto b) {
        return hn::BitCast(d8, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b)));
    };
    auto iu64 = [&](auto a, auto b) {
        return hn::BitCast(d8, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b)));
    };
    uint8_t* src = edge - 4;
    using V = hn::Vec<decltype(d8)>;
    V a[8];
    for (int k = 0; k < 8; ++k) {
        const V r0 = hn::ZeroExtendVector(d8, hn::LoadU(h8, src + (2 * k) * stride));
        const V r1 = hn::ZeroExtendVector(d8, hn::LoadU(h8, src + (2 * k + 1) * stride));
        a[k] = hn::InterleaveLower(d8, r0, r1);
    }
    V b[4], c[4];
    for (int m = 0; m < 4; ++m) {
        b[m] = il16(a[2 * m], a[2 * m + 1]);
        c[m] = iu16(a[2 * m], a[2 * m + 1]);
    }
    const V e0 = il32(b[0], b[1]), e1 = iu32(b[0], b[1]), e2 = il32(b[2], b[3]), e3 = iu32(b[2], b[3]);
    const V f0 = il32(c[0], c[1]), f1 = iu32(c[0], c[1]), f2 = il32(c[2], c[3]), f3 = iu32(c[2], c[3]);
    alignas(16) uint8_t t[8][16];
    hn::Store(il64(e0, e2), d8, t[0]);
    hn::Store(iu64(e0, e2), d8, t[1]);
    hn::Store(il64(e1, e3), d8, t[2]);
    hn::Store(iu64(e1, e3), d8, t[3]);
    hn::Store(il64(f0, f2), d8, t[4]);
    hn::Store(iu64(f0, f2), d8, t[5]);
    hn::Store(il64(f1, f3), d8, t[6]);
    hn::Store(iu64(f1, f3), d8, t[7]);
    uint8_t* rows[8] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
    LumaEdge16(rows, alpha, beta, bs, tc0, strong);
    // Back: 8 rows of 16 into 16 rows of 8.
    V g[4], gh[4];
    for (int k = 0; k < 4; ++k) {
        const V x = hn::Load(d8, t[2 * k]), y = hn::Load(d8, t[2 * k + 1]);
        g[k] = hn::InterleaveLower(d8, x, y);
        gh[k] = hn::InterleaveUpper(d8, x, y);
    }
    const V h0 = il16(g[0], g[1]), h1 = iu16(g[0], g[1]), h2 = il16(g[2], g[3]), h3 = iu16(g[2], g[3]);
    const V k0 = il16(gh[0], gh[1]), k1 = iu16(gh[0], gh[1]), k2 = il16(gh[2], gh[3]),
            k3 = iu16(gh[2], gh[3]);
    const V out[8] = {il32(h0, h2), iu32(h0, h2), il32(h1, h3), iu32(h1, h3),
                      il32(k0, k2), iu32(k0, k2), il32(k1, k3), iu32(k1, k3)};
    // The order of out must match the line order: the lower half is the even line, the upper half
    // the odd one. All eight columns are written, the outer two with the values they had.
    for (int j = 0; j < 8; ++j) {
        hn::StoreU(hn::LowerHalf(h8, out[j]), h8, src + (2 * j) * stride);
        hn::StoreU(hn::UpperHalf(h8, out[j]), h8, src + (2 * j + 1) * stride);
    }
#endif
}

// Filters 8 lines across one chroma edge: rows p1, p0, q0, q1 (8 samples each).
void ChromaEdge8(uint8_t* const* rows, int alpha, int beta, const uint8_t* bs, const uint8_t* tc0) {
    const hn::CappedTag<int16_t, 8> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    const auto va = hn::Set(d, static_cast<int16_t>(alpha));
    const auto vb = hn::Set(d, static_cast<int16_t>(beta));
    const auto zero = hn::Zero(d), one = hn::Set(d, 1), two = hn::Set(d, 2), four = hn::Set(d, 4),
               three = hn::Set(d, 3), max = hn::Set(d, 255);
    const auto absDiff = [](auto a, auto b) { return hn::Abs(hn::Sub(a, b)); };
    for (size_t i = 0; i < 8; i += N) {
        const auto p1 = hn::PromoteTo(d, hn::LoadU(d8, rows[0] + i));
        const auto p0 = hn::PromoteTo(d, hn::LoadU(d8, rows[1] + i));
        const auto q0 = hn::PromoteTo(d, hn::LoadU(d8, rows[2] + i));
        const auto q1 = hn::PromoteTo(d, hn::LoadU(d8, rows[3] + i));
        const auto vbs = hn::PromoteTo(d, hn::LoadU(d8, bs + i));
        // Same line test as for luma, but with only two samples per side there are no smoothness
        // tests on a third one.
        auto mask = hn::And(hn::Gt(vbs, zero), hn::Lt(absDiff(p0, q0), va));
        mask = hn::And(mask, hn::And(hn::Lt(absDiff(p1, p0), vb), hn::Lt(absDiff(q1, q0), vb)));
        if (hn::AllFalse(d, mask))
            continue;
        // The limit is always tc0 + 1, so even a tc0 of 0 allows a change of one.
        const auto tc = hn::Add(hn::PromoteTo(d, hn::LoadU(d8, tc0 + i)), one);
        auto delta =
            hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<2>(hn::Sub(q0, p0)), hn::Sub(p1, q1)), four));
        delta = hn::Min(hn::Max(delta, hn::Neg(tc)), tc);
        // The strength is tested per line here, so strong and normal lines may be mixed in one
        // call. For 60, 60 against 68, 68 the strong form gives 62 and 66; the normal form with
        // tc0 of 1 cuts delta from 3 to 2 and gives the same.
        const auto strong = hn::Gt(vbs, three);
        const auto np0 = hn::IfThenElse(
            strong, hn::ShiftRight<2>(hn::Add(hn::Add(hn::ShiftLeft<1>(p1), p0), hn::Add(q1, two))),
            hn::Min(hn::Max(hn::Add(p0, delta), zero), max));
        const auto nq0 = hn::IfThenElse(
            strong, hn::ShiftRight<2>(hn::Add(hn::Add(hn::ShiftLeft<1>(q1), q0), hn::Add(p1, two))),
            hn::Min(hn::Max(hn::Sub(q0, delta), zero), max));
        // Only p0 and q0 change, so the rows of p1 and q1 are never written.
        hn::StoreU(hn::DemoteTo(d8, hn::IfThenElse(mask, np0, p0)), d8, rows[1] + i);
        hn::StoreU(hn::DemoteTo(d8, hn::IfThenElse(mask, nq0, q0)), d8, rows[2] + i);
    }
}

// Chroma interpolation of an 8- or 4-wide block.
template <size_t kWidth>
void ChromaMcN(const uint8_t* ref, int rs, uint8_t* dst, int ds, int h, int xf, int yf) {
    const hn::CappedTag<int16_t, kWidth> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    // The four weights add up to 64 for fractions 0 to 7, in eighths of a sample. With xf of 2 and
    // yf of 4 they are 24, 8, 24 and 8; samples 10, 20 over 30, 40 then give (1440 + 32) >> 6 =
    // 23. The largest sum, 16352, fits in 16 bits.
    const auto A = hn::Set(d, static_cast<int16_t>((8 - xf) * (8 - yf))),
               B = hn::Set(d, static_cast<int16_t>(xf * (8 - yf)));
    const auto C = hn::Set(d, static_cast<int16_t>((8 - xf) * yf)),
               D = hn::Set(d, static_cast<int16_t>(xf * yf));
    const auto r = hn::Set(d, 32);
    for (int y = 0; y < h; ++y) {
        // One column to the right and one row below the block are read even when their weight is
        // zero, so they must be readable.
        const uint8_t* r0 = ref + y * rs;
        const uint8_t* r1 = r0 + rs;
        for (size_t x = 0; x < kWidth; x += N) {
            auto v = hn::Mul(hn::PromoteTo(d, hn::LoadU(d8, r0 + x)), A);
            v = hn::Add(v, hn::Mul(hn::PromoteTo(d, hn::LoadU(d8, r0 + x + 1)), B));
            v = hn::Add(v, hn::Mul(hn::PromoteTo(d, hn::LoadU(d8, r1 + x)), C));
            v = hn::Add(v, hn::Mul(hn::PromoteTo(d, hn::LoadU(d8, r1 + x + 1)), D));
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<6>(hn::Add(v, r))), d8, dst + y * ds + x);
        }
    }
}

// HWY_EXPORT below takes the name of an ordinary function, so each width of the template gets a
// plain entry of its own.
void ChromaMc8(const uint8_t* ref, int rs, uint8_t* dst, int ds, int h, int xf, int yf) {
    ChromaMcN<8>(ref, rs, dst, ds, h, xf, yf);
}
void ChromaMc4(const uint8_t* ref, int rs, uint8_t* dst, int ds, int h, int xf, int yf) {
    ChromaMcN<4>(ref, rs, dst, ds, h, xf, yf);
}

} // namespace HWY_NAMESPACE
} // namespace h264
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace h264 {

// This part is compiled only once. Each export builds a table with the kernel's version for every
// compiled instruction set, and HWY_DYNAMIC_DISPATCH picks from it the one that suits the running
// processor. A new kernel needs its own export before it can be called that way.
HWY_EXPORT(LumaEdge16);
HWY_EXPORT(LumaEdgeVertical16);
HWY_EXPORT(HalfH);
HWY_EXPORT(HalfV);
HWY_EXPORT(HalfC);
HWY_EXPORT(Average);
HWY_EXPORT(ChromaEdge8);
HWY_EXPORT(ChromaMc8);
HWY_EXPORT(ChromaMc4);

namespace {

// Luma edges: four edges of one macroblock, each over 16 lines.
void lumaEdges(uint8_t* pix, int across, int along, const uint8_t* alpha, const uint8_t* beta,
               const uint8_t* tc0, const uint8_t* bs, bool vertical) {
    // The edges must be done in rising order: the samples before edge e + 1 are those after edge
    // e, already filtered. across is the step from one side of the edge to the other, along the
    // step from line to line, which only vertical edges use.
    for (int e = 0; e < 4; ++e) {
        const uint8_t* ebs = bs + e * 4;
        // An edge with four zero strengths is not even read, so for edge 0 the samples before pix
        // need not exist in that case.
        if (!(ebs[0] | ebs[1] | ebs[2] | ebs[3]))
            continue;
        uint8_t lineBs[16], lineTc[16];
        for (int k = 0; k < 16; ++k) {
            lineBs[k] = ebs[k >> 2];
            lineTc[k] = tc0[e * 4 + (k >> 2)];
        }
        // Entry 0 of alpha and beta belongs to the macroblock's outer edge, entry 1 to its three
        // inner edges.
        const int a = alpha[e ? 1 : 0], b = beta[e ? 1 : 0];
        uint8_t* edge = pix + e * 4 * across;
        if (!vertical) {
            uint8_t* rows[8];
            for (int r = 0; r < 8; ++r)
                rows[r] = edge + (r - 4) * across;
            // The first strength chooses the filter for all 16 lines, so a strength of 4 is
            // expected to apply to the whole edge and not to some of its groups.
            HWY_DYNAMIC_DISPATCH(LumaEdge16)(rows, a, b, lineBs, lineTc, ebs[0] == 4);
            continue;
        }
        HWY_DYNAMIC_DISPATCH(LumaEdgeVertical16)(edge, along, a, b, lineBs, lineTc, ebs[0] == 4);
    }
}

int deblockLumaVerticalSimd(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                            const uint8_t* tc0, const uint8_t* bs) {
    // A vertical edge is crossed by moving one sample and followed by moving one row; the
    // horizontal version below swaps the two steps.
    lumaEdges(pix, 1, stride, alpha, beta, tc0, bs, true);
    return 0;
}
int deblockLumaHorizontalSimd(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                              const uint8_t* tc0, const uint8_t* bs) {
    lumaEdges(pix, stride, 1, alpha, beta, tc0, bs, false);
    return 0;
}

// Filters the two edges of one 8x8 chroma plane, 4 samples apart, so Cb and Cr need a call each.
// Vertical edges go through a small transposed copy because the kernel works on rows.
void chromaEdges(uint8_t* pix, int across, int along, const uint8_t* alpha, const uint8_t* beta,
                 const uint8_t* tc0, const uint8_t* bs, bool vertical) {
    for (int ce = 0; ce < 2; ++ce) {
        // Strengths are laid out for the four luma edges. Chroma has half the resolution, so its
        // edge at 4 matches the luma edge at 8, which is edge 2 and starts at entry 8.
        const uint8_t* ebs = bs + ce * 8;
        if (!(ebs[0] | ebs[1] | ebs[2] | ebs[3]))
            continue;
        uint8_t lineBs[8], lineTc[8];
        for (int k = 0; k < 8; ++k) {
            lineBs[k] = ebs[k >> 1];
            // Unlike bs, tc0 is packed by chroma edge: the second edge starts at entry 4, not 8.
            // Each entry covers two chroma lines.
            lineTc[k] = tc0[ce * 4 + (k >> 1)];
        }
        uint8_t* edge = pix + ce * 4 * across;
        if (!vertical) {
            uint8_t* rows[4] = {edge - 2 * across, edge - across, edge, edge + across};
            HWY_DYNAMIC_DISPATCH(ChromaEdge8)(rows, alpha[ce], beta[ce], lineBs, lineTc);
            continue;
        }
        alignas(16) uint8_t t[4][16];
        for (int l = 0; l < 8; ++l)
            for (int c = 0; c < 4; ++c)
                t[c][l] = edge[l * along + c - 2];
        uint8_t* rows[4] = {t[0], t[1], t[2], t[3]};
        HWY_DYNAMIC_DISPATCH(ChromaEdge8)(rows, alpha[ce], beta[ce], lineBs, lineTc);
        // Only the two columns next to the edge can have changed, so only they are copied back.
        for (int l = 0; l < 8; ++l) {
            edge[l * along - 1] = t[1][l];
            edge[l * along] = t[2][l];
        }
    }
}

int deblockChromaVerticalSimd(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                              const uint8_t* tc0, const uint8_t* bs) {
    chromaEdges(pix, 1, stride, alpha, beta, tc0, bs, true);
    return 0;
}
int deblockChromaHorizontalSimd(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                                const uint8_t* tc0, const uint8_t* bs) {
    chromaEdges(pix, stride, 1, alpha, beta, tc0, bs, false);
    return 0;
}

int chromaMcSimd(const uint8_t* ref, int rs, uint8_t* dst, int ds, int w, int h, int xf, int yf) {
    // Other widths and whole-sample vectors go to the portable routine; the kernels would write 4
    // or 8 columns regardless of w.
    if ((w != 8 && w != 4) || (!xf && !yf))
        return chroma_mc_c(ref, rs, dst, ds, w, h, xf, yf);
    if (w == 8)
        HWY_DYNAMIC_DISPATCH(ChromaMc8)(ref, rs, dst, ds, h, xf, yf);
    else
        HWY_DYNAMIC_DISPATCH(ChromaMc4)(ref, rs, dst, ds, h, xf, yf);
    return 0;
}

// Builds each quarter-sample position from half-sample blocks and, where needed, the average of
// two. Narrow blocks use the portable form, because the half-sample kernels need a width that is a
// multiple of 8.
int lumaMcSimd(const uint8_t* ref, int rs, uint8_t* dst, int ds, int xf, int yf, int w, int h) {
    if (w < 8)
        return luma_mc_c(ref, rs, dst, ds, xf, yf, w, h);
    // Both scratch blocks have a stride of 16 and room for 16 rows, which limits w and h to 16.
    alignas(64) uint8_t t1[16 * 16], t2[16 * 16];
    auto H = [&](const uint8_t* s, uint8_t* o) { HWY_DYNAMIC_DISPATCH(HalfH)(s, rs, o, 16, w, h); };
    auto V = [&](const uint8_t* s, uint8_t* o) { HWY_DYNAMIC_DISPATCH(HalfV)(s, rs, o, 16, w, h); };
    auto C = [&](uint8_t* o) { HWY_DYNAMIC_DISPATCH(HalfC)(ref, rs, o, 16, w, h); };
    auto avg = [&](const uint8_t* a, int as, const uint8_t* b) {
        HWY_DYNAMIC_DISPATCH(Average)(a, as, b, 16, dst, ds, w, h);
    };
    auto copy = [&](const uint8_t* s, int st) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + y * ds, s + y * st, static_cast<size_t>(w));
    };
    // The fractions are in quarter samples, 0 to 3 each, so xf of 3 and yf of 1 select case 7.
    switch (xf + 4 * yf) {
    case 0:
        copy(ref, rs);
        break;
    case 1:
        H(ref, t1), avg(ref, rs, t1);
        break;
    case 2:
        H(ref, t1), copy(t1, 16);
        break;
    case 3:
        // At three quarters the nearer whole sample is the one to the right, hence ref + 1; case 1
        // uses ref itself.
        H(ref, t1), avg(ref + 1, rs, t1);
        break;
    case 4:
        V(ref, t1), avg(ref, rs, t1);
        break;
    case 5:
        // Diagonal quarter positions average the nearest horizontal and vertical half samples. The
        // other three corners, cases 7, 13 and 15, move the vertical one by a column, the
        // horizontal one by a row, or both.
        H(ref, t1), V(ref, t2), avg(t1, 16, t2);
        break;
    case 6:
        // Positions next to the centre average it with the closest half sample: above here, to the
        // left in case 9, to the right in case 11 and below in case 14.
        H(ref, t1), C(t2), avg(t1, 16, t2);
        break;
    case 7:
        H(ref, t1), V(ref + 1, t2), avg(t1, 16, t2);
        break;
    case 8:
        V(ref, t1), copy(t1, 16);
        break;
    case 9:
        V(ref, t1), C(t2), avg(t1, 16, t2);
        break;
    case 10:
        C(t1), copy(t1, 16);
        break;
    case 11:
        V(ref + 1, t1), C(t2), avg(t1, 16, t2);
        break;
    case 12:
        V(ref, t1), avg(ref + rs, rs, t1);
        break;
    case 13:
        V(ref, t1), H(ref + rs, t2), avg(t1, 16, t2);
        break;
    case 14:
        H(ref + rs, t1), C(t2), avg(t1, 16, t2);
        break;
    default:
        V(ref + 1, t1), H(ref + rs, t2), avg(t1, 16, t2);
        break;
    }
    return 0;
}

} // namespace

// Gives outside callers the same routine that goes into the table, including its fallback for
// narrow blocks.
int luma_mc_simd(const uint8_t* ref, int rs, uint8_t* dst, int ds, int xf, int yf, int w, int h) {
    return lumaMcSimd(ref, rs, dst, ds, xf, yf, w, h);
}

void dsp_fill_table(dsp_routine_table* t) {
    // The portable routines go in first, so that slots without a vector form here, such as intra
    // prediction and residuals, are still filled. Calling this after the assignments would undo
    // them.
    dsp_fill_table_portable(t);
    t->deblock_luma_vertical = deblockLumaVerticalSimd;
    t->deblock_luma_horizontal = deblockLumaHorizontalSimd;
    t->luma_mc = lumaMcSimd;
    t->chroma_mc = chromaMcSimd;
    t->deblock_chroma_vertical = deblockChromaVerticalSimd;
    t->deblock_chroma_horizontal = deblockChromaHorizontalSimd;
}

} // namespace h264
#endif // HWY_ONCE
