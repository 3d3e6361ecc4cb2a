/*
 * Turns camera frames into RTP packets and RTP packets back into pictures for one channel. Going
 * out, sendFrame scales, encodes and packetizes a frame under lock_, keeps copies for resending,
 * and hands the packets to the transport once the lock is released. Coming in, receivedRtp orders
 * packets by an extended sequence number, and assemble decodes whole frames, whose pictures wait
 * in incoming_ for the time nextRenderTime gave them. RTCP ties the two ends together: a NACK is
 * answered from history_, and a picture loss makes the next encode a key frame. The private
 * helpers expect lock_ to be held, except sendAll, which takes it itself.
 */
#include "voip/videoengine/videochannel.h"

#include "media/vp8/vp8_codec.h"

#include <libyuv/scale.h>

#include <algorithm>

namespace vie {

namespace {

constexpr int kDefaultMtu = 1372;
// Far fewer than the 65536 sequence numbers, so two packets kept at the same time cannot share a
// key in history_.
constexpr size_t kHistoryPackets = 600;
// Above this count receivedRtp drops the waiting packets and starts again; above half of it, 750,
// assemble already stops hoping for resends.
constexpr size_t kMaxBuffered = 1500;
// Counted per missing packet in missing_; after that queueNack leaves it out and assemble gives up
// on its frame.
constexpr int kMaxAsks = 3;
// This gap and the PLI one below are counted in received RTP packets, not in time, so a silent
// line sends no requests.
constexpr int kPacketsBetweenNacks = 8;
constexpr int kPacketsBetweenPlis = 30;
// At 30 frames a second this gives a report about every two seconds.
constexpr uint32_t kReportEveryFrames = 60;
// Pictures wait at most this long for the speech, and move toward its delay by at most a step a picture,
// so that a change in the voice's holding does not make the picture jump.
constexpr int kMaxSyncDelayMs = 1000;
constexpr int kSyncStepMs = 40;

// Reads the first byte of the VP8 payload descriptor: the start bit (0x10) must be set and the
// partition index (low three bits) must be zero. So 0x90 starts a frame, while 0x80 (no start bit)
// and 0x11 (partition 1) do not.
bool startsVp8Frame(const media::rtp::Payload& p) {
    return !p.empty() && (p[0] & 0x10) && (p[0] & 0x07) == 0;
}

} // namespace

// The clock lambda and engine_ both refer to the engine, so it must outlive the channel.
VideoChannel::VideoChannel(VideoEngine& engine, int id)
    : engine_(engine), id_(id), ssrc_(media::rtp::randomWord()),
      maxPayload_(media::rtp::videoPayloadBudget(kDefaultMtu)), sequence_(uint16_t(media::rtp::randomWord())),
      incoming_([&engine] { return engine.nowMs(); }) {
    // Pictures are shown on the stream's thread when their time comes, into the channel's renderers.
    incoming_.SetRenderCallback([this](const RenderFrame& f) {
        // The channel id doubles as the render id, so renderers added to the engine under this id
        // get the pictures.
        engine_.render(id_, f.buffer.data(), f.width, f.height, f.timestamp);
    });
}

VideoChannel::~VideoChannel() = default;

void VideoChannel::setTransport(Transport* transport) {
    std::lock_guard g(lock_);
    transport_ = transport;
}

bool VideoChannel::hasTransport() {
    std::lock_guard g(lock_);
    return transport_ != nullptr;
}

// The encoder is built and initialized before the lock is taken, so a refused codec leaves the
// current one working.
bool VideoChannel::setSendCodec(const VideoCodec& codec) {
    std::unique_ptr<webrtc::VideoEncoder> encoder;
    if (codec.plType == kVp8PayloadType)
        encoder = std::make_unique<webrtc::VP8Encoder>(codec.cmpl);
    else if (codec.plType == kH264PayloadType)
        encoder = std::make_unique<webrtc::H264Encoder>();
    else
        return false;
    // Even sizes let the rest of the code use w / 2 and h / 2 for the chroma planes and 3 / 2
    // bytes a pixel without rounding.
    if (codec.width <= 0 || codec.height <= 0 || codec.width % 2 || codec.height % 2)
        return false;
    if (encoder->InitEncode({codec.width, codec.height, codec.startBitrate, codec.maxBitrate,
                             codec.minBitrate}) != webrtc::kVideoCodecOk)
        return false;
    std::lock_guard g(lock_);
    encoder->SetRates(codec.startBitrate, uint32_t(std::max(1, targetFps_)));
    sendCodec_ = codec;
    encoder_ = std::move(encoder);
    // Room for one raw I420 picture plus 4096 bytes: 640x480 gives 460800 + 4096 = 464896.
    encoded_.resize(size_t(codec.width) * size_t(codec.height) * 3 / 2 + 4096);
    // The receiver cannot decode the new encoder's stream from a delta frame.
    keyRequested_ = true;
    return true;
}

VideoCodec VideoChannel::sendCodec() {
    std::lock_guard g(lock_);
    return sendCodec_;
}

void VideoChannel::setTargetFrameRate(int fps) {
    std::lock_guard g(lock_);
    // The lower bound of 1 also keeps the interval division in sendFrame from dividing by zero.
    targetFps_ = std::clamp(fps, 1, 60);
    if (encoder_)
        encoder_->SetRates(sendCodec_.startBitrate, uint32_t(targetFps_));
}

void VideoChannel::setSending(bool on) {
    std::lock_guard g(lock_);
    sending_ = on;
    // A receiver may have missed whatever went before, so sending starts with a key frame.
    if (on)
        keyRequested_ = true;
    // With no last timestamp, the first frame after a start or stop is not held back by the
    // pacing.
    lastSentTimestamp_.reset();
}

void VideoChannel::setVoiceChannel(int voiceChannel) {
    std::lock_guard g(lock_);
    voiceChannel_ = voiceChannel;
}

int VideoChannel::renderDelayMs() {
    std::lock_guard g(lock_);
    return renderDelay_;
}

// Called from decode for each decoded picture, so the delay moves by picture and not by time. With
// a target of 200 ms it goes 40, 80, 120, 160, 200 over five pictures. With no voice channel or no
// estimate the target is 0, and the delay shrinks again by the same steps.
int64_t VideoChannel::nextRenderTime() {
    const auto audio = engine_.audioDelayMs(voiceChannel_);
    const int target = std::clamp(audio.value_or(0), 0, kMaxSyncDelayMs);
    renderDelay_ += std::clamp(target - renderDelay_, -kSyncStepMs, kSyncStepMs);
    return engine_.nowMs() + renderDelay_;
}

void VideoChannel::setReceiving(bool on) {
    {
        std::lock_guard g(lock_);
        receiving_ = on;
    }
    // The argument is false once SetClock has given the engine a clock; DeliverDueFrames is then
    // the call that shows the pictures. So the clock has to be set before receiving starts.
    if (on)
        incoming_.Start(!engine_.clock_);
    else
        incoming_.Stop();
}

void VideoChannel::setRtcp(bool on) {
    std::lock_guard g(lock_);
    rtcp_ = on;
}

void VideoChannel::setNack(bool on) {
    std::lock_guard g(lock_);
    nack_ = on;
}

void VideoChannel::setPli(bool on) {
    std::lock_guard g(lock_);
    pli_ = on;
}

void VideoChannel::setMtu(int mtu) {
    std::lock_guard g(lock_);
    // The budget applies from the next frame packetized; packets already in history_ are resent at
    // their old size.
    maxPayload_ = media::rtp::videoPayloadBudget(size_t(std::clamp(mtu, 200, 9000)));
}

void VideoChannel::setSendSink(FrameSink* sink) {
    std::lock_guard g(lock_);
    sendSink_ = sink;
}

void VideoChannel::setReceiveSink(FrameSink* sink) {
    std::lock_guard g(lock_);
    receiveSink_ = sink;
}

// Copies the pointer under the lock and sends without it, so a transport that calls straight back
// into the channel does not deadlock. For the same reason it must not be called with lock_ held.
void VideoChannel::sendAll(const std::vector<Outgoing>& out) {
    Transport* transport;
    {
        std::lock_guard g(lock_);
        transport = transport_;
    }
    media::rtp::sendAll(transport, id_, out);
}

void VideoChannel::sendFrame(const VideoFrame& frame) {
    std::vector<Outgoing> out;
    FrameSink* sink = nullptr;
    std::vector<uint8_t> coded;
    bool key = false;
    {
        std::lock_guard g(lock_);
        if (!sending_ || !transport_ || !encoder_ || frame.width <= 0 || frame.height <= 0)
            return;
        // Paced to the target frame rate: a frame comes at most every 1/fps, with a fifth of slack for
        // a camera's uneven clock.
        const uint32_t interval = 90000u / uint32_t(targetFps_);
        // Timestamps run at 90 kHz: at 30 fps the interval is 3000 ticks and a frame less than
        // 2400 after the last sent one is dropped. The unsigned difference stays right when the
        // timestamp wraps past 2^32.
        if (lastSentTimestamp_ && frame.timestamp - *lastSentTimestamp_ < interval * 4 / 5)
            return;
        const int w = sendCodec_.width, h = sendCodec_.height;
        const uint8_t* input = frame.i420.data();
        if (frame.width != w || frame.height != h) {
            scaled_.resize(size_t(w) * size_t(h) * 3 / 2);
            const int sw = frame.width, sh = frame.height;
            const uint8_t* su = input + size_t(sw) * size_t(sh);
            // The source may have odd sizes, so its chroma planes round up; the target size is
            // even by setSendCodec's check.
            const uint8_t* sv = su + size_t((sw + 1) / 2) * size_t((sh + 1) / 2);
            uint8_t* dy = scaled_.data();
            uint8_t* du = dy + size_t(w) * size_t(h);
            uint8_t* dv = du + size_t(w / 2) * size_t(h / 2);
            libyuv::I420Scale(input, sw, su, (sw + 1) / 2, sv, (sw + 1) / 2, sw, sh, dy, w, du, w / 2, dv,
                              w / 2, w, h, libyuv::kFilterBox);
            input = scaled_.data();
        }
        const size_t size = size_t(w) * size_t(h) * 3 / 2;
        webrtc::RawImage raw{w, h, frame.timestamp, input, size, size};
        webrtc::EncodedImage encoded;
        encoded.buffer = encoded_.data();
        encoded.size = encoded_.size();
        // The request is cleared only after a successful encode, so a failed or empty one leaves
        // it standing for the next frame.
        const uint32_t control = keyRequested_ ? uint32_t(webrtc::kForceKeyFrame) : 0;
        if (encoder_->Encode(control, raw, encoded) != webrtc::kVideoCodecOk || encoded.length == 0)
            return;
        keyRequested_ = false;
        lastSentTimestamp_ = frame.timestamp;
        key = encoded.frameType == webrtc::FrameType::Key;
        const auto payloads = sendCodec_.plType == kVp8PayloadType
                                  ? media::rtp::packetizeVp8(encoded.buffer, encoded.length, maxPayload_)
                                  : media::rtp::packetizeH264(encoded.buffer, encoded.length, maxPayload_);
        for (size_t i = 0; i < payloads.size(); ++i) {
            media::rtp::RtpHeader h;
            // The marker on the last packet is what the receiving side uses to see that a frame is
            // complete.
            h.marker = i + 1 == payloads.size();
            h.payloadType = uint8_t(sendCodec_.plType);
            h.sequence = sequence_++;
            h.timestamp = frame.timestamp;
            h.ssrc = ssrc_;
            auto packet = media::rtp::writeRtp(h, payloads[i].data(), payloads[i].size());
            // history_ gets a copy because the packet itself is moved into out below.
            history_[h.sequence] = packet;
            historyOrder_.push_back(h.sequence);
            // historyOrder_ holds the sending order, which the map loses when the 16-bit number
            // wraps, so the front is the oldest packet.
            if (historyOrder_.size() > kHistoryPackets) {
                history_.erase(historyOrder_.front());
                historyOrder_.pop_front();
            }
            ++packetsSent_;
            octetsSent_ += uint32_t(payloads[i].size());
            out.push_back({std::move(packet), false});
        }
        // framesSent_ advances only while RTCP is on, because the left operand is tested first.
        if (rtcp_ && ++framesSent_ % kReportEveryFrames == 0)
            queueReport(out);
        sink = sendSink_;
        // The coded bytes are copied because encoded_ is reused by the next frame, and the sink is
        // called after the lock is gone.
        if (sink)
            coded.assign(encoded.buffer, encoded.buffer + encoded.length);
    }
    sendAll(out);
    if (sink) {
        sink->codedFrame(coded.data(), coded.size(), frame.timestamp, key);
        // sendCodec() takes lock_, which is not recursive, so these calls have to stay outside the
        // locked block above.
        sink->frameDescription(sendCodec().width, sendCodec().height, sendCodec().plType);
    }
}

void VideoChannel::received(const uint8_t* data, size_t length) {
    std::vector<Outgoing> out;
    std::vector<Picture> pictures;
    {
        std::lock_guard g(lock_);
        if (media::rtp::isRtcp(data, length)) {
            receivedRtcp(data, length, out);
        } else if (auto h = media::rtp::readRtp(data, length)) {
            receivedRtp(*h, data, out, pictures);
        }
        // Pictures are handed over still under the lock, so two threads delivering packets cannot
        // swap their order.
        for (auto& p : pictures) {
            RenderFrame frame{p.width, p.height, p.timestamp, p.renderTimeMs, std::move(p.i420)};
            incoming_.AddFrame(frame);
        }
    }
    sendAll(out);
}

void VideoChannel::receivedRtcp(const uint8_t* data, size_t length, std::vector<Outgoing>& out) {
    auto p = media::rtp::readRtcp(data, length);
    if (!p)
        return;
    // A media SSRC of 0 is taken as meant for this channel too. Several requests before the next
    // encode lead to one key frame.
    for (uint32_t media : p->pictureLoss)
        if (media == ssrc_ || media == 0)
            keyRequested_ = true;
    // The packet is resent unchanged, with its old sequence number, and is not counted in
    // packetsSent_. Numbers that have left the history are passed over.
    for (uint16_t seq : p->nacks) {
        auto found = history_.find(seq);
        if (found != history_.end())
            out.push_back({found->second, false});
    }
}

void VideoChannel::receivedRtp(const media::rtp::RtpHeader& h, const uint8_t* data,
                               std::vector<Outgoing>& out, std::vector<Picture>& pictures) {
    if (!receiving_ || (h.payloadType != kVp8PayloadType && h.payloadType != kH264PayloadType))
        return;
    if (remoteSsrc_ && h.ssrc != remoteSsrc_) {
        // A new sender: start afresh.
        buffer_.clear();
        missing_.clear();
        expected_.reset();
        highest_ = -1;
        // Decoders stay as they are, but nothing of the new stream is decoded until its first key
        // frame.
        needKey_ = true;
    }
    remoteSsrc_ = h.ssrc;
    stats_.received(h, 0);
    // The extended sequence number nearest to the highest so far.
    int64_t ext = h.sequence;
    if (highest_ >= 0) {
        // With highest_ 65535 and cycles_ 0, sequence 2 gives 2, which is more than 0x8000 behind,
        // so it becomes 65538 and cycles_ moves to 65536. A late 65534 then gives 131070, too far
        // ahead, and is brought back to 65534.
        ext = cycles_ + h.sequence;
        if (ext - highest_ > 0x8000)
            ext -= 0x10000;
        else if (highest_ - ext > 0x8000)
            ext += 0x10000;
    }
    if (expected_ && ext < *expected_)
        return; // late, or a resend of a frame already done
    if (!expected_)
        expected_ = ext;
    bool gap = false;
    if (highest_ >= 0 && ext > highest_ + 1) {
        // With highest_ 10 and packet 14 arriving, 11, 12 and 13 are entered with no asks yet. The
        // limit of 500 keeps a large jump from filling the map.
        for (int64_t s = highest_ + 1; s < ext && missing_.size() < 500; ++s)
            missing_.emplace(s, 0);
        gap = true;
    }
    if (ext > highest_) {
        highest_ = ext;
        cycles_ = ext - h.sequence;
    }
    // A resent packet fills its hole here; emplace below ignores a duplicate that is still
    // waiting.
    missing_.erase(ext);
    const uint8_t* payload = data + h.payloadOffset;
    buffer_.emplace(ext, Packet{h.timestamp, h.marker, h.payloadType,
                                media::rtp::Payload(payload, payload + h.payloadLength)});
    if (buffer_.size() > kMaxBuffered) {
        buffer_.clear();
        missing_.clear();
        // highest_ and cycles_ are kept, so numbering goes on and the next packet becomes the
        // expected one.
        expected_.reset();
        needKey_ = true;
    }
    ++sinceNack_;
    ++sincePli_;
    // A fresh gap is asked for at once; holes still open are asked for again after eight more
    // packets.
    if (nack_ && !missing_.empty() && (gap || sinceNack_ >= kPacketsBetweenNacks))
        queueNack(out);
    assemble(out, pictures);
    if (rtcp_ && h.marker && ++framesReceived_ % kReportEveryFrames == 0)
        queueReport(out);
}

bool VideoChannel::isKey(int payloadType, const std::vector<media::rtp::Payload>& payloads) const {
    if (payloads.empty())
        return false;
    return payloadType == kVp8PayloadType ? media::rtp::isVp8KeyFrame(payloads.front())
                                          : media::rtp::isH264KeyFrame(payloads);
}

// Alternates two steps until neither makes progress: decode what is whole from expected_ on, then,
// if the next frame is beyond rescue, jump to a later key frame and decode from there.
void VideoChannel::assemble(std::vector<Outgoing>& out, std::vector<Picture>& pictures) {
    for (;;) {
        // Frames that are whole from the expected packet on, in order.
        while (expected_) {
            auto first = buffer_.find(*expected_);
            if (first == buffer_.end())
                break;
            std::vector<media::rtp::Payload> payloads;
            int64_t s = *expected_;
            bool complete = false;
            // Stops at a hole or at a change of timestamp; only reaching the marker makes the
            // frame complete.
            for (auto it = first;
                 it != buffer_.end() && it->first == s && it->second.timestamp == first->second.timestamp;
                 ++it, ++s) {
                payloads.push_back(it->second.payload);
                if (it->second.marker) {
                    complete = true;
                    break;
                }
            }
            if (!complete)
                break;
            const int type = first->second.payloadType;
            const uint32_t timestamp = first->second.timestamp;
            const bool key = isKey(type, payloads);
            buffer_.erase(first, buffer_.find(s));
            buffer_.erase(s);
            expected_ = s + 1;
            if (needKey_ && !key)
                continue; // cannot be decoded without the picture it refers to
            if (key)
                needKey_ = false;
            decode(type, payloads, timestamp, pictures);
        }
        // A later frame is waiting while an earlier one cannot be completed: ask for a key frame and
        // start again at one.
        const bool waiting =
            std::any_of(buffer_.begin(), buffer_.end(), [](const auto& p) { return p.second.marker; });
        if (!waiting)
            return;
        const auto oldest = missing_.lower_bound(expected_.value_or(0));
        // Without NACK no resend will come, so waiting is pointless. With it, the first hole must
        // have been asked for three times, or more than 750 packets be waiting.
        const bool hopeless = !nack_ || (oldest != missing_.end() && oldest->second >= kMaxAsks) ||
                              buffer_.size() > kMaxBuffered / 2;
        if (!hopeless)
            return;
        // Set before the jump, so frames that depend on the lost one are dropped until a key frame
        // clears it.
        needKey_ = true;
        // sincePli_ starts at 1000, so the first request goes out at once and later ones at least
        // 30 packets apart.
        if (pli_ && sincePli_ >= kPacketsBetweenPlis)
            queuePli(out);
        if (!skipToKeyFrame())
            return;
    }
}

// Moves expected_ to the first whole key frame in the buffer and drops what lies before it,
// including the holes no longer worth asking for. Returns false and changes nothing when there is
// none.
bool VideoChannel::skipToKeyFrame() {
    for (auto it = buffer_.begin(); it != buffer_.end(); ++it) {
        if (!it->second.marker || (expected_ && it->first < *expected_))
            continue;
        // Back from the marker over the packets of the same picture.
        int64_t start = it->first;
        while (true) {
            auto before = buffer_.find(start - 1);
            if (before == buffer_.end() || before->second.timestamp != it->second.timestamp)
                break;
            --start;
        }
        std::vector<media::rtp::Payload> payloads;
        for (int64_t s = start; s <= it->first; ++s)
            payloads.push_back(buffer_.at(s).payload);
        auto before = buffer_.find(start - 1);
        // The walk back may have ended at a hole rather than at the frame's first packet. The
        // start is certain if the packet before is present, as it belongs to another picture;
        // otherwise the first payload itself must show it.
        const bool startKnown =
            (before != buffer_.end()) ||
            (it->second.payloadType == kVp8PayloadType ? startsVp8Frame(payloads.front())
                                                       : media::rtp::isH264KeyFrame({payloads.front()}));
        if (!startKnown || !isKey(it->second.payloadType, payloads))
            continue;
        buffer_.erase(buffer_.begin(), buffer_.find(start));
        missing_.erase(missing_.begin(), missing_.lower_bound(start));
        expected_ = start;
        return true;
    }
    return false;
}

// Keeps one decoder per payload type, made on first use, so a sender may change codec mid-stream.
// Failures to join or decode set needKey_ and add no picture.
void VideoChannel::decode(int payloadType, const std::vector<media::rtp::Payload>& payloads,
                          uint32_t timestamp, std::vector<Picture>& pictures) {
    auto& decoder = decoders_[payloadType];
    if (!decoder) {
        if (payloadType == kVp8PayloadType)
            decoder = std::make_unique<webrtc::VP8Decoder>();
        else
            decoder = std::make_unique<webrtc::H264Decoder>();
        if (decoder->InitDecode() != webrtc::kVideoCodecOk) {
            // The emptied slot makes the next frame try to create the decoder again.
            decoder.reset();
            return;
        }
    }
    std::vector<uint8_t> frame;
    if (payloadType == kVp8PayloadType) {
        auto joined = media::rtp::depacketizeVp8(payloads);
        if (!joined) {
            needKey_ = true;
            return;
        }
        frame = std::move(*joined);
    } else {
        frame = media::rtp::h264Records(payloads);
    }
    // The sink gets the coded frame before decoding, and with lock_ held, so it must not call back
    // into channel methods that take the lock.
    if (receiveSink_) {
        receiveSink_->codedFrame(frame.data(), frame.size(), timestamp, isKey(payloadType, payloads));
    }
    webrtc::DecodedImage* image = nullptr;
    webrtc::DecodeInfo info;
    const int32_t result = decoder->Decode({timestamp, frame.data(), frame.size(), true}, &image, &info);
    if (result != webrtc::kVideoCodecOk || !image) {
        // A picture that does not decode spoils the ones after it.
        needKey_ = true;
        return;
    }
    if (receiveSink_)
        receiveSink_->frameDescription(image->width, image->height, payloadType);
    // The pixels are copied so that the picture no longer depends on the decoder's image.
    pictures.push_back({image->width, image->height, image->timestamp,
                        std::vector<uint8_t>(image->buffer.get(), image->buffer.get() + image->length),
                        nextRenderTime()});
}

void VideoChannel::queueNack(std::vector<Outgoing>& out) {
    media::rtp::RtcpPacket p;
    p.senderSsrc = ssrc_;
    p.reports.push_back(stats_.reportBlock(0, 0));
    // Re-asks for each hole below the limit, not just the newest. The extended number is cut to 16
    // bits for the wire: 65538 goes out as 2.
    for (auto& [seq, asked] : missing_) {
        if (asked >= kMaxAsks)
            continue;
        ++asked;
        p.nacks.push_back(uint16_t(seq));
    }
    sinceNack_ = 0;
    if (!p.nacks.empty())
        out.push_back({media::rtp::writeRtcp(p), true});
}

void VideoChannel::queuePli(std::vector<Outgoing>& out) {
    media::rtp::RtcpPacket p;
    p.senderSsrc = ssrc_;
    p.reports.push_back(stats_.reportBlock(0, 0));
    // Names the remote sender's SSRC, which the far side compares with its own in receivedRtcp.
    p.pictureLoss.push_back(remoteSsrc_);
    sincePli_ = 0;
    out.push_back({media::rtp::writeRtcp(p), true});
}

void VideoChannel::queueReport(std::vector<Outgoing>& out) {
    media::rtp::RtcpPacket p;
    p.senderSsrc = ssrc_;
    p.cname = "video-" + std::to_string(ssrc_);
    // Sender info is left out until something has been sent, and the report block until a remote
    // sender has been heard, so a one-way channel reports just its own side.
    if (packetsSent_)
        p.senderInfo = media::rtp::SenderInfo{0, lastSentTimestamp_.value_or(0), packetsSent_, octetsSent_};
    if (remoteSsrc_)
        p.reports.push_back(stats_.reportBlock(0, 0));
    out.push_back({media::rtp::writeRtcp(p), true});
}

} // namespace vie
