// Rate control: a group model with a leaky bucket sets each picture's bit target, a table of
// expected bits per macroblock sets its QP, and a per-macroblock walk keeps the picture on target.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "media/h264/encoder/state.h"
#include "media/h264/encoder/tables.h"

namespace h264::enc {

namespace {

// P pictures that share one budget with an IDR picture: a period of 30 gives 29. Both a period of
// 0 and periods above 64 give 63.
int groupP(const Encoder& e) {
    if (e.p.idr_period == 0)
        return 63;
    return std::clamp(e.p.idr_period - 1, 0, 63);
}

} // namespace

void pictureTarget(Encoder& e) {
    const int64_t B = 8 * int64_t{e.fp.frame_bytes};
    const int64_t G = groupP(e);
    const int64_t N = e.mbCount;
    int j = 40;
    for (int i = 0; i <= 40; ++i)
        if ((int64_t{kBitsP[i]} * G + kBitsI[i]) * N <= B * (G + 1)) {
            j = i;
            break;
        }
    const int64_t U = (int64_t{kBitsI[j]} << 16) / kBitsP[j]; // 16.16
    int64_t Q = 0;
    // Q is a P picture's share, (G + 1) * B / (G + U). With G = 63, a ratio of 4 and B = 100000 it
    // is 64/67 of B, about 95500 bits, and the IDR picture gets four times that.
    if (G >= 1)
        Q = ((((G + 1) << 16) << 16) / (U + (G << 16))) * B >> 16;
    int64_t extra;
    if (e.idrPicture) {
        extra = ((Q * U) >> 16) - B;
    } else if (e.switching) {
        int64_t d = e.switchCorr - e.modelCorr;
        if (d < 3)
            d = 2;
        const int64_t k = d < 12 ? (d * 340) >> 8 : 15;
        extra = ((Q * ((1 << 16) + (((U - (1 << 16)) * k) / 16))) >> 16) - B;
    } else {
        extra = Q - B + ((int64_t{e.planned} - e.fullness) >> 4);
    }
    int64_t target = B + std::min<int64_t>(extra, 7 * int64_t{e.p.cpb_bytes} - e.fullness);
    const int64_t fb = e.fp.frame_bytes;
    if (target >= 128 * fb)
        target = 128 * fb;
    if (target <= 2 * fb)
        target = 2 * fb;
    e.target = static_cast<int32_t>(target);
    // An IDR or switching picture restarts the plan from the fullness it should leave; later
    // pictures then shift it by Q - B down to a floor.
    if (e.idrPicture || e.switching)
        e.planned = static_cast<int32_t>(e.fullness - B + target);
    e.planned = static_cast<int32_t>(
        std::max<int64_t>(int64_t{e.planned} + Q - B, std::min<int64_t>(e.p.cpb_bytes / 2, B)));
}

void setQp(Encoder& e, int q) {
    const int qp = std::min(51, std::max(e.fp.min_qp, std::min(q, e.fp.max_qp)));
    // The slice type is not part of this test, so pictureQp has to invalidate qTablesQp when a new
    // picture starts.
    if (qp == e.qp && e.qTablesQp == qp)
        return;
    e.qp = qp;
    buildQuant(e);
}

void pictureQp(Encoder& e) {
    int q;
    if (e.p.mb_rate_control && e.group != 0) {
        q = e.runningQp / 256;
    } else {
        const int64_t N = e.mbCount;
        // Index j stands for QP j + 10, so 41, kept when no entry fits, means QP 51 before
        // correction.
        int jp = 41;
        for (int j = 0; j <= 40; ++j) {
            int64_t t;
            if (e.idrPicture)
                t = kBitsI[j];
            else if (e.switching)
                t = (kBitsP[j] + kBitsI[j]) / 2;
            else
                t = kBitsP[j];
            if (e.target > t * N) {
                jp = j;
                break;
            }
        }
        if (e.switching) {
            q = jp + 10 + std::min(std::max(e.switchCorr, e.modelCorr), e.modelCorr + 6);
            q = std::max(q, e.lastQpSent);
        } else {
            q = jp + 10 + e.modelCorr;
        }
        // Falls of two or more are halved, rises are not: 30 towards 24 gives 27.
        if (q + 1 < e.lastQpSent)
            q = (e.lastQpSent + q + 1) / 2;
    }
    e.qTablesQp = -1; // rounding depends on the slice type: rebuild at every picture
    setQp(e, q);
    e.runningQp = e.qp * 256;
    e.lastQpSent = e.qp;
}

void macroblockWalk(Encoder& e, int done) {
    const int64_t bits = static_cast<int64_t>(e.bw.bits()) + 8 * static_cast<int64_t>(e.sliceBytesBefore);
    const int64_t N = e.mbCount;
    // Scaled by N to avoid a division: N = 100, target 50000, 10 macroblocks done and 6000 bits
    // spent give 100100, about 1001 bits over pace.
    const int64_t dev = N * (bits + 1) - int64_t{e.target} * done;
    int q;
    // QP moves only while the deviation grows away from zero, and after three or more steady calls
    // the first drift merely resets the count.
    if (dev > 0 && dev > e.deviation64) {
        q = e.steady < 3 ? e.qp + 1 : e.qp;
        e.steady = 0;
    } else if (dev < 0 && dev < e.deviation64) {
        q = e.steady < 3 ? e.qp - 1 : e.qp;
        e.steady = 0;
    } else {
        q = e.qp;
        ++e.steady;
    }
    e.runningQp = e.runningQp - (e.runningQp >> 8) + q;
    q = std::clamp(q, e.lastQpSent - 3, e.lastQpSent + 3);
    setQp(e, q);
    e.deviation64 = dev;
}

void endOfPicture(Encoder& e, bool nothingCoded) {
    const int64_t total = 8 * static_cast<int64_t>(e.outLen - e.pictureStart);
    const int64_t N = e.mbCount;
    if (!nothingCoded) {
        int j = 41;
        // Finds the index whose modelled size matches the bits spent. If QP 30 without correction
        // produced the size of j = 22, which stands for QP 32, the picture was cheaper than
        // modelled and modelCorr drops by one.
        for (int i = 0; i <= 40; ++i) {
            const int64_t t = e.idrPicture ? kBitsI[i] : kBitsP[i];
            if (N * t <= total - 32) {
                j = i;
                break;
            }
        }
        const int qpf = e.runningQp / 256;
        if (e.switching) {
            e.switchCorr = e.modelCorr;
        } else {
            if (qpf - e.modelCorr < j + 9)
                --e.modelCorr;
            else if (qpf - e.modelCorr > j + 11)
                ++e.modelCorr;
            // Between IDR and switching pictures switchCorr only rises, keeping the largest excess
            // seen for the next switching picture.
            if (e.idrPicture)
                e.switchCorr = e.modelCorr;
            else
                e.switchCorr = std::max(e.switchCorr, qpf - j - 10);
        }
    }
    const int64_t B = 8 * int64_t{e.fp.frame_bytes};
    int64_t fullness = e.fullness + total - B;
    if (e.p.cpb_bytes != 0) {
        if (fullness < 0) {
            if (e.p.fill_underflow) {
                // Rounded up to whole bytes: 13 missing bits ask for 2 bytes and leave fullness at
                // 3.
                const int64_t bytes = (-fullness + 7) / 8;
                writeFiller(e, static_cast<int>(bytes));
                fullness += 8 * bytes;
            } else {
                fullness = 0;
            }
        }
        if (fullness > 8 * int64_t{e.p.cpb_bytes} && !e.p.no_overflow_clamp)
            fullness = 8 * int64_t{e.p.cpb_bytes};
    }
    e.fullness = static_cast<int32_t>(std::clamp<int64_t>(fullness, INT32_MIN, INT32_MAX));
}

void buildQuantBlock(QuantBlock& qb, int q, bool intraSlice) {
    // The rounding and threshold tables start at QP 10; a lower q uses their first entry but keeps
    // its own multiplier.
    const int qi = std::clamp(q, 10, 51) - 10;
    for (int c = 0; c < 3; ++c) {
        qb.mf[c] = (2 * kMf[q % 6][c]) >> (q / 6);
        qb.v[c] = kNormAdjustEnc[q % 6][c] << (q / 6);
        // The largest x for which x * mf plus the table value stays within 98303, capped to fit
        // int16.
        qb.t1[c] = std::min(32767, (98303 - kThreshold1[qi]) / qb.mf[c]);
        qb.t2[c] = std::min(32767, (98303 - kThreshold2[qi]) / qb.mf[c]);
    }
    qb.f = intraSlice ? kRoundIntra[qi] : kRoundInter[qi];
    static constexpr uint8_t kClass[16] = {0, 2, 0, 2, 2, 1, 2, 1, 0, 2, 0, 2, 2, 1, 2, 1};
    for (int pos = 0; pos < 16; ++pos) {
        qb.t1pos[pos] = static_cast<int16_t>(qb.t1[kClass[pos]]);
        qb.t2pos[pos] = static_cast<int16_t>(qb.t2[kClass[pos]]);
        qb.t1ac[pos] = pos ? qb.t1pos[pos] : INT16_MAX;
    }
}

void buildQuant(Encoder& e) {
    const int slice = e.idrPicture ? 2 : 0;
    if (e.qTablesQp == e.qp && e.qTablesSlice == slice)
        return;
    e.qTablesQp = e.qp;
    e.qTablesSlice = slice;
    buildQuantBlock(e.qLuma, e.qp, slice == 2);
    buildQuantBlock(e.qChroma, kChromaQpEnc[e.qp], slice == 2);
}

} // namespace h264::enc
