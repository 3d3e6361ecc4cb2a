/*
 * Checks RTP and RTCP reading and writing, then the figures a receiver keeps about the packets
 * that reach it. The round-trip tests fill a structure, write it and read it back, comparing the
 * bytes at fixed places as well as the fields. The refusal tests feed hand-made bytes to the
 * readers, whose result tests false for a malformed packet. The statistics test passes headers
 * with chosen arrival times and follows the counts over a sequence wrap.
 */
#include "media/rtp/rtp.h"

#include <gtest/gtest.h>

using namespace media::rtp;

namespace {

// Takes ints so that hex values, decimals and characters can share one list without casts; each is
// cut to its low eight bits.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(uint8_t(b));
    return out;
}

} // namespace

TEST(Rtp, AHeaderWrittenIsReadBackWithItsPayload) {
    RtpHeader h;
    h.marker = true;
    h.payloadType = 99;
    h.sequence = 0xFFFE;
    h.timestamp = 0x12345678;
    h.ssrc = 0xCAFEBABE;
    h.csrcs = {7, 9};
    const auto payload = bytes({1, 2, 3});
    const auto packet = writeRtp(h, payload.data(), payload.size());
    // 23 bytes: the fixed header, two four-byte sources and the payload.
    ASSERT_EQ(packet.size(), 12u + 8 + 3);
    // Version 2 sits in the top two bits (0x80) and the source count, 2, in the low four.
    EXPECT_EQ(packet[0], 0x82);
    EXPECT_EQ(packet[1], 0x80 | 99);
    const auto back = readRtp(packet.data(), packet.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->marker);
    EXPECT_EQ(back->payloadType, 99);
    EXPECT_EQ(back->sequence, 0xFFFE);
    EXPECT_EQ(back->timestamp, 0x12345678u);
    EXPECT_EQ(back->ssrc, 0xCAFEBABEu);
    EXPECT_EQ(back->csrcs, (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(back->payloadOffset, 20u);
    EXPECT_EQ(back->payloadLength, 3u);
}

TEST(Rtp, ExtensionsAndPaddingAreSteppedOverAndBadLengthsRefused) {
    // Version 2, padding and extension bits, payload type 0; a one-word extension; 2 payload bytes and
    // 2 bytes of padding.
    auto packet =
        bytes({0xB0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xBE, 0xDE, 0, 1, 9, 9, 9, 9, 0xAA, 0xBB, 0, 2});
    // The payload starts after 12 header bytes, 4 of extension header and the one extension word:
    // 20. The last byte counts the padding including itself, so 24 - 20 - 2 leaves 2.
    auto h = readRtp(packet.data(), packet.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->payloadOffset, 20u);
    EXPECT_EQ(h->payloadLength, 2u);

    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
    };
    // The lengths claimed exceed what is there: 0x8F announces 15 sources (60 bytes) where 4 bytes
    // follow, and a padding count of 40 meets 2 bytes. A padding count of zero is invalid because
    // the count includes its own byte.
    const Case bad[] = {
        {"short", bytes({0x80, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})},
        {"version 1", bytes({0x40, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3})},
        {"sources past the end", bytes({0x8F, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3, 4})},
        {"extension past the end", bytes({0x90, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xBE, 0xDE, 0xFF, 0xFF})},
        {"padding longer than the payload", bytes({0xA0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 40})},
        {"padding of zero", bytes({0xA0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 0})},
        {"an RTCP packet", bytes({0x80, 200, 0, 6, 0, 0, 0, 3})},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(readRtp(c.packet.data(), c.packet.size())) << c.what;
    EXPECT_FALSE(readRtp(nullptr, 12));
}

TEST(Rtcp, ACompoundPacketIsReadBackWholly) {
    RtcpPacket p;
    p.senderSsrc = 0x11223344;
    p.senderInfo = SenderInfo{0x0102030405060708ull, 1000, 50, 8000};
    ReportBlock b;
    b.ssrc = 0x55667788;
    b.fractionLost = 25;
    // The wire field is a signed 24-bit number, so a negative count shows that the sign survives
    // reading.
    b.cumulativeLost = -3;
    // One wrap in the upper 16 bits, sequence number 5 in the lower.
    b.extendedHighestSequence = 0x00010005;
    b.jitter = 12;
    b.lastSenderReport = 0xABCD;
    b.delaySinceLastSenderReport = 99;
    p.reports = {b};
    p.cname = "tivra@host";
    p.apps = {AppPacket{3, 0x41424344, bytes({1, 2, 3, 4, 5, 6, 7, 8})}};
    p.pictureLoss = {0x55667788};
    // Unsorted, with 6 twice. A NACK entry names one number and masks the 16 after it: from 5 the
    // mask reaches 21, so 30 needs an entry of its own.
    p.nacks = {30, 5, 6, 8, 6};
    p.bye = true;
    const auto packet = writeRtcp(p);
    // RTCP lengths count 32-bit words, so the ten-character CNAME has to be padded.
    ASSERT_EQ(packet.size() % 4, 0u);
    EXPECT_TRUE(isRtcp(packet.data(), packet.size()));
    const auto back = readRtcp(packet.data(), packet.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->senderSsrc, p.senderSsrc);
    ASSERT_TRUE(back->senderInfo);
    EXPECT_EQ(back->senderInfo->ntp, p.senderInfo->ntp);
    EXPECT_EQ(back->senderInfo->octets, 8000u);
    ASSERT_EQ(back->reports.size(), 1u);
    EXPECT_EQ(back->reports[0].cumulativeLost, -3);
    EXPECT_EQ(back->reports[0].extendedHighestSequence, 0x00010005u);
    EXPECT_EQ(back->reports[0].lastSenderReport, 0xABCDu);
    EXPECT_EQ(back->cname, "tivra@host");
    ASSERT_EQ(back->apps.size(), 1u);
    EXPECT_EQ(back->apps[0].subType, 3);
    EXPECT_EQ(back->apps[0].name, 0x41424344u);
    EXPECT_EQ(back->apps[0].data, p.apps[0].data);
    EXPECT_EQ(back->pictureLoss, p.pictureLoss);
    // Sorted, once each: 5 carries 6 and 8 in its mask, 30 stands alone.
    EXPECT_EQ(back->nacks, (std::vector<uint16_t>{5, 6, 8, 30}));
    EXPECT_TRUE(back->bye);
}

TEST(Rtcp, AnAppPacketMayStandAloneAndBrokenPacketsAreRefused) {
    // What a call sends as application data: 8 data bytes give a 20-byte packet, length field 4.
    auto app = bytes({0x80 | 2, 204, 0, 4, 0, 0, 0, 1, 'T', 'I', 'V', 'R', 1, 2, 3, 4, 5, 6, 7, 8});
    auto p = readRtcp(app.data(), app.size());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->apps.size(), 1u);
    EXPECT_EQ(p->apps[0].subType, 2);
    EXPECT_EQ(p->apps[0].data.size(), 8u);

    // An unknown type after the report is skipped.
    auto unknown = bytes({0x80, 201, 0, 1, 0, 0, 0, 1, 0x80, 207, 0, 0});
    EXPECT_TRUE(readRtcp(unknown.data(), unknown.size()));

    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
    };
    // A length field of 9 claims 40 bytes where 8 exist, and a report count of 1 needs a 24-byte
    // block that is absent. One stray byte after a good report refuses the whole compound.
    const Case bad[] = {
        {"length past the end", bytes({0x80, 201, 0, 9, 0, 0, 0, 1})},
        {"report blocks past the end", bytes({0x81, 201, 0, 1, 0, 0, 0, 1})},
        {"starts with a CNAME", bytes({0x81, 202, 0, 1, 0, 0, 0, 1})},
        {"version 0", bytes({0x00, 201, 0, 1, 0, 0, 0, 1})},
        {"a trailing scrap", bytes({0x80, 201, 0, 1, 0, 0, 0, 1, 0x80})},
        {"a CNAME past its packet",
         bytes({0x80, 201, 0, 1, 0, 0, 0, 1, 0x81, 202, 0, 2, 0, 0, 0, 1, 1, 200, 0, 0})},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(readRtcp(c.packet.data(), c.packet.size())) << c.what;
}

TEST(ReceiveStatistics, CountsLossesAcrossTheWrapAndMeasuresJitter) {
    ReceiveStatistics stats;
    RtpHeader h;
    h.ssrc = 42;
    // 20 ms packets of a 16 kHz clock, from just below the wrap; 0 is lost, 1 comes late.
    uint32_t ts = 0;
    auto arrive = [&](uint16_t seq, uint32_t arrival) {
        h.sequence = seq;
        // The cast brings the difference back into 16 bits across the wrap: sequence 2 is 5 steps
        // after 0xFFFD, giving timestamp 1600.
        h.timestamp = ts + uint32_t(uint16_t(seq - 0xFFFD)) * 320;
        stats.received(h, arrival);
    };
    arrive(0xFFFD, 0);
    arrive(0xFFFE, 320);
    arrive(0xFFFF, 640);
    arrive(2, 1600);
    // Its timestamp is 1280, so it took 330 ticks where the others took 0; this change alone
    // raises the jitter.
    arrive(1, 1600 + 10);
    EXPECT_EQ(stats.extendedHighestSequence(), 0x10002u);
    // From 0xFFFD to 0x10002 six packets were expected and five came; the late one counts as
    // received.
    EXPECT_EQ(stats.lost(), 1);
    EXPECT_GT(stats.jitter(), 0u);
    // Taking a report also closes the interval, so a second call straight after starts from
    // nothing. The fraction is in 256ths: one lost of six gives 42.
    const auto block = stats.reportBlock(0, 0);
    EXPECT_EQ(block.ssrc, 42u);
    EXPECT_EQ(block.cumulativeLost, 1);
    EXPECT_EQ(block.fractionLost, 256 / 6);
    // Nothing new: nothing lost in this interval.
    EXPECT_EQ(stats.reportBlock(0, 0).fractionLost, 0);

    // Perfect pacing has no jitter.
    ReceiveStatistics steady;
    // Arrival minus timestamp stays at 4000 throughout. Jitter follows changes in that difference,
    // not its size.
    for (uint16_t i = 0; i < 50; ++i) {
        h.sequence = i;
        h.timestamp = 1000 + i * 160u;
        steady.received(h, 5000 + i * 160u);
    }
    EXPECT_EQ(steady.jitter(), 0u);
    EXPECT_EQ(steady.lost(), 0);
}
