/*
 * Hands gathered packets, in order, to the transport's RTCP or RTP call by their flag, or drops
 * them without a transport; randomWord() draws one random word.
 */
#include "media/rtp/packettransport.h"

#include <random>

namespace media::rtp {

void sendAll(PacketTransport* transport, int channel, const std::vector<OutgoingPacket>& packets) {
    if (!transport)
        return;
    for (const auto& o : packets) {
        if (o.rtcp)
            transport->SendRTCPPacket(channel, o.packet.data(), int(o.packet.size()));
        else
            transport->SendPacket(channel, o.packet.data(), int(o.packet.size()));
    }
}

uint32_t randomWord() {
    std::random_device device;
    return device();
}

} // namespace media::rtp
