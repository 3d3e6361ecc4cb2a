// Reads arbitrary bytes as RTP, as RTCP and as video payloads, and writes back what was read.
#include "media/rtp/rtp.h"
#include "media/rtp/videopayload.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto h = media::rtp::readRtp(data, size)) {
        if (h->payloadOffset + h->payloadLength > size)
            __builtin_trap();
        media::rtp::writeRtp(*h, data + h->payloadOffset, h->payloadLength);
        media::rtp::ReceiveStatistics stats;
        stats.received(*h, 0);
        stats.reportBlock(0, 0);
    }
    if (auto p = media::rtp::readRtcp(data, size)) {
        const auto again = media::rtp::writeRtcp(*p);
        if (!media::rtp::readRtcp(again.data(), again.size()))
            __builtin_trap();
    }
    // As a video payload of either kind.
    const media::rtp::Payload payload(data, data + size);
    media::rtp::depacketizeVp8({payload});
    media::rtp::isVp8KeyFrame(payload);
    media::rtp::isH264KeyFrame({payload});
    media::rtp::packetizeH264(data, size, 1332);
    return 0;
}
