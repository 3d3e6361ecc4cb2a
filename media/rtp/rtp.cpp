/*
 * Converts RTP and RTCP packets between bytes and structures, and keeps the reception figures that
 * go into report blocks. The Writer appends big-endian fields to a vector; writeRtcp() uses it to
 * chain several RTCP packets into one compound, and readRtcp() walks such a chain by the length
 * fields and merges it into a single RtcpPacket. The readers check sizes before they read and
 * answer nothing for malformed input. ReceiveStatistics takes the headers of arriving packets and,
 * at each reportBlock(), closes one interval of loss counting.
 */
#include "media/rtp/rtp.h"

#include <algorithm>
#include <cstring>

namespace media::rtp {

namespace {

constexpr uint8_t kVersion = 2;
constexpr uint8_t kSenderReport = 200, kReceiverReport = 201, kSdes = 202, kBye = 203, kApp = 204;
constexpr uint8_t kTransportFeedback = 205, kPayloadFeedback = 206;
// Both formats are 1; the packet type beside them, transport or payload feedback, tells them
// apart.
constexpr uint8_t kFormatNack = 1, kFormatPli = 1;
constexpr uint8_t kSdesCname = 1;
// The count field of an RTCP header has five bits.
constexpr int kMaxReportBlocks = 31;

uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v >> 8)), u8(uint8_t(v)); }
    void u32(uint32_t v) { u16(uint16_t(v >> 16)), u16(uint16_t(v)); }
    void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
    // Starts a packet whose length field is filled in by end().
    size_t begin(uint8_t count, uint8_t type) {
        // An index and not a pointer, since appending may move the vector's memory.
        const size_t at = out_.size();
        u8(uint8_t(kVersion << 6 | (count & 0x1F)));
        u8(type);
        u16(0);
        return at;
    }
    void end(size_t at) {
        // Pads with zeros to a whole word. Packets therefore start at a multiple of four, which
        // lets the total size stand in for the packet's own.
        while (out_.size() % 4)
            u8(0);
        // The length field counts words less one: an empty receiver report of 8 bytes gives 8 / 4
        // - 1 = 1.
        const size_t words = (out_.size() - at) / 4 - 1;
        out_[at + 2] = uint8_t(words >> 8);
        out_[at + 3] = uint8_t(words);
    }

private:
    std::vector<uint8_t>& out_;
};

void writeBlock(Writer& w, const ReportBlock& b) {
    w.u32(b.ssrc);
    w.u8(b.fractionLost);
    // The field is a signed 24-bit number, so the count is clamped to that range and cut to its
    // low bits: -1 is written as 0xFFFFFF.
    const uint32_t lost = uint32_t(std::clamp(b.cumulativeLost, -0x800000, 0x7FFFFF)) & 0xFFFFFF;
    w.u8(uint8_t(lost >> 16)), w.u16(uint16_t(lost));
    w.u32(b.extendedHighestSequence);
    w.u32(b.jitter);
    w.u32(b.lastSenderReport);
    w.u32(b.delaySinceLastSenderReport);
}

ReportBlock readBlock(const uint8_t* p) {
    ReportBlock b;
    b.ssrc = be32(p);
    b.fractionLost = p[4];
    int32_t lost = int32_t(uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]);
    // Extends the sign of the 24-bit field: 0xFFFFFF is 16777215, less 16777216 gives -1.
    if (lost & 0x800000)
        lost -= 0x1000000;
    b.cumulativeLost = lost;
    b.extendedHighestSequence = be32(p + 8);
    b.jitter = be32(p + 12);
    b.lastSenderReport = be32(p + 16);
    b.delaySinceLastSenderReport = be32(p + 20);
    return b;
}

} // namespace

std::vector<uint8_t> writeRtp(const RtpHeader& h, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(12 + 4 * h.csrcs.size() + length);
    Writer w(out);
    // The header's count has four bits, so sources past the fifteenth are left out.
    const size_t csrcs = std::min<size_t>(h.csrcs.size(), 15);
    w.u8(uint8_t(kVersion << 6 | csrcs));
    w.u8(uint8_t((h.marker ? 0x80 : 0) | (h.payloadType & 0x7F)));
    w.u16(h.sequence);
    w.u32(h.timestamp);
    w.u32(h.ssrc);
    for (size_t i = 0; i < csrcs; ++i)
        w.u32(h.csrcs[i]);
    if (length)
        w.bytes(payload, length);
    return out;
}

std::optional<RtpHeader> readRtp(const uint8_t* data, size_t length) {
    // RTP and RTCP may share a stream and are told apart by the second byte. An RTP packet with
    // the marker set and payload type 72 to 78 has 200 to 206 there and is taken for RTCP.
    if (!data || length < 12 || data[0] >> 6 != kVersion || isRtcp(data, length))
        return std::nullopt;
    RtpHeader h;
    const size_t csrcs = data[0] & 0x0F;
    h.marker = data[1] & 0x80;
    h.payloadType = data[1] & 0x7F;
    h.sequence = be16(data + 2);
    h.timestamp = be32(data + 4);
    h.ssrc = be32(data + 8);
    // The end of the source list is checked before any source is read.
    size_t at = 12 + 4 * csrcs;
    if (at > length)
        return std::nullopt;
    for (size_t i = 0; i < csrcs; ++i)
        h.csrcs.push_back(be32(data + 12 + 4 * i));
    if (data[0] & 0x10) {
        if (at + 4 > length)
            return std::nullopt;
        // Skips the header extension: four bytes of its own header, then as many words as its
        // length field says. A field of 2 skips 4 + 8 = 12 bytes.
        at += 4 + 4 * size_t(be16(data + at + 2));
        if (at > length)
            return std::nullopt;
    }
    size_t end = length;
    if (data[0] & 0x20) {
        // The last byte counts the padding, itself included, so 0 is malformed. Padding may fill
        // all the space after the header, which leaves an empty payload, but may not reach into
        // the header.
        const size_t padding = data[length - 1];
        if (padding == 0 || padding > end - at)
            return std::nullopt;
        end -= padding;
    }
    // An offset into the caller's buffer; the payload itself is not copied.
    h.payloadOffset = at;
    h.payloadLength = end - at;
    return h;
}

bool isRtcp(const uint8_t* data, size_t length) {
    return data && length >= 2 && data[1] >= kSenderReport && data[1] <= kPayloadFeedback;
}

// A report always comes first, even one without blocks, because a compound must start with one.
// The other parts follow only when the structure has them. Report blocks beyond 31 are dropped.
std::vector<uint8_t> writeRtcp(const RtcpPacket& p) {
    std::vector<uint8_t> out;
    Writer w(out);
    const size_t blocks = std::min<size_t>(p.reports.size(), kMaxReportBlocks);
    size_t at = w.begin(uint8_t(blocks), p.senderInfo ? kSenderReport : kReceiverReport);
    w.u32(p.senderSsrc);
    if (p.senderInfo) {
        w.u32(uint32_t(p.senderInfo->ntp >> 32));
        w.u32(uint32_t(p.senderInfo->ntp));
        w.u32(p.senderInfo->rtpTimestamp);
        w.u32(p.senderInfo->packets);
        w.u32(p.senderInfo->octets);
    }
    for (size_t i = 0; i < blocks; ++i)
        writeBlock(w, p.reports[i]);
    w.end(at);

    if (!p.cname.empty()) {
        at = w.begin(1, kSdes);
        w.u32(p.senderSsrc);
        // The item's length is a single byte, so a longer name is cut at 255.
        const size_t n = std::min<size_t>(p.cname.size(), 255);
        w.u8(kSdesCname);
        w.u8(uint8_t(n));
        w.bytes(reinterpret_cast<const uint8_t*>(p.cname.data()), n);
        // The item list ends with a zero, and the chunk with zeros up to the next word.
        w.u8(0);
        w.end(at);
    }
    for (const auto& app : p.apps) {
        at = w.begin(app.subType, kApp);
        w.u32(p.senderSsrc);
        w.u32(app.name);
        // end() pads the data to a whole word and no field records its true length: 5 bytes
        // written are read back as 8.
        w.bytes(app.data.data(), app.data.size());
        w.end(at);
    }
    for (uint32_t media : p.pictureLoss) {
        at = w.begin(kFormatPli, kPayloadFeedback);
        w.u32(p.senderSsrc);
        w.u32(media);
        w.end(at);
    }
    if (!p.nacks.empty()) {
        // Generic NACK: each item names a sequence number and a mask of the sixteen after it.
        std::vector<uint16_t> seqs = p.nacks;
        // Sorted and without duplicates, each later number lies at least 1 above `first`, which
        // keeps the shift below from going negative.
        std::sort(seqs.begin(), seqs.end());
        seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
        at = w.begin(kFormatNack, kTransportFeedback);
        w.u32(p.senderSsrc);
        w.u32(p.reports.empty() ? 0 : p.reports.front().ssrc);
        for (size_t i = 0; i < seqs.size();) {
            // For 10, 12, 26 and 27, the first item is 10 with bits 1 and 15 set, a mask of
            // 0x8002; 27 is 17 away and starts a second item. Numbers on both sides of the wrap,
            // such as 65535 and 0, sort apart and take an item each.
            const uint16_t first = seqs[i++];
            uint16_t mask = 0;
            while (i < seqs.size() && uint16_t(seqs[i] - first) <= 16)
                mask |= uint16_t(1 << (uint16_t(seqs[i++] - first) - 1));
            w.u16(first);
            w.u16(mask);
        }
        w.end(at);
    }
    if (p.bye) {
        at = w.begin(1, kBye);
        w.u32(p.senderSsrc);
        w.end(at);
    }
    return out;
}

// All or nothing: one malformed packet in the chain rejects the whole buffer, whatever was read
// before it.
std::optional<RtcpPacket> readRtcp(const uint8_t* data, size_t length) {
    if (!data || length < 8)
        return std::nullopt;
    RtcpPacket p;
    bool first = true;
    for (size_t at = 0; at < length;) {
        if (length - at < 4 || data[at] >> 6 != kVersion)
            return std::nullopt;
        const uint8_t count = data[at] & 0x1F;
        const uint8_t type = data[at + 1];
        // At least 4, since the field counts words less one, so the loop always moves forward.
        const size_t size = 4 * (size_t(be16(data + at + 2)) + 1);
        if (size > length - at)
            return std::nullopt;
        const uint8_t* body = data + at + 4;
        const size_t bodySize = size - 4;
        // A compound packet starts with a report (RFC 3550, 6.1); feedback may stand alone (RFC 5506).
        if (first && type != kSenderReport && type != kReceiverReport && type != kTransportFeedback &&
            type != kPayloadFeedback && type != kApp)
            return std::nullopt;
        first = false;
        switch (type) {
        case kSenderReport:
        case kReceiverReport: {
            // The sender's part is 20 bytes: 8 of NTP time, then RTP timestamp, packets and octets
            // at 4 each. The check below covers these and all the 24-byte blocks, so the reads
            // after it need none.
            const size_t infoSize = type == kSenderReport ? 20 : 0;
            if (bodySize < 4 + infoSize + 24 * size_t(count))
                return std::nullopt;
            p.senderSsrc = be32(body);
            if (type == kSenderReport) {
                SenderInfo info;
                info.ntp = uint64_t(be32(body + 4)) << 32 | be32(body + 8);
                info.rtpTimestamp = be32(body + 12);
                info.packets = be32(body + 16);
                info.octets = be32(body + 20);
                p.senderInfo = info;
            }
            for (size_t i = 0; i < count; ++i)
                p.reports.push_back(readBlock(body + 4 + infoSize + 24 * i));
            break;
        }
        case kSdes: {
            // Only the first chunk's CNAME is of use.
            if (count > 0 && bodySize >= 4) {
                // Starts after the chunk's source at 4. An item is a type, a length and its text;
                // type 0 ends the list, and an item running past the body rejects the packet.
                for (size_t i = 4; i + 2 <= bodySize && body[i] != 0;) {
                    const size_t n = body[i + 1];
                    if (i + 2 + n > bodySize)
                        return std::nullopt;
                    if (body[i] == kSdesCname && p.cname.empty())
                        p.cname.assign(reinterpret_cast<const char*>(body + i + 2), n);
                    i += 2 + n;
                }
            }
            break;
        }
        case kBye:
            p.bye = true;
            break;
        case kApp: {
            if (bodySize < 8)
                return std::nullopt;
            // A sender already known from a report is kept.
            if (!p.senderSsrc)
                p.senderSsrc = be32(body);
            AppPacket app;
            app.subType = count;
            app.name = be32(body + 4);
            app.data.assign(body + 8, body + bodySize);
            p.apps.push_back(std::move(app));
            break;
        }
        case kPayloadFeedback:
            if (bodySize < 8)
                return std::nullopt;
            // The first word of the body is the sender's, the second the media source whose
            // picture was lost. Other formats are passed over.
            if (count == kFormatPli)
                p.pictureLoss.push_back(be32(body + 4));
            break;
        case kTransportFeedback:
            if (bodySize < 8)
                return std::nullopt;
            if (count == kFormatNack) {
                // The items follow the two source words. Bit n of the mask stands for the number n
                // + 1 after the named one, modulo 65536: 65535 with mask 1 gives 65535 and 0.
                for (size_t i = 8; i + 4 <= bodySize; i += 4) {
                    const uint16_t pid = be16(body + i);
                    const uint16_t mask = be16(body + i + 2);
                    p.nacks.push_back(pid);
                    for (int bit = 0; bit < 16; ++bit)
                        if (mask & (1 << bit))
                            p.nacks.push_back(uint16_t(pid + bit + 1));
                }
            }
            break;
        // Unknown types are skipped by their length.
        default:
            break;
        }
        at += size;
    }
    return p;
}

// The first packet, or one from another source, starts the statistics anew. Its transit time is
// kept, so the second packet already yields a jitter difference.
void ReceiveStatistics::received(const RtpHeader& h, uint32_t arrival) {
    if (!started_ || h.ssrc != ssrc_) {
        *this = ReceiveStatistics();
        started_ = true;
        ssrc_ = h.ssrc;
        maxSequence_ = h.sequence;
        baseSequence_ = h.sequence;
        received_ = 1;
        lastTransit_ = int64_t(arrival) - int64_t(h.timestamp);
        return;
    }
    // The distance forward modulo 65536; below half the range it counts as newer. From 65530 to 3
    // it is 9, and as 3 is the smaller number a cycle of 65536 is added. A late packet leaves the
    // highest number alone.
    const uint16_t delta = uint16_t(h.sequence - maxSequence_);
    if (delta < 0x8000) {
        // In order, perhaps with a gap; a smaller number means the counter wrapped.
        if (h.sequence < maxSequence_)
            cycles_ += 0x10000;
        maxSequence_ = h.sequence;
    }
    // Late and repeated packets count too.
    ++received_;
    // Interarrival jitter (RFC 3550, 6.4.1), kept scaled by 16 as its appendix A.8 does.
    const int64_t transit = int64_t(arrival) - int64_t(h.timestamp);
    if (lastTransit_) {
        // With jitter_ at 160 (a jitter of 10) and a difference of 26, 26 - 10 = 16 is added,
        // giving 176, or 11. When one of the 32-bit clocks wraps, the difference is near 2^32 and
        // the limit below leaves it out.
        int64_t d = transit - *lastTransit_;
        if (d < 0)
            d = -d;
        // Differences beyond a second of a wide-band clock are a new time base, not jitter.
        if (d < (1 << 24))
            jitter_ += uint32_t(d - ((int64_t(jitter_) + 8) >> 4));
    }
    // Updated even when the difference was left out, so the next packet is measured against the
    // new time base.
    lastTransit_ = transit;
}

int64_t ReceiveStatistics::lost() const {
    if (!started_)
        return 0;
    // From 100 to 109, 10 packets are expected; with 8 received, 2 are lost. Repeated packets can
    // make the result negative.
    const int64_t expected = int64_t(extendedHighestSequence()) - baseSequence_ + 1;
    return expected - received_;
}

// Changes state: the fraction lost covers the time since the previous call, so call it once for
// each report sent. A second call with no packets between finds an empty interval and reports 0.
ReportBlock ReceiveStatistics::reportBlock(uint32_t lastSenderReport, uint32_t delaySinceLastSenderReport) {
    ReportBlock b;
    b.ssrc = ssrc_;
    const uint32_t expected = extendedHighestSequence() - baseSequence_ + 1;
    const uint32_t expectedInterval = expected - expectedPrior_;
    const uint32_t receivedInterval = received_ - receivedPrior_;
    expectedPrior_ = expected;
    receivedPrior_ = received_;
    const int64_t lostInterval = int64_t(expectedInterval) - receivedInterval;
    // The fraction is in 256ths: 5 lost of 20 expected gives 1280 / 20 = 64, a quarter. A total
    // loss would be 256 and is held at 255. An empty interval is caught before the division, and
    // repeats that outnumber the losses give 0.
    b.fractionLost = expectedInterval == 0 || lostInterval <= 0
                         ? 0
                         : uint8_t(std::min<int64_t>(255, (lostInterval << 8) / expectedInterval));
    b.cumulativeLost = int32_t(std::clamp<int64_t>(lost(), -0x800000, 0x7FFFFF));
    b.extendedHighestSequence = extendedHighestSequence();
    b.jitter = jitter();
    b.lastSenderReport = lastSenderReport;
    b.delaySinceLastSenderReport = delaySinceLastSenderReport;
    return b;
}

} // namespace media::rtp
