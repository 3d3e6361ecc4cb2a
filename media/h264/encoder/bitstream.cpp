// Bitstream writing: NAL framing with emulation prevention, parameter sets, slice headers, filler
// data and CAVLC residual blocks.
#include <cstring>
#include <iterator>

#include "media/h264/cavlc_tables.h"
#include "media/h264/encoder/state.h"

namespace h264::enc {

namespace {

// Builds one NAL at a time in the staging buffer: beginNal restarts the shared BitWriter there,
// the writers append fields, and endNal closes the payload, copies it with escapes to the end of
// e.out and advances e.outLen. The calls must pair up without nesting; writeSliceHeader leaves its
// NAL open so that macroblock data can follow. Lack of room is not returned but noted in
// e.outOverflow, which the picture loop checks.
struct LevelRow {
    int levelIdc;
    int constraint;
    uint32_t maxFs;
    uint32_t bufferValue;
    uint32_t maxDpb;
};
constexpr LevelRow kLevels[] = {
    {10, 0xE0, 99, 35, 396},          {10, 0xF0, 99, 70, 396},        {11, 0xE0, 396, 100, 900},
    {12, 0xE0, 396, 200, 2376},       {13, 0xE0, 396, 400, 2376},     {20, 0xE0, 396, 400, 2376},
    {21, 0xE0, 792, 800, 4752},       {22, 0xE0, 1620, 800, 8100},    {30, 0xE0, 1620, 2000, 8100},
    {31, 0xE0, 3600, 2800, 18000},    {32, 0xE0, 5120, 4000, 20480},  {40, 0xE0, 8192, 5000, 32768},
    {41, 0xE0, 8192, 12500, 32768},   {42, 0xE0, 8704, 12500, 34816}, {50, 0xE0, 22080, 27000, 110400},
    {51, 0xE0, 36864, 48000, 184320},
};

// The first row that holds the frame size, the buffer and all reference frames wins. 1280x720 is
// 3600 macroblocks: with 4 long-term slots dpb is 5 x 3600 = 18000, which level 31 still holds; a
// fifth slot makes 21600 and leads to level 40. The level 51 row is taken untested as the
// fallback.
const LevelRow& chooseLevel(const Encoder& e) {
    const uint32_t mbs = static_cast<uint32_t>(e.mbCount);
    const uint32_t dpb = mbs * static_cast<uint32_t>(e.p.long_term_slots + 1);
    for (const LevelRow& r : kLevels) {
        if (r.levelIdc > 50)
            return r;
        if (mbs <= r.maxFs && static_cast<uint32_t>(e.p.cpb_bytes) <= 625 * r.bufferValue && dpb <= r.maxDpb)
            return r;
    }
    return kLevels[std::size(kLevels) - 1];
}

} // namespace

void beginNal(Encoder& e, int header) {
    h264enc_bits_start(e.bw, e.staging, e.stagingCap);
    h264enc_bits_put(e.bw, 8, static_cast<uint32_t>(header));
}

void endNal(Encoder& e) {
    // rbsp_stop_one_bit, zero bits to the byte boundary, the last word stored: the payload is the aligned
    // bit count / 8 bytes.
    h264enc_bits_put(e.bw, 1, 1);
    const size_t n = h264enc_bits_align(e.bw) / 8;
    // The last bytes still sit in the accumulator; they must reach staging before the copy below,
    // and only then is overflow() final.
    h264enc_bits_flush(e.bw);
    if (e.bw.overflow()) {
        e.outOverflow = true;
        return;
    }
    const uint8_t* src = e.staging;
    // Worst case: every third byte needs a 03 in front of it.
    if (e.outLen + 4 + n + n / 2 + 1 > e.outCap) {
        e.outOverflow = true;
        return;
    }
    uint8_t* dst = e.out + e.outLen;
    dst[0] = dst[1] = dst[2] = 0;
    dst[3] = 1;
    size_t o = 4;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = src[i];
        // A decoder could take 00 00 followed by 00 to 03 for a start code or an escape. Payload
        // 00 00 00 00 goes out as 00 00 03 00 00, as the inserted 03 restarts the count.
        if (zeros >= 2 && b <= 3) {
            dst[o++] = 3;
            zeros = 0;
        }
        dst[o++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    if (e.fp.nal_callback)
        e.fp.nal_callback(dst + 4, static_cast<uint32_t>(o - 4), e.fp.callback_user);
    e.outLen += o;
}

void writeParameterSets(Encoder& e) {
    BitWriter& b = e.bw;
    const LevelRow& level = chooseLevel(e);
    beginNal(e, 0x67);
    b.put(8, 66);
    b.put(8, static_cast<uint32_t>(level.constraint));
    b.put(8, static_cast<uint32_t>(level.levelIdc));
    b.ue(0);                                              // seq_parameter_set_id
    // Zero gives a 4-bit frame_num, which writeSliceHeader relies on.
    b.ue(0);                                              // log2_max_frame_num_minus4
    b.ue(2);                                              // pic_order_cnt_type
    b.ue(static_cast<uint32_t>(e.p.long_term_slots + 1)); // max_num_ref_frames
    b.put(1, 0);                                          // gaps_in_frame_num_value_allowed_flag
    b.ue(static_cast<uint32_t>(e.cols - 1));
    b.ue(static_cast<uint32_t>(e.rows - 1));
    b.put(1, 1); // frame_mbs_only_flag
    b.put(1, 1); // direct_8x8_inference_flag
    b.put(1, e.cropping ? 1 : 0);
    if (e.cropping) {
        b.ue(0);
        // Offsets count units of two luma samples: 1080 lines need 68 rows, so (1088 - 1080) / 2 =
        // 4 is cut at the bottom.
        b.ue(static_cast<uint32_t>((16 * e.cols - e.p.width) / 2));
        b.ue(0);
        b.ue(static_cast<uint32_t>((16 * e.rows - e.p.height) / 2));
    }
    b.put(1, 0); // vui_parameters_present_flag
    endNal(e);

    beginNal(e, 0x68);
    b.ue(0);
    b.ue(0);
    b.put(1, 0); // entropy_coding_mode_flag
    b.put(1, 0); // bottom_field_pic_order_in_frame_present_flag
    b.ue(0);     // num_slice_groups_minus1
    b.ue(0);
    b.ue(0);
    b.put(1, 0);
    b.put(2, 0);
    // Slice headers send their QP relative to this value.
    b.se(e.picInitQp - 26);
    b.se(0);
    b.se(0);
    b.put(1, 1); // deblocking_filter_control_present_flag
    b.put(1, 0); // constrained_intra_pred_flag
    b.put(1, 0); // redundant_pic_cnt_present_flag
    endNal(e);
}

void writeSliceHeader(Encoder& e, int firstMb) {
    BitWriter& b = e.bw;
    const int refIdc = e.marking >= 0 ? 3 : 0;
    // A marking of -1 gives nal_ref_idc 0. The byte is 0x65 for an IDR, 0x61 for a P reference and
    // 0x01 for a P picture that is not kept.
    beginNal(e, (refIdc << 5) | (e.idrPicture ? 5 : 1));
    b.ue(static_cast<uint32_t>(firstMb));
    b.ue(e.idrPicture ? 2 : 0);
    b.ue(0);
    b.put(4, e.group % 16);
    if (e.idrPicture)
        b.ue(e.idrId);
    if (!e.idrPicture) {
        b.put(1, 0); // num_ref_idx_active_override_flag
        // The list has one entry, by default the short-term picture, so a long-term slot must be
        // moved to the front; slot n travels as n - 1.
        if (e.refIndex >= 1) {
            b.put(1, 1);
            b.ue(2);
            b.ue(static_cast<uint32_t>(e.refIndex - 1));
            b.ue(3);
        } else {
            b.put(1, 0);
        }
    }
    if (refIdc) {
        if (e.idrPicture) {
            b.put(1, 0);
            b.put(1, e.p.long_term_slots > 0 ? 1 : 0);
        } else if (e.marking >= 1) {
            b.put(1, 1);
            const int slot = e.marking - 1;
            // Operation 1 with difference 0 drops the reference just before this one, which is the
            // short-term picture whenever shortExists is set.
            if (e.shortExists) {
                b.ue(1);
                b.ue(0);
            }
            // A filled slot is emptied (2); for an empty one the decoder's long-term index limit
            // is raised (4), since an IDR leaves it at index 0 or none. Operation 6 then stores
            // this picture.
            if (e.ltUsed[slot]) {
                b.ue(2);
                b.ue(static_cast<uint32_t>(slot));
            } else {
                b.ue(4);
                b.ue(static_cast<uint32_t>(e.p.long_term_slots));
            }
            b.ue(6);
            b.ue(static_cast<uint32_t>(slot));
            b.ue(0);
        } else {
            b.put(1, 0);
        }
    }
    b.se(e.lastQpSent - e.picInitQp);
    if (!e.deblock) {
        b.ue(1);
    } else {
        b.ue(0);
        b.se(0);
        b.se(0);
    }
}

// Takes bytes + 6 in the output: 4 for the start code, 1 for the header and a final 0x80 from the
// stop bit.
void writeFiller(Encoder& e, int bytes) {
    beginNal(e, 0x0C);
    for (int i = 0; i < bytes; ++i)
        e.bw.put(8, 0xff);
    endNal(e);
}

// Expects levels in scan order and count at most 16. For 0, 3, 0, 1, -1, -1, 0, 1 total is 5, last
// 7, t1 3, token 23 and totalZeros 3; the levels 1 and 3 then become the bits 1 and 0010.
void h264enc_cavlc_block(BitWriter& bw, const int16_t* levels, int count, int nc) {
    int total = 0, last = -1;
    for (int i = 0; i < count; ++i)
        if (levels[i]) {
            ++total;
            last = i;
        }
    // Coefficients from the highest frequency down.
    int16_t val[16];
    int pos[16];
    int k = 0;
    for (int i = last; i >= 0; --i)
        if (levels[i]) {
            val[k] = levels[i];
            pos[k++] = i;
        }
    int t1 = 0;
    while (t1 < total && t1 < 3 && (val[t1] == 1 || val[t1] == -1))
        ++t1;
    const int token = total * 4 + t1;
    if (nc == 17) {
        bw.put(kChromaDcCoeffTokenLen[token], kChromaDcCoeffTokenCode[token]);
    } else if (nc >= 8) {
        // The value 3 would mean one coefficient with three trailing ones, which cannot occur, so
        // it can stand for an empty block.
        bw.put(6, total == 0 ? 3u : static_cast<uint32_t>(((total - 1) << 2) | t1));
    } else {
        const int cls = nc < 2 ? 0 : (nc < 4 ? 1 : 2);
        bw.put(kCoeffTokenLen[cls][token], kCoeffTokenCode[cls][token]);
    }
    if (total == 0)
        return;
    for (int i = 0; i < t1; ++i)
        bw.put(1, val[i] < 0 ? 1 : 0);
    int suffixLength = (total > 10 && t1 < 3) ? 1 : 0;
    for (int i = t1; i < total; ++i) {
        const int level = val[i];
        int code = level > 0 ? 2 * level - 2 : -2 * level - 1;
        // With fewer than three trailing ones this level cannot be 1 or -1, so codes 0 and 1 are
        // free and the rest move down by two.
        if (i == t1 && t1 < 3)
            code -= 2;
        if (suffixLength == 0) {
            if (code < 14) {
                bw.put(code + 1, 1);
            } else if (code < 30) {
                bw.put(15, 1);
                bw.put(4, static_cast<uint32_t>(code - 14));
            } else {
                // Twelve bits are enough for magnitudes up to 2063; put drops higher bits.
                bw.put(16, 1);
                bw.put(12, static_cast<uint32_t>(code - 30));
            }
        } else if (code < (15 << suffixLength)) {
            bw.put((code >> suffixLength) + 1, 1);
            bw.put(suffixLength, static_cast<uint32_t>(code & ((1 << suffixLength) - 1)));
        } else {
            bw.put(16, 1);
            bw.put(12, static_cast<uint32_t>(code - (15 << suffixLength)));
        }
        // Must precede the test below, whose shift needs suffixLength of at least 1. A first level
        // above 3 thus goes from 0 straight to 2.
        if (suffixLength == 0)
            suffixLength = 1;
        const int a = level < 0 ? -level : level;
        if (a > (3 << (suffixLength - 1)) && suffixLength < 6)
            ++suffixLength;
    }
    const int totalZeros = last + 1 - total;
    if (total < count) {
        if (count == 4)
            bw.put(kChromaDcTotalZerosLen[total - 1][totalZeros],
                   kChromaDcTotalZerosCode[total - 1][totalZeros]);
        else
            bw.put(kTotalZerosLen[total - 1][totalZeros], kTotalZerosCode[total - 1][totalZeros]);
    }
    int zerosLeft = totalZeros;
    // The lowest coefficient gets no run, as the zeros left over must lie below it.
    for (int i = 0; i < total - 1 && zerosLeft > 0; ++i) {
        const int run = pos[i] - pos[i + 1] - 1;
        const int t = (zerosLeft > 7 ? 7 : zerosLeft) - 1;
        bw.put(kRunBeforeLen[t][run], kRunBeforeCode[t][run]);
        zerosLeft -= run;
    }
}

} // namespace h264::enc
