// The codec adapters: settings, rates, reference control, payload records and cropping.
#include <gtest/gtest.h>
#include <vector>

#include "media/h264/h264_codec.h"
#include "tests/media/h264/h264_test_util.h"

namespace {

using namespace webrtc;
using Bytes = std::vector<uint8_t>;

TEST(EncoderAdapter, SettingsAndRates) {
    H264Encoder enc;
    // The start rate of 600 exceeds the maximum of 500. With a maximum of 0 the same start rate is
    // accepted below, so 0 means no limit.
    EXPECT_EQ(enc.InitEncode({176, 144, 600, 500, 100}), kVideoCodecErrParameter);
    EXPECT_EQ(enc.InitEncode({0, 144, 600, 0, 100}), kVideoCodecErrParameter);
    EXPECT_EQ(enc.InitEncode({176, 144, 600, 0, 100}), kVideoCodecOk) << "no maximum: any start rate";
    ASSERT_EQ(enc.InitEncode({176, 144, 300, 500, 100}), kVideoCodecOk);
    uint32_t bitrate = 0, fps = 0;
    // Before SetRates is called, the rates are the start rate from InitEncode and a return value
    // of 30.
    EXPECT_EQ(enc.GetRates(&bitrate, &fps), 30u);
    EXPECT_EQ(bitrate, 300u);
    EXPECT_EQ(enc.SetRates(800, 15), kVideoCodecOk);
    enc.GetRates(&bitrate, &fps);
    // The requested 800 is cut to the maximum of 500 that InitEncode was given, and the call still
    // succeeds.
    EXPECT_EQ(bitrate, 500u);
    EXPECT_EQ(fps, 15u);
    EXPECT_EQ(enc.SetRates(300, 0), kVideoCodecErrParameter);
    enc.Release();
    // Release ends the initialized state, so even valid rates are refused afterwards.
    EXPECT_EQ(enc.SetRates(300, 30), kVideoCodecUninitialized);
}

// Each successful encode() appends its bytes to stream_, so a test can decode everything the
// adapter accepted, in order, and count or compare the pictures.
class EncoderAdapterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(enc_.InitEncode({w_, h_, 200, 200, 200}), kVideoCodecOk);
        video_ = h264test::syntheticVideo(w_, h_, 10);
        buf_.resize(100000);
    }
    // capacity is what the adapter is told, not the real size of buf_; a small value provokes an
    // output failure without a small allocation.
    int32_t encode(int frame, uint32_t bits, size_t capacity = 100000) {
        const size_t fs = size_t(w_) * h_ * 3 / 2;
        // The ten synthetic pictures repeat, while the third field keeps the unwrapped number.
        RawImage img{w_, h_, uint32_t(frame), video_.data() + (frame % 10) * fs, fs, fs};
        // Starting from a fresh EncodedImage keeps the previous call's frame type and length out
        // of the checks. The buffer is reused, so the bytes must be copied to stream_ before the
        // next call.
        out_ = EncodedImage{};
        out_.buffer = buf_.data();
        out_.size = capacity;
        const int32_t r = enc_.Encode(bits, img, out_);
        if (r == 0)
            stream_.insert(stream_.end(), out_.buffer, out_.buffer + out_.length);
        return r;
    }
    int w_ = 64, h_ = 48;
    H264Encoder enc_;
    Bytes video_, buf_, stream_;
    EncodedImage out_;
};

TEST_F(EncoderAdapterFixture, ReferenceControlBitsChooseReferenceAndMarking) {
    ASSERT_EQ(encode(0, kForceKeyFrame), 0);
    EXPECT_EQ(out_.frameType, FrameType::Key);
    struct Case {
        uint32_t bits;
        int choice, marking;
    };
    // The order matters. The third case has marking 2, which fills the alt-ref slot, and the last
    // two predict from that slot (choice 2). Without the earlier fill they would become key
    // frames, as the next test shows.
    const Case cases[] = {{0, 0, 0},
                          {kNoRefLast | kNoUpdateAltRef, 1, 0},
                          {kNoRefLast, 1, 2},
                          {kNoRefLast | kNoRefGolden, 2, 1},
                          {kNoRefLast | kNoRefGolden | kNoUpdateGolden, 2, 0}};
    int f = 1;
    for (const Case& c : cases) {
        ASSERT_EQ(encode(f++, c.bits), 0);
        EXPECT_EQ(enc_.lastRefChoice(), c.choice) << c.bits;
        EXPECT_EQ(enc_.lastRefMarking(), c.marking) << c.bits;
        EXPECT_EQ(out_.frameType, FrameType::Delta);
    }
    // The key frame plus one picture for each of the five cases.
    EXPECT_EQ(h264test::decodeStream(stream_, 1).pictures, 6);
}

TEST_F(EncoderAdapterFixture, EmptyAltRefSlotGivesAKeyFrame) {
    ASSERT_EQ(encode(0, kForceKeyFrame), 0);
    // Predicting from the alt-ref slot, which no picture has filled yet.
    ASSERT_EQ(encode(1, kNoRefLast | kNoRefGolden), 0);
    // The request still succeeds: a key frame needs no reference, so it replaces the prediction
    // that has nothing to predict from.
    EXPECT_EQ(out_.frameType, FrameType::Key);
    EXPECT_EQ(h264test::decodeStream(stream_, 1).pictures, 2);
}

TEST_F(EncoderAdapterFixture, TooSmallOutputAreaFailsAndForcesAKeyFrame) {
    ASSERT_EQ(encode(0, kForceKeyFrame), 0);
    // Ten bytes can't hold the picture, so the call fails and reports a length of zero.
    EXPECT_EQ(encode(1, 0, 10), kVideoCodecError);
    EXPECT_EQ(out_.length, 0u);
    // No key frame is requested here. A receiver never got picture 1, so a delta frame that relied
    // on it could not be decoded; the failure makes the next picture a key frame.
    ASSERT_EQ(encode(2, 0), 0);
    EXPECT_EQ(out_.frameType, FrameType::Key);
    const size_t fs = size_t(w_) * h_ * 3 / 2;
    // One byte short of a full I420 picture is enough to be refused.
    RawImage shortImage{w_, h_, 0, video_.data(), fs - 1, fs - 1};
    EXPECT_EQ(enc_.Encode(0, shortImage, out_), kVideoCodecErrParameter);
}

// Payload records: 16-bit length, then the payload.
void addRecord(Bytes& frame, const Bytes& payload) {
    // High byte first. Two bytes limit a payload to 65535 bytes.
    frame.push_back(uint8_t(payload.size() >> 8));
    frame.push_back(uint8_t(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
}

// Returns the units without their start codes. The stream must begin with a four-byte start code,
// which is skipped unchecked, and three-byte codes don't split units. For 00 00 00 01 67 42 00 00
// 00 01 68, the search stops at index 6 and gives {67 42}; the next pass finds no further code and
// takes the rest, {68}.
std::vector<Bytes> nalUnits(const Bytes& s) {
    std::vector<Bytes> out;
    size_t i = 0;
    while (i + 4 <= s.size()) {
        size_t j = i + 4;
        while (j + 4 <= s.size() && !(s[j] == 0 && s[j + 1] == 0 && s[j + 2] == 0 && s[j + 3] == 1))
            ++j;
        if (j + 4 > s.size())
            j = s.size();
        out.emplace_back(s.begin() + long(i) + 4, s.begin() + long(j));
        i = j;
    }
    return out;
}

TEST_F(EncoderAdapterFixture, DecoderAdapterReassemblesStapAndFuA) {
    ASSERT_EQ(encode(0, kForceKeyFrame), 0);
    const auto nals = nalUnits(stream_);
    // Sequence parameter set, picture parameter set and a single slice; the indices below rely on
    // this order.
    ASSERT_EQ(nals.size(), 3u);
    H264Decoder dec;
    ASSERT_EQ(dec.InitDecode(), 0);
    // STAP-A with SPS and PPS, then the IDR slice as FU-A over three records.
    Bytes stap = {24};
    for (int k = 0; k < 2; ++k) {
        stap.push_back(uint8_t(nals[k].size() >> 8));
        stap.push_back(uint8_t(nals[k].size()));
        stap.insert(stap.end(), nals[k].begin(), nals[k].end());
    }
    Bytes frame;
    addRecord(frame, stap);
    const Bytes& idr = nals[2];
    // The slice's header byte isn't sent as data, so the split starts at index 1. The last part
    // takes the remainder of the division: a body of 100 bytes is cut into 33, 33 and 34.
    const size_t body = idr.size() - 1, third = body / 3;
    for (int part = 0; part < 3; ++part) {
        // The original header byte is spread over two bytes: the reference bits go in the first
        // beside type 28, the unit type in the second. For 0x65 that gives 0x7c and 0x05, with
        // 0x80 added on the first fragment and 0x40 on the last.
        Bytes fu = {uint8_t((idr[0] & 0x60) | 28), uint8_t(idr[0] & 0x1f)};
        if (part == 0)
            fu[1] |= 0x80;
        if (part == 2)
            fu[1] |= 0x40;
        const size_t from = 1 + part * third, to = part == 2 ? idr.size() : 1 + (part + 1) * third;
        fu.insert(fu.end(), idr.begin() + long(from), idr.begin() + long(to));
        addRecord(frame, fu);
    }
    DecodedImage* image = nullptr;
    DecodeInfo info;
    ASSERT_EQ(dec.Decode({900, frame.data(), frame.size(), true}, &image, &info), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(info.decoded);
    EXPECT_FALSE(info.corrupted);
    EXPECT_EQ(image->width, w_);
    EXPECT_EQ(image->height, h_);
    EXPECT_EQ(image->timestamp, 900u);
    // Decoding the encoder's own stream directly gives the expected samples, so a byte lost or
    // misplaced in reassembly would show up here.
    const auto direct = h264test::decodeStream(stream_, 1);
    EXPECT_EQ(Bytes(image->buffer.get(), image->buffer.get() + image->length), direct.yuv);

    // A record running past the frame and a short FU-A are dropped, not read.
    Bytes bad = {0x01, 0x00, 0x65};
    addRecord(bad, {28});
    EXPECT_EQ(dec.Decode({901, bad.data(), bad.size(), true}, &image, &info), kVideoCodecError);
    // The payload is the one that decoded above; only the last field differs. Image and info must
    // be reset, not left from the earlier picture.
    EXPECT_EQ(dec.Decode({902, frame.data(), frame.size(), false}, &image, &info),
              kVideoCodecIncompleteFrame);
    EXPECT_FALSE(info.decoded);
    EXPECT_EQ(image, nullptr);
}

// One key frame of a w x h picture from the encoder adapter, as payload records.
Bytes keyFrameRecords(int w, int h) {
    // A new encoder for each call makes the output start with its own parameter sets. The checks
    // are EXPECT because ASSERT can't be used in a function that returns a value.
    H264Encoder enc;
    EXPECT_EQ(enc.InitEncode({w, h, 100, 100, 100}), 0);
    auto video = h264test::syntheticVideo(w, h, 1);
    Bytes buf(50000);
    EncodedImage out;
    out.buffer = buf.data();
    out.size = buf.size();
    RawImage img{w, h, 0, video.data(), video.size(), video.size()};
    EXPECT_EQ(enc.Encode(kForceKeyFrame, img, out), 0);
    Bytes frame;
    for (const Bytes& n : nalUnits(Bytes(out.buffer, out.buffer + out.length)))
        addRecord(frame, n);
    return frame;
}

TEST(DecoderAdapter, OutputIsCropped) {
    // 36 isn't a multiple of 16, so the coded height is rounded up to 48 and the 12 extra rows
    // must be cropped away.
    const Bytes frame = keyFrameRecords(48, 36); // coded as 48x48
    H264Decoder dec;
    ASSERT_EQ(dec.InitDecode(), 0);
    DecodedImage* image = nullptr;
    DecodeInfo info;
    ASSERT_EQ(dec.Decode({1, frame.data(), frame.size(), true}, &image, &info), 0);
    EXPECT_EQ(image->width, 48);
    EXPECT_EQ(image->height, 36);
    EXPECT_EQ(image->length, size_t(48 * 36 * 3 / 2));
}

TEST(DecoderAdapter, ANewSequenceParameterSetRestartsTheDecoder) {
    H264Decoder dec;
    // The missing InitDecode is reported even though the data and output pointers are null as
    // well.
    EXPECT_EQ(dec.Decode({0, nullptr, 0, true}, nullptr, nullptr), kVideoCodecUninitialized);
    ASSERT_EQ(dec.InitDecode(), 0);
    // The same decoder takes all three sizes with no InitDecode in between, growing first and then
    // shrinking back. The info pointer may be null.
    for (int size : {32, 48, 32}) {
        const Bytes frame = keyFrameRecords(size, size);
        DecodedImage* image = nullptr;
        ASSERT_EQ(dec.Decode({1, frame.data(), frame.size(), true}, &image, nullptr), 0);
        EXPECT_EQ(image->width, size);
    }
}

} // namespace
