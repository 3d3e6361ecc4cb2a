// One voice channel's playout under loss and jitter: how long it holds packets (nothing made up while
// nothing is lost, and no longer than the network needs), a steady tone that stays clean after a late or
// lost packet, a decoder that runs away on an older peer's stream reset before its noise is played loud,
// a peer whose own sound clips or grows loud left alone; and its RTP timestamps across a pause.
#include "voip/voiceengine/channel.h"

#include "media/rtp/rtp.h"
#include "tests/support/audiosignals.h"
#include "voip/voiceengine/voiceengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using voe::Channel;
using voe::kEngineRate;
using voe::kFrameSamples;

namespace {

std::unique_ptr<media::AudioEncoder> speexEncoder() {
    return media::AudioCodecs::createEncoder(*media::AudioCodecs::byPayloadType(99));
}

// Something like speech, at 16 kHz: phrases of syllables (voiced, with a gliding pitch and its
// harmonics, rising and falling in 30 ms), some phrases quiet and some up to six times as loud, with
// pauses between syllables and longer ones between phrases.
std::vector<int16_t> speechLike(unsigned seed, int seconds) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<> unit(0, 1);
    std::vector<int16_t> out;
    double phase = 0;
    while (int(out.size()) < seconds * kEngineRate) {
        const double level = 1200 + 6000 * unit(random);
        const int syllables = 2 + int(6 * unit(random));
        for (int s = 0; s < syllables; ++s) {
            const int length = int((0.12 + 0.15 * unit(random)) * kEngineRate);
            const double f0 = 100 + 140 * unit(random), glide = (unit(random) - 0.5) * 60;
            const double syllableLevel = level * (0.6 + 0.4 * unit(random));
            for (int i = 0; i < length; ++i) {
                const double t = double(i) / kEngineRate;
                const double envelope = std::min({1.0, t / 0.03, (double(length - i) / kEngineRate) / 0.03});
                phase += 2 * M_PI * (f0 + glide * t / 0.25) / kEngineRate;
                double v = 0;
                for (int h = 1; h <= 12; ++h)
                    v += std::sin(h * phase) / h * (h % 3 == 0 ? 1.6 : 1.0);
                out.push_back(int16_t(std::clamp(syllableLevel * envelope * v / 2.2, -32000.0, 32000.0)));
            }
            out.insert(out.end(), size_t((0.02 + 0.08 * unit(random)) * kEngineRate), int16_t(0));
        }
        out.insert(out.end(), size_t((0.2 + 0.5 * unit(random)) * kEngineRate), int16_t(0));
    }
    return out;
}

struct Played {
    std::vector<int16_t> samples;
    int resets = 0;
};

// `packets` 20 ms packets of speex at 16 kHz carrying a tone, all but `lost` delivered, each played as it
// comes (two 10 ms frames a packet). A decoder that misses a packet of a steady tone may never get back
// in step with the encoder.
Played playTone(double hz, double amplitude, int packets, int lost) {
    const media::CodecInst codec = *media::AudioCodecs::byPayloadType(99);
    auto encoder = speexEncoder();
    Channel channel(0);
    channel.setReceiving(true);
    channel.setPlaying(true);
    Played played;
    for (int p = 0; p < packets; ++p) {
        std::vector<int16_t> pcm(size_t(codec.pacsize));
        for (int i = 0; i < codec.pacsize; ++i) {
            const double v = amplitude * std::sin(2 * M_PI * hz * (p * codec.pacsize + i) / codec.plfreq);
            pcm[size_t(i)] = int16_t(std::clamp(v, -32768.0, 32767.0));
        }
        uint8_t payload[400];
        const int bytes = encoder->encode(pcm.data(), payload, sizeof payload);
        if (p != lost) {
            media::rtp::RtpHeader h;
            h.payloadType = 99;
            h.sequence = uint16_t(p);
            h.timestamp = uint32_t(p * codec.pacsize);
            h.ssrc = 7;
            const auto rtp = media::rtp::writeRtp(h, payload, size_t(bytes));
            channel.received(rtp.data(), rtp.size());
        }
        for (int f = 0; f < 2; ++f) {
            int16_t frame[kFrameSamples];
            EXPECT_TRUE(channel.playoutFrame(frame));
            played.samples.insert(played.samples.end(), frame, frame + kFrameSamples);
        }
    }
    played.resets = channel.playoutStatistics().decoderResets;
    return played;
}

int clippedFrames(const std::vector<int16_t>& s, size_t from) {
    int frames = 0;
    for (size_t f = from; f + kFrameSamples <= s.size(); f += kFrameSamples)
        frames += std::count_if(s.begin() + long(f), s.begin() + long(f + kFrameSamples),
                                [](int16_t v) { return std::abs(int(v)) >= 32000; }) >= 4;
    return frames;
}

} // namespace

TEST(VoiceChannel, ADecoderThatRunsAwayAfterALossIsResetBeforeItsClippingIsPlayed) {
    constexpr int kPackets = 750; // 15 s
    constexpr int kLost = 100;
    int resets = 0;
    for (const double hz : {300.0, 700.0, 1000.0, 1500.0, 3000.0}) {
        SCOPED_TRACE(hz);
        const Played p = playTone(hz, 8000, kPackets, kLost);
        EXPECT_EQ(clippedFrames(p.samples, 0), 0);
        // Its level stays near the tone's: it is not pinned at full scale.
        const double rms = std::sqrt(
            testsupport::meanSquare(p.samples.data() + p.samples.size() - kEngineRate, kEngineRate));
        EXPECT_GT(rms, 8000 / M_SQRT2 / 2);
        EXPECT_LT(rms, 8000 / M_SQRT2 * 2);
        resets += p.resets;
    }
    // Without the guard most of these tones run away: the resets are what kept them clean.
    EXPECT_GE(resets, 3);
}

TEST(VoiceChannel, APeerWhoseOwnSoundClipsIsNotReset) {
    // A hot microphone: the tone clips before it is coded, and still clips after a loss.
    const Played p = playTone(1000, 40000, 500, 100);
    EXPECT_EQ(p.resets, 0);
    EXPECT_GT(clippedFrames(p.samples, 0), 500);
}

namespace {

// A voice stream over a network that delays each packet: 20 ms packets of a tone sent on a fake
// clock, each arriving `delayMs(packet)` later (so they may overtake each other), and the channel
// played every 10 ms of the same clock.
class JitteryNetwork {
public:
    explicit JitteryNetwork(Channel& channel, double hz = 440, double amplitude = 8000)
        : channel_(channel), hz_(hz), amplitude_(amplitude), encoder_(speexEncoder()) {
        channel_.setReceiving(true);
        channel_.setPlaying(true);
    }
    // The sender's microphone carries `sound` (16 kHz) instead of the tone, then silence.
    JitteryNetwork(Channel& channel, std::vector<int16_t> sound) : JitteryNetwork(channel) {
        sound_ = std::move(sound);
    }
    // Runs the clock for `ms`, with packets delayed as `delayMs` says.
    void run(int ms, const std::function<int(int packet)>& delayMs) {
        for (const int end = now_ + ms; now_ < end; now_ += 10) {
            if (now_ % 20 == 0) {
                const int p = now_ / 20;
                inFlight_.emplace(now_ + delayMs(p), packet(p));
            }
            while (!inFlight_.empty() && inFlight_.begin()->first <= now_) {
                channel_.received(inFlight_.begin()->second.data(), inFlight_.begin()->second.size());
                inFlight_.erase(inFlight_.begin());
            }
            int16_t frame[kFrameSamples];
            channel_.playoutFrame(frame);
            played_.insert(played_.end(), frame, frame + kFrameSamples);
        }
    }
    void setAmplitude(double amplitude) { amplitude_ = amplitude; }
    // Makes the sender's timestamps from now on lag its clock by this much.
    void setTimestampLag(int ms) { lagMs_ = ms; }
    // Everything played so far, 10 ms a tick.
    const std::vector<int16_t>& played() const { return played_; }

private:
    std::vector<uint8_t> packet(int p) {
        const media::CodecInst& codec = *media::AudioCodecs::byPayloadType(99);
        std::vector<int16_t> pcm(size_t(codec.pacsize));
        for (int i = 0; i < codec.pacsize; ++i) {
            const size_t at = size_t(p * codec.pacsize + i);
            pcm[size_t(i)] = !sound_.empty()
                                 ? (at < sound_.size() ? sound_[at] : int16_t(0))
                                 : int16_t(amplitude_ * std::sin(2 * M_PI * hz_ * double(at) / codec.plfreq));
        }
        uint8_t payload[400];
        const int bytes = encoder_->encode(pcm.data(), payload, sizeof payload);
        media::rtp::RtpHeader h;
        h.payloadType = 99;
        h.sequence = uint16_t(p);
        h.timestamp = uint32_t(p * codec.pacsize - lagMs_ * codec.plfreq / 1000);
        h.ssrc = 7;
        return media::rtp::writeRtp(h, payload, size_t(bytes));
    }

    Channel& channel_;
    const double hz_;
    double amplitude_;
    int lagMs_ = 0;
    std::vector<int16_t> played_;
    std::vector<int16_t> sound_;
    std::unique_ptr<media::AudioEncoder> encoder_;
    int now_ = 0;
    std::multimap<int, std::vector<uint8_t>> inFlight_;
};

} // namespace

TEST(VoiceChannel, PlayoutHoldsPacketsAsLongAsTheJitterNeedsAndComesDownSlowlyAfter) {
    Channel channel(0);
    JitteryNetwork network(channel);
    std::mt19937 random(5);
    auto jitter = [&](int) { return std::uniform_int_distribution<>(0, 60)(random); };
    // The first seconds teach the buffer the jitter; after them nothing is concealed.
    network.run(3000, jitter);
    const auto learnt = channel.playoutStatistics();
    network.run(30000, jitter);
    const auto held = channel.playoutStatistics();
    EXPECT_EQ(held.concealed, learnt.concealed);
    EXPECT_LE(held.bufferedMs, 120);
    // When the jitter stops, the holding comes down, but not at once.
    network.run(2000, [](int) { return 0; });
    EXPECT_GE(channel.playoutStatistics().bufferedMs, 40);
    network.run(30000, [](int) { return 0; });
    EXPECT_LE(channel.playoutStatistics().bufferedMs, 20);
    EXPECT_EQ(channel.playoutStatistics().concealed, learnt.concealed);
}

TEST(VoiceChannel, NothingIsConcealedUnderSteadyJitterWhileNothingIsLost) {
    // 0 to 60 ms on every packet, and now and then a few ms more (a loaded machine at either end): not a
    // packet may be made up, from the first one on, and the holding must not grow without bound.
    for (const unsigned seed : {1u, 4u, 5u, 8u}) {
        SCOPED_TRACE(seed);
        Channel channel(0);
        JitteryNetwork network(channel);
        std::mt19937 random(seed);
        std::uniform_int_distribution<> uniform(0, 60);
        std::exponential_distribution<> busy(1.0 / 3);
        network.run(120000, [&](int) { return uniform(random) + int(busy(random)); });
        const auto s = channel.playoutStatistics();
        EXPECT_EQ(s.concealed, 0);
        EXPECT_EQ(s.late, 0);
        EXPECT_LE(s.bufferedMs, 160);
    }
}

TEST(VoiceChannel, APathOnWhichNothingIsLateIsNeverStretchedAndLosesNoPacket) {
    // A loopback path: each packet 0 to 4 ms on its way, none after its turn. Not a packet may be made
    // up to stretch the playout, and every packet that came is played; the holding the stream started
    // with still comes down.
    for (const unsigned seed : {1u, 7u}) {
        SCOPED_TRACE(seed);
        Channel channel(0);
        JitteryNetwork network(channel, speechLike(seed, 90));
        std::mt19937 random(seed);
        std::uniform_int_distribution<> loopback(0, 4);
        constexpr int kPackets = 90 * 50;
        network.run(kPackets * 20, [&](int) { return loopback(random); });
        network.run(1000, [](int) { return 1 << 20; }); // the sender stops: all that came is played
        const auto s = channel.playoutStatistics();
        EXPECT_EQ(s.late, 0);
        EXPECT_EQ(s.stretched, 0);
        EXPECT_EQ(s.decoded, kPackets);
        EXPECT_LE(s.marginMs, 20);
    }
}

TEST(VoiceChannel, ALatePacketMakesThePlayoutHoldLongerUntilLatenessHasStoppedForAWhile) {
    Channel channel(0);
    JitteryNetwork network(channel);
    std::mt19937 random(5);
    // A network that is quick but for one packet in 37, which comes 100 ms late, later than a stream is
    // held at its start: few enough for the buffer's own statistics to write off.
    auto jitter = [&](int p) { return p % 37 == 0 ? 100 : std::uniform_int_distribution<>(0, 5)(random); };
    network.run(30000, jitter);
    const auto held = channel.playoutStatistics();
    EXPECT_GE(held.late, 1);
    EXPECT_LE(held.concealed, 2); // 31 of 40 late ones were concealed when the holding never grew
    EXPECT_GE(held.bufferedMs, 80);
    // Once nothing comes late any more, the extra holding goes, a step every 10 s.
    network.run(60000, [](int) { return 0; });
    EXPECT_EQ(channel.playoutStatistics().marginMs, 0);
    EXPECT_LE(channel.playoutStatistics().bufferedMs, 20);
}

namespace {

// How far a tone of `hz` stands above everything else in `n` samples from `from`, in dB.
double toneAboveRestDb(const std::vector<int16_t>& v, size_t from, size_t n, double hz) {
    double c = 0, sn = 0, all = 0;
    for (size_t i = from; i < from + n; ++i) {
        const double phase = 2 * M_PI * hz * double(i) / kEngineRate;
        c += v[i] * std::cos(phase), sn += v[i] * std::sin(phase), all += double(v[i]) * v[i];
    }
    const double tone = 2 * (c * c + sn * sn) / double(n);
    return 10 * std::log10(tone / std::max(1.0, all - tone));
}

} // namespace

TEST(VoiceChannel, OneLateOrLostPacketOnAPerfectWireLeavesTheToneATone) {
    // A packet a little later than the stream is held makes the playout hold longer (frames are made up
    // to stretch it); a lost one is concealed. Either leaves the decoder out of step with the sender's
    // encoder, which on a steady tone may throw it into noise that climbs towards full scale: the
    // channel must never play that, and the tone must stay what is heard.
    constexpr int kEvent = 160; // 3.2 s in, once the stream has settled
    constexpr int late = 60;
    const int lost = 1 << 20; // a delay that never ends within the run
    for (const double amplitude : {1500.0, 8000.0})
        for (const double hz : {300.0, 700.0, 1000.0, 1500.0, 3000.0})
            for (const int delayMs : {late, lost}) {
                SCOPED_TRACE(testing::Message()
                             << hz << " Hz at " << amplitude << ", packet delayed " << delayMs);
                Channel channel(0);
                JitteryNetwork network(channel, hz, amplitude);
                network.run(23000, [&](int p) { return p == kEvent ? delayMs : 0; });
                const auto stats = channel.playoutStatistics();
                EXPECT_EQ(stats.concealed, 1);
                EXPECT_EQ(stats.late, delayMs == late ? 1 : 0);
                const std::vector<int16_t>& v = network.played();
                const size_t from = size_t(kEvent) * 2 * kFrameSamples;
                // Nothing far above the tone, nothing clipped: each 20 ms stays within 3 times its level.
                int loudBlocks = 0;
                for (size_t b = from; b + 2 * kFrameSamples <= v.size(); b += 2 * kFrameSamples)
                    loudBlocks += std::any_of(v.begin() + long(b), v.begin() + long(b + 2 * kFrameSamples),
                                              [&](int16_t s) { return std::abs(int(s)) > 3 * amplitude; });
                EXPECT_EQ(loudBlocks, 0);
                // How far the tone stands above the rest in the middle 100 ms of a stretch.
                auto medianDb = [&](size_t begin, size_t end) {
                    std::vector<double> windows;
                    for (size_t w = begin; w + 1600 <= end; w += 1600)
                        windows.push_back(toneAboveRestDb(v, w, 1600, hz));
                    std::nth_element(windows.begin(), windows.begin() + long(windows.size() / 2),
                                     windows.end());
                    return windows[windows.size() / 2];
                };
                EXPECT_GT(medianDb(kEngineRate, from), 15);
                // The tone is still what is heard, soon after the event and to the end.
                EXPECT_GT(medianDb(from + kEngineRate, from + 6 * kEngineRate), 3);
                EXPECT_GT(medianDb(v.size() - 5 * kEngineRate, v.size()), 3);
            }
}

TEST(VoiceChannel, AToneWithABeepInItStaysAToneAfterAPathWasDownForASecond) {
    // A held tone with a short beep over it every 2 s (a signal that is steady but for a click now and
    // then), and its path down for 0.2 or 0.9 s, from a beep or just after one, as when a call moves to
    // another path: a decoder that ran away then was left to clip for the rest of the call, as the
    // beeps made the sound look unsteady, or made its own level look quiet against theirs.
    for (const double amplitude : {1450.0, 8000.0})
        for (const double hz : {300.0, 1000.0, 3000.0})
            for (const int down : {0, 7, 23})
                for (const int packets : {10, 45}) {
                    SCOPED_TRACE(testing::Message() << hz << " Hz at " << amplitude << ", " << packets
                                                    << " packets lost from " << down << " after a beep");
                    std::vector<int16_t> sound(size_t(20 * kEngineRate));
                    for (size_t i = 0; i < sound.size(); ++i) {
                        double v = amplitude * std::sin(2 * M_PI * hz * double(i) / kEngineRate);
                        if (i % (2 * kEngineRate) < size_t(kEngineRate / 25)) // 40 ms
                            v += 6000 * std::sin(2 * M_PI * 2400 * double(i) / kEngineRate);
                        sound[i] = int16_t(v);
                    }
                    Channel channel(0);
                    JitteryNetwork network(channel, sound);
                    const int from = 500 + down; // 10 s in
                    network.run(19000, [&](int p) { return p >= from && p < from + packets ? 1 << 20 : 0; });
                    const std::vector<int16_t>& v = network.played();
                    EXPECT_EQ(clippedFrames(v, size_t(from) * 2 * kFrameSamples), 0);
                    const double rms =
                        std::sqrt(testsupport::meanSquare(v.data() + v.size() - kEngineRate, kEngineRate));
                    EXPECT_LT(rms, 2 * amplitude);
                }
}

TEST(VoiceChannel, AToneThatLosesAPacketInItsFirstSecondIsWatchedToo) {
    // Before a second of the stream has played, nothing tells whether it is steady: a decoder that runs
    // away then is still reset once it pins at full scale, which the tone never did before.
    for (const double amplitude : {1450.0, 8000.0})
        for (const double hz : {300.0, 1000.0, 3000.0})
            for (const int lost : {3, 30}) {
                SCOPED_TRACE(testing::Message()
                             << hz << " Hz at " << amplitude << ", packet " << lost << " lost");
                Channel channel(0);
                JitteryNetwork network(channel, hz, amplitude);
                network.run(12000, [&](int p) { return p == lost ? 1 << 20 : 0; });
                EXPECT_EQ(clippedFrames(network.played(), 0), 0);
            }
}

TEST(VoiceChannel, APeerWhoGetsLouderAfterALossIsHeardAsLoudAsHeSends) {
    // Quiet when a packet is lost, then 30 times as loud: his own sound, not a runaway.
    Channel channel(0);
    JitteryNetwork network(channel, 440, 300);
    network.run(2000, [](int p) { return p == 50 ? 1 << 20 : 0; });
    network.setAmplitude(9000);
    network.run(5000, [](int) { return 0; });
    EXPECT_LE(channel.playoutStatistics().decoderResets, 1);
    const std::vector<int16_t>& v = network.played();
    const double rms = std::sqrt(testsupport::meanSquare(v.data() + v.size() - kEngineRate, kEngineRate));
    EXPECT_GT(rms, 9000 / M_SQRT2 / 2);
}

TEST(VoiceChannel, SpeechAfterALossOrAStretchIsNeverTakenForARunaway) {
    // After a made-up packet the decoder is out of step for a few packets, as any decoder is; what
    // follows is the talker's own speech, however much louder than before, and must be played as the
    // peer's encoder meant it, with the decoder left as it is.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Channel channel(0);
        JitteryNetwork network(channel, speechLike(seed, 60));
        std::mt19937 random(seed);
        std::uniform_int_distribution<> jitter(0, 60);
        // 0 to 60 ms on every packet, and one lost in every 150 (3 s).
        network.run(60000, [&](int p) { return p % 150 == 75 ? 1 << 20 : jitter(random); });
        const auto s = channel.playoutStatistics();
        EXPECT_GE(s.concealed, 15);
        EXPECT_EQ(s.decoderResets, 0);
    }
}

namespace {

// Keeps the RTP packets a channel sends.
class Recorder : public voe::Transport {
public:
    std::vector<media::rtp::RtpHeader> rtp;
    int SendPacket(int, const void* data, int length) override {
        if (auto h = media::rtp::readRtp(static_cast<const uint8_t*>(data), size_t(length)))
            rtp.push_back(*h);
        return length;
    }
    int SendRTCPPacket(int, const void*, int length) override { return length; }
};

} // namespace

TEST(VoiceChannel, TimestampsAfterAPauseInSendingCarryTheTimeThatPassed) {
    // A call whose path goes down stops sending until another path is up; the packets after it must
    // not look as old as the last ones before it, or the peer takes them for seconds late.
    for (const int type : {99, 98, 9, 0}) {
        const media::CodecInst codec = *media::AudioCodecs::byPayloadType(type);
        SCOPED_TRACE(codec.plname + "/" + std::to_string(codec.plfreq));
        Recorder wire;
        Channel channel(0);
        ASSERT_TRUE(channel.setSendCodec(codec));
        channel.setTransport(&wire);
        const std::vector<int16_t> sound = testsupport::tone(kEngineRate, 440, 400 * kFrameSamples);
        int frame = 0;
        auto capture = [&](int frames) {
            for (const int end = frame + frames; frame < end; ++frame)
                channel.sendFrame(sound.data() + frame * kFrameSamples);
        };
        channel.setSending(true);
        capture(51); // 25 packets of two frames, and half of one that is never sent
        const media::rtp::RtpHeader before = wire.rtp.back();
        channel.setSending(false);
        capture(300);
        channel.setSending(true);
        capture(4);
        ASSERT_EQ(wire.rtp.size(), 27u);
        const media::rtp::RtpHeader after = wire.rtp[25];
        EXPECT_TRUE(after.marker);
        // The last packet before began at frame 48, the first after at frame 351.
        const uint32_t clock = codec.plname == "G722" ? 8000 : uint32_t(codec.plfreq);
        EXPECT_EQ(after.timestamp - before.timestamp, (351 - 48) * clock / 100);
        EXPECT_EQ(uint16_t(after.sequence - before.sequence), 1);
    }
}

TEST(VoiceChannel, APeerWhoseTimestampsStoodStillDuringAPauseIsNotHeldLongerForIt) {
    // An older sender whose timestamps did not run on while it sent nothing: after 18 s its packets
    // look 18 s late, far more than any holding could make up for, so it must not hold at all longer.
    Channel channel(0);
    JitteryNetwork network(channel);
    network.run(5000, [](int) { return 0; });
    const auto before = channel.playoutStatistics();
    network.run(18000, [](int) { return 1 << 20; });
    network.setTimestampLag(18000 - 20);
    network.run(5000, [](int) { return 0; });
    const auto after = channel.playoutStatistics();
    EXPECT_GE(after.late, 1);
    EXPECT_LE(after.marginMs, before.marginMs);
    EXPECT_LE(after.bufferedMs, before.bufferedMs + 20);
}
