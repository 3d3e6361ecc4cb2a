// The RTP payloads of video: VP8 as RFC 7741 carries it (a one-byte payload descriptor before each piece of
// a frame), and H.264 as RFC 6184's non-interleaved mode carries it (single NAL units, STAP-A aggregates of
// small units, FU-A fragments of large ones); and the H.264 decoder's input, a frame's payloads as
// records of a 16-bit big-endian length and the payload. Plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace media::rtp {

using Payload = std::vector<uint8_t>;

// The payload budget of one video packet under the given MTU (IPv4, UDP and the RTP header taken off).
size_t videoPayloadBudget(size_t mtu);

// One VP8 frame into payloads of at most maxPayload bytes.
std::vector<Payload> packetizeVp8(const uint8_t* frame, size_t length, size_t maxPayload);
// A frame's payloads, in order, back into the VP8 frame; null when a descriptor is malformed or the first
// payload does not start the frame.
std::optional<std::vector<uint8_t>> depacketizeVp8(const std::vector<Payload>& payloads);
// Whether a VP8 frame's first payload starts a key frame.
bool isVp8KeyFrame(const Payload& first);

// An Annex B stream (start codes before each NAL unit) into payloads of at most maxPayload bytes.
std::vector<Payload> packetizeH264(const uint8_t* stream, size_t length, size_t maxPayload);
// The decoder's frame: each payload as a record.
std::vector<uint8_t> h264Records(const std::vector<Payload>& payloads);
// Whether any payload carries an IDR slice or a parameter set (a frame to start decoding at).
bool isH264KeyFrame(const std::vector<Payload>& payloads);

} // namespace media::rtp
