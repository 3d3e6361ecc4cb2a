// RTP and RTCP packets of calls (RFC 3550, with the feedback messages of RFC 4585): writing and reading
// the fixed RTP header, and the compound RTCP packets that the voice and video engines exchange (sender
// and receiver reports, a CNAME, BYE, APP, picture-loss indications and generic NACKs), and the receive
// statistics of one source. Reading never trusts a length: every packet is checked against what arrived.
// Plain values; a ReceiveStatistics belongs to one thread (the engine's receiving side).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media::rtp {

struct RtpHeader {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    std::vector<uint32_t> csrcs;
    // Where the payload starts in the packet and how long it is (padding and extension left out).
    size_t payloadOffset = 0;
    size_t payloadLength = 0;
};

// The fixed header (no extension, no padding) followed by the payload.
std::vector<uint8_t> writeRtp(const RtpHeader& header, const uint8_t* payload, size_t length);
// Null for anything but a well-formed RTP packet of version 2.
std::optional<RtpHeader> readRtp(const uint8_t* data, size_t length);

// Whether a packet on a shared channel is RTCP (payload types 200 to 206 in the second byte, as RFC 5761
// tells them apart).
bool isRtcp(const uint8_t* data, size_t length);

struct ReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0; // 24 bits, signed
    uint32_t extendedHighestSequence = 0;
    uint32_t jitter = 0;
    uint32_t lastSenderReport = 0;
    uint32_t delaySinceLastSenderReport = 0;
};

struct SenderInfo {
    uint64_t ntp = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
};

struct AppPacket {
    uint8_t subType = 0;
    uint32_t name = 0; // the four name bytes as they lie in the packet, read as a big-endian number
    std::vector<uint8_t> data;
};

// The parts of one compound RTCP packet, as far as calls use them.
struct RtcpPacket {
    uint32_t senderSsrc = 0;
    std::optional<SenderInfo> senderInfo;
    std::vector<ReportBlock> reports;
    std::string cname;
    bool bye = false;
    std::vector<AppPacket> apps;
    // Picture-loss indications asked of these media sources.
    std::vector<uint32_t> pictureLoss;
    // Sequence numbers that the sender asks to be sent again.
    std::vector<uint16_t> nacks;
};

// Writes the compound packet: a sender report when senderInfo is set, else a receiver report, then the
// CNAME, then APP, PLI (for each pictureLoss entry), NACK (when nacks are asked for) and BYE.
std::vector<uint8_t> writeRtcp(const RtcpPacket& packet);
// Null when the compound packet is malformed anywhere; unknown packet types inside it are skipped.
std::optional<RtcpPacket> readRtcp(const uint8_t* data, size_t length);

// The statistics of one received source, as RFC 3550's appendix A keeps them: extended sequence
// numbers, losses and interarrival jitter (in timestamp units), and the report block they make.
class ReceiveStatistics {
public:
    // arrival is in the media's clock units (samples), so that jitter comes out in the same units.
    void received(const RtpHeader& header, uint32_t arrival);
    // The block for the next report; resets the interval's counts.
    ReportBlock reportBlock(uint32_t lastSenderReport, uint32_t delaySinceLastSenderReport);
    uint32_t extendedHighestSequence() const { return cycles_ + maxSequence_; }
    uint32_t jitter() const { return jitter_ >> 4; }
    int64_t lost() const;

private:
    bool started_ = false;
    uint32_t ssrc_ = 0;
    uint16_t maxSequence_ = 0;
    uint32_t cycles_ = 0;
    uint32_t baseSequence_ = 0;
    uint32_t received_ = 0;
    uint32_t expectedPrior_ = 0, receivedPrior_ = 0;
    uint32_t jitter_ = 0; // scaled by 16
    std::optional<int64_t> lastTransit_;
};

} // namespace media::rtp
