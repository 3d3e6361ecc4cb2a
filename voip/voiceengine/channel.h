// One voice channel of the voice engine: the send side (10 ms frames at 16 kHz resampled to the send
// codec's rate, gathered into packets, encoded and sent as RTP), the receive side (RTP into a jitter
// buffer, RTCP read), and the playout side (decoded or concealed packets, resampled to 16 kHz). The
// device's thread sends and plays; control calls and received packets may come on any thread: one lock
// guards the state, and the transport is called with it released.
#pragma once

#include "media/audiocodecs/audiocodecs.h"
#include "media/rtp/packettransport.h"
#include "media/rtp/rtp.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct SpeexResamplerState_;

namespace voe {

using Transport = media::rtp::PacketTransport;
class VoERTCPObserver;

// The speech level of a frame, 0 to 9, from its peak.
unsigned speechLevel(const int16_t* samples, int count);

// Watches one decoder's output for the way some decoders run away after a concealed or stretched
// packet of a steady sound (a tone, a held note): the level climbs far above what the stream carried
// before, often until it is pinned at full scale, and a decoder that is left alone stays there for the
// rest of the call. Speech is never steady: any decoder is out of step for a few packets after such a
// packet and comes back by itself, and a talker may well get far louder than the second before, so
// speech is only watched for the decoder pinning at full scale, as is a stream too young to tell (a loss
// in its first second). A stream that was already that loud before (a hot microphone at the other end),
// or that a fresh decoder makes as loud, is left alone: that is the peer's sound.
class RunawayGuard {
public:
    // Answers whether this decoded packet is the decoder running away, so that it must be reset.
    bool decoded(const int16_t* pcm, int samples);
    // What a fresh decoder made of the packet that looked like a runaway.
    void redecoded(const int16_t* pcm, int samples);
    void concealed();

    // A second of packets tells a steady sound.
    static constexpr int kSteadyPackets = 50;

private:
    bool tooLoud(int peak, int pinned) const;
    // The level of a steady sound (the peak of its packets, a few louder ones left out), 0 for any other.
    int steadyLevel() const;
    void played(int peak);

    int recentPeak_ = 0;  // of the packets played, falling by half in about a second
    int carriedPeak_ = 0; // the level the stream carried before the concealments now watched
    // The steady sound's own level then: the sound falls quiet against this, not against a click in it,
    // which says nothing of how loud the stream goes on.
    int soundedPeak_ = 0;
    bool pinnedOnly_ = false;      // the sound watched was not steady: only pinning counts
    int packetsSinceConceal_ = -1; // -1: no concealment that is still watched
    int packetsSinceReset_ = 1 << 30;
    std::array<int, kSteadyPackets> peaks_{}; // of the last packets played, a ring
    size_t nextPeak_ = 0;
    int peaksKept_ = 0;
};

class Channel {
public:
    explicit Channel(int id);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int id() const { return id_; }
    void setTransport(Transport* transport);
    bool hasTransport();
    void setRtcpObserver(VoERTCPObserver* observer);
    void setRtcp(bool enabled);
    bool setSendCodec(const media::CodecInst& codec);
    media::CodecInst sendCodec();
    void setSending(bool on);
    void setReceiving(bool on);
    void setPlaying(bool on);
    bool sending();
    bool playing();
    uint32_t ssrc() const { return ssrc_; }
    void setTelephoneEventType(uint8_t type);
    bool sendTelephoneEvent(int event, int lengthMs, int attenuationDb);

    // The device's thread: 10 ms of processed capture, and 10 ms of playout added into mix.
    void sendFrame(const int16_t* frame);
    // Answers whether the channel played (false: nothing was added).
    bool playoutFrame(int16_t* frame);
    unsigned outputLevel();
    // What the playout did since the channel was made.
    struct PlayoutStatistics {
        int decoded = 0;   // packets played as they came
        int concealed = 0; // packets made up for ones that were lost or late
        int stretched = 0; // packets made up to let the buffer grow
        int late = 0;      // packets that came after their turn
        int marginMs = 0;  // the extra holding that late packets asked for
        int decoderResets = 0;
        int bufferedMs = 0; // how far the packet now playing lies behind the newest one received
    };
    PlayoutStatistics playoutStatistics();

    // Any thread.
    void received(const uint8_t* data, size_t length);

private:
    using Outgoing = media::rtp::OutgoingPacket;
    struct Decoder {
        std::unique_ptr<media::AudioDecoder> decoder;
        SpeexResamplerState_* resampler = nullptr; // codec rate to 16 kHz, or none
        media::CodecInst codec;
        RunawayGuard guard;
        int resets = 0;
    };

    void sendAll(const std::vector<Outgoing>& out);
    void queueRtcp(std::vector<Outgoing>& out, bool bye);
    Decoder* decoderFor(int payloadType);
    void appendDecoded(Decoder& d, const int16_t* pcm, int samples);
    void setMargin(int margin);
    void lateArrival(uint32_t timestamp);
    void earlyArrival(uint32_t timestamp);
    void relaxMargin();

    const int id_;
    const uint32_t ssrc_;
    std::mutex lock_;
    Transport* transport_ = nullptr;
    VoERTCPObserver* rtcpObserver_ = nullptr;
    bool rtcp_ = false;
    bool sending_ = false, receiving_ = false, playing_ = false;

    // Sending.
    media::CodecInst sendCodec_;
    std::unique_ptr<media::AudioEncoder> encoder_;
    SpeexResamplerState_* sendResampler_ = nullptr;
    std::vector<int16_t> sendBuffer_; // at the send codec's rate
    uint16_t sequence_;
    uint32_t timestamp_;
    bool firstPacket_ = true;
    uint32_t packetsSent_ = 0, octetsSent_ = 0;
    uint8_t telephoneEventType_ = 106;

    // Receiving and playing. The packets received wait for their turn in timestamp order; the playout
    // takes the next one each 20 ms and makes up one where it is missing. The holding changes only as
    // the channel decides: it grows by frames made up before the next packet (a stretch) when a packet
    // came late, or by 10 ms of silence added where the sound is quiet when one came too close to its
    // turn for the holding in force (the decoder then stays in step), and comes down by 10 ms of sound
    // left out, preferably where it is quiet.
    struct Queued {
        uint32_t timestamp; // 16 kHz units
        int span;
        int payloadType;
        std::vector<uint8_t> payload;
    };
    const Queued* nextPacket(int span);
    std::deque<Queued> queue_;
    bool synced_ = false;    // next_ is the stream's
    uint32_t next_ = 0;      // the timestamp the next packet to play begins at
    int stretchPending_ = 0; // 16 kHz units to make up before the next packet
    int growPending_ = 0;    // 16 kHz units of silence to add where the sound is quiet
    uint32_t growWaitFrame_ = 0;
    int lastPeak_ = 0;   // of the last 10 ms played
    int cutPending_ = 0; // 16 kHz units of sound to leave out
    uint32_t cutWaitFrame_ = 0;
    std::map<int, Decoder> decoders_;
    Decoder* lastDecoder_ = nullptr;
    bool anyReceived_ = false;
    PlayoutStatistics playout_;
    uint32_t newestTimestamp_ = 0; // of the packets received, in 16 kHz units
    uint32_t playingTimestamp_ = 0;
    int margin_ = 0;                // extra holding for late packets, in 16 kHz units
    uint32_t lastLateFrame_ = 0;    // the frame at which the last late packet came
    bool streamStarted_ = false;    // a packet came since playing started
    bool streamPlayed_ = false;     // and one of them has been played
    uint32_t streamStartFrame_ = 0; // the frame at which the first came
    // How far ahead of the packet playing the packets came that were in time, in 2 s slots.
    struct Slack {
        int least = 1 << 30, most = -(1 << 30);
    };
    std::array<Slack, 5> slack_{};
    size_t slackSlot_ = 0;
    uint32_t slackSlotFrame_ = 0;
    std::vector<int16_t> playBuffer_; // 16 kHz samples decoded and not yet played
    media::rtp::ReceiveStatistics stats_;
    uint32_t frames_ = 0;            // 10 ms frames played since the channel was made
    uint32_t lastSenderReport_ = 0;  // middle 32 bits of the peer's last report's NTP time
    uint32_t senderReportFrame_ = 0; // the frame at which it came
    unsigned level_ = 0;
};

} // namespace voe
