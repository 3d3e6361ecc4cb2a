// The decoder's interface, stream intake, refusals and concealment.
#include <gtest/gtest.h>
#include <vector>

#include "media/h264/decoder/bitreader.h"
#include "media/h264/decoder/storage.h"
#include "media/h264/encoder/bitwriter.h"
#include "media/h264/h264_codec.h"
#include "tests/media/h264/h264_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes a short sequence with our encoder (one IDR, then P pictures).
// Encodes a short sequence with our encoder: IDR pictures at 0 and at idrAt, P pictures between.
Bytes encodeSequence(int w, int h, int frames, uint32_t maxSliceBytes = 0,
                     std::vector<size_t>* pictureStarts = nullptr, int idrAt = -1) {
    uint32_t inst = 0, work = 0;
    // The encoder keeps its own reconstruction copy (the eighth field), so coding doesn't
    // overwrite yuv, and it has two reference slots.
    h264enc_params p{w, h, 0, 0, 1, 0, 1, 1, 2, 1, 0};
    EXPECT_EQ(h264enc_query_memory(&p, &inst, &work), 0);
    // The caller owns both areas and sizes them from the query. The instance carries state from
    // picture to picture, so it must outlive the loop.
    std::vector<uint8_t> instance(inst), workMem(work);
    h264enc_init(instance.data(), &p);
    auto yuv = h264test::syntheticVideo(w, h, frames);
    Bytes out;
    const size_t fs = size_t(w) * h * 3 / 2;
    for (int f = 0; f < frames; ++f) {
        uint8_t* y = yuv.data() + f * fs;
        // In packed I420, U starts after w * h bytes and V a quarter of that later, at w * h * 5 /
        // 4.
        h264enc_picture pic{y, y + w * h, y + w * h * 5 / 4, w, w / 2, w / 2};
        const bool idr = f == 0 || f == idrAt;
        // An IDR picture has reference choice -1 and marking 1, which stores it in slot 0; a P
        // picture predicts from the last picture and marks nothing.
        h264enc_frame_params fp{3,  99, idr ? -1 : 0,  idr ? 1 : 0, 600,
                                16, 36, maxSliceBytes, nullptr,     nullptr};
        const uint8_t* o = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(h264enc_encode(instance.data(), workMem.data(), &fp, &pic, &o, &n), 0);
        // Recorded before the bytes are appended, so entry f is the offset of picture f's first
        // byte, parameter sets included.
        if (pictureStarts)
            pictureStarts->push_back(out.size());
        out.insert(out.end(), o, o + n);
    }
    return out;
}

// Splits an Annex B stream into NAL units (with their start codes).
std::vector<Bytes> splitNals(const Bytes& s) {
    // Start codes stay with their units, so joining the results gives the stream back and the
    // sizes add up to stream offsets. Only four-byte start codes separate units, and the first is
    // assumed to be at offset 0.
    std::vector<Bytes> nals;
    size_t i = 0;
    while (i + 3 < s.size()) {
        size_t start = i;
        size_t j = i + 4;
        while (j + 3 < s.size() && !(s[j] == 0 && s[j + 1] == 0 && s[j + 2] == 0 && s[j + 3] == 1))
            ++j;
        if (j + 3 >= s.size())
            j = s.size();
        nals.emplace_back(s.begin() + long(start), s.begin() + long(j));
        i = j;
    }
    return nals;
}

TEST(Decoder, RefusesBadArgumentsAndReportsMissingHeaders) {
    h264d_instance* dec = nullptr;
    EXPECT_EQ(h264d_open(nullptr, 0), H264D_ERR_PARAM);
    ASSERT_EQ(h264d_open(&dec, 0), 0);
    const uint8_t byte = 0x65;
    const uint8_t* next = nullptr;
    h264d_input empty{&byte, 0, 0, 0};
    EXPECT_EQ(h264d_decode(dec, &empty, &next), H264D_ERR_PARAM);
    // The input is empty as well, but the null instance is reported first.
    EXPECT_EQ(h264d_decode(nullptr, &empty, &next), H264D_ERR_INSTANCE);
    h264d_info info;
    EXPECT_EQ(h264d_get_info(dec, &info), H264D_ERR_NO_HEADERS);
    // A slice with no parameter sets stored.
    const Bytes slice = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
    h264d_input in{slice.data(), uint32_t(slice.size()), 0, 0};
    EXPECT_EQ(h264d_decode(dec, &in, &next), H264D_ERR_STREAM);
    h264d_close(dec);
}

TEST(Decoder, HeadersThenOnePicture) {
    const Bytes s = encodeSequence(48, 32, 1);
    h264d_instance* dec = nullptr;
    ASSERT_EQ(h264d_open(&dec, 1), 0);
    h264d_input in{s.data(), uint32_t(s.size()), 7, 0};
    const uint8_t* next = nullptr;
    // Decoding stops once the headers are complete, before the slice. The caller can then read the
    // picture format, and must call again from next to get the picture.
    ASSERT_EQ(h264d_decode(dec, &in, &next), H264D_HEADERS_MORE);
    const auto nals = splitNals(s);
    ASSERT_EQ(nals.size(), 3u);
    EXPECT_EQ(next, s.data() + nals[0].size() + nals[1].size()) << "the slice is not consumed yet";
    // Only the position and length change; the id 7 stays in the struct and must come back with
    // the picture.
    in.stream = next;
    in.length = uint32_t(s.data() + s.size() - next);
    ASSERT_EQ(h264d_decode(dec, &in, &next), H264D_PICTURE_DONE);
    h264d_picture pic;
    // Opened without reordering, the decoder hands the picture over without a flush.
    ASSERT_EQ(h264d_next_picture(dec, &pic, 0), H264D_PICTURE);
    EXPECT_EQ(pic.isIdr, 1u);
    EXPECT_EQ(pic.concealedMacroblocks, 0u);
    EXPECT_EQ(pic.pictureId, 7u);
    EXPECT_EQ(h264d_next_picture(dec, &pic, 1), H264D_NO_PICTURE);
    h264d_info info;
    ASSERT_EQ(h264d_get_info(dec, &info), 0);
    EXPECT_EQ(info.width, 48u);
    EXPECT_EQ(info.height, 32u);
    EXPECT_EQ(info.profile, 66u);
    h264d_close(dec);
}

TEST(Decoder, NalExtractionHandlesEmulationPreventionAndStartCodes) {
    struct Case {
        Bytes in;
        int result;
        Bytes payload;
    };
    // In order: the 03 between two zeros and a 01 is removed; a 03 followed by 05 is refused,
    // since only 00 to 03 may follow it; a start code ends the unit; three zeros that lead to no
    // start code are refused; trailing zeros are not payload.
    const std::vector<Case> cases = {
        {{0x65, 0x00, 0x00, 0x03, 0x01, 0x7f}, 0, {0x65, 0x00, 0x00, 0x01, 0x7f}},
        {{0x65, 0x00, 0x00, 0x03, 0x05, 0x7f}, 1, {}},
        {{0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x01, 0x68}, 0, {0x67, 0x42}},
        {{0x00, 0x00, 0x01, 0x67, 0x00, 0x00, 0x00, 0x05}, 1, {}},
        {{0x00, 0x00, 0x01, 0x67, 0x11, 0x00, 0x00}, 0, {0x67, 0x11}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        size_t bytes = 0, covered = 0;
        ASSERT_EQ(h264::extractNal(c.in.data(), c.in.size(), out, bytes, covered), c.result);
        if (c.result == 0) {
            // Only the first bytes entries of out are payload, so the vector's own size isn't
            // compared.
            EXPECT_EQ(Bytes(out.begin(), out.begin() + long(bytes)), c.payload);
        }
    }
    // Up to three zero bytes before the next start code are left for it.
    const Bytes two = {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x00, 0x01, 0x68};
    std::vector<uint8_t> out;
    size_t bytes = 0, covered = 0;
    ASSERT_EQ(h264::extractNal(two.data(), two.size(), out, bytes, covered), 0);
    // The three-byte start code plus 67 42. The following 00 00 00 01 stays whole for the next
    // call.
    EXPECT_EQ(covered, 5u);
}

TEST(Decoder, BitReaderExpGolombAndEndOfData) {
    const uint8_t data[4 + h264::kBitReaderPadding] = {0b10100110, 0b01010000}; // 1 010 011 00101 then zeros
    // The reader is told of two bytes although the array is longer, because it needs
    // kBitReaderPadding bytes of room behind the data.
    h264::BitReader br(data, 2);
    EXPECT_EQ(br.ue(), 0u);
    EXPECT_EQ(br.ue(), 1u);
    // The code 011 is number 2, which the signed mapping turns into -1.
    EXPECT_EQ(br.se(), -1);
    EXPECT_EQ(br.ue(), 4u);
    EXPECT_FALSE(br.overrun());
    // Twelve of the 16 bits are used, so this read goes 12 bits beyond the end.
    br.read(16);
    EXPECT_TRUE(br.overrun()) << "reading past the unit is flagged";
}

// A baseline sequence parameter set RBSP.
Bytes spsRbsp(uint32_t widthMbs, uint32_t heightMbs, int level, bool frameMbsOnly = true, uint32_t refs = 1) {
    // Gives the bare payload, with no unit header and no emulation prevention bytes, because
    // parseSps is called on it directly. The fields must be written in exactly the order of the
    // standard's syntax.
    std::vector<uint8_t> buf(64);
    h264::BitWriter w;
    w.start(buf.data(), buf.size());
    w.put(8, 66);
    w.put(8, 0);
    w.put(8, uint32_t(level));
    w.ue(0);
    w.ue(0);
    // Picture order count type 2 needs no further fields, so the reference frame count can follow
    // at once.
    w.ue(2);
    w.ue(refs);
    w.put(1, 0);
    // Sizes are coded in macroblocks minus one, so 40 x 30 is written as 39 and 29 and means
    // 640x480.
    w.ue(widthMbs - 1);
    w.ue(heightMbs - 1);
    w.put(1, frameMbsOnly ? 1 : 0);
    w.put(1, 1);
    w.put(1, 0);
    w.put(1, 0);
    // The stop bit that ends the payload; align then fills the last byte.
    w.put(1, 1);
    w.align();
    buf.resize(w.finish());
    return buf;
}

bool parse(const Bytes& rbsp, h264::Sps& sps) {
    // The copy gets the padding the reader needs, while the reader is given the true length, so
    // running past the data can still be noticed.
    std::vector<uint8_t> buf(rbsp);
    buf.resize(rbsp.size() + h264::kBitReaderPadding);
    h264::BitReader br(buf.data(), rbsp.size());
    return h264::parseSps(br, sps);
}

TEST(Decoder, RefusesUnsupportedAndOversizedParameterSets) {
    h264::Sps sps;
    // The valid set comes first: each refusal below changes it in one respect, so the refusal
    // can't come from something else.
    EXPECT_TRUE(parse(spsRbsp(40, 30, 30), sps));
    EXPECT_FALSE(parse(spsRbsp(40, 30, 30, false), sps)) << "field coding";
    EXPECT_FALSE(parse(spsRbsp(4000, 4000, 51), sps)) << "picture size is capped";
    EXPECT_FALSE(parse(spsRbsp(40, 30, 30, true, 17), sps)) << "more than 16 reference frames";
}

TEST(Decoder, DpbSizeFollowsTheLevel) {
    // Level 3.0 at 640x480: min(16, 3110400 / (1200 * 384)) = 6 frames, raised to num_ref_frames.
    h264::Sps s;
    ASSERT_TRUE(parse(spsRbsp(40, 30, 30), s));
    EXPECT_EQ(s.dpbSize, 6);
    // The level allows only 6 frames, but the stream asks for 9 references, and the larger number
    // wins.
    ASSERT_TRUE(parse(spsRbsp(40, 30, 30, true, 9), s));
    EXPECT_EQ(s.dpbSize, 9);
    // Level 77 gives no size to calculate with, so the reference count alone decides.
    ASSERT_TRUE(parse(spsRbsp(40, 30, 77, true, 3), s));
    EXPECT_EQ(s.dpbSize, 3) << "unknown level";
}

TEST(Decoder, SampleAspectRatios) {
    struct Case {
        int idc, w, h;
        uint32_t sarW, sarH;
    };
    // 255 takes the explicit width and height, and a zero in them gives 0:0. An idc of 17 has no
    // table entry and gives 0:0 too.
    const Case cases[] = {{1, 0, 0, 1, 1},  {13, 0, 0, 160, 99}, {14, 0, 0, 4, 3},  {15, 0, 0, 3, 2},
                          {16, 0, 0, 2, 1}, {17, 0, 0, 0, 0},    {255, 7, 5, 7, 5}, {255, 0, 5, 0, 0}};
    for (const Case& c : cases) {
        h264::Vui v;
        v.aspectRatioInfoPresent = true;
        v.aspectRatioIdc = c.idc;
        v.sarWidth = c.w;
        v.sarHeight = c.h;
        // Starting at 9 shows whether both outputs are written, even when the answer is 0.
        uint32_t w = 9, h = 9;
        h264::sampleAspectRatio(v, w, h);
        EXPECT_EQ(w, c.sarW) << c.idc;
        EXPECT_EQ(h, c.sarH) << c.idc;
    }
}

TEST(Decoder, LostSliceIsConcealedFromTheReferenceAndTheStreamRecovers) {
    std::vector<size_t> starts;
    // The 60-byte slice limit splits the pictures into several slices, and the second IDR at
    // picture 6 gives the stream a point to recover from.
    const Bytes s = encodeSequence(64, 64, 8, 60, &starts, 6);
    // Drop the second slice of picture 3.
    const auto nals = splitNals(s);
    Bytes damaged;
    size_t pos = 0;
    int sliceOfPicture3 = 0, dropped = 0;
    for (const Bytes& n : nals) {
        // pos is still the offset of this unit's first byte here; it must be compared before the
        // unit's size is added.
        const bool inPicture3 = pos >= starts[3] && pos < starts[4];
        pos += n.size();
        if (inPicture3 && ++sliceOfPicture3 == 2) {
            ++dropped;
            continue;
        }
        damaged.insert(damaged.end(), n.begin(), n.end());
    }
    ASSERT_EQ(dropped, 1) << "the picture has several slices";
    const auto clean = h264test::decodeStream(s, 1);
    const auto got = h264test::decodeStream(damaged, 1);
    ASSERT_EQ(got.pictures, 8);
    EXPECT_GT(got.concealed, 0u);
    // A 64x64 picture has 16 macroblocks, so fewer than 16 means the slices that arrived were
    // still used.
    EXPECT_LT(got.concealed, 16u);
    EXPECT_EQ(clean.concealed, 0u);
    const size_t fs = 64 * 64 * 3 / 2;
    // Pictures before the loss are untouched; the damaged one differs; from the next IDR picture on
    // the stream is whole again.
    EXPECT_TRUE(std::equal(got.yuv.begin(), got.yuv.begin() + long(3 * fs), clean.yuv.begin()));
    EXPECT_FALSE(std::equal(got.yuv.begin() + long(3 * fs), got.yuv.begin() + long(4 * fs),
                            clean.yuv.begin() + long(3 * fs)));
    // Pictures 4 and 5 are left unchecked because they may predict from the damaged one.
    EXPECT_TRUE(std::equal(got.yuv.begin() + long(6 * fs), got.yuv.end(), clean.yuv.begin() + long(6 * fs)));
}

TEST(Decoder, PictureWhoseSlicesAllFailWithoutReferenceIsGrey) {
    Bytes s = encodeSequence(32, 32, 1);
    const auto nals = splitNals(s);
    ASSERT_EQ(nals.size(), 3u);
    Bytes broken = nals[0];
    broken.insert(broken.end(), nals[1].begin(), nals[1].end());
    Bytes slice = nals[2];
    slice.resize(slice.size() / 2 + 2); // the header parses, the macroblocks run out
    broken.insert(broken.end(), slice.begin(), slice.end());
    const auto got = h264test::decodeStream(broken, 1);
    ASSERT_EQ(got.pictures, 1);
    // All four macroblocks of the 32x32 picture count as concealed.
    EXPECT_EQ(got.concealed, 4u);
}

TEST(Decoder, RandomBytesAfterValidHeadersNeverCrash) {
    const Bytes s = encodeSequence(32, 32, 2);
    uint32_t rng = 99;
    for (int round = 0; round < 200; ++round) {
        // Each round damages a fresh copy, while the generator runs on, so damage doesn't add up
        // and the rounds differ.
        Bytes m = s;
        for (int k = 0; k < 6; ++k) {
            rng = rng * 1664525u + 1013904223u;
            // The first 8 bytes, the start code and the beginning of the sequence parameter set,
            // are left intact.
            const size_t at = 8 + (rng >> 8) % (m.size() - 8);
            m[at] = uint8_t(rng >> 3);
        }
        const auto got = h264test::decodeStream(m);
        // Two pictures were encoded; the bound allows one more.
        EXPECT_LE(got.pictures, 3);
        // The output must add up to whole 32x32 pictures, whatever was damaged.
        EXPECT_EQ(got.yuv.size(), size_t(got.pictures) * 32 * 32 * 3 / 2);
    }
}

} // namespace
