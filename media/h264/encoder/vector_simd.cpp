// The encoder's vector routines, compiled for several instruction sets and chosen at run time: block
// costs, half samples, averages, the forward transform and the coefficient threshold test. Each gives the
// integers its definition in vector.h states.
#undef HWY_TARGET_INCLUDE
// Names this file by its include path, because foreach_target.h includes it again for each
// instruction set compiled. The code between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is built
// on each pass into a namespace of its own. The part under HWY_ONCE is built a single time and
// holds the dispatch tables and the public functions that call through them. If the file moves,
// this path has to move with it, or the passes include the wrong file or none.
#define HWY_TARGET_INCLUDE "media/h264/encoder/vector_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "media/h264/encoder/vector.h"

// Code from here to HWY_AFTER_NAMESPACE may use the instructions of the target being compiled.
// Helpers that must exist once, such as the edge transpose and the coefficient regrouping, belong
// below under HWY_ONCE instead.
HWY_BEFORE_NAMESPACE();
namespace h264::enc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The three half-sample planes of a whole area in one pass down its rows. Each row's horizontal
// six-tap sums are made once and kept in a ring of six rows (ring: 6 * w values): the horizontal half
// sample is the row's own sum rounded, the centre one the vertical six-tap of six rows' sums; the
// vertical half sample is taken from the samples themselves.
void HalfPlanes(const uint8_t* ref, int stride, uint8_t* hp, uint8_t* vp, uint8_t* cp, int w, int h,
                int16_t* ring) {
    // Both tags are capped at 8 lanes. As w is a multiple of 8, the steps by N and M end exactly
    // at w and no store runs past the area.
    const hn::CappedTag<int16_t, 8> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const hn::CappedTag<int32_t, 8> d32;
    const hn::Rebind<int16_t, decltype(d32)> d16q;
    const hn::Rebind<uint8_t, decltype(d32)> d8q;
    const size_t N = hn::Lanes(d), M = hn::Lanes(d32);
    const auto c5 = hn::Set(d, 5), c20 = hn::Set(d, 20), r16 = hn::Set(d, 16);
    // With 8-bit inputs the sum lies between -10 * 255 = -2550 and 42 * 255 = 10710, so 16-bit
    // lanes hold it exactly. It is returned unrounded because the centre plane needs the full
    // value.
    const auto sixTap = [&](auto a, auto b, auto c, auto e, auto f, auto g) {
        auto v = hn::Add(a, g);
        v = hn::Sub(v, hn::Mul(hn::Add(b, f), c5));
        return hn::Add(v, hn::Mul(hn::Add(c, e), c20));
    };
    // Stores the raw horizontal sums of row y, which may lie above or below the area. The taps
    // reach from x - 2 to x + 3, which is where the 2 samples left and 3 right of the area are
    // read.
    auto hrow = [&](int y, int16_t* out) {
        const uint8_t* s = ref + static_cast<ptrdiff_t>(y) * stride;
        for (size_t x = 0; x < static_cast<size_t>(w); x += N) {
            auto ld = [&](int o) {
                return hn::PromoteTo(d, hn::LoadU(d8, s + static_cast<ptrdiff_t>(x) + o));
            };
            hn::StoreU(sixTap(ld(-2), ld(-1), ld(0), ld(1), ld(2), ld(3)), d, out + x);
        }
    };
    // Rows -2 to 2 fill slots 0 to 4, so the loop below has to add just one new row for each
    // output row.
    for (int i = 0; i < 5; ++i)
        hrow(i - 2, ring + i * w);
    // The centre sample filters sums that are already scaled by 32, so the total scale is 1024:
    // add 512, shift by 10. The total can reach 42 * 10710 + 10 * 2550 = 475320, which is why this
    // pass runs in 32-bit lanes.
    const auto k5 = hn::Set(d32, 5), k20 = hn::Set(d32, 20), r512 = hn::Set(d32, 512);
    const auto zero = hn::Zero(d32), max = hn::Set(d32, 255);
    for (int y = 0; y < h; ++y) {
        // Row y + 3 takes the slot of the row that has just gone out of use. At y = 0 it fills
        // slot 5; at y = 1 row 4 goes to slot 0 over row -2, which is no longer needed. This must
        // come before the rows are gathered, since rows[5] is the row made here.
        hrow(y + 3, ring + ((y + 5) % 6) * w);
        const int16_t* rows[6];
        // rows[k] is picture row y - 2 + k, whichever slot it sits in, so rows[2] is the row being
        // produced.
        for (int k = 0; k < 6; ++k)
            rows[k] = ring + ((y + k) % 6) * w;
        const ptrdiff_t o = static_cast<ptrdiff_t>(y) * stride;
        for (size_t x = 0; x < static_cast<size_t>(w); x += N) {
            const auto own = hn::LoadU(d, rows[2] + x);
            // DemoteTo saturates to 0..255, which is the clipping the half sample needs; the sums
            // themselves can be negative or exceed the sample range after the shift.
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<5>(hn::Add(own, r16))), d8, hp + o + x);
            const uint8_t* s = ref + o + static_cast<ptrdiff_t>(x);
            auto col = [&](int k) { return hn::PromoteTo(d, hn::LoadU(d8, s + k * stride)); };
            // The column taps read rows y - 2 to y + 3 of the source itself, so the vertical
            // output must not be written over ref: later rows still read the ones above them.
            const auto v = sixTap(col(-2), col(-1), col(0), col(1), col(2), col(3));
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<5>(hn::Add(v, r16))), d8, vp + o + x);
        }
        for (size_t x = 0; x < static_cast<size_t>(w); x += M) {
            auto ld = [&](int k) { return hn::PromoteTo(d32, hn::LoadU(d16q, rows[k] + x)); };
            auto v = hn::Add(ld(0), ld(5));
            v = hn::Sub(v, hn::Mul(hn::Add(ld(1), ld(4)), k5));
            v = hn::Add(v, hn::Mul(hn::Add(ld(2), ld(3)), k20));
            v = hn::ShiftRight<10>(hn::Add(v, r512));
            v = hn::Min(hn::Max(v, zero), max);
            hn::StoreU(hn::DemoteTo(d8q, v), d8q, cp + o + x);
        }
    }
}

// (a + b + 1) >> 1 of two plane blocks, W wide, into a 16-stride block.
template <int W>
void AvgRows(const uint8_t* a, const uint8_t* b, int stride, uint8_t* dst16, int h) {
    // The tag has at most W lanes, and a target with shorter vectors takes several steps a row.
    // Either way exactly W bytes are read from each input and written.
    const hn::CappedTag<uint8_t, W> d;
    const size_t N = hn::Lanes(d);
    for (int y = 0; y < h; ++y, a += stride, b += stride, dst16 += 16)
        for (size_t x = 0; x < static_cast<size_t>(W); x += N)
            hn::StoreU(hn::AverageRound(hn::LoadU(d, a + x), hn::LoadU(d, b + x)), d, dst16 + x);
}
void Avg16(const uint8_t* a, const uint8_t* b, int stride, uint8_t* dst16, int h) {
    AvgRows<16>(a, b, stride, dst16, h);
}
void Avg8(const uint8_t* a, const uint8_t* b, int stride, uint8_t* dst16, int h) {
    AvgRows<8>(a, b, stride, dst16, h);
}

// Forward core transform of one row of four 4x4 blocks of a 16-wide block (src - pred): the column
// pass down each column, then the row pass with the four values of each block row deinterleaved.
// out[(k * 4 + bx) * 4 + u] receives coefficient (k, u) of block bx.
void FdctBlockRow(const uint8_t* src, int ss, const uint8_t* pred, int ps, int16_t* out) {
    // Differences are within +-255 and each pass grows them at most sixfold, to 1530 and then
    // 9180, so 16-bit lanes never overflow.
    const hn::CappedTag<int16_t, 16> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    // Holds the column pass as four rows of 16: value k of picture column x is at t[k * 16 + x].
    alignas(64) int16_t t[64];
    for (size_t x = 0; x < 16; x += N) {
        auto diff = [&](int r) {
            return hn::Sub(hn::PromoteTo(d, hn::LoadU(d8, src + r * ss + x)),
                           hn::PromoteTo(d, hn::LoadU(d8, pred + r * ps + x)));
        };
        const auto r0 = diff(0), r1 = diff(1), r2 = diff(2), r3 = diff(3);
        // The same butterfly serves both passes. Nothing is rounded in either, so doing columns
        // first gives the same integers as the inline single-block version in vector.h, which does
        // rows first. A difference of 1 everywhere gives 4 in row 0 after this pass and 16 as the
        // DC after the next.
        const auto s03 = hn::Add(r0, r3), d03 = hn::Sub(r0, r3), s12 = hn::Add(r1, r2), d12 = hn::Sub(r1, r2);
        hn::StoreU(hn::Add(s03, s12), d, t + x);
        hn::StoreU(hn::Add(hn::Add(d03, d03), d12), d, t + 16 + x);
        hn::StoreU(hn::Sub(s03, s12), d, t + 32 + x);
        hn::StoreU(hn::Sub(d03, hn::Add(d12, d12)), d, t + 48 + x);
    }
    for (size_t l = 0; l < 16; l += N) {
        hn::Vec<decltype(d)> v0, v1, v2, v3;
        // Lane i of v0 to v3 receives the four neighbouring values of group l + i, a group being
        // one row of one block. One vector therefore transforms N block rows at once, and the
        // interleaved store puts each row's four coefficients side by side again.
        hn::LoadInterleaved4(d, t + l * 4, v0, v1, v2, v3);
        const auto s03 = hn::Add(v0, v3), d03 = hn::Sub(v0, v3), s12 = hn::Add(v1, v2), d12 = hn::Sub(v1, v2);
        hn::StoreInterleaved4(hn::Add(s03, s12), hn::Add(hn::Add(d03, d03), d12), hn::Sub(s03, s12),
                              hn::Sub(d03, hn::Add(d12, d12)), d, out + l * 4);
    }
}

// SAD of a block against the rounded average of two others, without storing the average.
uint32_t SadAvg(const uint8_t* s, int ss, const uint8_t* a, const uint8_t* b, int abs, int w, int h) {
    const hn::CappedTag<uint8_t, 16> d16;
    const hn::CappedTag<uint8_t, 8> d8;
    // Generic over the tag so that the 16-lane and 8-lane paths share one body. It needs w to be a
    // multiple of the lane count, which the callers below test first.
    auto run = [&](auto d) {
        const size_t N = hn::Lanes(d);
        const hn::Repartition<uint64_t, decltype(d)> d64;
        auto acc = hn::Zero(d64);
        for (int y = 0; y < h; ++y)
            for (size_t x = 0; x < static_cast<size_t>(w); x += N) {
                const auto p = hn::AverageRound(hn::LoadU(d, a + y * abs + x), hn::LoadU(d, b + y * abs + x));
                const auto v = hn::LoadU(d, s + y * ss + x);
                // One of the two saturated differences is zero, so their OR is the absolute
                // difference: for 10 and 13 it is 0 | 3 = 3. SumsOf8 adds each run of eight bytes
                // into a 64-bit lane, which leaves no overflow to consider.
                acc = hn::Add(acc, hn::SumsOf8(hn::Or(hn::SaturatedSub(v, p), hn::SaturatedSub(p, v))));
            }
        return static_cast<uint32_t>(hn::GetLane(hn::SumOfLanes(d64, acc)));
    };
    // The width must divide evenly into vectors, or the last load in a row would count samples
    // outside the block. With 16 and 8 lanes, a width of 8 fails the first test and passes the
    // second, while a width of 4 fails both and takes the plain loop.
    if (w % static_cast<int>(hn::Lanes(d16)) == 0)
        return run(d16);
    if (w % static_cast<int>(hn::Lanes(d8)) == 0)
        return run(d8);
    uint32_t sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The sum is formed in int, so the rounding matches AverageRound: 3 and 4 average to
            // (3 + 4 + 1) >> 1 = 4.
            const int v = s[y * ss + x] - ((a[y * abs + x] + b[y * abs + x] + 1) >> 1);
            sum += static_cast<uint32_t>(v < 0 ? -v : v);
        }
    return sum;
}

// 16x16 SAD with its four 8x8 quarters (top-left, top-right, bottom-left, bottom-right).
uint32_t Sad16Quad(const uint8_t* a, int as, const uint8_t* b, int bs, uint32_t* quad) {
#if HWY_TARGET == HWY_SCALAR
    uint32_t q[4] = {0, 0, 0, 0};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int v = a[y * as + x] - b[y * bs + x];
            // Bit 3 of y picks the lower pair and bit 3 of x the right one: sample (x = 3, y = 9)
            // counts in q[2], bottom-left.
            q[(y >> 3) * 2 + (x >> 3)] += static_cast<uint32_t>(v < 0 ? -v : v);
        }
    for (int i = 0; i < 4; ++i)
        quad[i] = q[i];
    return q[0] + q[1] + q[2] + q[3];
#else
    // Exactly 16 lanes are wanted here, not a cap: the two 64-bit sums of a row are then its left
    // and right halves. HWY_SCALAR has one-lane vectors, hence its separate path above.
    const hn::FixedTag<uint8_t, 16> d;
    const hn::Repartition<uint64_t, decltype(d)> d64;
    auto top = hn::Zero(d64), bottom = hn::Zero(d64);
    for (int y = 0; y < 16; ++y) {
        const auto va = hn::LoadU(d, a + y * as), vb = hn::LoadU(d, b + y * bs);
        // Lane 0 gets the left eight columns and lane 1 the right eight. Keeping separate
        // accumulators for rows 0-7 and 8-15 yields the four quarters with no further shuffling.
        const auto s8 = hn::SumsOf8(hn::Or(hn::SaturatedSub(va, vb), hn::SaturatedSub(vb, va)));
        if (y < 8)
            top = hn::Add(top, s8);
        else
            bottom = hn::Add(bottom, s8);
    }
    // Store, unlike StoreU, needs aligned memory, so the alignment of these arrays must stay.
    alignas(16) uint64_t t[2], u[2];
    hn::Store(top, d64, t);
    hn::Store(bottom, d64, u);
    quad[0] = static_cast<uint32_t>(t[0]);
    quad[1] = static_cast<uint32_t>(t[1]);
    quad[2] = static_cast<uint32_t>(u[0]);
    quad[3] = static_cast<uint32_t>(u[1]);
    return quad[0] + quad[1] + quad[2] + quad[3];
#endif
}

// SAD of fixed-size blocks, fully unrolled.
template <int W, int H>
uint32_t SadFixed(const uint8_t* a, int as, const uint8_t* b, int bs) {
    const hn::CappedTag<uint8_t, W> d;
    const size_t N = hn::Lanes(d);
    const hn::Repartition<uint64_t, decltype(d)> d64;
    auto acc = hn::Zero(d64);
    HWY_UNROLL(1)
    for (int y = 0; y < H; ++y) {
        for (size_t x = 0; x < static_cast<size_t>(W); x += N) {
            const auto va = hn::LoadU(d, a + x), vb = hn::LoadU(d, b + x);
            acc = hn::Add(acc, hn::SumsOf8(hn::Or(hn::SaturatedSub(va, vb), hn::SaturatedSub(vb, va))));
        }
        a += as;
        b += bs;
    }
    return static_cast<uint32_t>(hn::GetLane(hn::SumOfLanes(d64, acc)));
}
// The four wrappers below give each template instance a plain name, as HWY_EXPORT takes a function
// name and not a template argument list.
uint32_t Sad16x16(const uint8_t* a, int as, const uint8_t* b, int bs) {
    return SadFixed<16, 16>(a, as, b, bs);
}
uint32_t Sad16x8(const uint8_t* a, int as, const uint8_t* b, int bs) {
    return SadFixed<16, 8>(a, as, b, bs);
}
uint32_t Sad8x16(const uint8_t* a, int as, const uint8_t* b, int bs) {
    return SadFixed<8, 16>(a, as, b, bs);
}
uint32_t Sad8x8(const uint8_t* a, int as, const uint8_t* b, int bs) {
    return SadFixed<8, 8>(a, as, b, bs);
}

// Whether |c| <= t at every one of 16 positions.
bool Within16(const int16_t* c, const int16_t* t) {
    const hn::CappedTag<int16_t, 16> d;
    const size_t N = hn::Lanes(d);
    auto over = hn::Zero(d);
    // Collects failures over all 16 positions and tests them once at the end, with no early exit.
    // The comparison is strict, so a coefficient equal to its threshold still passes: -5 against 5
    // is within.
    for (size_t i = 0; i < 16; i += N)
        over = hn::Or(over, hn::VecFromMask(d, hn::Gt(hn::Abs(hn::LoadU(d, c + i)), hn::LoadU(d, t + i))));
    return hn::AllFalse(d, hn::Ne(over, hn::Zero(d)));
}

// Sum of absolute differences of a w x h block against another.
template <class D>
uint32_t SadRows(D d, const uint8_t* a, int as, const uint8_t* b, int bs, int w, int h) {
    const size_t N = hn::Lanes(d);
    const hn::Repartition<uint64_t, D> d64;
    auto acc = hn::Zero(d64);
    for (int y = 0; y < h; ++y)
        for (size_t x = 0; x < static_cast<size_t>(w); x += N) {
            const auto va = hn::LoadU(d, a + y * as + x), vb = hn::LoadU(d, b + y * bs + x);
            acc = hn::Add(acc, hn::SumsOf8(hn::Or(hn::SaturatedSub(va, vb), hn::SaturatedSub(vb, va))));
        }
    return static_cast<uint32_t>(hn::GetLane(hn::SumOfLanes(d64, acc)));
}

// The general size path, which h264enc_sad uses for sizes without a fixed version, such as 4x4.
// The lane tests are the same as in SadAvg: full vectors where the width allows, else sample by
// sample.
uint32_t Sad(const uint8_t* a, int as, const uint8_t* b, int bs, int w, int h) {
    const hn::CappedTag<uint8_t, 16> d16;
    const hn::CappedTag<uint8_t, 8> d8;
    if (w % static_cast<int>(hn::Lanes(d16)) == 0)
        return SadRows(d16, a, as, b, bs, w, h);
    if (w % static_cast<int>(hn::Lanes(d8)) == 0)
        return SadRows(d8, a, as, b, bs, w, h);
    uint32_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = a[y * as + x] - b[y * bs + x];
            s += static_cast<uint32_t>(v < 0 ? -v : v);
        }
    return s;
}

// The loop filter across one edge, vectorised along it: row k of `rows` (stride apart) holds sample k
// across the edge for every line (luma: p3 p2 p1 p0 q0 q1 q2 q3; chroma: p1 p0 q0 q1), lanes are the
// lines along the edge, bs and tc0 one value a line. A luma edge of strength 4 is filtered strongly.
template <bool kChroma>
void FilterAcross(uint8_t* rows, ptrdiff_t stride, int lines, const uint8_t* bs, const uint8_t* tc0,
                  int alpha, int beta, bool strong) {
    // Up to 16 lines are handled at once, even when lines is 8. A 16-lane vector then also loads
    // and stores the eight bytes after a chroma edge, so bs and tc0 need 16 entries, and zero
    // strengths beyond the edge make those bytes go back with the values read.
    const hn::CappedTag<int16_t, 16> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    const auto va = hn::Set(d, static_cast<int16_t>(alpha)), vb = hn::Set(d, static_cast<int16_t>(beta));
    const auto zero = hn::Zero(d), one = hn::Set(d, 1), two = hn::Set(d, 2), four = hn::Set(d, 4);
    const auto top = hn::Set(d, 255);
    const auto dist = [](auto a, auto b) { return hn::Abs(hn::Sub(a, b)); };
    // Row index of p0. Chroma holds two samples on each side of the edge and luma four, and the
    // other rows are addressed relative to this one.
    constexpr int p0r = kChroma ? 1 : 3;
    for (size_t x = 0; x < static_cast<size_t>(lines); x += N) {
        // Every sample a step needs is loaded before its first put, so both sides are computed
        // from unfiltered values. Keep that order when changing the filters.
        const auto row = [&](int k) { return hn::PromoteTo(d, hn::LoadU(d8, rows + k * stride + x)); };
        const auto put = [&](int k, auto v) { hn::StoreU(hn::DemoteTo(d8, v), d8, rows + k * stride + x); };
        const auto p1 = row(p0r - 1), p0 = row(p0r), q0 = row(p0r + 1), q1 = row(p0r + 2);
        const auto vbs = hn::PromoteTo(d, hn::LoadU(d8, bs + x));
        // A line is filtered only if it has a non-zero strength, the step across the edge is below
        // alpha and the steps next to it are below beta. Larger steps are taken as picture content
        // and kept.
        const auto on = hn::And(hn::And(hn::Gt(vbs, zero), hn::Lt(dist(p0, q0), va)),
                                hn::And(hn::Lt(dist(p1, p0), vb), hn::Lt(dist(q1, q0), vb)));
        // Leaves the samples unwritten when no line in the vector qualifies.
        if (hn::AllFalse(d, on))
            continue;
        if (kChroma && strong) {
            const auto np0 = hn::ShiftRight<2>(hn::Add(hn::Add(hn::Add(p1, p1), hn::Add(p0, q1)), two));
            const auto nq0 = hn::ShiftRight<2>(hn::Add(hn::Add(hn::Add(q1, q1), hn::Add(q0, p1)), two));
            put(p0r, hn::IfThenElse(on, np0, p0));
            put(p0r + 1, hn::IfThenElse(on, nq0, q0));
            continue;
        }
        if (kChroma) {
            // Chroma changes only p0 and q0, and its limit is always tC0 + 1, with no dependence
            // on p2 and q2, which are not loaded for chroma.
            const auto tc = hn::Add(hn::PromoteTo(d, hn::LoadU(d8, tc0 + x)), one);
            auto delta =
                hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<2>(hn::Sub(q0, p0)), hn::Sub(p1, q1)), four));
            delta = hn::Min(hn::Max(delta, hn::Neg(tc)), tc);
            put(p0r, hn::IfThenElse(on, hn::Min(hn::Max(hn::Add(p0, delta), zero), top), p0));
            put(p0r + 1, hn::IfThenElse(on, hn::Min(hn::Max(hn::Sub(q0, delta), zero), top), q0));
            continue;
        }
        const auto p2 = row(1), q2 = row(6);
        // Whether each side is smooth. In the normal filter a smooth side widens the limit by one
        // and has its second sample adjusted; in the strong filter it selects the three-sample
        // version.
        const auto ap = hn::Lt(dist(p2, p0), vb), aq = hn::Lt(dist(q2, q0), vb);
        if (!strong) {
            const auto c0 = hn::PromoteTo(d, hn::LoadU(d8, tc0 + x));
            const auto tc = hn::Add(c0, hn::Add(hn::IfThenElseZero(ap, one), hn::IfThenElseZero(aq, one)));
            // With p1 = p0 = 50 and q0 = q1 = 58 this is (32 - 8 + 4) >> 3 = 3. If tC0 is 1 and
            // both sides are smooth, tc is 3, so p0 becomes 53 and q0 becomes 55.
            auto delta =
                hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<2>(hn::Sub(q0, p0)), hn::Sub(p1, q1)), four));
            delta = hn::Min(hn::Max(delta, hn::Neg(tc)), tc);
            const auto avg = hn::ShiftRight<1>(hn::Add(hn::Add(p0, q0), one));
            // The correction of the second sample is limited by tC0 itself, not by the widened tc.
            // Continuing the numbers with p2 = 50: avg is 54, c is (50 + 54 - 100) >> 1 = 2,
            // limited to 1, and p1 becomes 51.
            const auto side = [&](auto x2, auto x1) {
                const auto c = hn::ShiftRight<1>(hn::Sub(hn::Add(x2, avg), hn::Add(x1, x1)));
                return hn::Add(x1, hn::Min(hn::Max(c, hn::Neg(c0)), c0));
            };
            put(2, hn::IfThenElse(hn::And(on, ap), side(p2, p1), p1));
            put(5, hn::IfThenElse(hn::And(on, aq), side(q2, q1), q1));
            put(3, hn::IfThenElse(on, hn::Min(hn::Max(hn::Add(p0, delta), zero), top), p0));
            put(4, hn::IfThenElse(on, hn::Min(hn::Max(hn::Sub(q0, delta), zero), top), q0));
            continue;
        }
        const auto p3 = row(0), q3 = row(7);
        // The three-sample version also needs a small step across the edge. With alpha = 28 the
        // bound is 9, so a step of 8 qualifies and a step of 9 falls back to changing p0 and q0
        // alone.
        const auto near = hn::Lt(dist(p0, q0), hn::Set(d, static_cast<int16_t>((alpha >> 2) + 2)));
        const auto pq = hn::Add(p0, q0);
        // p side: the three samples where it is smooth, else p0 alone; the q side mirrors it.
        const auto strongSide = [&](auto x0, auto x1, auto x2, auto x3, auto y1, auto smooth, int k0, int k1,
                                    int k2) {
            // x0 to x3 run away from the edge on the side being filtered, and y1 is the second
            // sample on the other side. For a flat 50 meeting a flat 58, the p side becomes 51,
            // 52, 53 and the q side 55, 56, 57.
            const auto full = hn::And(on, hn::And(smooth, near));
            const auto n0 = hn::ShiftRight<3>(
                hn::Add(hn::Add(hn::Add(x2, hn::Add(x1, x1)), hn::Add(pq, pq)), hn::Add(y1, four)));
            const auto n1 = hn::ShiftRight<2>(hn::Add(hn::Add(x2, x1), hn::Add(pq, two)));
            const auto n2 = hn::ShiftRight<3>(hn::Add(hn::Add(hn::Add(x3, x3), hn::Add(hn::Add(x2, x2), x2)),
                                                      hn::Add(hn::Add(x1, pq), four)));
            const auto weak = hn::ShiftRight<2>(hn::Add(hn::Add(hn::Add(x1, x1), hn::Add(x0, y1)), two));
            put(k0, hn::IfThenElse(full, n0, hn::IfThenElse(on, weak, x0)));
            put(k1, hn::IfThenElse(full, n1, x1));
            put(k2, hn::IfThenElse(full, n2, x2));
        };
        strongSide(p0, p1, p2, p3, q1, ap, 3, 2, 1);
        // Uses the vectors loaded before the p side was stored, so the result does not depend on
        // which side goes first.
        strongSide(q0, q1, q2, q3, p1, aq, 4, 5, 6);
    }
}
void LumaAcross(uint8_t* rows, ptrdiff_t stride, const uint8_t* bs, const uint8_t* tc0, int alpha, int beta,
                bool strong) {
    FilterAcross<false>(rows, stride, 16, bs, tc0, alpha, beta, strong);
}
void ChromaAcross(uint8_t* rows, ptrdiff_t stride, const uint8_t* bs, const uint8_t* tc0, int alpha, int beta,
                  bool strong) {
    FilterAcross<true>(rows, stride, 8, bs, tc0, alpha, beta, strong);
}

// Chroma interpolation of a W-wide block: the four weights in 16-bit lanes.
template <int W>
void ChromaRows(const uint8_t* ref, int stride, uint8_t* dst16, int h, int dx, int dy) {
    const hn::CappedTag<int16_t, W> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    // The four weights add up to 64. At dx = 2, dy = 4 they are 24, 8, 24 and 8; at (0, 0) the
    // first is 64 and the result is the sample itself.
    const auto wa = hn::Set(d, static_cast<int16_t>((8 - dx) * (8 - dy))),
               wb = hn::Set(d, static_cast<int16_t>(dx * (8 - dy)));
    const auto wc = hn::Set(d, static_cast<int16_t>((8 - dx) * dy)),
               wd = hn::Set(d, static_cast<int16_t>(dx * dy));
    const auto r = hn::Set(d, 32);
    // Reads one column to the right of the block and one row below it at every fraction, even
    // where their weights are zero, so those samples must be readable.
    for (int y = 0; y < h; ++y, ref += stride, dst16 += 16)
        for (size_t x = 0; x < static_cast<size_t>(W); x += N) {
            const auto ld = [&](const uint8_t* p) { return hn::PromoteTo(d, hn::LoadU(d8, p + x)); };
            auto v = hn::Add(hn::Mul(ld(ref), wa), hn::Mul(ld(ref + 1), wb));
            v = hn::Add(v, hn::Add(hn::Mul(ld(ref + stride), wc), hn::Mul(ld(ref + stride + 1), wd)));
            // Unsigned: the weighted sum reaches 64 * 255.
            const hn::Rebind<uint16_t, decltype(d)> du;
            hn::StoreU(hn::DemoteTo(d8, hn::BitCast(d, hn::ShiftRight<6>(hn::BitCast(du, hn::Add(v, r))))),
                       d8, dst16 + x);
        }
}
void Chroma8(const uint8_t* ref, int stride, uint8_t* dst16, int h, int dx, int dy) {
    ChromaRows<8>(ref, stride, dst16, h, dx, dy);
}
void Chroma4(const uint8_t* ref, int stride, uint8_t* dst16, int h, int dx, int dy) {
    ChromaRows<4>(ref, stride, dst16, h, dx, dy);
}

} // namespace HWY_NAMESPACE
} // namespace h264::enc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace h264::enc {

// Each line makes a table of one function's versions by target, through which HWY_DYNAMIC_DISPATCH
// calls the one suited to the processor. A new vector routine needs its own entry here before it
// can be called below.
HWY_EXPORT(HalfPlanes);
HWY_EXPORT(Avg16);
HWY_EXPORT(Avg8);
HWY_EXPORT(FdctBlockRow);
HWY_EXPORT(SadAvg);
HWY_EXPORT(Sad16Quad);
HWY_EXPORT(Sad);
HWY_EXPORT(Sad16x16);
HWY_EXPORT(Sad16x8);
HWY_EXPORT(Sad8x16);
HWY_EXPORT(Sad8x8);
HWY_EXPORT(Within16);
HWY_EXPORT(LumaAcross);
HWY_EXPORT(ChromaAcross);
HWY_EXPORT(Chroma8);
HWY_EXPORT(Chroma4);

int h264enc_sad(const uint8_t* plane, int stride, const uint8_t* block16, uint32_t size) {
    const int w = static_cast<int>(size & 0xFFFF), h = static_cast<int>(size >> 16);
    uint32_t s;
    // The four common sizes go to versions whose loop bounds are compile-time constants; other
    // sizes take the general routine, which gets its dimensions at run time.
    if (w == 16 && h == 16)
        s = HWY_DYNAMIC_DISPATCH(Sad16x16)(block16, 16, plane, stride);
    else if (w == 16 && h == 8)
        s = HWY_DYNAMIC_DISPATCH(Sad16x8)(block16, 16, plane, stride);
    else if (w == 8 && h == 16)
        s = HWY_DYNAMIC_DISPATCH(Sad8x16)(block16, 16, plane, stride);
    else if (w == 8 && h == 8)
        s = HWY_DYNAMIC_DISPATCH(Sad8x8)(block16, 16, plane, stride);
    else
        s = HWY_DYNAMIC_DISPATCH(Sad)(block16, 16, plane, stride, w, h);
    return static_cast<int>(s);
}

int h264enc_sad16_quad(const uint8_t* plane, int stride, const uint8_t* block16, int quad[4]) {
    uint32_t q[4];
    const uint32_t total = HWY_DYNAMIC_DISPATCH(Sad16Quad)(block16, 16, plane, stride, q);
    for (int i = 0; i < 4; ++i)
        quad[i] = static_cast<int>(q[i]);
    return static_cast<int>(total);
}

int h264enc_sad_avg(const uint8_t* block16, const uint8_t* a, const uint8_t* b, int stride, uint32_t size) {
    return static_cast<int>(HWY_DYNAMIC_DISPATCH(SadAvg)(
        block16, 16, a, b, stride, static_cast<int>(size & 0xFFFF), static_cast<int>(size >> 16)));
}

void h264enc_half_planes(const uint8_t* plane, int stride, uint8_t* h, uint8_t* v, uint8_t* c, int x0, int y0,
                         int w, int hgt, int16_t* ring) {
    // One offset serves the source and all three outputs because they share stride and layout. It
    // is formed in ptrdiff_t, so the product cannot overflow int on a large plane.
    const ptrdiff_t o = static_cast<ptrdiff_t>(y0) * stride + x0;
    HWY_DYNAMIC_DISPATCH(HalfPlanes)(plane + o, stride, h + o, v + o, c + o, w, hgt, ring);
}

void h264enc_luma_interp(const uint8_t* ref, int stride, uint8_t* dst16, uint32_t size, uint32_t fraction) {
    const int w = static_cast<int>(size & 0xFFFF), h = static_cast<int>(size >> 16);
    const int fx = static_cast<int>(fraction & 3), fy = static_cast<int>((fraction >> 16) & 3);
    // A full-sample position is a plain copy, which avoids the allocations and the filtering.
    if (fx == 0 && fy == 0) {
        h264enc_copy_block(ref, stride, dst16, size);
        return;
    }
    // The half samples of the block and of one column right and one row below it, as planes laid out
    // as the reference (the area's width a multiple of 8).
    const int areaW = w + 8, areaH = h + 1;
    // The last row needs only areaW bytes, not a full stride. For a 16x16 block and a stride of 64
    // the area is 24 x 17 and each plane takes 16 * 64 + 24 = 1048 bytes. The size is computed
    // unsigned, which is why the stride has to be positive.
    const size_t bytes =
        static_cast<size_t>(areaH - 1) * static_cast<size_t>(stride) + static_cast<size_t>(areaW);
    std::vector<uint8_t> hp(bytes), vp(bytes), cp(bytes);
    std::vector<int16_t> ring(static_cast<size_t>(6 * areaW));
    h264enc_half_planes(ref, stride, hp.data(), vp.data(), cp.data(), 0, 0, areaW, areaH, ring.data());
    const uint8_t* a;
    const uint8_t* b;
    // Quarter positions to the right or below use the next column or row, such as V + 1 or H +
    // stride, and the extra area exists for them. False means that a alone is the answer and b is
    // null.
    if (!quarterSamplePair(fx, fy, ref, hp.data(), vp.data(), cp.data(), stride, a, b))
        h264enc_copy_block(a, stride, dst16, size);
    else
        h264enc_avg(a, b, stride, dst16, size);
}

void h264enc_avg(const uint8_t* a, const uint8_t* b, int stride, uint8_t* dst16, uint32_t size) {
    const int w = static_cast<int>(size & 0xFFFF), h = static_cast<int>(size >> 16);
    if (w == 16) {
        HWY_DYNAMIC_DISPATCH(Avg16)(a, b, stride, dst16, h);
    } else if (w == 8) {
        HWY_DYNAMIC_DISPATCH(Avg8)(a, b, stride, dst16, h);
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dst16[y * 16 + x] = static_cast<uint8_t>((a[y * stride + x] + b[y * stride + x] + 1) >> 1);
    }
}

namespace {

// One row of four blocks at a time; a row of two blocks takes the first two.
template <int kCols>
void fdctGrid(const uint8_t* src, int ss, const uint8_t* pred, int ps, int16_t (*coef)[16], int rows) {
    alignas(64) int16_t t[64];
    for (int by = 0; by < rows; ++by) {
        // Sixteen columns are transformed whatever kCols is, so both inputs need 16 readable
        // samples a row even for an 8x8 area; the right half of the result is then dropped.
        HWY_DYNAMIC_DISPATCH(FdctBlockRow)(src + by * 4 * ss, ss, pred + by * 4 * ps, ps, t);
        // The transform leaves row k of all four blocks together, and this gathers the rows of
        // each block. Row 1 of block 2, for example, comes from t[24..27] and goes to positions 4
        // to 7 of its coefficients.
        for (int bx = 0; bx < kCols; ++bx)
            for (int k = 0; k < 4; ++k)
                std::memcpy(coef[by * kCols + bx] + k * 4, t + (k * 4 + bx) * 4, 4 * sizeof(int16_t));
    }
}

} // namespace

void h264enc_fdct4x4(const uint8_t* src, int ss, const uint8_t* pred, int ps, int16_t (*coef)[16], int cols,
                     int rows) {
    if (cols == 4)
        fdctGrid<4>(src, ss, pred, ps, coef, rows);
    else
        fdctGrid<2>(src, ss, pred, ps, coef, rows);
}

bool h264enc_within(const int16_t* c, const int16_t* t) {
    return HWY_DYNAMIC_DISPATCH(Within16)(c, t);
}

void h264enc_chroma_mc(const uint8_t* ref, int stride, uint8_t* dst16, uint32_t size, int dx, int dy) {
    const int w = static_cast<int>(size & 0xFFFF), h = static_cast<int>(size >> 16);
    // Any width other than 8 is handled as 4, so wider blocks are not served here.
    if (w == 8)
        HWY_DYNAMIC_DISPATCH(Chroma8)(ref, stride, dst16, h, dx, dy);
    else
        HWY_DYNAMIC_DISPATCH(Chroma4)(ref, stride, dst16, h, dx, dy);
}

namespace {

// Transposes an 8x8 block of bytes held as eight words, byte c of word r at bits 8c (a little-endian
// load of a row): the off-diagonal 4x4, then 2x2, then single bytes change places.
inline void transpose8x8(uint64_t* r) {
    // Each stage swaps the upper part of one word with the lower part of its partner. Byte 1 of
    // word 0 stays put in the first two stages and reaches byte 0 of word 1 in the last. Applying
    // the function twice restores the input, so putBack uses it as its own inverse.
    for (int i = 0; i < 4; ++i) {
        const uint64_t a = r[i], b = r[i + 4];
        r[i] = (a & 0xFFFFFFFFull) | (b << 32);
        r[i + 4] = (a >> 32) | (b & 0xFFFFFFFF00000000ull);
    }
    constexpr uint64_t m2 = 0x0000FFFF0000FFFFull, m1 = 0x00FF00FF00FF00FFull;
    for (const int i : {0, 1, 4, 5}) {
        const uint64_t a = r[i], b = r[i + 2];
        r[i] = (a & m2) | ((b & m2) << 16);
        r[i + 2] = ((a >> 16) & m2) | (b & ~m2);
    }
    for (const int i : {0, 2, 4, 6}) {
        const uint64_t a = r[i], b = r[i + 1];
        r[i] = (a & m1) | ((b & m1) << 8);
        r[i + 1] = ((a >> 8) & m1) | (b & ~m1);
    }
}

// A vertical edge's lines are rows of the picture: the kAcross samples across it on each of kLines lines
// are gathered into rows of a scratch block (one row per position across the edge, stride 16), filtered
// there and put back, eight lines at a time through word transposes.
template <int kAcross, int kLines>
struct Transposed {
    // The word route relies on byte c of a row landing at bits 8c, which holds only on
    // little-endian machines; others move the samples one at a time with the same result.
    static constexpr bool kWords = std::endian::native == std::endian::little;
    // Rows are 16 bytes apart even for chroma's 8 lines, so a 16-lane load in the filter stays
    // within its own row.
    alignas(32) uint8_t t[kAcross * 16];
    uint8_t* at;
    int stride;
    Transposed(uint8_t* first, int s) : at(first), stride(s) {
        for (int half = 0; half < kLines / 8; ++half) {
            if constexpr (kWords) {
                // Chroma fills only the low four bytes of each word. The zeros above them end up
                // in words 4 to 7, which are not stored.
                uint64_t r[8] = {};
                for (int line = 0; line < 8; ++line)
                    std::memcpy(&r[line], at + (half * 8 + line) * stride, kAcross);
                transpose8x8(r);
                for (int k = 0; k < kAcross; ++k)
                    std::memcpy(t + k * 16 + half * 8, &r[k], 8);
            } else {
                for (int line = half * 8; line < half * 8 + 8; ++line)
                    for (int k = 0; k < kAcross; ++k)
                        t[k * 16 + line] = at[line * stride + k];
            }
        }
    }
    // The outermost samples are never changed by the filter; they go back as they were.
    void putBack() const {
        for (int half = 0; half < kLines / 8; ++half) {
            if constexpr (kWords) {
                uint64_t r[8] = {};
                for (int k = 0; k < kAcross; ++k)
                    std::memcpy(&r[k], t + k * 16 + half * 8, 8);
                transpose8x8(r);
                // Copies back just kAcross bytes a line, so for chroma the zero upper half of each
                // word never reaches the picture.
                for (int line = 0; line < 8; ++line)
                    std::memcpy(at + (half * 8 + line) * stride, &r[line], kAcross);
            } else {
                for (int line = half * 8; line < half * 8 + 8; ++line)
                    for (int k = 0; k < kAcross; ++k)
                        at[line * stride + k] = t[k * 16 + line];
            }
        }
    }
};

// One plane's edges of a macroblock in one direction: luma filters its four edges over 16 lines, a
// chroma plane its edges 0 and 2 (4 samples apart) over 8 lines with the strengths of those luma edges.
template <bool kChroma>
void deblockPlane(uint8_t* pix, int stride, const DeblockEdges& e, bool vertical) {
    constexpr int kLines = kChroma ? 8 : 16, kSide = kChroma ? 2 : 4;
    const auto filter = [](uint8_t* rows, ptrdiff_t s, const uint8_t* bs, const uint8_t* tc, int a, int b,
                           bool strong) {
        if constexpr (kChroma)
            HWY_DYNAMIC_DISPATCH(ChromaAcross)(rows, s, bs, tc, a, b, strong);
        else
            HWY_DYNAMIC_DISPATCH(LumaAcross)(rows, s, bs, tc, a, b, strong);
    };
    // Edges go in order because they share samples: what edge n writes on its far side is read as
    // the near side of edge n + 1. Edge 0 reaches kSide samples before pix, into the neighbouring
    // macroblock, and can change samples there.
    for (int n = 0; n < (kChroma ? 2 : 4); ++n) {
        const int edge = kChroma ? 2 * n : n;
        const uint8_t* bs = e.bs[edge];
        if (!(bs[0] | bs[1] | bs[2] | bs[3]))
            continue;
        // Zero-filled to 16 entries although chroma sets only 8: the filter may load 16 lanes, and
        // a zero strength keeps the extra ones unchanged.
        uint8_t lineBs[16] = {}, lineTc[16] = {};
        for (int line = 0; line < kLines; ++line) {
            lineBs[line] = bs[line * 4 / kLines];
            lineTc[line] = e.tc0[edge][line * 4 / kLines];
        }
        // The first strength decides for the whole edge, so a strength of 4 is expected to apply
        // to all four entries or none.
        const bool strong = bs[0] == 4;
        if (vertical) {
            Transposed<2 * kSide, kLines> block(pix + n * 4 - kSide, stride);
            filter(block.t, 16, lineBs, lineTc, e.alpha[edge], e.beta[edge], strong);
            block.putBack();
        } else {
            // A horizontal edge already has its samples across the edge in successive rows, so it
            // is filtered in place with the picture's own stride.
            filter(pix + (n * 4 - kSide) * stride, stride, lineBs, lineTc, e.alpha[edge], e.beta[edge],
                   strong);
        }
    }
}

} // namespace

void h264enc_deblock_luma_mb(uint8_t* pix, int stride, const DeblockEdges& e, bool vertical) {
    deblockPlane<false>(pix, stride, e, vertical);
}

void h264enc_deblock_chroma_mb(uint8_t* pix, int stride, const DeblockEdges& e, bool vertical) {
    deblockPlane<true>(pix, stride, e, vertical);
}

} // namespace h264::enc
#endif // HWY_ONCE
