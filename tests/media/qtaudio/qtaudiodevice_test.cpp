#include "media/qtaudio/bytering.h"
#include "media/qtaudio/qtaudiodevice.h"
#include "tests/media/qtaudio/devicesink.h"
#include "voip/voiceengine/voiceengine.h"
#include "voip/voip.h"
#include "voip/voipparams.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using media::SoundDeviceInfo;
using Sink = testsupport::DeviceSink;
using namespace std::chrono_literals;

// The sound system's side of the seam: lists that a test changes, and streams whose callbacks the test
// runs as the system's audio thread would.
struct FakeSound {
    std::mutex lock;
    std::vector<SoundDeviceInfo> outputs, inputs;
    std::function<void()> listener;
    std::map<std::string, int> opened; // by device id
    media::SoundSystem::Pull pull;
    media::SoundSystem::Push push;
    std::string outputOpen, inputOpen;

    void change(std::vector<SoundDeviceInfo> newOutputs, std::vector<SoundDeviceInfo> newInputs) {
        std::function<void()> l;
        {
            std::lock_guard g(lock);
            outputs = std::move(newOutputs);
            inputs = std::move(newInputs);
            l = listener;
        }
        if (l)
            l();
    }
};

class FakeSystem final : public media::SoundSystem {
public:
    explicit FakeSystem(FakeSound& sound) : s(sound) {}
    std::vector<SoundDeviceInfo> outputs() override {
        std::lock_guard g(s.lock);
        return s.outputs;
    }
    std::vector<SoundDeviceInfo> inputs() override {
        std::lock_guard g(s.lock);
        return s.inputs;
    }
    void setDevicesChanged(std::function<void()> listener) override {
        std::lock_guard g(s.lock);
        s.listener = std::move(listener);
    }
    struct Stream final : media::SoundStream {
        Stream(FakeSound& sound, bool output) : s(sound), output(output) {}
        ~Stream() override {
            std::lock_guard g(s.lock);
            (output ? s.outputOpen : s.inputOpen).clear();
            if (output)
                s.pull = nullptr;
            else
                s.push = nullptr;
        }
        int64_t latencyUs() const override { return 20000; }
        FakeSound& s;
        bool output;
    };
    std::unique_ptr<media::SoundStream> openOutput(const std::string& id, Pull pull) override {
        return open(id, true, [&] { s.pull = std::move(pull); });
    }
    std::unique_ptr<media::SoundStream> openInput(const std::string& id, Push push) override {
        return open(id, false, [&] { s.push = std::move(push); });
    }

private:
    template <class Keep>
    std::unique_ptr<media::SoundStream> open(const std::string& id, bool output, Keep keep) {
        std::lock_guard g(s.lock);
        const auto& list = output ? s.outputs : s.inputs;
        if (std::none_of(list.begin(), list.end(), [&](const SoundDeviceInfo& d) { return d.id == id; }))
            return nullptr;
        ++s.opened[id];
        (output ? s.outputOpen : s.inputOpen) = id;
        keep();
        return std::make_unique<Stream>(s, output);
    }
    FakeSound& s;
};

const SoundDeviceInfo kHeadset{"usb-headset", "USB Headset", true};
const SoundDeviceInfo kBuiltIn{"builtin", "Built-in Audio Analog Stereo", false};
const SoundDeviceInfo kMic{"mic", "Built-in Microphone", true};

class QtAudioDeviceTest : public ::testing::Test {
protected:
    QtAudioDeviceTest() {
        sound.outputs = {kBuiltIn, kHeadset};
        sound.inputs = {kMic};
    }
    std::unique_ptr<media::QtAudioDevice> make() {
        return std::make_unique<media::QtAudioDevice>([this] { return std::make_unique<FakeSystem>(sound); },
                                                      [this](const std::string& line) {
                                                          std::lock_guard g(logLock);
                                                          log.push_back(line);
                                                      });
    }
    // What the output stream is handed for a request of `bytes`, as the system's audio thread asks.
    std::vector<char> pull(int64_t bytes) {
        std::vector<char> out(size_t(bytes), char(0x55));
        std::lock_guard g(sound.lock);
        out.resize(size_t(sound.pull ? sound.pull(out.data(), bytes) : -1));
        return out;
    }
    void push(const std::vector<int16_t>& samples) {
        std::lock_guard g(sound.lock);
        sound.push(reinterpret_cast<const char*>(samples.data()), int64_t(samples.size() * 2));
    }
    std::string outputOpen() {
        std::lock_guard g(sound.lock);
        return sound.outputOpen;
    }

    FakeSound sound;
    Sink sink;
    std::mutex logLock;
    std::vector<std::string> log;
};

} // namespace

TEST(ByteRing, ABlockAcrossTheEndLiesContiguousAtEitherPosition) {
    media::ByteRing ring;
    ASSERT_TRUE(ring.create(2048));
    ASSERT_GE(ring.size(), 2048u);
    const size_t size = ring.size();
    std::memset(ring.writePosition(), 1, size - 100);
    ring.commit(size - 100);
    ring.consume(size - 100);
    std::vector<char> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    std::memcpy(ring.writePosition(), block.data(), block.size()); // runs 900 bytes past the end
    ring.commit(block.size());
    EXPECT_EQ(ring.count(), 1000u);
    EXPECT_EQ(ring.space(), size - 1000);
    EXPECT_EQ(std::memcmp(ring.readPosition(), block.data(), block.size()), 0);
    ring.consume(1000);
    EXPECT_EQ(ring.count(), 0u);
}

TEST_F(QtAudioDeviceTest, TheSystemsOutputsAndInputsAreItsDevicesWithTheDefaultFirst) {
    auto device = make();
    EXPECT_EQ(device->playoutDevices(), 2);
    EXPECT_EQ(device->recordingDevices(), 1);
    std::string name = "old", id = "old";
    ASSERT_TRUE(device->deviceName(true, 0, name, id));
    EXPECT_EQ(id, "usb-headset");
    ASSERT_TRUE(device->deviceName(true, 1, name, id));
    EXPECT_EQ(name, "Built-in Audio Analog Stereo");
    EXPECT_FALSE(device->deviceName(true, 2, name, id));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(device->deviceName(false, 1, name, id));
    EXPECT_FALSE(device->selectPlayout(2));
    ASSERT_TRUE(device->selectPlayout(1));
    ASSERT_TRUE(device->start(&sink));
    EXPECT_EQ(outputOpen(), "builtin");
    EXPECT_FALSE(device->selectPlayout(0)) << "no choice while playout runs";
    device->stop();
}

// The loudspeaker stands for the system's speakers: an output named so, else the first other than the
// default that is not worn on the head, else the default.
TEST_F(QtAudioDeviceTest, TheLoudspeakerMovesWhatPlaysToTheSpeakersAndBack) {
    struct Case {
        std::vector<SoundDeviceInfo> outputs;
        std::string loudspeaker;
    } cases[] = {
        {{kHeadset, kBuiltIn}, "builtin"},
        {{{"hdmi", "HDMI Output", true},
          {"bt", "Bluetooth Headset", false},
          {"lap", "Laptop Speaker", false}},
         "lap"},
        {{{"analog", "Built-in Audio", true}, {"hp", "USB Headphones", false}}, "analog"},
        {{kHeadset}, "usb-headset"},
    };
    for (const auto& c : cases) {
        sound.outputs = c.outputs;
        auto device = make();
        ASSERT_TRUE(device->start(&sink));
        const std::string chosen = outputOpen();
        EXPECT_TRUE(chosen == c.outputs.front().id || c.outputs.front().isDefault);
        device->setLoudspeaker(true);
        EXPECT_TRUE(device->loudspeaker());
        EXPECT_EQ(outputOpen(), c.loudspeaker);
        // What the engine plays now reaches the loudspeaker's stream.
        ASSERT_TRUE(sink.waitFor([&] { return sink.played > 0; }));
        int64_t handed = 0;
        for (int i = 0; i < 50 && handed == 0; ++i) {
            int before;
            {
                std::lock_guard g(sink.lock);
                before = sink.played;
            }
            handed = int64_t(pull(640).size());
            if (handed == 0)
                sink.waitFor([&] { return sink.played > before; });
        }
        EXPECT_EQ(handed, 640);
        device->setLoudspeaker(false);
        EXPECT_EQ(outputOpen(), chosen);
        device->stop();
    }
}

TEST_F(QtAudioDeviceTest, TheDevicesThreadTradesTenMillisecondFramesThroughTheRings) {
    auto device = make();
    ASSERT_TRUE(device->start(&sink));
    // Recording: 35 ms in uneven pieces arrive as three whole frames, the rest waits.
    std::vector<int16_t> recorded(560);
    for (size_t i = 0; i < recorded.size(); ++i)
        recorded[i] = int16_t(i + 1);
    push({recorded.begin(), recorded.begin() + 100});
    push({recorded.begin() + 100, recorded.begin() + 390});
    push({recorded.begin() + 390, recorded.end()});
    ASSERT_TRUE(sink.waitFor([&] { return sink.recordedSamples.size() >= 480; }));
    {
        std::lock_guard g(sink.lock);
        EXPECT_EQ(sink.recordedSamples, std::vector<int16_t>(recorded.begin(), recorded.begin() + 480));
    }
    // Playout: the thread keeps twice the last request ahead; blocks come in the engine's order.
    EXPECT_EQ(pull(2048).size(), 0u) << "nothing ahead yet";
    ASSERT_TRUE(sink.waitFor([&] { return sink.played * 320 > 2 * 1024; }));
    std::vector<char> first = pull(1024);
    ASSERT_EQ(first.size(), 1024u);
    const auto* samples = reinterpret_cast<const int16_t*>(first.data());
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(samples[i], int16_t(i));
    EXPECT_LE(device->playoutDelayMs(), 20 + 32 + 1);

    // A muted microphone delivers zeros, as many as it recorded.
    device->SetMicrophoneMute(true);
    push(std::vector<int16_t>(160, 1234));
    ASSERT_TRUE(sink.waitFor([&] { return sink.recordedSamples.size() >= 640; }));
    {
        std::lock_guard g(sink.lock);
        EXPECT_EQ(std::count(sink.recordedSamples.begin() + 560, sink.recordedSamples.begin() + 640, 0), 80);
    }
    // A muted speaker is handed silence, at most 1024 bytes of it.
    device->SetSpeakerMute(true);
    const std::vector<char> silence = pull(2048);
    EXPECT_EQ(silence, std::vector<char>(1024, 0));

    // Playout stopped: the streams go on for recording.
    ASSERT_EQ(device->StopPlayout(), 0);
    EXPECT_TRUE(device->unitStarted());
    EXPECT_EQ(outputOpen(), "");
    EXPECT_EQ(device->openInput(), "mic");
    ASSERT_EQ(device->StopRecording(), 0);
    EXPECT_FALSE(device->unitStarted());
    EXPECT_EQ(device->openInput(), "");
    device->stop();
}

// A sound server may hand over seconds of the microphone at once: each piece reaches the engine whole and
// in order, frame by frame; past the ring's bound of about eight seconds the oldest goes, and is counted.
TEST_F(QtAudioDeviceTest, PiecesOfSecondsReachTheEngineWholeAndWhatPassesTheBoundIsDroppedOldestFirst) {
    auto device = make();
    ASSERT_TRUE(device->start(&sink));
    std::vector<int16_t> speech(11 * 16000);
    for (size_t i = 0; i < speech.size(); ++i)
        speech[i] = int16_t(i / 8); // a drop shows as a jump
    const auto handed = [&](size_t n) {
        std::unique_lock g(sink.lock);
        return sink.changed.wait_for(g, std::chrono::seconds(10),
                                     [&] { return sink.recordedSamples.size() >= n; });
    };
    push({speech.begin(), speech.begin() + 16000});
    ASSERT_TRUE(handed(16000));
    {
        std::lock_guard g(sink.lock);
        EXPECT_EQ(sink.recordedSamples, std::vector<int16_t>(speech.begin(), speech.begin() + 16000));
    }
    EXPECT_EQ(device->recordingDropped(), 0);

    // Ten seconds at once: the newest that fit the ring arrive from their first frame on, in order.
    push({speech.begin() + 16000, speech.end()});
    const int64_t dropped = device->recordingDropped();
    EXPECT_GT(dropped, 150) << "about two seconds past the bound";
    EXPECT_LT(dropped, 250);
    ASSERT_TRUE(handed(2 * 16000));
    std::lock_guard g(sink.lock);
    const std::vector<int16_t> tail(sink.recordedSamples.begin() + 16000, sink.recordedSamples.end());
    const auto first = speech.begin() + 16000 + dropped * 160;
    const auto at = std::search(first - 160, first + 160, tail.begin(), tail.begin() + 160);
    ASSERT_NE(at, first + 160) << "the first frame kept follows what was dropped";
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), at))
        << "what was kept arrives in order, nothing missing";
    device->stop();
}

// A prompt source keeps no standing delay: after a stall that left a second in the ring, while the
// microphone goes on in 20 ms pieces, what stays above one piece is dropped, oldest first.
TEST_F(QtAudioDeviceTest, AStandingDelayBehindAPromptMicrophoneIsDropped) {
    auto device = make();
    ASSERT_TRUE(device->start(&sink));
    const std::vector<int16_t> piece(320, 7);
    for (int i = 0; i < 50; ++i)
        push(piece);
    // The source's own clock: a piece every 20 ms, until the delay is gone (or ten seconds).
    for (int i = 0; i < 500 && device->recordingDropped() < 80; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        push(piece);
    }
    EXPECT_GE(device->recordingDropped(), 80) << "most of the second that stood in the ring";
    EXPECT_LE(device->recordingDropped(), 100) << "no more than stood above one piece";
    device->stop();
}

// An output or input in use that goes away interrupts the call; it resumes when that device is back, or,
// for the system's default, as soon as there is a default again.
TEST_F(QtAudioDeviceTest, ADeviceThatGoesAwayInterruptsTheCallUntilItIsBack) {
    const SoundDeviceInfo otherMic{"mic2", "Webcam Microphone", true};
    struct Case {
        const char* what;
        int playoutIndex;
        std::vector<SoundDeviceInfo> outputsGone, inputsGone, outputsBack, inputsBack;
        std::string outputAfter;
    } cases[] = {
        {"chosen output unplugged and plugged again",
         1,
         {kHeadset},
         {kMic},
         {kHeadset, kBuiltIn},
         {kMic},
         "builtin"},
        {"microphone unplugged, another one becomes the default",
         0,
         {kHeadset, kBuiltIn},
         {},
         {kHeadset, kBuiltIn},
         {otherMic},
         "usb-headset"},
        {"default output gone, the system's new default",
         0,
         {{"builtin", "Built-in", true}},
         {kMic},
         {},
         {},
         "builtin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sound.outputs = {kHeadset, kBuiltIn};
        sound.inputs = {kMic};
        {
            std::lock_guard g(sink.lock);
            sink.events.clear();
        }
        auto device = make();
        ASSERT_TRUE(device->selectPlayout(c.playoutIndex));
        ASSERT_TRUE(device->start(&sink));
        sound.change(c.outputsGone, c.inputsGone);
        const bool resumesAtOnce = c.outputsBack.empty();
        ASSERT_TRUE(sink.waitFor([&] { return sink.events.size() >= (resumesAtOnce ? 2u : 1u); }));
        if (!resumesAtOnce) {
            EXPECT_TRUE(device->interrupted());
            EXPECT_TRUE(device->running()) << "the call goes on";
            EXPECT_EQ(outputOpen(), "");
            sound.change(c.outputsBack, c.inputsBack);
            ASSERT_TRUE(sink.waitFor([&] { return sink.events.size() >= 2; }));
        }
        {
            std::lock_guard g(sink.lock);
            EXPECT_EQ(sink.events, (std::vector<int>{8062, 8063}));
        }
        EXPECT_FALSE(device->interrupted());
        EXPECT_EQ(outputOpen(), c.outputAfter);
        EXPECT_NE(device->openInput(), "");
        device->stop();
    }
    std::lock_guard g(logLock);
    EXPECT_NE(std::find(log.begin(), log.end(), "ADEVICE: kAudioSessionCategory_PlayAndRecord"), log.end());
}

// Through the voice engine: the interruption reaches its observer, and its echo control in the device's
// mode makes the device remake its streams once.
TEST_F(QtAudioDeviceTest, TheVoiceEngineHearsTheInterruptionAndSwitchesTheDevicesEchoCanceller) {
    struct Observer : voe::VoiceEngineObserver {
        Sink& sink;
        explicit Observer(Sink& s) : sink(s) {}
        void CallbackOnError(int channel, int code, const void*) override {
            if (channel == -1)
                sink.deviceEvent(code, nullptr);
        }
    } observer(sink);
    voe::VoiceEngine engine;
    auto owned = make();
    media::QtAudioDevice* device = owned.get();
    engine.SetAudioDevice(std::move(owned));
    ASSERT_EQ(engine.Init(), 0);
    engine.RegisterVoiceEngineObserver(&observer);
    const int channel = engine.CreateChannel();
    ASSERT_EQ(engine.StartPlayout(channel), 0);
    EXPECT_EQ(sound.opened["usb-headset"], 1);
    engine.SetEcStatus(true, voe::EcMode::Device);
    EXPECT_TRUE(device->BuiltInAECIsEnabled());
    EXPECT_EQ(sound.opened["usb-headset"], 2);
    EXPECT_EQ(sound.opened["mic"], 2);
    EXPECT_TRUE(device->unitStarted());
    engine.SetEcStatus(true, voe::EcMode::Device);
    EXPECT_EQ(sound.opened["usb-headset"], 2) << "unchanged: nothing remade";
    sound.change({kBuiltIn}, {kMic});
    ASSERT_TRUE(sink.waitFor([&] { return sink.events.size() >= 2; }));
    EXPECT_EQ(sink.events, (std::vector<int>{8062, 8063}));
    engine.SetEcStatus(true, voe::EcMode::Aec);
    EXPECT_FALSE(device->BuiltInAECIsEnabled());
    engine.Terminate();
}

// This machine has no sound card: the device lists what the system has and says so when started.
TEST(QtAudioDevice, ListsTheSystemsDevicesAndReportsWhenItCannotStart) {
    media::QtAudioDevice device;
    const int outputs = device.playoutDevices(), inputs = device.recordingDevices();
    std::string name, id;
    EXPECT_EQ(device.deviceName(true, 0, name, id), outputs > 0);
    EXPECT_FALSE(device.deviceName(true, outputs, name, id));
    EXPECT_FALSE(device.selectRecording(inputs));
    Sink sink;
    if (inputs == 0 || outputs == 0) {
        EXPECT_FALSE(device.start(&sink));
        EXPECT_EQ(sink.events, (std::vector<int>{10020, 10019}));
        EXPECT_FALSE(device.running());
    } else {
        EXPECT_TRUE(device.start(&sink));
        device.stop();
    }
}

// The call engine uses the sound card where no audio files are named; its absence is no failure.
TEST(QtAudioDevice, TheCallEngineStartsOnTheSoundCardOrWithoutOne) {
    QTemporaryDir dir;
    voip::SetDocumentsPath(dir.path().toStdString());
    voip::ResetVoipParams();
    std::unique_ptr<voip::VoIP> engine(voip::CreateVoIP());
    ASSERT_TRUE(engine);
    const int status = engine->GetDeviceStatus();
    EXPECT_EQ(status & 0xD01, 0xD01);
    int count = -1;
    ASSERT_EQ(engine->GetAudioDeviceCount(voip::kSpeaker, &count), voip::kOk);
    EXPECT_EQ((status & 0x4) != 0, count > 0);
}
