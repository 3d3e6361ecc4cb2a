// Where a media channel's packets go, as both call engines see it: an external transport that takes RTP
// and RTCP packets of a channel; and the packets a channel gathers under its lock to send once the lock
// is released.
#pragma once

#include <cstdint>
#include <vector>

namespace media::rtp {

class PacketTransport {
public:
    virtual ~PacketTransport() = default;
    // Answer the bytes sent, or -1.
    virtual int SendPacket(int channel, const void* data, int length) = 0;
    virtual int SendRTCPPacket(int channel, const void* data, int length) = 0;
};

struct OutgoingPacket {
    std::vector<uint8_t> packet;
    bool rtcp = false;
};

void sendAll(PacketTransport* transport, int channel, const std::vector<OutgoingPacket>& packets);

// A random 32-bit word (synchronisation sources, first sequence numbers and timestamps) from the
// system's secure source.
uint32_t randomWord();

} // namespace media::rtp
