#include "media/rtp/videopayload.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace media::rtp;

namespace {

std::vector<uint8_t> nal(uint8_t header, size_t length) {
    std::vector<uint8_t> n(length);
    n[0] = header;
    for (size_t i = 1; i < length; ++i)
        n[i] = uint8_t(i * 7 + 1); // never two zeros in a row: no false start codes
    return n;
}

std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& nals) {
    std::vector<uint8_t> s;
    for (size_t i = 0; i < nals.size(); ++i) {
        // Four-byte and three-byte start codes both occur.
        if (i % 2 == 0)
            s.push_back(0);
        s.insert(s.end(), {0, 0, 1});
        s.insert(s.end(), nals[i].begin(), nals[i].end());
    }
    return s;
}

} // namespace

TEST(VideoPayload, Vp8FramesAreSplitUnderTheBudgetAndJoinedBack) {
    std::vector<uint8_t> frame(5000);
    std::iota(frame.begin(), frame.end(), 0);
    frame[0] = 0x10; // a key frame's tag: lowest bit clear
    const size_t budget = videoPayloadBudget(1372);
    EXPECT_EQ(budget, 1372u - 40);
    const auto payloads = packetizeVp8(frame.data(), frame.size(), budget);
    ASSERT_EQ(payloads.size(), 4u);
    for (const auto& p : payloads)
        EXPECT_LE(p.size(), budget);
    EXPECT_EQ(payloads[0][0], 0x10);
    EXPECT_EQ(payloads[1][0], 0x00);
    EXPECT_TRUE(isVp8KeyFrame(payloads[0]));
    auto back = depacketizeVp8(payloads);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, frame);

    // A frame whose start was lost cannot be joined; nor can a descriptor that runs off its payload.
    EXPECT_FALSE(depacketizeVp8({payloads.begin() + 1, payloads.end()}));
    EXPECT_FALSE(depacketizeVp8({Payload{0x90}}));
    // Extended descriptors (a 15-bit picture id) are stepped over.
    EXPECT_EQ(*depacketizeVp8({Payload{0x90, 0x80, 0x81, 0x02, 0xAA, 0xBB}}),
              (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(VideoPayload, H264UnitsGoSingleAggregatedOrFragmented) {
    const auto sps = nal(0x67, 12), pps = nal(0x68, 5), idr = nal(0x65, 3000), slice = nal(0x41, 900);
    const auto stream = annexB({sps, pps, idr, slice});
    const auto payloads = packetizeH264(stream.data(), stream.size(), 1200);
    // SPS and PPS in one STAP-A, the IDR slice in three FU-A fragments, the small slice alone.
    ASSERT_EQ(payloads.size(), 5u);
    EXPECT_EQ(payloads[0][0] & 0x1F, 24);
    EXPECT_EQ(payloads[0].size(), 1u + 2 + 12 + 2 + 5);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(payloads[size_t(i)][0], 0x60 | 28);
        EXPECT_LE(payloads[size_t(i)].size(), 1200u);
    }
    EXPECT_EQ(payloads[1][1], 0x80 | 5);
    EXPECT_EQ(payloads[2][1], 5);
    EXPECT_EQ(payloads[3][1], 0x40 | 5);
    EXPECT_EQ(payloads[4], slice);
    // The fragments carry the unit's bytes after its header, in order.
    std::vector<uint8_t> joined{idr[0]};
    for (int i = 1; i <= 3; ++i)
        joined.insert(joined.end(), payloads[size_t(i)].begin() + 2, payloads[size_t(i)].end());
    EXPECT_EQ(joined, idr);

    EXPECT_TRUE(isH264KeyFrame(payloads));
    EXPECT_TRUE(isH264KeyFrame({payloads[1]}));
    EXPECT_FALSE(isH264KeyFrame({payloads[2], payloads[4]}));

    const auto records = h264Records({payloads[4], payloads[0]});
    ASSERT_EQ(records.size(), 2 + payloads[4].size() + 2 + payloads[0].size());
    EXPECT_EQ(size_t(records[0] << 8 | records[1]), payloads[4].size());
}

TEST(VideoPayload, NothingComesOfNothing) {
    EXPECT_TRUE(packetizeVp8(nullptr, 10, 1200).empty());
    EXPECT_TRUE(packetizeH264(nullptr, 10, 1200).empty());
    const uint8_t zeros[8] = {};
    EXPECT_TRUE(packetizeH264(zeros, sizeof zeros, 1200).empty());
    EXPECT_FALSE(depacketizeVp8({}));
    EXPECT_FALSE(isH264KeyFrame({Payload{24, 0, 9, 0x65}}));
}
