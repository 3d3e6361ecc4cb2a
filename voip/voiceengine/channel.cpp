#include "voip/voiceengine/channel.h"

#include "media/devices/audiodevice.h"
#include "voip/voiceengine/voiceengine.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdlib>

namespace voe {

namespace {

constexpr int kRtcpIntervalFrames = 500; // 5 s
constexpr int kMaxPayload = 1200;
constexpr int kResamplerQuality = 5;
// The jitter buffer on its own lets a few per cent of packets come too late and conceals them. A late
// packet makes it hold every packet longer instead: by as much as that one needed (and a packet more),
// up to this bound...
constexpr int kMaxMarginMs = 300;
// ...and a stream's first packet waits this long before it plays, with the holding set to keep about
// as much, what a network's ordinary jitter needs: so the first packets are not the ones that teach the
// buffer by coming late.
constexpr int kFirstWaitMs = 60;
constexpr int kInitialMarginMs = 40;
// The extra holding comes down by a step at most every 2 s, 10 s after the last late packet at the
// earliest, and only while the packets of the last 10 s all came early enough to spare the step and
// half the spread of their arrival times besides; nor does it go below that half. The buffer's own
// estimate forgets the latest packets after a while and would let them come late again: so the holding
// stays while the network is as jittery as before, and goes once it is not.
constexpr uint32_t kRelaxFrames = 1000;     // 10 s
constexpr uint32_t kRelaxEveryFrames = 200; // 2 s, a slot of the 10 s looked at
constexpr int kRelaxStepMs = 10;
constexpr int kSpreadShare = 2;
// A packet that comes this much closer to its turn than the holding means to keep makes it grow: the
// holding does not follow every millisecond of a quiet path's scheduling.
constexpr int kNearSlackMs = 10;
// A packet this far ahead of the playout is a jump of the sender's clock: it plays at once.
constexpr int kMaxAheadMs = 1000;
constexpr size_t kMaxQueued = 200;
// Sound left out to bring the holding down: 10 ms under this peak (about -30 dB of full scale), or the
// next 10 ms once it has waited this long (2 s).
constexpr int kCutQuietPeak = 1000;
constexpr uint32_t kCutWaitFrames = 200;

// RTP timestamps of G.722 count at 8 kHz although it codes 16 kHz (RFC 3551); the others count samples.
int rtpClock(const media::CodecInst& c) {
    return c.plname == "G722" ? 8000 : c.plfreq;
}

SpeexResamplerState_* makeResampler(int from, int to) {
    if (from == to)
        return nullptr;
    int error = 0;
    return speex_resampler_init(1, spx_uint32_t(from), spx_uint32_t(to), kResamplerQuality, &error);
}

} // namespace

unsigned speechLevel(const int16_t* s, int n) {
    int peak = 0;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(int(s[i])));
    return unsigned(std::min(9, peak * 10 / 32768));
}

namespace {
// "Pinned": this many samples of one packet at or beyond this magnitude.
constexpr int kPinnedSamples = 4;
constexpr int kPinnedMagnitude = 32000;
// "Far above": a packet this many times as loud as the loudest of the second before the concealment,
// and loud in itself (about -21 dB of full scale).
constexpr int kRunawayRise = 2;
constexpr int kLoudPeak = 3000;
// A runaway builds up over many packets: a fresh decoder that is as loud within this many packets of
// its start (100 ms) plays what the peer sent.
constexpr int kFreshPackets = 5;
// A runaway is looked for this long after the last concealment or reset (15 s: the slowest seen took
// 6 s to clip)...
constexpr int kWatchPackets = 750;
// ...while the sound goes on: a runaway never falls quiet, so once a packet falls this far under the
// steady sound's level before (18 dB), what follows is the peer's own sound again, not a runaway. The
// first packets after a concealment may dip as the decoder takes up the stream, and do not count.
constexpr int kQuietFall = 8;
constexpr int kSettlePackets = 10;
// A steady sound: the packets of the last second within 6 dB of each other, but for a few louder ones
// (a click, a short beep over a held tone), and none quiet (about -40 dB of full scale).
constexpr int kSteadyRange = 2;
constexpr int kSteadyLeast = 300;
constexpr int kSteadyOutliers = 5;

int peakOf(const int16_t* pcm, int samples, int& pinned) {
    int peak = 0;
    pinned = 0;
    for (int i = 0; i < samples; ++i) {
        const int v = std::abs(int(pcm[i]));
        peak = std::max(peak, v);
        pinned += v >= kPinnedMagnitude;
    }
    return peak;
}
} // namespace

bool RunawayGuard::tooLoud(int peak, int pinned) const {
    return (pinned >= kPinnedSamples && carriedPeak_ < kPinnedMagnitude) ||
           (!pinnedOnly_ && peak >= kLoudPeak && peak > kRunawayRise * carriedPeak_);
}

int RunawayGuard::steadyLevel() const {
    if (peaksKept_ < kSteadyPackets)
        return 0;
    std::array<int, kSteadyPackets> sorted = peaks_;
    std::sort(sorted.begin(), sorted.end());
    const int least = sorted.front(), most = sorted[sorted.size() - 1 - kSteadyOutliers];
    return least >= kSteadyLeast && most <= kSteadyRange * least ? most : 0;
}

void RunawayGuard::played(int peak) {
    // Only what is played counts as what the stream carried: a runaway cannot raise its own bar.
    recentPeak_ = std::max(peak, recentPeak_ - recentPeak_ / 72);
    peaks_[nextPeak_] = peak;
    nextPeak_ = (nextPeak_ + 1) % peaks_.size();
    peaksKept_ = std::min(peaksKept_ + 1, kSteadyPackets);
}

bool RunawayGuard::decoded(const int16_t* pcm, int samples) {
    int pinned = 0;
    const int peak = peakOf(pcm, samples, pinned);
    packetsSinceReset_ = std::min(packetsSinceReset_ + 1, 1 << 30);
    if (packetsSinceConceal_ >= 0 && ++packetsSinceConceal_ > kWatchPackets)
        packetsSinceConceal_ = -1;
    if (packetsSinceConceal_ > kSettlePackets && packetsSinceReset_ > kSettlePackets &&
        peak * kQuietFall < soundedPeak_)
        packetsSinceConceal_ = -1;
    if (packetsSinceConceal_ >= 0 && tooLoud(peak, pinned)) {
        if (packetsSinceReset_ > kFreshPackets) {
            // A new decoder starts out of step with the peer's encoder just as a concealment leaves it, and
            // can run away again: it is watched the same way.
            packetsSinceConceal_ = 0;
            return true;
        }
        carriedPeak_ = std::max(carriedPeak_, peak);
    }
    played(peak);
    return false;
}

void RunawayGuard::redecoded(const int16_t* pcm, int samples) {
    // The packet a fresh decoder starts on may come out far louder than it was sent (a beep decoded from
    // a blank state): it raises no bar. Loud packets that follow it within kFreshPackets do.
    packetsSinceReset_ = 0;
    int pinned = 0;
    const int peak = peakOf(pcm, samples, pinned);
    played(peak);
}

void RunawayGuard::concealed() {
    // A run of losses is judged by how the stream sounded before the first of them.
    if (packetsSinceConceal_ < 0) {
        soundedPeak_ = steadyLevel();
        pinnedOnly_ = soundedPeak_ == 0;
        carriedPeak_ = recentPeak_;
        if (pinnedOnly_)
            soundedPeak_ = recentPeak_;
    }
    packetsSinceConceal_ = 0;
}

Channel::Channel(int id)
    : id_(id), ssrc_(media::rtp::randomWord()), sequence_(uint16_t(media::rtp::randomWord())),
      timestamp_(media::rtp::randomWord()) {
    setSendCodec(media::AudioCodecs::all().front());
}

Channel::~Channel() {
    if (sendResampler_)
        speex_resampler_destroy(sendResampler_);
    for (auto& [type, d] : decoders_)
        if (d.resampler)
            speex_resampler_destroy(d.resampler);
}

void Channel::setTransport(Transport* transport) {
    std::lock_guard g(lock_);
    transport_ = transport;
}

bool Channel::hasTransport() {
    std::lock_guard g(lock_);
    return transport_ != nullptr;
}

void Channel::setRtcpObserver(VoERTCPObserver* observer) {
    std::lock_guard g(lock_);
    rtcpObserver_ = observer;
}

void Channel::setRtcp(bool enabled) {
    std::lock_guard g(lock_);
    rtcp_ = enabled;
}

bool Channel::setSendCodec(const media::CodecInst& codec) {
    auto encoder = media::AudioCodecs::createEncoder(codec);
    if (!encoder)
        return false;
    const media::CodecInst* known = nullptr;
    for (const auto& c : media::AudioCodecs::all())
        if (c.pltype == codec.pltype)
            known = &c;
    if (!known)
        return false;
    std::lock_guard g(lock_);
    sendCodec_ = *known;
    encoder_ = std::move(encoder);
    if (sendResampler_)
        speex_resampler_destroy(sendResampler_);
    sendResampler_ = makeResampler(kEngineRate, sendCodec_.plfreq);
    sendBuffer_.clear();
    return true;
}

media::CodecInst Channel::sendCodec() {
    std::lock_guard g(lock_);
    return sendCodec_;
}

void Channel::setSending(bool on) {
    std::vector<Outgoing> out;
    {
        std::lock_guard g(lock_);
        if (sending_ == on)
            return;
        sending_ = on;
        firstPacket_ = true;
        // What was gathered and not sent still took its time.
        timestamp_ += uint32_t(sendBuffer_.size() * size_t(rtpClock(sendCodec_)) / size_t(sendCodec_.plfreq));
        sendBuffer_.clear();
        // A sender that stops says goodbye.
        if (!on && rtcp_)
            queueRtcp(out, true);
    }
    sendAll(out);
}

void Channel::setReceiving(bool on) {
    std::lock_guard g(lock_);
    receiving_ = on;
}

void Channel::setPlaying(bool on) {
    std::lock_guard g(lock_);
    playing_ = on;
    if (!on) {
        playBuffer_.clear();
        queue_.clear();
        synced_ = false;
        margin_ = stretchPending_ = growPending_ = cutPending_ = 0;
        streamStarted_ = streamPlayed_ = false;
    }
}

bool Channel::sending() {
    std::lock_guard g(lock_);
    return sending_;
}

bool Channel::playing() {
    std::lock_guard g(lock_);
    return playing_;
}

void Channel::setTelephoneEventType(uint8_t type) {
    std::lock_guard g(lock_);
    telephoneEventType_ = type & 0x7F;
}

bool Channel::sendTelephoneEvent(int event, int lengthMs, int attenuationDb) {
    if (event < 0 || event > 255 || lengthMs <= 0 || attenuationDb < 0 || attenuationDb > 63)
        return false;
    std::vector<Outgoing> out;
    {
        std::lock_guard g(lock_);
        if (!sending_ || !transport_)
            return false;
        // RFC 4733: the start of the event, then its end three times, all at the event's timestamp.
        const uint32_t duration = uint32_t(lengthMs) * uint32_t(rtpClock(sendCodec_)) / 1000;
        for (int i = 0; i < 4; ++i) {
            const bool end = i > 0;
            const uint16_t d = uint16_t(std::min<uint32_t>(end ? duration : 0, 0xFFFF));
            const uint8_t payload[4] = {uint8_t(event), uint8_t((end ? 0x80 : 0) | attenuationDb),
                                        uint8_t(d >> 8), uint8_t(d)};
            media::rtp::RtpHeader h;
            h.marker = i == 0;
            h.payloadType = telephoneEventType_;
            h.sequence = sequence_++;
            h.timestamp = timestamp_;
            h.ssrc = ssrc_;
            out.push_back({media::rtp::writeRtp(h, payload, sizeof payload), false});
        }
    }
    sendAll(out);
    return true;
}

void Channel::sendAll(const std::vector<Outgoing>& out) {
    Transport* transport;
    {
        std::lock_guard g(lock_);
        transport = transport_;
    }
    media::rtp::sendAll(transport, id_, out);
}

void Channel::sendFrame(const int16_t* frame) {
    std::vector<Outgoing> out;
    {
        std::lock_guard g(lock_);
        if (!sending_) {
            // The timestamps follow the sampling clock, which runs on while nothing is sent: the first
            // packet after a pause says how long the pause was, and the peer's playout places it there.
            timestamp_ += uint32_t(rtpClock(sendCodec_) / 100);
            return;
        }
        if (!transport_ || !encoder_)
            return;
        if (sendResampler_) {
            spx_uint32_t in = kFrameSamples;
            int16_t resampled[kFrameSamples];
            spx_uint32_t outLength = kFrameSamples;
            speex_resampler_process_int(sendResampler_, 0, frame, &in, resampled, &outLength);
            sendBuffer_.insert(sendBuffer_.end(), resampled, resampled + outLength);
        } else {
            sendBuffer_.insert(sendBuffer_.end(), frame, frame + kFrameSamples);
        }
        while (int(sendBuffer_.size()) >= sendCodec_.pacsize) {
            uint8_t payload[kMaxPayload];
            const int bytes = encoder_->encode(sendBuffer_.data(), payload, sizeof payload);
            sendBuffer_.erase(sendBuffer_.begin(), sendBuffer_.begin() + sendCodec_.pacsize);
            if (bytes <= 0)
                continue;
            media::rtp::RtpHeader h;
            h.marker = firstPacket_;
            firstPacket_ = false;
            h.payloadType = uint8_t(sendCodec_.pltype);
            h.sequence = sequence_++;
            h.timestamp = timestamp_;
            h.ssrc = ssrc_;
            timestamp_ += uint32_t(sendCodec_.pacsize * rtpClock(sendCodec_) / sendCodec_.plfreq);
            out.push_back({media::rtp::writeRtp(h, payload, size_t(bytes)), false});
            ++packetsSent_;
            octetsSent_ += uint32_t(bytes);
        }
    }
    sendAll(out);
}

Channel::Decoder* Channel::decoderFor(int payloadType) {
    auto found = decoders_.find(payloadType);
    if (found != decoders_.end())
        return &found->second;
    const media::CodecInst* codec = media::AudioCodecs::byPayloadType(payloadType);
    if (!codec)
        return nullptr;
    Decoder d;
    d.decoder = media::AudioCodecs::createDecoder(*codec);
    if (!d.decoder)
        return nullptr;
    d.codec = *codec;
    d.resampler = makeResampler(codec->plfreq, kEngineRate);
    return &decoders_.emplace(payloadType, std::move(d)).first->second;
}

void Channel::appendDecoded(Decoder& d, const int16_t* pcm, int samples) {
    if (!d.resampler) {
        playBuffer_.insert(playBuffer_.end(), pcm, pcm + samples);
        return;
    }
    std::vector<int16_t> out(size_t(samples) * kEngineRate / size_t(d.codec.plfreq) + 16);
    spx_uint32_t in = spx_uint32_t(samples), outLength = spx_uint32_t(out.size());
    speex_resampler_process_int(d.resampler, 0, pcm, &in, out.data(), &outLength);
    playBuffer_.insert(playBuffer_.end(), out.begin(), out.begin() + outLength);
}

bool Channel::playoutFrame(int16_t* frame) {
    std::vector<Outgoing> out;
    bool played = false;
    {
        std::lock_guard g(lock_);
        ++frames_;
        if (rtcp_ && transport_ && frames_ % kRtcpIntervalFrames == 0)
            queueRtcp(out, false);
        if (playing_) {
            played = true;
            const bool waiting = !streamStarted_ || frames_ - streamStartFrame_ < uint32_t(kFirstWaitMs / 10);
            if (waiting && int(playBuffer_.size()) < kFrameSamples)
                playBuffer_.insert(playBuffer_.end(), size_t(kFrameSamples), int16_t(0));
            // Holding that grows ahead of need: silence between packets, where the sound is quiet if that
            // comes soon, so the decoder is not made to make anything up.
            if (growPending_ >= kFrameSamples && playBuffer_.empty() && lastDecoder_ &&
                (lastPeak_ < kCutQuietPeak || frames_ - growWaitFrame_ >= kCutWaitFrames)) {
                playBuffer_.insert(playBuffer_.end(), size_t(kFrameSamples), int16_t(0));
                growPending_ -= kFrameSamples;
                growWaitFrame_ = frames_;
                ++playout_.stretched;
            }
            while (int(playBuffer_.size()) < kFrameSamples) {
                // One packet's span at a time, in 16 kHz units.
                const int span = lastDecoder_
                                     ? lastDecoder_->codec.pacsize * kEngineRate / lastDecoder_->codec.plfreq
                                     : 2 * kFrameSamples;
                relaxMargin();
                std::vector<int16_t> pcm(1920);
                int samples = -1;
                const bool stretch = stretchPending_ > 0 && lastDecoder_;
                if (stretch) {
                    stretchPending_ = std::max(0, stretchPending_ - span);
                } else {
                    stretchPending_ = 0; // nothing to stretch before the stream has played
                    const Queued* q = nextPacket(span);
                    if (Decoder* d = q ? decoderFor(q->payloadType) : nullptr) {
                        samples = d->decoder->decode(q->payload.data(), int(q->payload.size()), pcm.data(),
                                                     int(pcm.size()));
                        if (samples > 0 && d->guard.decoded(pcm.data(), samples)) {
                            // What it made is not played: a fresh decoder decodes the packet again.
                            auto fresh = media::AudioCodecs::createDecoder(d->codec);
                            if (fresh) {
                                d->decoder = std::move(fresh);
                                ++d->resets;
                                samples = d->decoder->decode(q->payload.data(), int(q->payload.size()),
                                                             pcm.data(), int(pcm.size()));
                                if (samples > 0)
                                    d->guard.redecoded(pcm.data(), samples);
                            }
                        }
                        lastDecoder_ = d;
                        streamPlayed_ = true;
                        if (samples > 0)
                            ++playout_.decoded;
                    }
                    if (q) {
                        playingTimestamp_ = q->timestamp;
                        next_ = q->timestamp + uint32_t(q->span);
                        queue_.pop_front();
                    } else if (synced_) {
                        playingTimestamp_ = next_;
                        next_ += uint32_t(span);
                    }
                }
                if (samples < 0 && lastDecoder_) {
                    samples = lastDecoder_->decoder->conceal(pcm.data(), lastDecoder_->codec.pacsize);
                    lastDecoder_->guard.concealed();
                    if (samples > 0)
                        ++(stretch ? playout_.stretched : playout_.concealed);
                }
                if (samples > 0) {
                    appendDecoded(*lastDecoder_, pcm.data(), samples);
                } else {
                    // Nothing has come yet: silence for the span.
                    playBuffer_.insert(playBuffer_.end(), size_t(span), int16_t(0));
                }
            }
            // The holding comes down by leaving 10 ms of sound out, where it is quiet if that comes soon.
            if (cutPending_ >= kFrameSamples && int(playBuffer_.size()) >= 2 * kFrameSamples) {
                int peak = 0;
                for (int i = 0; i < kFrameSamples; ++i)
                    peak = std::max(peak, std::abs(int(playBuffer_[size_t(i)])));
                if (peak < kCutQuietPeak || frames_ - cutWaitFrame_ >= kCutWaitFrames) {
                    playBuffer_.erase(playBuffer_.begin(), playBuffer_.begin() + kFrameSamples);
                    cutPending_ -= kFrameSamples;
                    cutWaitFrame_ = frames_;
                }
            }
            std::copy_n(playBuffer_.begin(), kFrameSamples, frame);
            lastPeak_ = 0;
            for (int i = 0; i < kFrameSamples; ++i)
                lastPeak_ = std::max(lastPeak_, std::abs(int(frame[i])));
            playBuffer_.erase(playBuffer_.begin(), playBuffer_.begin() + kFrameSamples);
            level_ = speechLevel(frame, kFrameSamples);
        }
    }
    sendAll(out);
    return played;
}

unsigned Channel::outputLevel() {
    std::lock_guard g(lock_);
    return level_;
}

Channel::PlayoutStatistics Channel::playoutStatistics() {
    std::lock_guard g(lock_);
    PlayoutStatistics s = playout_;
    for (const auto& [type, d] : decoders_)
        s.decoderResets += d.resets;
    s.marginMs = margin_ / (kEngineRate / 1000);
    s.bufferedMs =
        anyReceived_ ? int(int32_t(newestTimestamp_ - playingTimestamp_) / (kEngineRate / 1000)) : 0;
    return s;
}

void Channel::setMargin(int margin) {
    if (margin > margin_)
        stretchPending_ += margin - margin_;
    else if (streamPlayed_)
        cutPending_ += margin_ - margin;
    margin_ = margin;
}

const Channel::Queued* Channel::nextPacket(int span) {
    if (!synced_) {
        if (queue_.empty())
            return nullptr;
        synced_ = true;
        next_ = queue_.front().timestamp;
    }
    while (!queue_.empty()) {
        const Queued& q = queue_.front();
        const int32_t ahead = int32_t(q.timestamp - next_);
        // One whose turn has passed (it overlaps what was played) is dropped.
        if (ahead <= -q.span) {
            queue_.pop_front();
            continue;
        }
        // The one that begins within this turn plays now; so does the next one after a jump of the
        // sender's clock that no holding could be meant for.
        if (ahead < std::max(span, q.span) || ahead > kMaxAheadMs * kEngineRate / 1000)
            return &q;
        return nullptr;
    }
    return nullptr;
}

void Channel::lateArrival(uint32_t timestamp) {
    ++playout_.late;
    lastLateFrame_ = frames_;
    // It needed to be here one packet before the one now playing, at the least.
    const int needed = int(int32_t(playingTimestamp_ - timestamp)) + 2 * kFrameSamples;
    // Later than any holding could make up for, it is no jitter: the sender's clock jumped or the path
    // changed, and the playout takes the stream up again where it now is.
    if (needed > kMaxMarginMs * kEngineRate / 1000) {
        queue_.clear();
        next_ = newestTimestamp_ = timestamp;
        return;
    }
    // The holding in force was that much too short.
    setMargin(std::min(margin_ + needed, kMaxMarginMs * kEngineRate / 1000));
}

void Channel::earlyArrival(uint32_t timestamp) {
    // Against where the playout will be once the stretch or cut it has yet to make is made.
    const int early =
        int(int32_t(timestamp - playingTimestamp_)) + stretchPending_ + growPending_ - cutPending_;
    Slack& s = slack_[slackSlot_];
    s.least = std::min(s.least, early);
    s.most = std::max(s.most, early);
}

void Channel::relaxMargin() {
    if (frames_ - slackSlotFrame_ < kRelaxEveryFrames)
        return;
    slackSlotFrame_ = frames_;
    if (frames_ - lastLateFrame_ >= kRelaxFrames) {
        Slack all;
        for (const Slack& s : slack_)
            all.least = std::min(all.least, s.least), all.most = std::max(all.most, s.most);
        if (all.most >= all.least) {
            const int step = kRelaxStepMs * kEngineRate / 1000;
            // A packet `least` ahead of the one playing came that much less one packet's span before its
            // turn.
            const int spare = all.least - 2 * kFrameSamples;
            const int spread = (all.most - all.least) / kSpreadShare;
            // The holding comes down: with the margin while that stays above the spread, and on its own
            // where late-ish packets made it grow beyond the margin and the spread.
            bool down = false;
            if (spare >= step + spread && margin_ > 0 && margin_ - step >= spread) {
                setMargin(std::max(0, margin_ - step));
                down = true;
            } else if (spare >= margin_ + step + spread) {
                cutPending_ += step;
                down = true;
            }
            // What was measured before now stands that much closer to its turn.
            for (Slack& s : slack_)
                if (down && s.most >= s.least)
                    s.least -= step, s.most -= step;
        }
    }
    slackSlot_ = (slackSlot_ + 1) % slack_.size();
    slack_[slackSlot_] = Slack();
}

void Channel::queueRtcp(std::vector<Outgoing>& out, bool bye) {
    media::rtp::RtcpPacket p;
    p.senderSsrc = ssrc_;
    p.cname = "voice-" + std::to_string(ssrc_);
    p.bye = bye;
    if (sending_ && packetsSent_) {
        // Our clock's time: the frames played since the channel was made.
        const uint64_t ms = uint64_t(frames_) * 10;
        p.senderInfo = media::rtp::SenderInfo{(ms / 1000) << 32 | ((ms % 1000) << 32) / 1000, timestamp_,
                                              packetsSent_, octetsSent_};
    }
    if (anyReceived_) {
        // The delay since the peer's last report, in units of 1/65536 s.
        const uint32_t delay = lastSenderReport_ ? (frames_ - senderReportFrame_) * 65536 / 100 : 0;
        p.reports.push_back(stats_.reportBlock(lastSenderReport_, delay));
    }
    out.push_back({media::rtp::writeRtcp(p), true});
}

void Channel::received(const uint8_t* data, size_t length) {
    if (media::rtp::isRtcp(data, length)) {
        auto p = media::rtp::readRtcp(data, length);
        if (!p)
            return;
        VoERTCPObserver* observer;
        {
            std::lock_guard g(lock_);
            if (p->senderInfo) {
                lastSenderReport_ = uint32_t(p->senderInfo->ntp >> 16);
                senderReportFrame_ = frames_;
            }
            observer = rtcpObserver_;
        }
        if (observer)
            for (const auto& app : p->apps)
                observer->OnApplicationDataReceived(id_, app.subType, app.name, app.data.data(),
                                                    uint16_t(std::min<size_t>(app.data.size(), 0xFFFF)));
        return;
    }
    auto h = media::rtp::readRtp(data, length);
    if (!h || h->payloadLength > kMaxPayload)
        return;
    std::lock_guard g(lock_);
    if (!receiving_)
        return;
    const media::CodecInst* codec = media::AudioCodecs::byPayloadType(h->payloadType);
    if (!codec)
        return; // telephone events and unknown payloads are not played
    const int factor = kEngineRate / rtpClock(*codec);
    stats_.received(*h, frames_ * uint32_t(rtpClock(*codec) / 100));
    const bool anyReceivedBefore = anyReceived_;
    anyReceived_ = true;
    const uint32_t timestamp = h->timestamp * uint32_t(factor);
    const int span = codec->pacsize * kEngineRate / codec->plfreq;
    if (!anyReceivedBefore || int32_t(timestamp - newestTimestamp_) > 0)
        newestTimestamp_ = timestamp;
    if (!streamStarted_) {
        streamStarted_ = true;
        streamStartFrame_ = frames_;
        lastLateFrame_ = frames_;
        for (Slack& s : slack_)
            s = Slack();
        setMargin(kInitialMarginMs * kEngineRate / 1000);
        stretchPending_ = 0; // the first wait holds the stream that long
    } else if (streamPlayed_) {
        const int early = int(int32_t(timestamp - playingTimestamp_));
        if (early <= 0) {
            lateArrival(timestamp);
        } else {
            earlyArrival(timestamp);
            // Closer to its turn than the holding in force means to keep: the holding grows to it.
            const int headroom = early + stretchPending_ + growPending_ - cutPending_ - 2 * kFrameSamples;
            if (headroom < margin_ - kNearSlackMs * kEngineRate / 1000) {
                if (growPending_ == 0)
                    growWaitFrame_ = frames_;
                growPending_ += (margin_ - headroom + kFrameSamples - 1) / kFrameSamples * kFrameSamples;
            }
        }
    }
    if (synced_ && int32_t(timestamp - next_) < 0 && int32_t(next_ - timestamp) >= span)
        return; // its turn has passed
    // In timestamp order; one already waiting is not kept twice.
    auto at = queue_.end();
    while (at != queue_.begin() && int32_t(std::prev(at)->timestamp - timestamp) > 0)
        --at;
    if (at != queue_.begin() && std::prev(at)->timestamp == timestamp)
        return;
    queue_.insert(at, Queued{timestamp, span, h->payloadType,
                             std::vector<uint8_t>(data + h->payloadOffset,
                                                  data + h->payloadOffset + h->payloadLength)});
    // A sender far faster than the playout cannot make the queue grow without bound.
    while (queue_.size() > kMaxQueued)
        queue_.pop_front();
}

} // namespace voe
