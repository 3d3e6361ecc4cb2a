/*
 * Runs two voice engines against each other in one process, with WAV files as microphones and
 * speakers. Each side's transport records a packet and hands it straight to the other side's
 * channel. Audio moves only as run() steps both devices, so a test calls speak() and connect(),
 * then run(), then reads the speaker files and recorded packets. The last two tests use a bare
 * engine to check return values, error codes and reference counts.
 */
#include "voip/voiceengine/voiceengine.h"

#include "media/rtp/rtp.h"
#include "tests/support/audiosignals.h"
#include "tests/voip/mediafixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <random>

using namespace voe;
using testsupport::bestCorrelation;
using testsupport::meanSquare;
using testsupport::readWav;
using testsupport::tone;

namespace {

// Carries one engine's packets to the other's channel, dropping a share of them at random.
class Wire : public Transport {
public:
    // Not owned. Must be set before the channel starts sending, since deliver() uses it unchecked.
    VoiceEngine* to = nullptr;
    int channel = -1;
    // Compared with a draw from [0, 1): 0 drops nothing, 0.3 drops about three packets in ten,
    // RTCP included.
    double loss = 0;
    std::mt19937 random{11};
    // Holds dropped packets too, in sending order, and grows until a test clears it.
    std::vector<std::vector<uint8_t>> sent;
    int SendPacket(int, const void* data, int length) override { return deliver(data, length); }
    int SendRTCPPacket(int, const void* data, int length) override { return deliver(data, length); }

private:
    int deliver(const void* data, int length) {
        sent.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        // A lost packet still reports its full length, so the sender sees success, as with a
        // datagram lost on the way.
        if (std::uniform_real_distribution<>(0, 1)(random) < loss)
            return length;
        to->ReceivedPacket(channel, data, length);
        return length;
    }
};

// One side of a call: an engine on a stepped file device, as a call sets it up.
struct Side {
    explicit Side(const std::string& dir, const char* name) {
        // The engine takes ownership, so a plain pointer is kept for run() to step the device
        // with.
        auto owned = std::make_unique<FileAudioDevice>(FileAudioDevice::Clock::Stepped);
        device = owned.get();
        engine.SetAudioDevice(std::move(owned));
        EXPECT_EQ(engine.Init(), 0);
        speaker = dir + "/" + name + "-speaker.wav";
        mic = dir + "/" + name + "-mic.wav";
        EXPECT_EQ(engine.SetSpeakerFile(speaker), 0);
        engine.SetEcStatus(true, EcMode::Device);
        engine.SetAgcStatus(true, AgcMode::Device);
        engine.SetNsStatus(true, NsMode::Moderate);
        channel = engine.CreateChannel();
        EXPECT_GE(channel, 0);
    }
    // Overwrites the side's one microphone file and sets it again, so the signal can change
    // between runs.
    void speak(const std::vector<int16_t>& samples, int rate = kEngineRate) {
        testsupport::writeWav(mic, rate, samples);
        EXPECT_EQ(engine.SetMicrophoneFile(mic), 0);
    }
    // Needs the wire's target already set. The transport is registered first because StartSend()
    // returns -1 without one.
    void start(const CodecInst& codec) {
        EXPECT_EQ(engine.RegisterExternalTransport(channel, &wire), 0);
        EXPECT_EQ(engine.SetRTCPStatus(channel, true), 0);
        EXPECT_EQ(engine.SetSendCodec(channel, codec), 0);
        EXPECT_EQ(engine.StartReceive(channel), 0);
        EXPECT_EQ(engine.StartPlayout(channel), 0);
        EXPECT_EQ(engine.StartSend(channel), 0);
    }
    VoiceEngine engine;
    FileAudioDevice* device = nullptr;
    Wire wire;
    int channel = -1;
    std::string mic, speaker;
};

class VoiceEngineTest : public ::testing::Test {
protected:
    // Both wires are joined before either side starts, so a packet sent during a.start() already
    // has somewhere to go.
    void connect(const CodecInst& codec) {
        a.wire.to = &b.engine;
        a.wire.channel = b.channel;
        b.wire.to = &a.engine;
        b.wire.channel = a.channel;
        a.start(codec);
        b.start(codec);
    }
    // Stepping the sides in turn keeps them within a frame of each other. Each step adds
    // kFrameSamples samples to a speaker file.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            a.device->step();
            b.device->step();
        }
    }
    // Declared first: both sides build their paths from it, and it is removed only after their
    // engines are destroyed.
    QTemporaryDir dir;
    Side a{dir.path().toStdString(), "a"};
    Side b{dir.path().toStdString(), "b"};
};

} // namespace

TEST_F(VoiceEngineTest, SpeechGoesBothWaysWithEveryCodec) {
    for (const auto& codec : media::AudioCodecs::all()) {
        SCOPED_TRACE(codec.plname + " " + std::to_string(codec.plfreq));
        const auto phrase = testsupport::voiced(kEngineRate, 3 * kEngineRate);
        const auto other = tone(kEngineRate, 440, 3 * kEngineRate);
        a.speak(phrase);
        b.speak(other);
        // Setting the same file again begins a new recording; with the earlier codec's audio still
        // in it, the exact size check would fail.
        ASSERT_EQ(a.engine.SetSpeakerFile(a.speaker), 0);
        ASSERT_EQ(b.engine.SetSpeakerFile(b.speaker), 0);
        connect(codec);
        run(300);
        const auto heardByB = readWav(b.speaker);
        const auto heardByA = readWav(a.speaker);
        ASSERT_EQ(heardByB.size(), 300u * kFrameSamples);
        // Past the first half second (the jitter buffer's start and the processing's settling).
        const std::vector<int16_t> sentA(phrase.begin() + 8000, phrase.begin() + 40000);
        const std::vector<int16_t> gotB(heardByB.begin() + 8000, heardByB.end());
        // Coding and processing change the samples, so likeness is measured instead of equality.
        EXPECT_GT(bestCorrelation(sentA, gotB, 3200), 0.5);
        const std::vector<int16_t> sentB(other.begin() + 8000, other.begin() + 40000);
        const std::vector<int16_t> gotA(heardByA.begin() + 8000, heardByA.end());
        EXPECT_GT(bestCorrelation(sentB, gotA, 3200), 0.5);
        CodecInst used;
        ASSERT_EQ(a.engine.GetSendCodec(a.channel, used), 0);
        EXPECT_EQ(used.pltype, codec.pltype);
        // Every packet A sent carries the negotiated payload type, or is RTCP.
        for (const auto& p : a.wire.sent) {
            if (media::rtp::isRtcp(p.data(), p.size()))
                continue;
            auto h = media::rtp::readRtp(p.data(), p.size());
            ASSERT_TRUE(h);
            ASSERT_EQ(h->payloadType, codec.pltype);
        }
        // Otherwise the next pass would find this codec's payload type in the record and fail.
        a.wire.sent.clear();
        // Only sending stops; the next connect() calls StartReceive() and StartPlayout() on
        // channels already running and expects 0.
        a.engine.StopSend(a.channel);
        b.engine.StopSend(b.channel);
    }
}

TEST_F(VoiceEngineTest, AMutedMicrophoneSendsSilence) {
    a.speak(tone(kEngineRate, 1000, 2 * kEngineRate));
    connect(media::AudioCodecs::all().front());
    ASSERT_EQ(a.engine.SetSystemInputMute(true), 0);
    run(200);
    const auto heard = readWav(b.speaker);
    ASSERT_FALSE(heard.empty());
    // A mean square of 100 is an RMS of 10 on the 16-bit scale, which leaves room for coding noise
    // but not for the tone.
    EXPECT_LT(meanSquare(heard.data() + 8000, int(heard.size()) - 8000), 100.0);
    // Starts at a wrong value so that the 0 below must have been written by the call.
    unsigned level = 9;
    EXPECT_EQ(a.engine.GetSpeechInputLevel(level), 0);
    EXPECT_EQ(level, 0u);
}

TEST_F(VoiceEngineTest, LossIsConcealedAndSpeechGoesOn) {
    for (double loss : {0.1, 0.3}) {
        SCOPED_TRACE(loss);
        a.speak(testsupport::voiced(kEngineRate, 4 * kEngineRate));
        ASSERT_EQ(b.engine.SetSpeakerFile(b.speaker), 0);
        a.wire.loss = loss;
        connect(media::AudioCodecs::all().front());
        run(400);
        const auto heard = readWav(b.speaker);
        ASSERT_EQ(heard.size(), 400u * kFrameSamples);
        // After the start no 20 ms stretch falls silent: lost packets are filled in.
        int silent = 0;
        // Starts one second in and takes whole 320-sample windows only. A window counts as silent
        // below an RMS of about 32.
        for (size_t at = 16000; at + 320 <= heard.size(); at += 320)
            silent += meanSquare(heard.data() + at, 320) < 1000 ? 1 : 0;
        EXPECT_LE(silent, 2);
        a.engine.StopSend(a.channel);
        b.engine.StopSend(b.channel);
    }
}

TEST_F(VoiceEngineTest, RtcpCarriesReportsAndApplicationData) {
    struct AppObserver : VoERTCPObserver {
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> got;
        void OnApplicationDataReceived(int, uint8_t subType, uint32_t, const uint8_t* data,
                                       uint16_t length) override {
            got.emplace_back(subType, std::vector<uint8_t>(data, data + length));
        }
    } observer;
    ASSERT_EQ(b.engine.RegisterRTCPObserver(b.channel, &observer), 0);
    connect(media::AudioCodecs::all().front());
    run(600);
    // A report went out within the first five seconds, naming what it received.
    bool report = false;
    // Sender info and a report block in one packet show that A both sends and has received from B.
    for (const auto& p : a.wire.sent)
        if (auto rtcp = media::rtp::isRtcp(p.data(), p.size()) ? media::rtp::readRtcp(p.data(), p.size())
                                                               : std::nullopt)
            report = report || (rtcp->senderInfo && !rtcp->reports.empty());
    EXPECT_TRUE(report);

    unsigned ssrc = 0;
    ASSERT_EQ(a.engine.GetLocalSSRC(a.channel, ssrc), 0);
    media::rtp::RtcpPacket app;
    app.senderSsrc = ssrc;
    app.apps = {media::rtp::AppPacket{5, 0x54495652, {1, 2, 3, 4}}};
    const auto bytes = media::rtp::writeRtcp(app);
    // Handed to B directly, past the wire, so the loss draw and the record play no part.
    ASSERT_EQ(b.engine.ReceivedPacket(b.channel, bytes.data(), int(bytes.size())), 0);
    ASSERT_EQ(observer.got.size(), 1u);
    EXPECT_EQ(observer.got[0].first, 5);
    EXPECT_EQ(observer.got[0].second, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(VoiceEngineTest, TelephoneEventsGoOutOfBandAndTonesPlayLocally) {
    connect(media::AudioCodecs::all().front());
    ASSERT_EQ(a.engine.SetSendTelephoneEventPayloadType(a.channel, 101), 0);
    // Leaves only the event's packets in the record; they are all sent within the call, with no
    // step needed.
    a.wire.sent.clear();
    ASSERT_EQ(a.engine.SendTelephoneEvent(a.channel, 5, true, 160, 10), 0);
    ASSERT_EQ(a.wire.sent.size(), 4u);
    auto start = media::rtp::readRtp(a.wire.sent[0].data(), a.wire.sent[0].size());
    auto end = media::rtp::readRtp(a.wire.sent[3].data(), a.wire.sent[3].size());
    ASSERT_TRUE(start && end);
    EXPECT_EQ(start->payloadType, 101);
    EXPECT_TRUE(start->marker);
    EXPECT_EQ(end->timestamp, start->timestamp);
    const uint8_t* payload = a.wire.sent[3].data() + end->payloadOffset;
    EXPECT_EQ(payload[0], 5);
    // The top bit marks the end of the event and the low six bits hold the level: 0x80 | 10 is
    // 0x8A.
    EXPECT_EQ(payload[1], 0x80 | 10);
    // A big-endian duration in timestamp units: 160 * 16 = 2560, so the bytes are 0x0A and 0x00.
    EXPECT_EQ(payload[2] << 8 | payload[3], 160 * 16);

    ASSERT_EQ(b.engine.SetSpeakerFile(b.speaker), 0);
    ASSERT_EQ(b.engine.PlayDtmfTone(1, 200, 0), 0);
    run(30);
    const auto heard = readWav(b.speaker);
    ASSERT_EQ(heard.size(), 30u * kFrameSamples);
    EXPECT_GT(meanSquare(heard.data(), 3200), 1e5);
    EXPECT_EQ(b.engine.PlayDtmfTone(16, 200, 0), -1);
}

TEST(VoiceEngine, RefusesWhatItCannotDo) {
    VoiceEngine engine;
    FrameSink* none = nullptr;
    EXPECT_EQ(engine.ConnectFrameSink(0, 3, none), -1);
    EXPECT_EQ(engine.LastError(), VoiceEngine::kNotInitialized);
    EXPECT_EQ(engine.CreateChannel(), -1);
    // No platform device is installed in tests.
    EXPECT_EQ(engine.Init(), -1);
    // A failed Init() leaves the engine usable: choosing another layer is enough for a second try.
    ASSERT_EQ(engine.SetAudioDeviceLayer(AudioLayer::Files), 0);
    ASSERT_EQ(engine.Init(), 0);

    struct Sink : FrameSink {
        void onFrame(const int16_t*, int) override {}
    } sink;
    EXPECT_EQ(engine.ConnectFrameSink(0, 1, &sink), 0);
    EXPECT_EQ(engine.ConnectFrameSink(0, 2, &sink), 0);
    EXPECT_EQ(engine.ConnectFrameSink(0, 4, &sink), 0);
    // 1, 2 and 4 are accepted singly, but 5, which is 1 | 4, is not taken as a combination.
    EXPECT_EQ(engine.ConnectFrameSink(0, 5, &sink), -1);
    EXPECT_EQ(engine.LastError(), VoiceEngine::kInvalidArgument);

    const int ch = engine.CreateChannel();
    ASSERT_GE(ch, 0);
    // Sending needs a transport.
    EXPECT_EQ(engine.StartSend(ch), -1);
    EXPECT_EQ(engine.StartReceive(ch + 1), -1);
    EXPECT_EQ(engine.LastError(), VoiceEngine::kChannelNotFound);
    EXPECT_EQ(engine.SetSendCodec(ch, CodecInst{103, "ISAC", 16000, 480, 1, -1}), -1);
    unsigned volume = 0;
    EXPECT_EQ(engine.GetSpeakerVolume(volume), -1);
    EXPECT_EQ(engine.DeleteChannel(ch), 0);
    EXPECT_EQ(engine.DeleteChannel(ch), -1);
    // Garbage from the network is dropped.
    const int ch2 = engine.CreateChannel();
    const uint8_t junk[] = {0x80, 99, 0, 1, 0, 0};
    // Six bytes are fewer than the 12 of a fixed RTP header. Bad content is dropped with 0, while
    // a null packet is a caller's error and gives -1.
    EXPECT_EQ(engine.ReceivedPacket(ch2, junk, sizeof junk), 0);
    EXPECT_EQ(engine.ReceivedPacket(ch2, nullptr, 0), -1);
}

TEST(VoiceEngine, TheFrameSourceCountsItsReferencesAndSaysWhenReleasedTooOften) {
    EXPECT_EQ(VoEFrameSource::GetInterface(nullptr), nullptr);
    VoiceEngine engine;
    // A release with no reference taken.
    VoEFrameSource* first = VoEFrameSource::GetInterface(&engine);
    ASSERT_NE(first, nullptr);
    // Release() returns the references left. The object outlives its last one, so the next call
    // still works and gets -1.
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(first->Release(), -1);
    EXPECT_EQ(engine.LastError(), VoiceEngine::kReleaseTooOften);
    // The count was left at none: two references now are two, whatever came before.
    VoEFrameSource* a = VoEFrameSource::GetInterface(&engine);
    VoEFrameSource* b = VoEFrameSource::GetInterface(&engine);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->ConnectFrameSink(0, 3, nullptr), -1);
    EXPECT_EQ(engine.LastError(), VoiceEngine::kNotInitialized);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(b->Release(), 0);
}
