// The encoder's interface, its parameter checks, reference control and output framing.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "media/h264/encoder/bitwriter.h"
#include "media/h264/encoder/h264enc.h"
#include "media/h264/encoder/state.h"
#include "media/h264/encoder/vector.h"
#include "tests/media/h264/h264_test_util.h"

namespace {

// The fields are set by position, so a change to h264enc_params must be followed here. Macroblock
// rate control is on, which the carry-over test below relies on.
h264enc_params params(int w, int h, int ownCopy = 1, int slots = 2) {
    return h264enc_params{w, h, 0, 0, 1, 0, 1, ownCopy, slots, 1, 0};
}

TEST(EncoderQuery, ChecksParametersInOrder) {
    uint32_t inst = 0, work = 0;
    h264enc_params p = params(176, 144);
    ASSERT_EQ(h264enc_query_memory(&p, &inst, &work), 0);
    // The exact size is pinned, so a change to what the work area holds must update this number.
    EXPECT_EQ(work, 61797u);
    EXPECT_EQ(h264enc_query_memory(nullptr, &inst, &work), H264ENC_ERR_ARGUMENT);
    struct Case {
        h264enc_params p;
        int status;
    };
    h264enc_params badSlots = params(176, 144, 1, 9);
    h264enc_params badFlag = params(176, 144);
    badFlag.mb_rate_control = 2;
    // 120 isn't a multiple of 16, so that size is accepted only with the encoder's own copy. The
    // odd width is refused even with the copy, and a flag must be 0 or 1.
    const Case cases[] = {{params(160, 120, 0), H264ENC_ERR_NEEDS_COPY},
                          {params(160, 120, 1), H264ENC_OK},
                          {params(161, 120, 1), H264ENC_ERR_ODD_SIZE},
                          {badSlots, H264ENC_ERR_PARAMS},
                          {badFlag, H264ENC_ERR_PARAMS},
                          {params(0, 120), H264ENC_ERR_PARAMS}};
    for (const Case& c : cases)
        EXPECT_EQ(h264enc_query_memory(&c.p, &inst, &work), c.status) << c.p.width << "x" << c.p.height;
}

// open() must come before encode(). Accepted pictures collect in stream_, while out_ holds just
// the latest output.
class EncoderFixture : public ::testing::Test {
protected:
    // Starts a new instance but leaves stream_ alone, so a test that opens twice has to clear it.
    // A failed ASSERT here leaves only this method, not the calling test.
    void open(int w, int h, int slots = 2, int ownCopy = 1) {
        w_ = w, h_ = h;
        p_ = params(w, h, ownCopy, slots);
        uint32_t inst = 0, work = 0;
        ASSERT_EQ(h264enc_query_memory(&p_, &inst, &work), 0);
        instance_.assign(inst, 0);
        work_.assign(work, 0);
        ASSERT_EQ(h264enc_init(instance_.data(), &p_), 0);
        video_ = h264test::syntheticVideo(w, h, 8);
    }
    // refChoice is -1 for an IDR picture, 0 for the last picture, and n for slot n - 1. A marking
    // of 1 or 2 stores the picture in slot 0 or 1, and 0 stores it in neither.
    int encode(int frame, int refChoice, int marking, int bytes = 800, int effort = 3) {
        const size_t fs = size_t(w_) * h_ * 3 / 2;
        uint8_t* y = video_.data() + (frame % 8) * fs;
        h264enc_picture pic{y, y + w_ * h_, y + w_ * h_ * 5 / 4, w_, w_ / 2, w_ / 2};
        fp_ = h264enc_frame_params{effort, 99, refChoice, marking, bytes, 16, 36, 0, nullptr, nullptr};
        const uint8_t* o = nullptr;
        uint32_t n = 0;
        const int r = h264enc_encode(instance_.data(), work_.data(), &fp_, &pic, &o, &n);
        // When the encoder returns no output pointer, both ends are null and out_ becomes empty.
        out_.assign(o ? o : nullptr, o ? o + n : nullptr);
        if (r == 0)
            stream_.insert(stream_.end(), out_.begin(), out_.end());
        return r;
    }
    int w_ = 0, h_ = 0;
    h264enc_params p_{};
    h264enc_frame_params fp_{};
    std::vector<uint8_t> instance_, work_, video_, out_, stream_;
};

TEST_F(EncoderFixture, PPictureNeedsAnIdrAndAnExistingReference) {
    open(64, 48);
    EXPECT_EQ(encode(0, 0, 0), H264ENC_ERR_PICTURE) << "no IDR picture yet";
    ASSERT_EQ(encode(0, -1, 1), 0);
    EXPECT_EQ(encode(1, 3, 0), H264ENC_ERR_PICTURE) << "slot 2 does not exist with two slots";
    EXPECT_EQ(encode(1, 2, 0), H264ENC_ERR_PICTURE) << "slot 1 is still empty after the IDR picture";
    // Marking 2 stores this picture in slot 1, so the same reference choice that failed one line
    // earlier succeeds on the next.
    EXPECT_EQ(encode(1, 1, 2), 0) << "slot 0 holds the IDR picture";
    EXPECT_EQ(encode(2, 2, 0), 0) << "slot 1 is filled now";
    // Everything that was accepted decodes to as many pictures.
    EXPECT_EQ(h264test::decodeStream(stream_, 1).pictures, 3);
}

// The macroblock walk's deviation and steady count belong to the instance: a new picture takes them as
// the last macroblock left them (here a picture coded without the walk leaves them as they were).
TEST_F(EncoderFixture, TheMacroblockWalksDeviationAndSteadyCountCarryOverToTheNextPicture) {
    open(176, 144);
    ASSERT_TRUE(p_.mb_rate_control);
    ASSERT_EQ(encode(0, -1, 1), 0);
    // The instance memory begins with the Encoder object, so its state can be read and changed
    // directly.
    auto* e = reinterpret_cast<h264::enc::Encoder*>(instance_.data());
    const int64_t deviation = e->deviation64;
    const int32_t steady = e->steady;
    // With a deviation of zero, the comparison below couldn't tell a kept value from a reset one.
    EXPECT_NE(deviation, 0);
    // Changed in the live instance, not in p_: h264enc_init has already run, and opening again
    // would start a new state.
    e->p.mb_rate_control = 0;
    ASSERT_EQ(encode(1, 1, 0), 0);
    EXPECT_EQ(e->deviation64, deviation);
    EXPECT_EQ(e->steady, steady);
}

TEST_F(EncoderFixture, IdrOutputStartsWithParameterSets) {
    open(176, 144);
    ASSERT_EQ(encode(0, -1, 1), 0);
    ASSERT_GT(out_.size(), 12u);
    // A start code, then 0x67 for a sequence parameter set, 0x42 for profile 66, the constraint
    // byte, and 0x0A for level 10, which is 1.0.
    const uint8_t spsHead[] = {0, 0, 0, 1, 0x67, 0x42, 0xE0, 0x0A};
    EXPECT_TRUE(std::equal(spsHead, spsHead + 8, out_.begin())) << "level 1.0 with constraint byte 0xE0";
    // The search starts behind the first unit's header byte and stops at the next start code; the
    // byte after it must be the picture parameter set's header.
    size_t k = 5;
    while (k + 4 < out_.size() && !(out_[k] == 0 && out_[k + 1] == 0 && out_[k + 2] == 0 && out_[k + 3] == 1))
        ++k;
    EXPECT_EQ(out_[k + 4], 0x68);
}

TEST_F(EncoderFixture, InPlaceReconstructionOverwritesTheInput) {
    // Without its own copy the encoder reconstructs into the caller's planes. That works here
    // because 64 and 48 are multiples of 16.
    open(64, 48, 2, 0);
    // Copied before encoding, since the call changes video_ itself.
    const std::vector<uint8_t> before(video_.begin(), video_.begin() + 64 * 48 * 3 / 2);
    ASSERT_EQ(encode(0, -1, 1), 0);
    const auto decoded = h264test::decodeStream(stream_, 1);
    ASSERT_EQ(decoded.pictures, 1);
    const std::vector<uint8_t> after(video_.begin(), video_.begin() + 64 * 48 * 3 / 2);
    EXPECT_NE(after, before);
    // What is left in the input planes must be the decoder's picture exactly; the next picture is
    // predicted from it, so a difference would grow.
    EXPECT_EQ(after, decoded.yuv);
}

TEST_F(EncoderFixture, OwnDecoderShowsTheReconstructionAtEveryEffort) {
    for (int effort : {0, 1, 3, 9, 10}) {
        open(80, 48);
        // open() keeps the earlier effort's stream, which would put extra pictures in front of
        // this one's.
        stream_.clear();
        std::vector<uint8_t> recon;
        for (int f = 0; f < 6; ++f) {
            ASSERT_EQ(encode(f, f == 0 ? -1 : 0, 0, 400, effort), 0);
            const uint8_t* planes[3];
            int32_t strides[3];
            // Fetched after each picture, because the call gives the latest reconstruction only.
            // Rows are copied one by one, as the strides may be larger than the 80 and 40 visible
            // samples.
            ASSERT_EQ(h264enc_last_picture(instance_.data(), planes, strides), 0);
            for (int pl = 0; pl < 3; ++pl)
                for (int y = 0; y < (pl ? 24 : 48); ++y)
                    recon.insert(recon.end(), planes[pl] + y * strides[pl],
                                 planes[pl] + y * strides[pl] + (pl ? 40 : 80));
        }
        EXPECT_EQ(h264test::decodeStream(stream_, 1).yuv, recon) << "effort " << effort;
    }
}

TEST_F(EncoderFixture, APictureTooLargeForTheOutputAreaIsCodedCoarser) {
    open(32, 32);
    // Pure noise at the lowest QP would exceed 594 bytes per macroblock.
    uint32_t rng = 5;
    for (auto& b : video_) {
        rng = rng * 1664525u + 1013904223u;
        b = uint8_t(rng >> 24);
    }
    const size_t fs = 32 * 32 * 3 / 2;
    uint8_t* y = video_.data();
    // 32 * 32 = 1024 luma samples, then 256 for U, which puts V at 1280.
    h264enc_picture pic{y, y + 1024, y + 1280, 32, 16, 16};
    h264enc_frame_params fp{3, 99, -1, 1, 100000, 10, 10, 0, nullptr, nullptr};
    const uint8_t* o = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(h264enc_encode(instance_.data(), work_.data(), &fp, &pic, &o, &n), 0);
    // Four macroblocks give a limit of 2376 bytes. The call must succeed within it instead of
    // returning an error.
    EXPECT_LE(n, 594u * 4);
    const auto decoded = h264test::decodeStream(std::vector<uint8_t>(o, o + n), 1);
    EXPECT_EQ(decoded.pictures, 1);
    EXPECT_EQ(decoded.yuv.size(), fs);
}

TEST(Prefilter, StaticInputPassesUnchangedAndNoiseIsPulledTowardsTheHistory) {
    const int w = 12, h = 10;
    auto c = h264test::syntheticVideo(w, h, 1);
    c.resize(w * h);
    std::vector<uint8_t> p(c);
    // The third argument is both the history and the output: the filtered plane replaces it.
    h264::enc::h264enc_prefilter_plane(c.data(), w, p.data(), w, w, h);
    EXPECT_EQ(p, c);
    // One sample moves by 3 against an unchanged history: the output stays between the two.
    std::vector<uint8_t> history(c), moved(c);
    // The sample is at most 209 here (230 - 6 * 4 plus noise of up to 3), so adding 3 doesn't
    // wrap.
    moved[5 * w + 6] = uint8_t(moved[5 * w + 6] + 3);
    h264::enc::h264enc_prefilter_plane(moved.data(), w, history.data(), w, w, h);
    EXPECT_GE(history[5 * w + 6], c[5 * w + 6]);
    // Strictly below the input, so some pull towards the history is required; an output equal to
    // the old value is accepted too.
    EXPECT_LT(history[5 * w + 6], moved[5 * w + 6]);
    EXPECT_EQ(history[0], moved[0]) << "edges take the input";
}

TEST(BitWriter, ExpGolombCodes) {
    uint8_t buf[16] = {};
    h264::BitWriter w;
    w.start(buf, sizeof buf);
    w.ue(0);  // 1
    w.ue(4);  // 00101
    w.se(-2); // 00101
    w.put(20, 0xfffff);
    w.put(13, 0);
    w.align();
    const size_t n = w.finish();
    // 11 + 20 + 13 = 44 bits, which align rounds up to 48.
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(buf[0], 0b10010100);
    EXPECT_EQ(buf[1], 0b10111111);
    EXPECT_FALSE(w.overflow());
    h264::BitWriter small;
    // Sixteen bits can't fit in a capacity of one byte; the writer sets the overflow flag instead
    // of reporting through a return value.
    small.start(buf, 1);
    small.put(16, 0xffff);
    small.finish();
    EXPECT_TRUE(small.overflow());
}

// The writer's routines by their names: counts, alignment, and the last word stored without advancing,
// so that what follows still lands after it.
TEST(BitWriter, TheRoutinesCountAlignAndStoreTheLastWordInPlace) {
    uint8_t buf[16] = {};
    h264::BitWriter w;
    h264::h264enc_bits_start(w, buf, sizeof buf);
    h264::h264enc_bits_put_ue(w, 4);  // 00101
    h264::h264enc_bits_put_se(w, -2); // 00101
    EXPECT_EQ(h264::h264enc_bits_count(w), 10u);
    h264::h264enc_bits_put(w, 20, 0xABCDE);
    h264::h264enc_bits_put(w, 13, 0x1FFF);
    EXPECT_EQ(h264::h264enc_bits_count(w), 43u);
    // Five zero bits are added to the 43, and the new count is returned.
    EXPECT_EQ(h264::h264enc_bits_align(w), 48u);
    h264::h264enc_bits_flush(w);
    const uint8_t expect[6] = {0b00101001, 0b01101010, 0b11110011, 0b01111011, 0b11111111, 0b11100000};
    EXPECT_EQ(0, std::memcmp(buf, expect, sizeof expect));
    // Stored in place: the writer goes on, and its next bits follow.
    h264::h264enc_bits_put(w, 8, 0x5A);
    EXPECT_EQ(h264::h264enc_bits_count(w), 56u);
    EXPECT_EQ(w.finish(), 7u);
    // The eight new bits share the partly filled last word, so finish stores that word again and
    // must leave the first six bytes as they were.
    EXPECT_EQ(0, std::memcmp(buf, expect, sizeof expect));
    EXPECT_EQ(buf[6], 0x5A);
    EXPECT_FALSE(w.overflow());
}

} // namespace
