// One voice channel's playout under loss: a decoder that runs away after a concealed packet is reset
// before its clipping is played, for as long as it keeps running away, and a peer whose own sound
// clips is left alone.
#include "voip/voiceengine/channel.h"

#include "media/rtp/rtp.h"
#include "tests/support/audiosignals.h"
#include "voip/voiceengine/voiceengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using voe::Channel;
using voe::kEngineRate;
using voe::kFrameSamples;

namespace {

struct Played {
    std::vector<int16_t> samples;
    int resets = 0;
};

// `packets` 20 ms packets of speex at 16 kHz carrying a tone, all but `lost` delivered, each played as
// it comes (two 10 ms frames a packet).
Played playTone(double hz, double amplitude, int packets, int lost) {
    const media::CodecInst codec = *media::AudioCodecs::byPayloadType(99);
    auto encoder = media::AudioCodecs::createEncoder(codec);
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
    played.resets = channel.decoderResets();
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
        const double rms = std::sqrt(testsupport::meanSquare(p.samples.data() + p.samples.size() - kEngineRate,
                                                             kEngineRate));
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
