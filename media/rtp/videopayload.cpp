/*
 * Cuts encoded video frames into RTP payloads and joins or inspects them on arrival. The
 * packetizers split with rounding-up divisions, so each payload stays within the caller's limit,
 * which videoPayloadBudget can derive from the MTU. VP8 pieces get a one-byte descriptor that
 * depacketizeVp8 strips again; H.264 units are found by splitAnnexB and leave aggregated, whole or
 * fragmented. The receiving functions expect one frame's payloads already gathered in order, since
 * nothing here looks at sequence numbers.
 */
#include "media/rtp/videopayload.h"

#include <algorithm>

namespace media::rtp {

namespace {

// 20 bytes of IPv4 header without options and 8 of UDP.
constexpr size_t kIpUdpOverhead = 28;
constexpr size_t kRtpHeader = 12;
constexpr uint8_t kVp8StartOfPartition = 0x10;
constexpr uint8_t kVp8Extended = 0x80;
constexpr uint8_t kNalStapA = 24, kNalFuA = 28;
constexpr uint8_t kNalIdr = 5, kNalSps = 7, kNalPps = 8;
constexpr uint8_t kFuStart = 0x80, kFuEnd = 0x40;

// Points into the caller's stream and owns nothing; the packetizer copies the bytes out before it
// returns.
struct Nal {
    const uint8_t* data;
    size_t length;
};

// The NAL units of an Annex B stream, without their start codes.
std::vector<Nal> splitAnnexB(const uint8_t* s, size_t n) {
    std::vector<Nal> nals;
    // SIZE_MAX means that no start code has been seen yet, so bytes before the first one are
    // dropped.
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= n) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                // A four-byte start code's leading zero belongs to it, not to the unit before.
                while (end > start && s[end - 1] == 0)
                    --end;
                // Two start codes in a row give no unit. Each unit therefore has at least one
                // byte, and packetizeH264 can read data[0] without a check.
                if (end > start)
                    nals.push_back({s + start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < n)
        nals.push_back({s + start, n - start});
    return nals;
}

// Serves NAL and FU headers alike, as both keep the type in the low five bits: 0x65 gives 5, an
// IDR slice.
uint8_t nalType(uint8_t header) {
    return header & 0x1F;
}

} // namespace

// An MTU of 1200 leaves 1200 - 28 - 12 = 1160. The comparison comes before the subtraction because
// size_t would wrap for a tiny MTU.
size_t videoPayloadBudget(size_t mtu) {
    return mtu > kIpUdpOverhead + kRtpHeader + 16 ? mtu - kIpUdpOverhead - kRtpHeader : 16;
}

std::vector<Payload> packetizeVp8(const uint8_t* frame, size_t length, size_t maxPayload) {
    std::vector<Payload> out;
    if (!frame || length == 0 || maxPayload < 2)
        return out;
    const size_t room = maxPayload - 1;
    // Pieces of even size: the same number of packets as filling each, but no tiny last one.
    const size_t count = (length + room - 1) / room;
    // 1000 bytes with a limit of 400: room 399, count 3, piece 334, so 334, 334 and 332 bytes
    // instead of 399, 399 and 202.
    const size_t piece = (length + count - 1) / count;
    for (size_t at = 0; at < length; at += piece) {
        const size_t n = std::min(piece, length - at);
        Payload p;
        p.reserve(n + 1);
        // No extension; the first piece starts partition 0 (the whole frame is one partition here).
        p.push_back(at == 0 ? kVp8StartOfPartition : 0);
        p.insert(p.end(), frame + at, frame + at + n);
        out.push_back(std::move(p));
    }
    return out;
}

namespace {

// The size of a VP8 payload descriptor, or 0 when it runs past the payload.
size_t vp8DescriptorSize(const Payload& p) {
    if (p.empty())
        return 0;
    size_t n = 1;
    if (p[0] & kVp8Extended) {
        if (p.size() < 2)
            return 0;
        const uint8_t x = p[1];
        // From here n is the offset of the next optional field, so the order of these tests must
        // follow the wire order. The bytes 0x90, 0x80, 0x81 give 4: two fixed bytes and a two-byte
        // picture id.
        n = 2;
        if (x & 0x80) { // picture id
            if (p.size() < n + 1)
                return 0;
            n += (p[n] & 0x80) ? 2 : 1;
        }
        if (x & 0x40) // TL0PICIDX
            ++n;
        if (x & 0x30) // TID/KEYIDX
            ++n;
    }
    return n <= p.size() ? n : 0;
}

} // namespace

std::optional<std::vector<uint8_t>> depacketizeVp8(const std::vector<Payload>& payloads) {
    std::vector<uint8_t> frame;
    for (size_t i = 0; i < payloads.size(); ++i) {
        const size_t d = vp8DescriptorSize(payloads[i]);
        if (d == 0)
            return std::nullopt;
        // The low three bits are the partition index. Reading byte 0 needs no check, as a nonzero
        // descriptor size means that the payload is not empty.
        const bool start = payloads[i][0] & kVp8StartOfPartition && (payloads[i][0] & 0x07) == 0;
        if (i == 0 && !start)
            return std::nullopt;
        frame.insert(frame.end(), payloads[i].begin() + long(d), payloads[i].end());
    }
    if (frame.empty())
        return std::nullopt;
    return frame;
}

bool isVp8KeyFrame(const Payload& first) {
    // A payload that ends with its descriptor has no frame tag to read and does not count as a key
    // frame.
    const size_t d = vp8DescriptorSize(first);
    // The frame tag's lowest bit is 0 for a key frame.
    return d && first.size() > d && (first[0] & kVp8StartOfPartition) && (first[d] & 0x01) == 0;
}

std::vector<Payload> packetizeH264(const uint8_t* stream, size_t length, size_t maxPayload) {
    std::vector<Payload> out;
    if (!stream || maxPayload < 3)
        return out;
    const auto nals = splitAnnexB(stream, length);
    for (size_t k = 0; k < nals.size();) {
        // Units that fit together (the parameter sets before a key frame) go as one aggregate.
        size_t aggregate = 1, total = 1 + 2 + nals[k].length;
        // The total counts the aggregate's header byte and a two-byte length per unit: units of 20
        // and 4 bytes make 1 + 22 + 6 = 29.
        while (k + aggregate < nals.size() && total + 2 + nals[k + aggregate].length <= maxPayload) {
            total += 2 + nals[k + aggregate].length;
            ++aggregate;
        }
        if (aggregate > 1 && total <= maxPayload) {
            Payload p;
            // The aggregate carries the highest NRI among its units, so it ranks no lower than its
            // most important one.
            uint8_t nri = 0;
            for (size_t j = 0; j < aggregate; ++j)
                nri = std::max<uint8_t>(nri, nals[k + j].data[0] & 0x60);
            p.push_back(uint8_t(nri | kNalStapA));
            for (size_t j = 0; j < aggregate; ++j) {
                const Nal& nal = nals[k + j];
                p.push_back(uint8_t(nal.length >> 8));
                p.push_back(uint8_t(nal.length));
                p.insert(p.end(), nal.data, nal.data + nal.length);
            }
            out.push_back(std::move(p));
            k += aggregate;
            continue;
        }
        const Nal& nal = nals[k++];
        if (nal.length <= maxPayload) {
            out.emplace_back(nal.data, nal.data + nal.length);
            continue;
        }
        // Fragments: the indicator keeps the unit's NRI, the header its type.
        const uint8_t indicator = uint8_t((nal.data[0] & 0x60) | kNalFuA);
        const size_t room = maxPayload - 2;
        // The unit's own header byte is not sent; the receiver rebuilds it from the indicator and
        // the FU header. The body is always larger than room here, so there are at least two
        // fragments and none is both start and end.
        const size_t body = nal.length - 1;
        const size_t count = (body + room - 1) / room;
        const size_t piece = (body + count - 1) / count;
        for (size_t at = 0; at < body; at += piece) {
            const size_t n = std::min(piece, body - at);
            Payload p;
            p.reserve(n + 2);
            p.push_back(indicator);
            p.push_back(
                uint8_t((at == 0 ? kFuStart : 0) | (at + n == body ? kFuEnd : 0) | nalType(nal.data[0])));
            p.insert(p.end(), nal.data + 1 + at, nal.data + 1 + at + n);
            out.push_back(std::move(p));
        }
    }
    return out;
}

std::vector<uint8_t> h264Records(const std::vector<Payload>& payloads) {
    std::vector<uint8_t> out;
    for (const auto& p : payloads) {
        // A longer payload would not fit the 16-bit length and is left out of the records.
        if (p.empty() || p.size() > 0xFFFF)
            continue;
        out.push_back(uint8_t(p.size() >> 8));
        out.push_back(uint8_t(p.size()));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

bool isH264KeyFrame(const std::vector<Payload>& payloads) {
    auto key = [](uint8_t type) { return type == kNalIdr || type == kNalSps || type == kNalPps; };
    for (const auto& p : payloads) {
        if (p.empty())
            continue;
        const uint8_t type = nalType(p[0]);
        if (key(type))
            return true;
        // Only the first fragment is looked at, and its second byte holds the type of the whole
        // unit.
        if (type == kNalFuA && p.size() >= 2 && (p[1] & kFuStart) && key(nalType(p[1])))
            return true;
        if (type == kNalStapA)
            for (size_t i = 1; i + 2 < p.size();) {
                const size_t n = size_t(p[i]) << 8 | p[i + 1];
                // A zero or overrunning length ends the walk of this aggregate only; the payloads
                // after it are still examined.
                if (n == 0 || i + 2 + n > p.size())
                    break;
                if (key(nalType(p[i + 2])))
                    return true;
                i += 2 + n;
            }
    }
    return false;
}

} // namespace media::rtp
