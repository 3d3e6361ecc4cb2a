/*
 * Runs generated pictures through the VP8 encoder and decoder, and checks which calls each of them
 * refuses. In the round trip every picture is encoded into one shared buffer and decoded from it
 * before the next is made, then compared with its source. The other tests cover the order of
 * calls, since both classes need initialising first, and the error code for each kind of bad
 * input.
 */
#include "media/vp8/vp8_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace webrtc;

namespace {

constexpr int kW = 320, kH = 240;

// A moving gradient with a bright square: something for motion search to follow.
std::vector<uint8_t> picture(int n) {
    // Planar 4:2:0: a full brightness plane and two colour planes of a quarter its size, 115200
    // bytes in all.
    std::vector<uint8_t> p(size_t(kW * kH * 3 / 2));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p[size_t(y * kW + x)] = uint8_t((x + y + 2 * n) & 0xFF);
    // The square moves 3 pixels right per picture while the gradient shifts by 2, so one motion
    // does not fit the whole picture.
    for (int y = 40; y < 90; ++y)
        for (int x = 40 + 3 * n; x < 90 + 3 * n && x < kW; ++x)
            p[size_t(y * kW + x)] = 235;
    std::fill(p.begin() + kW * kH, p.begin() + kW * kH * 5 / 4, uint8_t(110));
    std::fill(p.begin() + kW * kH * 5 / 4, p.end(), uint8_t(140));
    return p;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i)
        se += double(a[i] - b[i]) * (a[i] - b[i]);
    // Identical planes would divide by zero, so 99 stands for a perfect match.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

} // namespace

TEST(VP8, FramesGoThroughAtAGoodQualityAndKeyFramesComeWhenAsked) {
    VP8Encoder enc(-8);
    VP8Decoder dec;
    ASSERT_EQ(enc.InitEncode({kW, kH, 500, 800, 30}), kVideoCodecOk);
    ASSERT_EQ(dec.InitDecode(), kVideoCodecOk);
    std::vector<uint8_t> out(200000);
    for (int n = 0; n < 30; ++n) {
        const auto in = picture(n);
        // 3000 ticks per picture is 30 pictures a second on a 90 kHz clock.
        RawImage raw{kW, kH, uint32_t(n * 3000), in.data(), in.size(), in.size()};
        EncodedImage encoded;
        encoded.buffer = out.data();
        encoded.size = out.size();
        const uint32_t control = n == 20 ? uint32_t(kForceKeyFrame) : 0;
        ASSERT_EQ(enc.Encode(control, raw, encoded), kVideoCodecOk) << n;
        ASSERT_GT(encoded.length, 0u);
        // Compares both ways: a key frame nobody asked for fails just as a missing one does. The
        // first picture has nothing to be predicted from.
        EXPECT_EQ(encoded.frameType == FrameType::Key, n == 0 || n == 20) << n;
        EXPECT_EQ(encoded.timestamp, raw.timestamp);

        EncodedFrame frame{encoded.timestamp, encoded.buffer, encoded.length, true};
        DecodedImage* image = nullptr;
        DecodeInfo info;
        ASSERT_EQ(dec.Decode(frame, &image, &info), kVideoCodecOk) << n;
        ASSERT_TRUE(image);
        EXPECT_TRUE(info.decoded);
        EXPECT_FALSE(info.corrupted);
        ASSERT_EQ(image->width, kW);
        ASSERT_EQ(image->height, kH);
        EXPECT_EQ(image->timestamp, raw.timestamp);
        // The first six pictures are exempt from the quality limit. Only brightness is compared,
        // as one run of bytes, which relies on decoded rows lying next to each other. 30 dB allows
        // a mean squared error of about 65.
        if (n > 5) {
            EXPECT_GT(psnr(in.data(), image->buffer.get(), size_t(kW * kH)), 30.0) << n;
        }
    }
}

TEST(VP8, SettingsAndRatesAreChecked) {
    VP8Encoder enc;
    EXPECT_EQ(enc.InitEncode({kW, kH, 600, 500, 30}), kVideoCodecErrParameter);
    EXPECT_EQ(enc.InitEncode({0, kH, 500, 0, 0}), kVideoCodecErrParameter);
    // The two refused settings above leave the encoder uninitialised.
    EXPECT_EQ(enc.SetRates(100, 30), kVideoCodecUninitialized);
    ASSERT_EQ(enc.InitEncode({kW, kH, 500, 800, 30}), kVideoCodecOk);
    // A rate over the maximum is accepted but held to it, so 800 is read back below.
    EXPECT_EQ(enc.SetRates(1000, 15), kVideoCodecOk);
    uint32_t bitrate = 0, rate = 0;
    EXPECT_EQ(enc.GetRates(&bitrate, &rate), 15u);
    EXPECT_EQ(bitrate, 800u);
    EXPECT_EQ(enc.SetRates(100, 0), kVideoCodecErrParameter);
    // A frame of another size than the settings' is refused.
    std::vector<uint8_t> small(64 * 48 * 3 / 2);
    std::vector<uint8_t> out(1000);
    EncodedImage encoded;
    encoded.buffer = out.data();
    encoded.size = out.size();
    EXPECT_EQ(enc.Encode(0, RawImage{64, 48, 0, small.data(), small.size(), small.size()}, encoded),
              kVideoCodecErrParameter);
}

TEST(VP8, TheDecoderRefusesWhatItCannotUse) {
    VP8Decoder dec;
    const uint8_t junk[] = {0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, 0xff};
    DecodedImage* image = nullptr;
    DecodeInfo info;
    // The same bytes get three different answers: before initialising, when flagged incomplete,
    // and when really decoded. Only the last reports corruption.
    EXPECT_EQ(dec.Decode({0, junk, sizeof junk, true}, &image, &info), kVideoCodecUninitialized);
    ASSERT_EQ(dec.InitDecode(), kVideoCodecOk);
    EXPECT_EQ(dec.Decode({0, junk, sizeof junk, false}, &image, &info), kVideoCodecIncompleteFrame);
    EXPECT_FALSE(info.decoded);
    EXPECT_EQ(dec.Decode({0, junk, sizeof junk, true}, &image, &info), kVideoCodecError);
    EXPECT_TRUE(info.corrupted);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(dec.Decode({0, nullptr, 0, true}, &image, &info), kVideoCodecErrParameter);
}
