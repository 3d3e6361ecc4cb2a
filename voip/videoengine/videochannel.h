// One video channel of the video engine: the send side (frames scaled to the send size, paced to the
// target frame rate, encoded, split into RTP packets, kept for resending) and the receive side (packets
// put back into frames in sequence order, missing ones asked for again by NACK, a key frame asked for by
// a picture-loss indication when a frame cannot be completed, frames decoded). One lock guards the
// state; the transport and the renderers are called with it released.
#pragma once

#include "media/h264/h264_codec.h"
#include "media/rtp/packettransport.h"
#include "media/rtp/rtp.h"
#include "media/rtp/videopayload.h"
#include "voip/videoengine/incomingstream.h"
#include "voip/videoengine/videoengine.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vie {

class VideoChannel {
public:
    static constexpr int kVp8PayloadType = 120;
    static constexpr int kH264PayloadType = 122;

    VideoChannel(VideoEngine& engine, int id);
    ~VideoChannel();

    int id() const { return id_; }
    void setTransport(Transport* transport);
    bool hasTransport();
    bool setSendCodec(const VideoCodec& codec);
    VideoCodec sendCodec();
    void setTargetFrameRate(int fps);
    void setSending(bool on);
    void setReceiving(bool on);
    void setRtcp(bool on);
    void setNack(bool on);
    void setPli(bool on);
    void setMtu(int mtu);
    void setSendSink(FrameSink* sink);
    void setReceiveSink(FrameSink* sink);
    uint32_t ssrc() const { return ssrc_; }
    // The voice channel whose speech the pictures keep in step with (-1: none).
    void setVoiceChannel(int voiceChannel);
    int renderDelayMs();
    // The received pictures that wait for their turn to be shown.
    IncomingVideoStreamBuf& incoming() { return incoming_; }

    // The camera's thread.
    void sendFrame(const VideoFrame& frame);
    // Any thread.
    void received(const uint8_t* data, size_t length);

private:
    using Outgoing = media::rtp::OutgoingPacket;
    struct Packet {
        uint32_t timestamp;
        bool marker;
        int payloadType;
        media::rtp::Payload payload;
    };
    struct Picture {
        int width, height;
        uint32_t timestamp;
        std::vector<uint8_t> i420;
        int64_t renderTimeMs = 0;
    };

    void sendAll(const std::vector<Outgoing>& out);
    int64_t nextRenderTime();
    void receivedRtcp(const uint8_t* data, size_t length, std::vector<Outgoing>& out);
    void receivedRtp(const media::rtp::RtpHeader& h, const uint8_t* data, std::vector<Outgoing>& out,
                     std::vector<Picture>& pictures);
    void assemble(std::vector<Outgoing>& out, std::vector<Picture>& pictures);
    bool skipToKeyFrame();
    void decode(int payloadType, const std::vector<media::rtp::Payload>& payloads, uint32_t timestamp,
                std::vector<Picture>& pictures);
    void queueNack(std::vector<Outgoing>& out);
    void queuePli(std::vector<Outgoing>& out);
    void queueReport(std::vector<Outgoing>& out);
    bool isKey(int payloadType, const std::vector<media::rtp::Payload>& payloads) const;

    VideoEngine& engine_;
    const int id_;
    const uint32_t ssrc_;
    std::mutex lock_;
    Transport* transport_ = nullptr;
    bool sending_ = false, receiving_ = false, rtcp_ = false, nack_ = false, pli_ = false;
    size_t maxPayload_;
    FrameSink* sendSink_ = nullptr;
    FrameSink* receiveSink_ = nullptr;

    // Sending.
    VideoCodec sendCodec_;
    std::unique_ptr<webrtc::VideoEncoder> encoder_;
    std::vector<uint8_t> encoded_;
    std::vector<uint8_t> scaled_;
    int targetFps_ = 30;
    std::optional<uint32_t> lastSentTimestamp_;
    bool keyRequested_ = true;
    uint16_t sequence_;
    uint32_t packetsSent_ = 0, octetsSent_ = 0, framesSent_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> history_; // sent packets by sequence number
    std::deque<uint16_t> historyOrder_;

    // Receiving.
    std::map<int, std::unique_ptr<webrtc::VideoDecoder>> decoders_;
    std::map<int64_t, Packet> buffer_; // by extended sequence number
    std::optional<int64_t> expected_;  // the first packet of the next frame to complete
    int64_t highest_ = -1;
    int64_t cycles_ = 0;
    std::map<int64_t, int> missing_; // extended sequence number -> times asked for
    int sinceNack_ = 0;
    bool needKey_ = true;
    int sincePli_ = 1000;
    uint32_t remoteSsrc_ = 0;
    uint32_t framesReceived_ = 0;
    media::rtp::ReceiveStatistics stats_;
    int voiceChannel_ = -1;
    int renderDelay_ = 0; // milliseconds; follows the voice channel's delay a step at a time

    // Last, so that it stops before the rest goes.
    IncomingVideoStreamBuf incoming_;
};

} // namespace vie
