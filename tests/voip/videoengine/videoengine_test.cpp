/*
 * Drives two video engines in one process, one sending pictures of a synthetic camera and the
 * other receiving them, joined by wires that count packets and can lose them. A camera step
 * encodes, sends and receives a picture within the call; the picture then waits in the receiver
 * until DeliverDueFrames shows it on a recording renderer. Most tests share a clock they move
 * themselves, so delays can be checked to the millisecond. The return wire carries the receiver's
 * requests for resends and key frames, and the last test leaves showing to the stream's own
 * thread.
 */
#include "voip/videoengine/videoengine.h"

#include "media/rtp/rtp.h"
#include "tests/voip/mediafixtures.h"
#include "voip/voiceengine/voiceengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using namespace vie;

namespace {

// Carries one engine's packets to the other's channel, dropping those it is told to.
class Wire : public Transport {
public:
    // Both must be set before packets flow, since deliver uses them unchecked.
    VideoEngine* to = nullptr;
    int channel = -1;
    // Answers true for a packet to lose; by default everything passes.
    std::function<bool(const uint8_t*, int)> drop = [](const uint8_t*, int) { return false; };
    int rtp = 0, rtcp = 0, nacks = 0, plis = 0;
    int SendPacket(int, const void* data, int length) override {
        ++rtp;
        return deliver(data, length);
    }
    int SendRTCPPacket(int, const void* data, int length) override {
        ++rtcp;
        if (auto p = media::rtp::readRtcp(static_cast<const uint8_t*>(data), size_t(length))) {
            // Adds the entries in the packet, so one RTCP packet can raise the count by more than
            // one. Counting comes before drop, so lost requests are included.
            nacks += int(p->nacks.size());
            plis += int(p->pictureLoss.size());
        }
        return deliver(data, length);
    }

private:
    int deliver(const void* data, int length) {
        if (!drop(static_cast<const uint8_t*>(data), length))
            to->ReceivedPacket(channel, data, length);
        // A lost packet also answers its full length: as on a real network, the sender does not
        // learn of the loss from the send call.
        return length;
    }
};

struct Screen : ExternalRenderer {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint32_t> timestamps;
    unsigned width = 0, height = 0;
    int FrameSizeChange(unsigned w, unsigned h, unsigned) override {
        width = w, height = h;
        return 0;
    }
    int DeliverFrame(const uint8_t* buffer, int size, uint32_t timestamp) override {
        // Copied, so that tests can compare pictures after the engine has moved on.
        frames.emplace_back(buffer, buffer + size);
        timestamps.push_back(timestamp);
        return 0;
    }
};

// Peak signal-to-noise ratio in decibels over the first n bytes, which both vectors must hold. If
// each sample is off by 5, the mean square error is 25 and the result is 10 * log10(65025 / 25),
// about 34. Equal input gives 99 instead of a division by zero.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i)
        se += double(a[i] - b[i]) * (a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

class VideoEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Received pictures are shown when the test says, at the test's time.
        for (VideoEngine* e : {&a, &b})
            e->SetClock([this] { return nowMs; });
        // The device list is given before Init, and to a alone: b only receives.
        a.SetCaptureDeviceList(std::make_unique<testsupport::OneCamera>(CaptureCapability{640, 480, 30}));
        ASSERT_EQ(a.Init(), 0);
        ASSERT_EQ(b.Init(), 0);
        ASSERT_EQ(a.CreateChannel(aChannel), 0);
        ASSERT_EQ(b.CreateChannel(bChannel), 0);
        toB.to = &b;
        toB.channel = bChannel;
        toA.to = &a;
        toA.channel = aChannel;
        // Both directions get the same settings. b sends no pictures, but without its transport
        // the NACK and PLI requests could not travel back to a.
        for (auto [engine, ch, wire] : {std::tuple{&a, aChannel, &toB}, std::tuple{&b, bChannel, &toA}}) {
            ASSERT_EQ(engine->RegisterSendTransport(ch, wire), 0);
            engine->SetRTCPStatus(ch, true);
            engine->SetKeyFrameRequestMethod(ch, KeyFrameRequest::PliRtcp);
            engine->SetNACKStatus(ch, true);
            engine->SetMTU(ch, 1372);
            ASSERT_EQ(engine->StartReceive(ch), 0);
        }
        ASSERT_EQ(b.AddRenderer(bChannel, &remote), 0);
    }
    void startCamera(const char* codec) {
        // Sends at 320x240 although the camera captures 640x480; the preview hangs on the capture
        // device and so sees the larger size. captureId is filled in by the call.
        camera = testsupport::startSending(a, aChannel, codec, 320, 240, captureId);
        ASSERT_TRUE(camera);
        ASSERT_EQ(a.AddRenderer(captureId, &preview), 0);
    }
    // Frames of the camera, 33 ms apart, each shown when it is due.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            // The step comes before the clock moves, so the picture is already 33 ms old, and due,
            // when the engines are asked to deliver.
            camera->step();
            nowMs += 33;
            a.DeliverDueFrames();
            b.DeliverDueFrames();
        }
    }
    int64_t nowMs = 1000000;
    VideoEngine a, b;
    int aChannel = -1, bChannel = -1, captureId = -1;
    Wire toB, toA;
    Screen remote, preview;
    SyntheticCamera* camera = nullptr;
};

} // namespace

TEST_F(VideoEngineTest, CameraFramesReachTheRemoteRendererWithEitherCodec) {
    for (const char* codec : {"VP8", "H264"}) {
        SCOPED_TRACE(codec);
        // The recorder lives as long as the fixture, so the first codec's pictures must go before
        // the second round.
        remote.frames.clear();
        remote.timestamps.clear();
        startCamera(codec);
        run(30);
        EXPECT_EQ(preview.width, 640u);
        ASSERT_GE(remote.frames.size(), 28u);
        EXPECT_EQ(remote.width, 320u);
        EXPECT_EQ(remote.height, 240u);
        // The last picture, scaled as the sender scaled it, is close to what arrived.
        const auto sent = SyntheticCamera::picture(640, 480, 29);
        std::vector<uint8_t> small(320 * 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const auto at = [&](int dx, int dy) {
                    return int(sent.i420[size_t((2 * y + dy) * 640 + 2 * x + dx)]);
                };
                // Averages a 2x2 block, with + 2 to round to nearest: 10, 10, 11, 11 gives (42 +
                // 2) / 4 = 11. Just the brightness plane is built, and small.size() limits the
                // comparison to that part of the received picture.
                small[size_t(y * 320 + x)] = uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
            }
        // RTP video time runs at 90 kHz, so a picture at 30 per second takes 3000 ticks; the 33 ms
        // steps of the test clock do not enter into it.
        EXPECT_EQ(remote.timestamps.back(), 29u * 3000);
        EXPECT_GT(psnr(small, remote.frames.back(), small.size()), 25.0);
        // The next round allocates the one camera again, so it has to be released here.
        a.StopCapture(captureId);
        a.ReleaseCaptureDevice(captureId);
        a.StopSend(aChannel);
    }
}

TEST_F(VideoEngineTest, ALostPacketIsSentAgainOnRequest) {
    // Counts decoded pictures rather than shown ones, because a repaired picture may be decoded
    // and still be overtaken before it reaches the screen.
    struct Decoded : FrameSink {
        int pictures = 0;
        void codedFrame(const uint8_t*, size_t, uint32_t, bool) override {}
        void frameDescription(int, int, int) override { ++pictures; }
    } decoded;
    ASSERT_EQ(b.ConnectFrameSink(bChannel, 1, &decoded), 0);
    startCamera("VP8");
    run(10);
    const int before = decoded.pictures;
    // Drop one video packet of the next frame, once.
    bool dropped = false;
    // RTCP passes without using up the single drop, so the loss certainly hits a video packet.
    toB.drop = [&](const uint8_t* data, int length) {
        if (dropped || media::rtp::isRtcp(data, size_t(length)))
            return false;
        dropped = true;
        return true;
    };
    run(20);
    ASSERT_TRUE(dropped);
    EXPECT_GE(toA.nacks, 1);
    // The resend alone repaired the stream; a picture loss request would mean that the receiver
    // had fallen back to a key frame.
    EXPECT_EQ(toA.plis, 0);
    // Every frame came through, the damaged one too (on screen the next one, due with it, overtakes it).
    EXPECT_EQ(decoded.pictures, before + 20);
    // Of the 30 pictures sent by now, one may be missing on screen.
    EXPECT_GE(remote.frames.size(), size_t(before + 19));
}

TEST_F(VideoEngineTest, AnUnrecoverableLossAsksForAKeyFrameAndPicturesComeBack) {
    startCamera("VP8");
    run(10);
    // Nothing that a NACK asks for arrives: every resend of a dropped packet is dropped too.
    std::set<uint16_t> lost;
    int count = 0;
    toB.drop = [&](const uint8_t* data, int length) {
        auto h = media::rtp::readRtp(data, size_t(length));
        if (!h)
            return false;
        // A resend carries the sequence number of the lost packet and is recognised by it. It
        // returns before the counter, so count covers packets seen outside the loss.
        if (lost.count(h->sequence))
            return true;
        // One packet, the fifth after the hook is set, starts the loss.
        if (++count == 5) {
            lost.insert(h->sequence);
            return true;
        }
        return false;
    };
    run(40);
    EXPECT_GE(toA.plis, 1);
    // After the key frame the pictures are whole again.
    const size_t after = remote.frames.size();
    run(10);
    EXPECT_EQ(remote.frames.size(), after + 10);
    // 10 + 40 + 10 pictures were sent, so the last is number 59.
    EXPECT_EQ(remote.timestamps.back(), 59u * 3000);
}

TEST_F(VideoEngineTest, FrameSinksAndRefusals) {
    struct Sink : FrameSink {
        int frames = 0, descriptions = 0;
        void codedFrame(const uint8_t*, size_t, uint32_t, bool) override { ++frames; }
        void frameDescription(int, int, int) override { ++descriptions; }
    } sendSide, receiveSide;
    // 2 connects to what the channel sends and 1 to what it receives; another direction or an
    // unknown channel is refused.
    EXPECT_EQ(a.ConnectFrameSink(aChannel, 2, &sendSide), 0);
    EXPECT_EQ(b.ConnectFrameSink(bChannel, 1, &receiveSide), 0);
    EXPECT_EQ(a.ConnectFrameSink(aChannel, 3, &sendSide), -1);
    EXPECT_EQ(a.ConnectFrameSink(aChannel + 7, 1, &sendSide), -1);
    startCamera("VP8");
    run(5);
    EXPECT_EQ(sendSide.frames, 5);
    EXPECT_EQ(sendSide.descriptions, 5);
    EXPECT_EQ(receiveSide.frames, 5);

    VideoEngine fresh;
    // Before Init the engine refuses both sinks and channels.
    EXPECT_EQ(fresh.ConnectFrameSink(0, 1, &sendSide), -1);
    int ch = -1;
    EXPECT_EQ(fresh.CreateChannel(ch), -1);
    ASSERT_EQ(fresh.Init(), 0);
    EXPECT_EQ(fresh.NumberOfCaptureDevices(), 0);
    int capture = -1;
    EXPECT_EQ(fresh.AllocateCaptureDevice("cam0", capture), -1);
    ASSERT_EQ(fresh.CreateChannel(ch), 0);
    EXPECT_EQ(fresh.StartSend(ch), -1); // no transport
    // Turning FEC on is refused while turning it off is accepted, so a caller can switch it off
    // without checking first.
    EXPECT_EQ(fresh.SetFECStatus(ch, true, 96, 97), -1);
    EXPECT_EQ(fresh.SetFECStatus(ch, false, 96, 97), 0);
    EXPECT_EQ(fresh.SetSendCodec(ch, VideoCodec{99, "VP9"}), -1);
    const uint8_t junk[] = {0x80, 120, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xFF};
    EXPECT_EQ(fresh.StartReceive(ch), 0);
    // Junk bytes are taken without an error answer.
    EXPECT_EQ(fresh.ReceivedPacket(ch, junk, sizeof junk), 0);

    // The frame source: counted references, one release too many answers -1 and leaves none.
    EXPECT_EQ(ViEFrameSource::GetInterface(nullptr), nullptr);
    ViEFrameSource* source = ViEFrameSource::GetInterface(&fresh);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->ConnectFrameSink(ch, 1, &receiveSide), 0);
    EXPECT_EQ(source->ConnectFrameSink(ch, 3, &receiveSide), -1);
    EXPECT_EQ(source->ConnectFrameSink(ch, 1, nullptr), 0);
    // The single reference from GetInterface is given back, leaving 0. The extra release answers
    // -1 and does not push the count below zero, so the fresh reference in the last line again
    // ends at 0.
    EXPECT_EQ(source->Release(), 0);
    EXPECT_EQ(source->Release(), -1);
    EXPECT_EQ(ViEFrameSource::GetInterface(&fresh)->Release(), 0);
}

namespace {

// A sound card whose playout takes as long as the test says.
struct SlowSpeaker : media::AudioDevice {
    // Atomic because the test changes it while the voice engine may read it from another thread.
    std::atomic<int> delayMs{0};
    int playoutDevices() const override { return 1; }
    int recordingDevices() const override { return 1; }
    bool deviceName(bool, int, std::string&, std::string&) const override { return false; }
    bool selectPlayout(int) override { return true; }
    bool selectRecording(int) override { return true; }
    bool start(media::AudioDeviceSink*) override { return true; }
    void stop() override {}
    bool running() const override { return false; }
    int playoutDelayMs() const override { return delayMs; }
};

} // namespace

// A video channel connected to a voice channel holds its pictures as long as the speech waits before it is
// heard, moving there a step at a time; disconnected, it shows them at once again.
TEST_F(VideoEngineTest, AConnectedChannelHoldsItsPicturesAsLongAsTheSpeechWaits) {
    voe::VoiceEngine voice;
    auto owned = std::make_unique<SlowSpeaker>();
    // The engine takes ownership; the raw pointer stays usable for changing the delay as long as
    // voice lives.
    SlowSpeaker* speaker = owned.get();
    voice.SetAudioDevice(std::move(owned));
    ASSERT_EQ(voice.Init(), 0);
    const int voiceChannel = voice.CreateChannel();
    EXPECT_EQ(b.ConnectAudioChannel(bChannel, voiceChannel), -1) << "no voice engine yet";
    ASSERT_EQ(b.SetVoiceEngine(&voice), 0);
    EXPECT_EQ(b.ConnectAudioChannel(bChannel, voiceChannel + 1), -1) << "no such voice channel";
    EXPECT_EQ(b.ConnectAudioChannel(bChannel + 1, voiceChannel), -1) << "no such video channel";
    ASSERT_EQ(b.ConnectAudioChannel(bChannel, voiceChannel), 0);

    startCamera("VP8");
    // Each picture's delay, and it is shown then (10 ms early, as the stream buffer hands pictures on).
    const auto delays = [&](int pictures) {
        std::vector<int> seen;
        for (int i = 0; i < pictures; ++i) {
            const size_t before = remote.frames.size();
            camera->step();
            int d = -1;
            EXPECT_EQ(b.GetRenderDelay(bChannel, d), 0);
            seen.push_back(d);
            const int64_t arrived = nowMs;
            if (d > 10) {
                nowMs = arrived + d - 11;
                b.DeliverDueFrames();
                EXPECT_EQ(remote.frames.size(), before) << "shown before the speech";
            }
            // max keeps the clock from running backwards: a delay of 0 would otherwise put the
            // time 10 ms before the arrival.
            nowMs = arrived + std::max(0, d - 10);
            b.DeliverDueFrames();
            EXPECT_EQ(remote.frames.size(), before + 1);
            nowMs += 33;
        }
        return seen;
    };
    speaker->delayMs = 110;
    // The delay moves by at most 40 ms per picture: 0, 40, 80, and then the remaining 30 to reach
    // 110. Going down to 30 it passes 70 in the same way.
    EXPECT_EQ(delays(4), (std::vector<int>{40, 80, 110, 110}));
    speaker->delayMs = 30;
    EXPECT_EQ(delays(3), (std::vector<int>{70, 30, 30}));
    speaker->delayMs = 5000;
    // From 30 to 1000 takes 25 steps of 40 ms, so 30 pictures are enough to reach the limit, and
    // likewise to come back to 0 below.
    EXPECT_EQ(delays(30).back(), 1000) << "pictures wait a second at most";
    ASSERT_EQ(b.DisconnectAudioChannel(bChannel), 0);
    EXPECT_EQ(delays(30).back(), 0);
    // A voice channel that is gone leaves the pictures on time.
    ASSERT_EQ(b.ConnectAudioChannel(bChannel, voiceChannel), 0);
    ASSERT_EQ(voice.DeleteChannel(voiceChannel), 0);
    // The speaker still reports 5000 ms, so the zeros come from the missing voice channel and not
    // from a short delay.
    EXPECT_EQ(delays(2), (std::vector<int>{0, 0}));
    // voice is local and is destroyed before the fixture's b, which must not keep a pointer to it.
    b.SetVoiceEngine(nullptr);
}

// Received pictures wait in the channel's stream buffer for their time; several that became due at once
// show only the newest, and the remote window the engine draws into is the renderer it was given.
TEST_F(VideoEngineTest, ReceivedPicturesAreShownWhenDueThroughTheChannelsStreamBuffer) {
    startCamera("VP8");
    // The clock stands still between the steps, so the three pictures become due at the same
    // moment.
    for (int i = 0; i < 3; ++i)
        camera->step();
    EXPECT_TRUE(remote.frames.empty()) << "shown only when the stream buffer hands them on";
    b.DeliverDueFrames();
    ASSERT_EQ(remote.frames.size(), 1u);
    EXPECT_EQ(remote.timestamps.back(), 2u * 3000) << "the newest of those due";
    run(5);
    EXPECT_EQ(remote.frames.size(), 6u);
    // Receiving stopped: what waits is dropped and nothing more is shown.
    camera->step();
    ASSERT_EQ(b.StopReceive(bChannel), 0);
    b.DeliverDueFrames();
    // The sender keeps going and its packets still arrive, but they no longer lead to pictures.
    run(3);
    EXPECT_EQ(remote.frames.size(), 6u);
}

// Without a clock of the test's, the stream's own thread shows the pictures.
TEST(VideoEngineThreads, PicturesReachTheRendererOnTheStreamsOwnThread) {
    // Neither engine gets a clock, and DeliverDueFrames is never called here.
    VideoEngine a, b;
    a.SetCaptureDeviceList(std::make_unique<testsupport::OneCamera>(CaptureCapability{320, 240, 30}));
    ASSERT_EQ(a.Init(), 0);
    ASSERT_EQ(b.Init(), 0);
    int aChannel = -1, bChannel = -1, captureId = -1;
    ASSERT_EQ(a.CreateChannel(aChannel), 0);
    ASSERT_EQ(b.CreateChannel(bChannel), 0);
    Wire toB;
    toB.to = &b;
    toB.channel = bChannel;
    ASSERT_EQ(a.RegisterSendTransport(aChannel, &toB), 0);
    ASSERT_EQ(b.StartReceive(bChannel), 0);
    struct Waiting : ExternalRenderer {
        std::mutex lock;
        std::condition_variable shown;
        std::thread::id thread;
        int frames = 0;
        int FrameSizeChange(unsigned, unsigned, unsigned) override { return 0; }
        int DeliverFrame(const uint8_t*, int, uint32_t) override {
            // Runs on the stream's thread while the test waits, so the fields are written under
            // the lock.
            std::lock_guard g(lock);
            thread = std::this_thread::get_id();
            ++frames;
            shown.notify_all();
            return 0;
        }
    } remote;
    ASSERT_EQ(b.AddRenderer(bChannel, &remote), 0);
    SyntheticCamera* camera = testsupport::startSending(a, aChannel, "VP8", 160, 120, captureId);
    ASSERT_TRUE(camera);
    camera->step();
    std::unique_lock g(remote.lock);
    // One step was made, so one frame is expected. The predicate also accepts a frame delivered
    // before the wait started.
    ASSERT_TRUE(remote.shown.wait_for(g, std::chrono::seconds(5), [&] { return remote.frames == 1; }));
    EXPECT_NE(remote.thread, std::this_thread::get_id());
    // DeliverFrame needs this lock: keeping it could leave the stream's thread stuck there while
    // StopReceive is stopping it.
    g.unlock();
    // Receiving ends before remote goes out of scope, since remote is destroyed before b.
    b.StopReceive(bChannel);
    a.StopCapture(captureId);
}
