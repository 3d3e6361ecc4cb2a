#include "media/qtaudio/qtaudiodevice.h"
#include "voip/voip.h"
#include "voip/voipparams.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include <vector>

namespace {

struct Sink : media::AudioDeviceSink {
    std::vector<int> events;
    int recordedFrames = 0, played = 0;
    void recorded(const int16_t*, int) override { ++recordedFrames; }
    void needPlayout(int16_t*, int) override { ++played; }
    void deviceEvent(int code, const void*) override { events.push_back(code); }
};

} // namespace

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
        ASSERT_TRUE(device.start(&sink));
        device.interrupt(true);
        device.interrupt(false);
        EXPECT_EQ(sink.events, (std::vector<int>{8062, 8063}));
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
