#include "tests/voip/callharness.h"

#include "media/devices/audiodevice.h"
#include "tests/support/testsupport.h"
#include "tests/voip/mediafixtures.h"
#include "voip/jcall.h"
#include "voip/tsession.h"
#include "voip/voipparams.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

namespace calltest {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
const unsigned char kKey[16] = {'s', 'e', 's', 's', 'i', 'o', 'n', '-',
                                'k', 'e', 'y', '-', '0', '0', '0', '1'};

std::unique_ptr<voip::VoIPimpl> makeEngine(CallSide& side, const std::string& dir,
                                           std::unique_ptr<vie::CaptureDeviceList> cameras) {
    side.mic = dir + "/" + side.label + "-mic.wav";
    side.speaker = dir + "/" + side.label + "-speaker.wav";
    testsupport::writeWav(side.mic, 16000, {});
    // Each engine reads its audio files from the parameters file when it is made.
    QFile params(QString::fromStdString(voip::GetVoipParamsFilePath()));
    EXPECT_TRUE(params.open(QIODevice::WriteOnly | QIODevice::Truncate));
    params.write(
        ("{\"audioFileMic\": \"" + side.mic + "\", \"audioFileSpk\": \"" + side.speaker + "\"}").c_str());
    params.close();
    EXPECT_EQ(voip::LoadVoipParams(), 1);
    auto engine = std::make_unique<voip::VoIPimpl>();
    if (cameras)
        engine->setCameras(std::move(cameras));
    EXPECT_EQ(engine->StartUp(nullptr), 0);
    return engine;
}

class Collector : public media::AudioDeviceSink {
public:
    std::vector<int16_t> samples;
    void recorded(const int16_t* s, int count) override { samples.insert(samples.end(), s, s + count); }
    void needPlayout(int16_t* s, int count) override { std::fill(s, s + count, int16_t(0)); }
    void deviceEvent(int, const void*) override {}
};

class TickingCamera : public vie::CaptureDevice {
public:
    TickingCamera() : camera_("cam0", {vie::CaptureCapability{352, 288, 30}}) {}
    ~TickingCamera() override { stop(); }
    std::string name() const override { return camera_.name(); }
    std::string uniqueId() const override { return camera_.uniqueId(); }
    std::vector<vie::CaptureCapability> capabilities() const override { return camera_.capabilities(); }
    bool start(const vie::CaptureCapability& capability, FrameCallback onFrame) override {
        stop();
        if (!camera_.start(capability, std::move(onFrame)))
            return false;
        running_ = true;
        thread_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (running_) {
                camera_.step();
                next += std::chrono::milliseconds(33);
                std::this_thread::sleep_until(next);
            }
        });
        return true;
    }
    void stop() override {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        camera_.stop();
    }

private:
    vie::SyntheticCamera camera_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace

bool TickingCameras::info(int index, std::string& name, std::string& id) const {
    if (index != 0)
        return false;
    name = "Test camera";
    id = "cam0";
    return true;
}

std::unique_ptr<vie::CaptureDevice> TickingCameras::open(const std::string& id) {
    return id == "cam0" ? std::make_unique<TickingCamera>() : nullptr;
}

CallSide::~CallSide() = default;

void CallSide::OnIncomingStreamStateChanged(voip::VoIP_Call*, const char*, int audio, int video) {
    std::lock_guard g(mutex);
    streamStates.emplace_back(audio, video);
}

void CallSide::OnPeerInfo(voip::VoIP_Call*, const char*, const voip::PeerInfo& info) {
    std::lock_guard g(mutex);
    peerInfo = true;
    peerCaps = info.caps;
}

int CallSide::OnSendTransportMsgToPeer(voip::VoIP_Call*, const char*, const char* text) {
    {
        std::lock_guard g(mutex);
        textsSent.push_back(text);
    }
    if (refuse > 0) {
        --refuse;
        return 0;
    }
    std::string carried = rewrite ? rewrite(text) : std::string(text);
    CallSide* to = peer;
    wire->PostTask([to, carried] {
        if (to->session)
            to->session->OnTransportMsgReceived("peer", carried.c_str());
    });
    return 1;
}

std::pair<int, int> CallSide::lastStreamState() {
    std::lock_guard g(mutex);
    return streamStates.empty() ? std::make_pair(0, 0) : streamStates.back();
}

voip::JCall* CallSide::call() {
    return static_cast<voip::TSession*>(session)->getPeerByName("peer");
}

void CallSide::restartFiles() {
    ASSERT_EQ(engine->voe()->engine()->SetMicrophoneFile(mic), 0);
    restartSpeaker();
}

void CallSide::restartSpeaker() {
    ASSERT_EQ(engine->voe()->engine()->SetSpeakerFile(speaker), 0);
}

std::vector<int16_t> CallSide::heard() {
    return testsupport::readWav(speaker);
}

CallPair::CallPair(const std::string& dir, int allocatorFlags,
                   std::unique_ptr<vie::CaptureDeviceList> cameras) {
    voip::SetDocumentsPath(dir);
    a.label = "a";
    b.label = "b";
    a.peer = &b;
    b.peer = &a;
    a.wire = b.wire = &wire;
    wire.Start();
    networks.AddInterface("lo", kLoopback);
    a.engine = makeEngine(a, dir, std::move(cameras));
    b.engine = makeEngine(b, dir, nullptr);
    voip::SetLoopbackCandidatesAllowed(true);
    for (CallSide* side : {&a, &b})
        side->engine->setTransportOptions(&networks, allocatorFlags);
}

CallPair::~CallPair() {
    // Texts on the wire go nowhere once the wire has stopped.
    wire.Stop();
    endCall();
    a.engine.reset();
    b.engine.reset();
    voip::ResetVoipParams();
}

void CallPair::makeSessions(const std::string& stun, const std::string& relays) {
    for (CallSide* side : {&a, &b}) {
        voip::VoIP_Call* session = side->engine->CreateCall("peer");
        ASSERT_EQ(session->PeerAdd("peer", voip::kVoiceCall), 0);
        ASSERT_EQ(session->ConfigureSTUN("peer", stun.c_str()), 0);
        ASSERT_EQ(session->ConfigureRelay("peer", relays.c_str(), side == &a, kKey), 0);
        ASSERT_EQ(session->RegisterObserver(side), 0);
        ASSERT_EQ(session->EnableOutgoingVoice("peer", true), 0);
        side->session = session;
    }
}

void CallPair::start() {
    ASSERT_EQ(b.session->Start("peer", false), 0);
    ASSERT_EQ(a.session->Start("peer", true), 0);
}

bool CallPair::connected(int timeoutMs) {
    return tivra::test::waitUntil(
        [&] { return a.lastStreamState().first >= 2 && b.lastStreamState().first >= 2; }, timeoutMs);
}

void CallPair::endCall() {
    for (CallSide* side : {&a, &b}) {
        if (!side->session)
            continue;
        voip::VoIP_Call* session = side->session;
        side->session = nullptr;
        session->HangUp("peer");
        session->PeerRemove("peer");
        side->engine->DeleteCall(session);
    }
}

std::vector<int16_t> asCaptured(const std::string& path, int seconds) {
    media::FileAudioDevice device(media::FileAudioDevice::Clock::Stepped);
    Collector collector;
    if (!device.setMicrophoneFile(path) || !device.start(&collector))
        return {};
    for (int i = 0; i < seconds * 100; ++i)
        device.step();
    device.stop();
    return collector.samples;
}

} // namespace calltest
